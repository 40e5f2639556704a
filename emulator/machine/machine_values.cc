// Value forms of machine files.
#include "emulator/machine/machine_values.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace emu {
namespace {

std::string Trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

} // namespace

bool ParseMachineNumber(const std::string &v, uint64_t max, uint64_t &out) {
  if (v.empty() || v[0] == '-' || v[0] == '+' || v[0] == ' ') return false;
  char *end = nullptr;
  errno = 0;
  unsigned long long n = strtoull(v.c_str(), &end, 0);
  if (errno || *end || n > max) return false;
  out = n;
  return true;
}

bool ParseMachineSize(const std::string &v, uint64_t &out) {
  if (v.empty()) return false;
  uint64_t mult = 1;
  std::string num = v;
  char last = v.back();
  if (last == 'K' || last == 'k') mult = 1ULL << 10;
  else if (last == 'M' || last == 'm') mult = 1ULL << 20;
  else if (last == 'G' || last == 'g') mult = 1ULL << 30;
  if (mult != 1) num.pop_back();
  uint64_t n;
  if (!ParseMachineNumber(num, UINT64_MAX / mult, n)) return false;
  out = n * mult;
  return true;
}

bool ParseMachineBool(const std::string &v, bool &out) {
  std::string l;
  for (char c : v) l += char(tolower(static_cast<unsigned char>(c)));
  if (l == "yes" || l == "true" || l == "on" || l == "1") return out = true, true;
  if (l == "no" || l == "false" || l == "off" || l == "0") return out = false, true;
  return false;
}

bool ParseMachineRange(const std::string &v, uint64_t &low, uint64_t &high) {
  size_t dash = v.find('-');
  if (dash == std::string::npos) return false;
  return ParseMachineNumber(Trim(v.substr(0, dash)), UINT64_MAX, low) &&
         ParseMachineNumber(Trim(v.substr(dash + 1)), UINT64_MAX, high) && low <= high;
}

bool ParseMachineHexBytes(const std::string &v, std::vector<uint8_t> &out) {
  out.clear();
  int pending = -1;
  for (char c : v) {
    if (c == ' ' || c == '\t') {
      if (pending >= 0) return false;  // digits come in pairs
      continue;
    }
    int d = HexValue(c);
    if (d < 0) return false;
    if (pending < 0) pending = d;
    else out.push_back(uint8_t(pending * 16 + d)), pending = -1;
  }
  return pending < 0 && !out.empty();
}

std::vector<std::string> SplitMachineList(const std::string &v) {
  std::vector<std::string> items;
  std::stringstream ss(v);
  std::string item;
  while (std::getline(ss, item, ','))
    if (!Trim(item).empty()) items.push_back(Trim(item));
  return items;
}

std::string ResolveMachinePath(const std::string &baseDir, const std::string &p) {
  if (p.empty() || p[0] == '/' || baseDir.empty()) return p;
  return baseDir + "/" + p;
}

} // namespace emu
