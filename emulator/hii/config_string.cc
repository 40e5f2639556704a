// HII configuration strings: strict parsing and text forms.
#include "emulator/hii/config_string.h"

#include <cstring>

namespace emu {
namespace {

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool StartsWith(std::u16string_view s, size_t at, std::u16string_view word) {
  return at <= s.size() && s.size() - at >= word.size() && s.substr(at, word.size()) == word;
}

// The run of hex digits at s[at], up to '&' or the end; false when another
// character stands in it.
bool HexRun(std::u16string_view s, size_t at, size_t &end) {
  end = at;
  while (end < s.size() && s[end] != u'&') {
    if (HexValue(s[end]) < 0) return false;
    ++end;
  }
  return true;
}

bool Number(std::u16string_view s, size_t &pos, uint64_t &v, std::u16string_view &text) {
  size_t end;
  if (!HexRun(s, pos, end) || end == pos || end - pos > 16) return false;
  v = 0;
  for (size_t i = pos; i < end; ++i) v = (v << 4) | uint64_t(HexValue(s[i]));
  text = s.substr(pos, end - pos);
  pos = end;
  return true;
}

bool Bytes(std::u16string_view s, size_t from, size_t to, std::vector<uint8_t> &out) {
  if ((to - from) % 2) return false;
  out.clear();
  for (size_t i = from; i < to; i += 2) out.push_back(uint8_t(HexValue(s[i]) << 4 | HexValue(s[i + 1])));
  return true;
}

bool ParseHeader(std::u16string_view s, size_t &pos, ConfigHeader &h) {
  if (!StartsWith(s, pos, u"GUID=")) return false;
  pos += 5;
  size_t end;
  std::vector<uint8_t> bytes;
  if (!HexRun(s, pos, end) || end - pos != 32 || !Bytes(s, pos, end, bytes)) return false;
  memcpy(&h.Guid, bytes.data(), 16);
  pos = end;
  if (!StartsWith(s, pos, u"&NAME=")) return false;
  pos += 6;
  if (!HexRun(s, pos, end) || (end - pos) % 4) return false;
  h.Name.clear();
  for (size_t i = pos; i < end; i += 4) {
    char16_t c = 0;
    for (size_t k = 0; k < 4; ++k) c = char16_t(c << 4 | HexValue(s[i + k]));
    h.Name.push_back(c);
  }
  pos = end;
  if (!StartsWith(s, pos, u"&PATH=")) return false;
  pos += 6;
  if (!HexRun(s, pos, end) || end == pos || !Bytes(s, pos, end, h.Path)) return false;
  pos = end;
  return true;
}

bool IsLabelChar(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

// One element at s[pos] (no leading '&'); pos ends at its end.
bool ParseElement(std::u16string_view s, size_t &pos, ConfigElement &e) {
  e = {};
  e.At = pos;
  size_t start = pos;
  while (pos < s.size() && IsLabelChar(s[pos])) ++pos;
  if (pos == start) return false;
  e.Label = std::u16string(s.substr(start, pos - start));
  if (e.Label == u"OFFSET") {
    if (pos >= s.size() || s[pos] != u'=') return false;
    ++pos;
    if (!Number(s, pos, e.Offset, e.OffsetText)) return false;
    if (!StartsWith(s, pos, u"&WIDTH=")) return false;
    pos += 7;
    if (!Number(s, pos, e.Width, e.WidthText) || e.Width == 0 || e.Width > kMaxConfigWidth) return false;
    if (e.Offset > UINT64_MAX - e.Width) return false;
    if (StartsWith(s, pos, u"&VALUE=")) {
      pos += 7;
      size_t end;
      if (!HexRun(s, pos, end) || end - pos != 2 * e.Width) return false;
      std::vector<uint8_t> shown;
      Bytes(s, pos, end, shown);
      e.Value.assign(shown.rbegin(), shown.rend());
      e.HasValue = true;
      pos = end;
    }
  } else {
    // Names that belong to the header or to block elements never stand alone.
    if (e.Label == u"GUID" || e.Label == u"NAME" || e.Label == u"PATH" || e.Label == u"ALTCFG" ||
        e.Label == u"WIDTH" || e.Label == u"VALUE")
      return false;
    if (pos < s.size() && s[pos] == u'=') {
      ++pos;
      size_t end;
      if (!HexRun(s, pos, end)) return false;
      e.Other = s.substr(pos, end - pos);
      e.HasValue = true;
      pos = end;
    }
  }
  if (pos < s.size() && s[pos] != u'&') return false;
  e.Text = s.substr(e.At, pos - e.At);
  return true;
}

} // namespace

bool ParseConfigSection(std::u16string_view s, size_t at, bool headerOptional, ConfigSection &out,
                        ConfigParseError *error) {
  out = {};
  out.At = at;
  size_t pos = at, lastAmp = at;
  auto fail = [&] {
    if (error) error->At = lastAmp;
    return false;
  };
  bool firstBare = false;
  if (StartsWith(s, pos, u"GUID=")) {
    out.HasHeader = true;
    if (!ParseHeader(s, pos, out.Header)) {
      // The '&' before the part of the header at fault.
      for (size_t i = at; i < pos && i < s.size(); ++i)
        if (s[i] == u'&') lastAmp = i;
      return fail();
    }
    out.HeaderEnd = pos;
    if (StartsWith(s, pos, u"&ALTCFG=")) {
      lastAmp = pos;
      pos += 8;
      size_t end;
      if (!HexRun(s, pos, end) || end - pos != 4) return fail();
      uint16_t id = 0;
      for (size_t i = pos; i < end; ++i) id = uint16_t(id << 4 | HexValue(s[i]));
      out.AltCfg = id;
      pos = end;
    }
  } else if (!headerOptional) {
    return fail();
  } else {
    firstBare = pos < s.size();
  }
  out.BodyAt = pos;
  while (pos < s.size()) {
    if (firstBare) {
      firstBare = false;
    } else {
      if (s[pos] != u'&') return fail();
      if (StartsWith(s, pos, u"&GUID=")) break;
      lastAmp = pos++;
    }
    ConfigElement e;
    if (!ParseElement(s, pos, e)) return fail();
    out.Elements.push_back(e);
  }
  out.End = pos;
  return true;
}

bool ParseMultiConfig(std::u16string_view s, std::vector<ConfigSection> &out, ConfigParseError *error) {
  out.clear();
  size_t pos = 0;
  if (s.empty()) {
    if (error) error->At = 0;
    return false;
  }
  while (pos < s.size()) {
    ConfigSection sec;
    if (!ParseConfigSection(s, pos, false, sec, error)) return false;
    out.push_back(std::move(sec));
    pos = out.back().End;
    if (pos < s.size()) ++pos;  // the '&' before the next GUID
    if (pos == s.size() && s.back() == u'&') {
      if (error) error->At = s.size() - 1;
      return false;
    }
  }
  return true;
}

std::u16string HexNumberText(uint64_t v, int digits) {
  std::u16string t(size_t(digits), u'0');
  for (int i = digits - 1; i >= 0; --i, v >>= 4) t[size_t(i)] = u"0123456789abcdef"[v & 15];
  return t;
}

std::u16string HexBytesText(const uint8_t *bytes, size_t n) {
  std::u16string t;
  t.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) t += HexNumberText(bytes[i], 2);
  return t;
}

std::u16string ValueText(const uint8_t *bytes, size_t n) {
  std::u16string t;
  t.reserve(2 * n);
  for (size_t i = n; i-- > 0;) t += HexNumberText(bytes[i], 2);
  return t;
}

std::u16string ConfigHeaderText(const ConfigHeader &h) {
  std::u16string t = u"GUID=" + HexBytesText(reinterpret_cast<const uint8_t *>(&h.Guid), 16) + u"&NAME=";
  for (char16_t c : h.Name) t += HexNumberText(c, 4);
  t += u"&PATH=" + HexBytesText(h.Path.data(), h.Path.size());
  return t;
}

size_t Ucs2Length(const char16_t *s, size_t max) {
  for (size_t i = 0; i < max; ++i)
    if (!s[i]) return i;
  return max;
}

} // namespace emu
