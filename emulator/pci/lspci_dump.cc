// lspci hex dumps.
#include "emulator/pci/lspci_dump.h"

#include <cstdio>
#include <sstream>

namespace emu::pci {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads hex digits at s[i...] up to a non-digit; at most maxDigits.
bool ReadHex(const std::string &s, size_t &i, unsigned maxDigits, uint32_t &v) {
  size_t start = i;
  v = 0;
  while (i < s.size() && HexDigit(s[i]) >= 0) {
    // One digit too many is a failure, not a place to stop: "123" with a limit of 2 is refused
    // instead of being read as 12.
    if (i - start >= maxDigits) return false;
    v = v * 16 + uint32_t(HexDigit(s[i]));
    ++i;
  }
  return i > start;
}

// "[DDDD:]BB:DD.F" followed by a blank or the end of the line.
bool ParseAddress(const std::string &s, DumpedFunction &f) {
  size_t i = 0;
  uint32_t a = 0, b = 0, c = 0, d = 0;
  // The first number may be a domain or a bus, so up to 8 digits are allowed until the next
  // separator decides. "0000:03:1f.2" reads a=0, b=3, c=1f and then shifts them to bus 3, device
  // 1f; "03:1f.2" has them in place at once.
  if (!ReadHex(s, i, 8, a) || i >= s.size() || s[i] != ':') return false;
  ++i;
  if (!ReadHex(s, i, 2, b)) return false;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (!ReadHex(s, i, 2, c) || i >= s.size() || s[i] != '.') return false;
    f.Domain = a;
    a = b;
    b = c;
  } else if (i >= s.size() || s[i] != '.') {
    return false;
  } else if (a > 0xFF) {
    // Without a domain part this number is the bus, which must fit in a byte.
    return false;
  }
  ++i;
  // PCI has 32 devices on a bus and 8 functions in a device.
  if (!ReadHex(s, i, 1, d) || d > 7 || b > 0x1F) return false;
  if (i < s.size() && s[i] != ' ' && s[i] != '\t') return false;
  f.Bus = uint8_t(a);
  f.Device = uint8_t(b);
  f.Function = uint8_t(d);
  return true;
}

// "OFF: xx xx ... xx" with 16 bytes; false when the line is not a hex line.
bool ParseHexLine(const std::string &s, uint32_t &offset, std::vector<uint8_t> &bytes,
                  bool &malformed) {
  // A true result means only that the line starts like a hex line; malformed tells whether its
  // bytes are unusable, so the caller can report an error instead of skipping the line as other
  // text.
  malformed = false;
  size_t i = 0;
  if (!ReadHex(s, i, 3, offset) || i >= s.size() || s[i] != ':') return false;
  ++i;
  bytes.clear();
  while (i < s.size()) {
    if (s[i] == ' ' || s[i] == '\t' || s[i] == '\r') {
      ++i;
      continue;
    }
    // Each byte needs exactly two digits followed by a blank or the end, so "0a1" is malformed.
    if (i + 1 >= s.size() || HexDigit(s[i]) < 0 || HexDigit(s[i + 1]) < 0 ||
        (i + 2 < s.size() && s[i + 2] != ' ' && s[i + 2] != '\t' && s[i + 2] != '\r')) {
      malformed = true;
      return true;
    }
    bytes.push_back(uint8_t(HexDigit(s[i]) * 16 + HexDigit(s[i + 1])));
    i += 2;
  }
  if (bytes.size() != 16) malformed = true;
  return true;
}

} // namespace

bool ParseLspciDump(const std::string &text, std::vector<DumpedFunction> &out, std::string &error) {
  std::istringstream in(text);
  std::string line;
  unsigned lineNo = 0;
  DumpedFunction *cur = nullptr;
  bool ended = false;  // the current function's hex lines are over
  auto fail = [&](const std::string &msg) {
    error = std::to_string(lineNo) + ": " + msg;
    return false;
  };
  // Checks the function collected so far, when the next one begins and at the end of the text. The
  // error gives the line that named the function, not the line reached.
  auto finish = [&]() {
    if (!cur) return true;
    size_t n = cur->Config.size();
    if (n != 64 && n != 256 && n != 4096) {
      char msg[96];
      snprintf(msg, sizeof msg, "the dump of %02x:%02x.%x ends after %zu bytes (64, 256 or 4096 expected)",
               cur->Bus, cur->Device, cur->Function, n);
      error = std::to_string(cur->Line) + ": " + msg;
      return false;
    }
    return true;
  };
  out.clear();
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    uint32_t offset = 0;
    std::vector<uint8_t> bytes;
    bool malformed = false;
    if (line.find_first_not_of(" \t") == std::string::npos) {
      if (cur) ended = true;
      continue;
    }
    DumpedFunction f;
    // The address is tried first because "00:1f.2" also starts like a hex line with offset 00. A
    // real hex line such as "00: 86 80" fails ParseAddress at the blank after the colon.
    if (ParseAddress(line, f)) {
      if (!finish()) return false;
      f.Line = lineNo;
      out.push_back(f);
      // cur points into out, whose elements may move on push_back, so it is taken anew after each
      // one.
      cur = &out.back();
      ended = false;
      continue;
    }
    if (ParseHexLine(line, offset, bytes, malformed)) {
      if (!cur) return fail("hex bytes before the line naming a function");
      if (ended) return fail("hex bytes after the end of a function's dump");
      if (malformed) return fail("a dump line holds 16 hex bytes separated by blanks");
      // The offset must equal the bytes already held, which refuses gaps, repeats and swapped
      // lines: after two lines the next must be at 20.
      if (offset != cur->Config.size()) {
        char msg[64];
        snprintf(msg, sizeof msg, "offset %x where %zx was expected", offset, cur->Config.size());
        return fail(msg);
      }
      if (cur->Config.size() >= 4096) return fail("a configuration space holds 4096 bytes at most");
      cur->Config.insert(cur->Config.end(), bytes.begin(), bytes.end());
      continue;
    }
    if (cur) ended = true;  // other text (e.g. lspci -v lines) between functions
  }
  ++lineNo;
  // No address line follows the last function, so its length is checked here. Text without any
  // function succeeds with out empty.
  return finish();
}

std::string FormatLspciFunction(const DumpedFunction &f, const std::string &text) {
  char buf[80];
  std::string s;
  if (f.Domain) snprintf(buf, sizeof buf, "%04x:%02x:%02x.%x", f.Domain, f.Bus, f.Device, f.Function);
  else snprintf(buf, sizeof buf, "%02x:%02x.%x", f.Bus, f.Device, f.Function);
  s += buf;
  if (!text.empty()) s += " " + text;
  s += "\n";
  // Only whole rows of 16 bytes are written; a shorter rest is left out.
  for (size_t off = 0; off + 16 <= f.Config.size(); off += 16) {
    // Offsets widen from two digits to three at 0x100, so "f0:" is followed by "100:";
    // ParseHexLine reads both widths.
    snprintf(buf, sizeof buf, off < 0x100 ? "%02zx:" : "%03zx:", off);
    s += buf;
    for (size_t i = 0; i < 16; ++i) {
      snprintf(buf, sizeof buf, " %02x", f.Config[off + i]);
      s += buf;
    }
    s += "\n";
  }
  return s;
}

} // namespace emu::pci
