// The shell's message path: GetString by token (a size query, then the read)
// through the HII string protocol, with ten registered package lists of 500
// strings each, against the floor of a plain vector lookup plus copy of the
// same strings.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "emulator/core/firmware.h"
#include "emulator/platform_services.h"
#include "firmware/hii.h"

namespace {
using Clock = std::chrono::steady_clock;
// One timed pass makes 10 * 500 * 200 = 1,000,000 lookups, and main divides each elapsed time by
// that product. kStrings also fixes the valid string ids, 1 to 500, in each list.
constexpr int kLists = 10, kStrings = 500, kRounds = 200;

// Builds one package list in memory: a 20-byte list header, one string package and an end package.
// Each string is also appended to texts in block order, so string id n is texts[n - 1].
std::vector<uint8_t> BuildList(int index, std::vector<std::u16string> &texts) {
  std::vector<uint8_t> b(20, 0);
  // The first byte of the list GUID differs per list, so the ten lists do not share an identity.
  b[0] = uint8_t(index + 1);
  const char lang[] = "en-US";
  std::vector<uint8_t> pkg(46 + sizeof lang, 0);
  // Header size and string offset are both 46 + 6 = 52, the 6 being "en-US" with its NUL, so the
  // string blocks start right behind the language name.
  uint32_t hdr = uint32_t(pkg.size());
  memcpy(&pkg[4], &hdr, 4);
  memcpy(&pkg[8], &hdr, 4);
  memcpy(&pkg[46], lang, sizeof lang);
  for (int i = 0; i < kStrings; ++i) {
    std::u16string t = u"%H%s%N: message number " + std::u16string(1, char16_t(u'A' + i % 26)) + u" of the package\r\n";
    texts.push_back(t);
    pkg.push_back(EFI_HII_SIBT_STRING_UCS2);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(t.c_str());
    // The + 1 takes in the terminating NUL that ends a UCS-2 block. Each text has 41 characters,
    // so it adds 84 bytes after the block type byte.
    pkg.insert(pkg.end(), p, p + (t.size() + 1) * 2);
  }
  pkg.push_back(EFI_HII_SIBT_END);
  // The package length is a 24-bit little-endian field with the type in the fourth byte, so it can
  // only be filled in once all blocks are in. Here it is 52 + 500 * 85 + 1 = 42553, stored as 39
  // A6 00.
  uint32_t len = uint32_t(pkg.size());
  pkg[0] = uint8_t(len);
  pkg[1] = uint8_t(len >> 8);
  pkg[2] = uint8_t(len >> 16);
  pkg[3] = EFI_HII_PACKAGE_STRINGS;
  b.insert(b.end(), pkg.begin(), pkg.end());
  // An end package is just a header: length 4 in the low 24 bits, type 0xDF in the top byte.
  uint32_t end = 0xDF000004;
  b.insert(b.end(), reinterpret_cast<uint8_t *>(&end), reinterpret_cast<uint8_t *>(&end) + 4);
  // The total covers the list header and the end package too: 20 + 42553 + 4 = 42577.
  uint32_t total = uint32_t(b.size());
  memcpy(&b[16], &total, 4);
  return b;
}
} // namespace

int main() {
  emu::Machine m;
  m.VirtualClock = true;
  m.VariableStoreFile = "";
  emu::FirmwareOptions o;
  o.FrontEnd = emu::ConsoleFrontEnd::Silent;
  if (emu::InitFirmware(m, o) != EFI_SUCCESS || emu::StartPlatformServices(m) != EFI_SUCCESS) return 1;
  EFI_GUID dbGuid = EFI_HII_DATABASE_PROTOCOL_GUID, strGuid = EFI_HII_STRING_PROTOCOL_GUID;
  EFI_HII_DATABASE_PROTOCOL *db = nullptr;
  EFI_HII_STRING_PROTOCOL *str = nullptr;
  emu::BootServices()->LocateProtocol(&dbGuid, nullptr, reinterpret_cast<void **>(&db));
  emu::BootServices()->LocateProtocol(&strGuid, nullptr, reinterpret_cast<void **>(&str));
  std::vector<EFI_HII_HANDLE> handles;
  std::vector<std::vector<std::u16string>> plain(kLists);
  for (int i = 0; i < kLists; ++i) {
    std::vector<uint8_t> list = BuildList(i, plain[i]);
    EFI_HII_HANDLE h = nullptr;
    db->NewPackageList(db, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), nullptr, &h);
    handles.push_back(h);
  }
  CHAR16 buf[256];
  uint64_t sink = 0;
  auto t0 = Clock::now();
  for (int r = 0; r < kRounds; ++r)
    for (int l = 0; l < kLists; ++l)
      for (int id = 1; id <= kStrings; ++id) {
        // A zero size makes the first call report the bytes needed; the second call reads with
        // that size. It must be reset for every string to keep the query a query.
        UINTN size = 0;
        str->GetString(str, "en-US", handles[l], EFI_STRING_ID(id), nullptr, &size, nullptr);
        str->GetString(str, "en-US", handles[l], EFI_STRING_ID(id), buf, &size, nullptr);
        // Adding a character of each result to sink, which is printed at the end, keeps the copies
        // from being optimized away.
        sink += buf[3];
      }
  auto t1 = Clock::now();
  for (int r = 0; r < kRounds; ++r)
    for (int l = 0; l < kLists; ++l)
      for (int id = 1; id <= kStrings; ++id) {
        const std::u16string &s = plain[l][id - 1];
        size_t size = (s.size() + 1) * 2;
        memcpy(buf, s.c_str(), size);
        sink += buf[3];
      }
  auto t2 = Clock::now();
  double n = double(kRounds) * kLists * kStrings;
  double hii = std::chrono::duration<double, std::nano>(t1 - t0).count() / n;
  double floor = std::chrono::duration<double, std::nano>(t2 - t1).count() / n;
  std::printf("GetString (size query + read): %.1f ns, plain vector lookup + copy: %.1f ns, ratio %.1f (sink %llu)\n",
              hii, floor, hii / floor, static_cast<unsigned long long>(sink % 10));
  // Services go down before the firmware they were started on, the reverse of the start order.
  emu::StopPlatformServices();
  emu::ShutdownFirmware();
  return 0;
}
