// The walk over HII package lists behind drvcfg -i: which device-path
// packages it visits in well-formed buffers, and that zero, short and
// oversized lengths end it inside the buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "shell/commands/drivers/hii_package_walk.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Appends v with its lowest byte first, whatever the host's byte order: 36 becomes 24 00 00 00 in
// hex.
void Put32(Bytes &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// A package: 24-bit length, type, body.
Bytes Package(uint8_t Type, const Bytes &Body, int64_t Length = -1) {
  // A negative Length asks for the true size, header included: kPath1 has 8 bytes, so its package
  // says 12. A value from 0 up is written as given while the body stays whole, which is how the
  // cases forge bad lengths.
  uint32_t length = Length < 0 ? uint32_t(4 + Body.size()) : uint32_t(Length);
  Bytes p = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), Type};
  p.insert(p.end(), Body.begin(), Body.end());
  return p;
}
// A list: GUID (its first byte Tag), 32-bit length, packages.
Bytes List(uint8_t Tag, const std::vector<Bytes> &Packages, int64_t Length = -1) {
  Bytes body;
  for (const Bytes &p : Packages) body.insert(body.end(), p.begin(), p.end());
  Bytes l(16, 0);
  l[0] = Tag;
  // 20 is the 16-byte GUID plus this 4-byte length, so a list of a kPath1 package and kEnd says 20
  // + 12 + 4 = 36. The 64-bit parameter keeps -1 apart from a forged 0xFFFFFFFF.
  Put32(l, Length < 0 ? uint32_t(20 + body.size()) : uint32_t(Length));
  l.insert(l.end(), body.begin(), body.end());
  return l;
}
Bytes Cat(std::vector<Bytes> Parts) {
  Bytes all;
  for (const Bytes &p : Parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Keeps the first N bytes. With N = 22 a list keeps its 20-byte header and only half of the first
// package's 4-byte header.
Bytes Prefix(Bytes B, size_t N) {
  B.resize(N);
  return B;
}

// The two paths differ in size, 8 and 4 bytes, so a recorded PathSize tells which package was
// visited.
const Bytes kPath1 = {0x01, 0x04, 0x04, 0x00, 0x7F, 0xFF, 0x04, 0x00};  // a 4-byte node, end
const Bytes kPath2 = {0x7F, 0xFF, 0x04, 0x00};
const Bytes kEnd = Package(0xDF, {});

struct Visit {
  uint8_t ListTag;
  size_t PathSize;
};
struct Recorder {
  const uint8_t *Begin, *End;
  std::vector<Visit> Visits;
  size_t StopAfter = SIZE_MAX;
};

BOOLEAN Record(void *Context, const UINT8 *List, UINTN ListSize, const EFI_DEVICE_PATH_PROTOCOL *Path,
               UINTN PathSize) {
  auto *r = static_cast<Recorder *>(Context);
  const auto *p = reinterpret_cast<const uint8_t *>(Path);
  EXPECT_TRUE(List >= r->Begin && List + ListSize <= r->End);
  // 24 is the list header of 20 plus the package header of 4, the earliest place a path can start.
  EXPECT_TRUE(p >= List + 24 && p + PathSize <= List + ListSize);
  r->Visits.push_back({List[0], PathSize});
  // The visit is stored before the count is compared, so StopAfter = 1 records one visit and then
  // asks for the stop.
  return r->Visits.size() < r->StopAfter;
}

struct Case {
  const char *Name;
  Bytes Buffer;
  std::vector<Visit> Want;
};

TEST(HiiPackageWalk, VisitsDevicePathPackagesAndStopsAtBadLengths) {
  // A bad list length ends the whole walk, but a bad package length ends only its own list: after
  // the zero package length, list 2 is still visited and gives {2, 4}.
  const Case cases[] = {
      {"one list, one path", List(1, {Package(8, kPath1), kEnd}), {{1, 8}}},
      {"two lists, other packages skipped",
       Cat({List(1, {Package(4, {1, 2, 3}), Package(8, kPath2), kEnd}), List(2, {Package(8, kPath1), kEnd})}),
       {{1, 4}, {2, 8}}},
      {"nothing after the end package", List(1, {kEnd, Package(8, kPath1)}), {}},
      {"a list without an end package ends with its length", List(1, {Package(8, kPath1)}), {{1, 8}}},
      {"a zero list length ends the walk", Cat({List(1, {Package(8, kPath1), kEnd}, 0), List(2, {kEnd})}), {}},
      {"a list length below its header ends the walk", List(1, {Package(8, kPath1)}, 19), {}},
      {"a zero package length ends its list", Cat({List(1, {Package(8, kPath1, 0), Package(8, kPath2)}),
                                                   List(2, {Package(8, kPath2), kEnd})}),
       {{2, 4}}},
      {"a package longer than its list ends the list", List(1, {Package(8, kPath1, 0xFFFFFF)}), {}},
      {"a list longer than the buffer is cut at its end",
       List(1, {Package(8, kPath1), kEnd}, 0xFFFFFFFF), {{1, 8}}},
      {"a package header cut by the buffer's end", Prefix(List(1, {Package(8, kPath1)}), 22), {}},
      {"too short for a list header", Bytes(19, 0), {}},
      {"empty", {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    Recorder r{c.Buffer.data(), c.Buffer.data() + c.Buffer.size(), {}};
    // Bad lengths still return TRUE; FALSE is what a stop by the visitor gives.
    EXPECT_TRUE(WalkDevicePathPackages(c.Buffer.data(), c.Buffer.size(), Record, &r));
    // Must be an ASSERT, since the loop below indexes Visits up to the size of Want.
    ASSERT_EQ(r.Visits.size(), c.Want.size());
    for (size_t i = 0; i < c.Want.size(); ++i) {
      EXPECT_EQ(r.Visits[i].ListTag, c.Want[i].ListTag);
      EXPECT_EQ(r.Visits[i].PathSize, c.Want[i].PathSize);
    }
  }
}

TEST(HiiPackageWalk, TheVisitorStopsIt) {
  // One path package is left in the same list and one in the next, so the stop has to end both
  // levels of the walk.
  Bytes buffer = Cat({List(1, {Package(8, kPath1), Package(8, kPath2), kEnd}), List(2, {Package(8, kPath1)})});
  Recorder r{buffer.data(), buffer.data() + buffer.size(), {}, 1};
  EXPECT_FALSE(WalkDevicePathPackages(buffer.data(), buffer.size(), Record, &r));
  EXPECT_EQ(r.Visits.size(), 1u);
}
}  // namespace
