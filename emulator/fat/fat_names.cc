// FAT short and long names.
#include "emulator/fat/fat_names.h"

#include <cstring>

namespace emu::fat {
namespace {

bool ForbiddenInLong(char16_t c) {
  return c < 0x20 || c == u'"' || c == u'*' || c == u'/' || c == u':' || c == u'<' || c == u'>' ||
         c == u'?' || c == u'\\' || c == u'|';
}

// Characters a short name may hold besides letters and digits.
bool ShortPunctuation(char16_t c) {
  return c && std::strchr("$%'-_@~`!(){}^#&", int(c)) != nullptr;
}

bool ShortChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || (c < 0x80 && ShortPunctuation(c));
}

} // namespace

uint8_t ShortNameChecksum(const uint8_t name[11]) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) ? 0x80 : 0) + (sum >> 1) + name[i]);
  return sum;
}

bool CleanLongName(const std::u16string &in, std::u16string &out) {
  out = in;
  while (!out.empty() && (out.back() == u' ' || out.back() == u'.')) out.pop_back();
  if (out.empty() || out.size() > kMaxLongName) return false;
  for (char16_t c : out)
    if (ForbiddenInLong(c)) return false;
  return true;
}

bool ExactShortName(const std::u16string &name, uint8_t out[11]) {
  memset(out, ' ', 11);
  size_t dot = name.find(u'.');
  std::u16string base = name.substr(0, dot), ext = dot == std::u16string::npos ? u"" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find(u'.') != std::u16string::npos) return false;
  if (dot != std::u16string::npos && ext.empty()) return false;
  for (char16_t c : base + ext)
    if (!ShortChar(c)) return false;
  for (size_t i = 0; i < base.size(); ++i) out[i] = uint8_t(base[i]);
  for (size_t i = 0; i < ext.size(); ++i) out[8 + i] = uint8_t(ext[i]);
  if (out[0] == 0xE5) out[0] = 0x05;
  return true;
}

void ShortNameBasis(const std::u16string &name, uint8_t out[11]) {
  memset(out, ' ', 11);
  // Leading periods and every space go; the last period starts the extension.
  std::u16string n;
  for (char16_t c : name)
    if (c != u' ' && (c != u'.' || !n.empty())) n.push_back(c);
  size_t dot = n.rfind(u'.');
  std::u16string base = n.substr(0, dot), ext = dot == std::u16string::npos ? u"" : n.substr(dot + 1);
  auto put = [](const std::u16string &part, uint8_t *to, size_t max) {
    size_t k = 0;
    for (char16_t c : part) {
      if (k == max) break;
      if (c == u'.') continue;
      char16_t u = c < 0x80 ? FoldChar(c) : u'_';
      to[k++] = uint8_t(ShortChar(u) ? u : u'_');
    }
    return k;
  };
  if (put(base, out, 8) == 0) out[0] = '_';
  put(ext, out + 8, 3);
}

void ApplyNumericTail(const uint8_t basis[11], uint32_t n, uint8_t out[11]) {
  memcpy(out, basis, 11);
  char tail[8];
  int len = 0;
  char digits[8];
  int d = 0;
  do {
    digits[d++] = char('0' + n % 10);
    n /= 10;
  } while (n && d < 6);
  tail[len++] = '~';
  while (d) tail[len++] = digits[--d];
  size_t baseLen = 8;
  while (baseLen && out[baseLen - 1] == ' ') --baseLen;
  size_t keep = baseLen + size_t(len) > 8 ? 8 - size_t(len) : baseLen;
  memset(out + keep, ' ', 8 - keep);
  memcpy(out + keep, tail, size_t(len));
}

std::u16string ShortNameText(const uint8_t name[11], uint8_t caseFlags) {
  std::u16string s;
  auto add = [&](const uint8_t *p, size_t n, bool lower, bool first) {
    size_t len = n;
    while (len && p[len - 1] == ' ') --len;
    for (size_t i = 0; i < len; ++i) {
      char16_t c = (first && i == 0 && p[0] == 0x05) ? char16_t(0xE5) : char16_t(p[i]);
      if (lower && c >= u'A' && c <= u'Z') c = char16_t(c + 32);
      s.push_back(c);
    }
    return len;
  };
  add(name, 8, caseFlags & kLowerBase, true);
  size_t extStart = s.size();
  s.push_back(u'.');
  if (add(name + 8, 3, caseFlags & kLowerExt, false) == 0) s.resize(extStart);
  return s;
}

char16_t FoldChar(char16_t c) {
  if (c >= u'a' && c <= u'z') return char16_t(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 32);
  return c;
}

bool NamesMatch(const std::u16string &a, const std::u16string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  return true;
}

} // namespace emu::fat
