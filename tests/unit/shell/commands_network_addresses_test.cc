// Address text of the network commands (IPv4 and IPv6) and the ICMP echo
// messages of ping.
#include <vector>

#include "lib_fixture.h"
#include "shell/commands/network/icmp_echo.h"
#include "shell/commands/network/network_common.h"

namespace {

class NetworkTextTest : public libtest::LibTest {};

TEST_F(NetworkTextTest, Ipv4TextTakesFourDecimalPartsAndIgnoresAPrefix) {
  struct Case {
    const char16_t *Text;
    bool Ok;
    // Compared only when Ok is true; the refused cases leave it zero.
    UINT8 Bytes[4];
  } cases[] = {
      {u"198.18.0.1", true, {198, 18, 0, 1}},
      {u"0.0.0.0", true, {0, 0, 0, 0}},
      {u"255.255.255.255", true, {255, 255, 255, 255}},
      {u"198.18.0.0/24", true, {198, 18, 0, 0}},
      {u"10.1.2.3/", true, {10, 1, 2, 3}},
      {u"1..2.3", true, {1, 0, 2, 3}},    // an empty part reads as 0
      {u"001.02.3.4", true, {1, 2, 3, 4}},
      {u"256.1.1.1", false, {}},
      {u"1.1.1.256", false, {}},
      {u"1.1.1.99999999999", false, {}},  // no wrap-around
      {u"1.2.3", false, {}},
      {u"1.2.3.4.5", false, {}},
      {u"1.2.3.4.", false, {}},
      {u"1.2/3.3.4", false, {}},          // a slash only in the last part
      {u"1.2.3.-4", false, {}},
      {u"1.2.3.4 ", false, {}},
      {u"a.b.c.d", false, {}},
      {u"", false, {}},
  };
  for (const Case &c : cases) {
    EFI_IPv4_ADDRESS a{};
    EFI_STATUS s = ParseIpv4Text(reinterpret_cast<const CHAR16 *>(c.Text), &a);
    // The case number counts from 0 in the table above. It identifies the failing row, as the text
    // itself is not printed.
    EXPECT_EQ(s == EFI_SUCCESS, c.Ok) << std::u16string(c.Text).size() << " chars, case " << (&c - cases);
    if (c.Ok && s == EFI_SUCCESS) EXPECT_EQ(0, memcmp(a.Addr, c.Bytes, 4)) << "case " << (&c - cases);
  }
  EFI_IPv4_ADDRESS a{};
  EXPECT_EQ(EFI_INVALID_PARAMETER, ParseIpv4Text(nullptr, &a));
  EXPECT_EQ(EFI_INVALID_PARAMETER, ParseIpv4Text(u"1.2.3.4", nullptr));
}

TEST_F(NetworkTextTest, Ipv6TextTakesEightGroupsOrOneGap) {
  struct Case {
    const char16_t *Text;
    bool Ok;
    // The first and last of the 16 address bytes; those between are not compared. Groups are
    // stored high byte first, so 1:2:3:4:5:6:7:8 starts with 00 and ends with 08.
    UINT8 First, Last;
  } cases[] = {
      {u"fe80::1", true, 0xFE, 1},
      {u"::", true, 0, 0},
      {u"::1", true, 0, 1},
      {u"2001:db8::", true, 0x20, 0},
      {u"1:2:3:4:5:6:7:8", true, 0, 8},
      {u"1:2:3:4:5:6:7:8:9", false, 0, 0},
      {u"1:2:3:4:5:6:7", false, 0, 0},
      {u"1::2::3", false, 0, 0},
      {u"12345::1", false, 0, 0},
      {u"1:2:3:4:5:6:7:", false, 0, 0},
      {u"1:2:3:4::5:6:7:8", false, 0, 0},  // a gap must stand for a group at least
      {u"g::1", false, 0, 0},
      {u"", false, 0, 0},
  };
  for (const Case &c : cases) {
    EFI_IPv6_ADDRESS a{};
    EFI_STATUS s = ParseIpv6Text(reinterpret_cast<const CHAR16 *>(c.Text), &a);
    EXPECT_EQ(s == EFI_SUCCESS, c.Ok) << "case " << (&c - cases);
    if (c.Ok && s == EFI_SUCCESS) {
      EXPECT_EQ(c.First, a.Addr[0]) << "case " << (&c - cases);
      EXPECT_EQ(c.Last, a.Addr[15]) << "case " << (&c - cases);
    }
  }
}

// The 16-bit ones' complement sum over big-endian words. An odd last byte counts as the high half
// of a word, so 5A adds 0x5A00. Carries are folded back in: 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF. A
// message that includes its right checksum sums to 0xFFFF.
UINT16 Sum(const std::vector<UINT8> &m) {
  UINT32 s = 0;
  for (size_t i = 0; i < m.size(); ++i) s += i % 2 ? m[i] : m[i] << 8;
  while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
  return static_cast<UINT16>(s);
}

// The request turned into the reply a peer sends: type 0, checksum redone.
std::vector<UINT8> AsReply(std::vector<UINT8> m) {
  m[0] = 0;
  // The checksum field lies inside the summed bytes, so it must be zero before the new sum is
  // taken.
  m[2] = m[3] = 0;
  UINT16 c = static_cast<UINT16>(~Sum(m));
  m[2] = c >> 8;
  m[3] = c & 0xFF;
  return m;
}

TEST_F(NetworkTextTest, EchoRequestCarriesSequenceStampAndAValidChecksum) {
  // The 0xAA fill exposes bytes the builder fails to write: everything from byte 12 on is expected
  // to be 0 below.
  std::vector<UINT8> m(100, 0xAA);
  BuildEchoRequest(m.data(), 100, 0x1234, 0xDEADBEEF);
  EXPECT_EQ(8, m[0]);
  EXPECT_EQ(0, m[1]);
  EXPECT_EQ(0, m[4] | m[5]);
  EXPECT_EQ(0x12, m[6]);
  EXPECT_EQ(0x34, m[7]);
  EXPECT_EQ(0xDE, m[8]);
  EXPECT_EQ(0xEF, m[11]);
  for (size_t i = 12; i < m.size(); ++i) ASSERT_EQ(0, m[i]) << i;
  // The sum covers the stored checksum too, which brings a valid message to 0xFFFF.
  EXPECT_EQ(0xFFFF, Sum(m));
}

TEST_F(NetworkTextTest, EchoReplyIsReadAcrossFragmentsOfAnyLength) {
  std::vector<UINT8> m(41);
  BuildEchoRequest(m.data(), 41, 7, 99);
  // Set before AsReply, so the new checksum covers it. A reader that dropped the odd last byte
  // would then get a wrong sum.
  m[40] = 0x5A;  // odd length, a non-zero last byte: the sum's odd half counts
  std::vector<UINT8> r = AsReply(m);
  // Split at every odd and even place, including inside the header.
  for (UINT32 cut1 = 0; cut1 <= r.size(); cut1 += 3) {
    // Starting at cut1 lets the middle fragment be empty, and cuts of 0 or 41 empty an outer one.
    // With cuts 3 and 8 the lengths are 3, 5 and 33, and the first cut splits the checksum field
    // between two fragments.
    for (UINT32 cut2 = cut1; cut2 <= r.size(); cut2 += 5) {
      EFI_IP4_FRAGMENT_DATA f[3] = {{cut1, r.data()},
                                    {cut2 - cut1, r.data() + cut1},
                                    {static_cast<UINT32>(r.size()) - cut2, r.data() + cut2}};
      EchoReply e{};
      ASSERT_TRUE(ReadEchoReply(f, 3, static_cast<UINT32>(r.size()), &e)) << cut1 << " " << cut2;
      EXPECT_TRUE(e.ChecksumOk) << cut1 << " " << cut2;
      EXPECT_EQ(0, e.Type);
      EXPECT_EQ(7, e.Sequence);
      EXPECT_EQ(99u, e.TimeStamp);
      EXPECT_EQ(0, e.Identifier);
      EXPECT_EQ(41u, e.Length);
    }
  }
}

TEST_F(NetworkTextTest, EchoReplyRefusesShortOrInconsistentDataAndFlagsBadChecksums) {
  std::vector<UINT8> r(16);
  BuildEchoRequest(r.data(), 16, 1, 2);
  r = AsReply(r);
  // Points into r's storage, so it has to come after the assignment above, which may replace that
  // storage. Later changes to r's bytes are seen through it.
  EFI_IP4_FRAGMENT_DATA whole{16, r.data()};
  EchoReply e{};
  EXPECT_FALSE(ReadEchoReply(&whole, 1, 11, &e));  // shorter than the header
  EXPECT_FALSE(ReadEchoReply(&whole, 1, 17, &e));  // more than the fragments hold
  // A fragment that claims 16 bytes but has no buffer must be refused, not read.
  EFI_IP4_FRAGMENT_DATA none{16, nullptr};
  EXPECT_FALSE(ReadEchoReply(&none, 1, 16, &e));
  EXPECT_FALSE(ReadEchoReply(nullptr, 0, 16, &e));
  // Byte 15 is behind the 12-byte header. The reply is still readable, so the call succeeds and
  // only ChecksumOk reports the damage.
  r[15] ^= 1;  // one flipped bit
  ASSERT_TRUE(ReadEchoReply(&whole, 1, 16, &e));
  EXPECT_FALSE(e.ChecksumOk);
  r[15] ^= 1;
  // With the earlier flip undone, only sequence 1 and stamp 2 are left to add up: the sum is 3,
  // not 0xFFFF.
  r[2] = r[3] = 0;  // no checksum at all (the driver lets a zero through)
  ASSERT_TRUE(ReadEchoReply(&whole, 1, 16, &e));
  EXPECT_FALSE(e.ChecksumOk);
}

}  // namespace
