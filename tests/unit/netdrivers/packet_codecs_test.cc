// The packet codecs of the UDPv4 and MTFTPv4 drivers: UDP headers with the
// pseudo-header checksum over fragments cut anywhere, TFTP requests and
// the option lists of OACKs, including broken ones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mtftpfour/tftp_packet.h"
#include "udpfour/udp_header.h"

namespace {
const EFI_IPv4_ADDRESS kA = {{198, 18, 0, 2}}, kB = {{198, 18, 0, 1}};

// A reference checksum: the whole pseudo-header and datagram at once.
UINT16 Reference(const std::vector<UINT8> &Datagram) {
  std::vector<UINT8> all = {198, 18, 0, 2, 198, 18, 0, 1, 0, 17, static_cast<UINT8>(Datagram.size() >> 8),
                            static_cast<UINT8>(Datagram.size())};
  all.insert(all.end(), Datagram.begin(), Datagram.end());
  if (all.size() % 2) all.push_back(0);
  UINT32 s = 0;
  for (size_t i = 0; i < all.size(); i += 2) s += all[i] << 8 | all[i + 1];
  while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
  return static_cast<UINT16>(s);
}

TEST(UdpHeader, BuiltHeaderSumsToAllOnesAndReadsBackAcrossAnyCut) {
  std::vector<UINT8> payload(37);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<UINT8>(i * 7 + 3);
  EFI_UDP4_FRAGMENT_DATA frags[2] = {{10, payload.data()}, {27, payload.data() + 10}};
  UINT8 header[8];
  BuildUdpHeader(header, kA, kB, 40000, 69, frags, 2, 37);
  std::vector<UINT8> datagram(header, header + 8);
  datagram.insert(datagram.end(), payload.begin(), payload.end());
  EXPECT_EQ(0xFFFF, Reference(datagram));
  EXPECT_EQ(45u, static_cast<UINT32>(header[4] << 8 | header[5]));
  for (UINT32 cut = 0; cut <= datagram.size(); ++cut) {
    EFI_IP4_FRAGMENT_DATA in[2] = {{cut, datagram.data()},
                                   {static_cast<UINT32>(datagram.size()) - cut, datagram.data() + cut}};
    UdpHeader h{};
    ASSERT_TRUE(ReadUdpHeader(in, 2, static_cast<UINT32>(datagram.size()), kA, kB, &h)) << cut;
    EXPECT_EQ(40000, h.SourcePort);
    EXPECT_EQ(69, h.DestinationPort);
    EXPECT_EQ(45, h.Length);
  }
}

TEST(UdpHeader, BrokenHeadersAreRefused) {
  std::vector<UINT8> payload(16, 0x42);
  EFI_UDP4_FRAGMENT_DATA frag = {16, payload.data()};
  UINT8 header[8];
  BuildUdpHeader(header, kA, kB, 1, 2, &frag, 1, 16);
  std::vector<UINT8> d(header, header + 8);
  d.insert(d.end(), payload.begin(), payload.end());
  auto read = [&](std::vector<UINT8> x, UINT32 length, EFI_IPv4_ADDRESS src) {
    EFI_IP4_FRAGMENT_DATA f = {static_cast<UINT32>(x.size()), x.data()};
    UdpHeader h{};
    return ReadUdpHeader(&f, 1, length, src, kB, &h);
  };
  EXPECT_TRUE(read(d, 24, kA));
  EXPECT_FALSE(read(d, 24, kB));  // another source: the pseudo-header differs
  std::vector<UINT8> flipped = d;
  flipped[20] ^= 0x10;
  EXPECT_FALSE(read(flipped, 24, kA));
  std::vector<UINT8> noSum = flipped;
  noSum[6] = noSum[7] = 0;  // no checksum: taken as it is
  EXPECT_TRUE(read(noSum, 24, kA));
  std::vector<UINT8> longer = d;
  longer[5] = 25;  // a length beyond the data
  EXPECT_FALSE(read(longer, 24, kA));
  std::vector<UINT8> shorter = d;
  shorter[5] = 7;  // shorter than a header
  EXPECT_FALSE(read(shorter, 24, kA));
  EXPECT_FALSE(read(d, 7, kA));
}

std::vector<UINT8> Oack(std::initializer_list<std::string> Strings) {
  std::vector<UINT8> p = {0, 6};
  for (const std::string &s : Strings) {
    p.insert(p.end(), s.begin(), s.end());
    p.push_back(0);
  }
  return p;
}

TEST(TftpPacket, OackOptionsAreSplitAndBrokenListsRefused) {
  std::vector<UINT8> p = Oack({"tsize", "1048576", "blksize", "1468"});
  EFI_MTFTP4_OPTION o[4];
  UINT32 n = 0;
  ASSERT_EQ(EFI_SUCCESS, SplitOackOptions(reinterpret_cast<EFI_MTFTP4_PACKET *>(p.data()),
                                          static_cast<UINT32>(p.size()), o, 4, &n));
  ASSERT_EQ(2u, n);
  EXPECT_STREQ("tsize", reinterpret_cast<char *>(o[0].OptionStr));
  EXPECT_STREQ("1468", reinterpret_cast<char *>(o[1].ValueStr));
  EXPECT_EQ(EFI_BUFFER_TOO_SMALL, SplitOackOptions(reinterpret_cast<EFI_MTFTP4_PACKET *>(p.data()),
                                                   static_cast<UINT32>(p.size()), o, 1, &n));
  EXPECT_EQ(2u, n);
  struct Case {
    std::vector<UINT8> Packet;
    EFI_STATUS Status;
  } cases[] = {
      {{0, 6}, EFI_NOT_FOUND},
      {{0, 3, 0, 1}, EFI_INVALID_PARAMETER},          // DATA, not an OACK
      {{0}, EFI_INVALID_PARAMETER},
      {{0, 6, 't', 0}, EFI_PROTOCOL_ERROR},           // a name without a value
      {{0, 6, 't', 0, '1'}, EFI_PROTOCOL_ERROR},      // a value without its terminator
      {{0, 6, 0, '1', 0}, EFI_PROTOCOL_ERROR},        // an empty name
  };
  for (Case &c : cases) {
    EXPECT_EQ(c.Status, SplitOackOptions(reinterpret_cast<EFI_MTFTP4_PACKET *>(c.Packet.data()),
                                         static_cast<UINT32>(c.Packet.size()), o, 4, &n))
        << (&c - cases);
  }
}

TEST(TftpPacket, DecimalValuesAndNames) {
  UINT64 v = 0;
  EXPECT_TRUE(ReadDecimalOption(reinterpret_cast<const UINT8 *>("18446744073709551615"), &v));
  EXPECT_EQ(~0ull, v);
  EXPECT_FALSE(ReadDecimalOption(reinterpret_cast<const UINT8 *>("18446744073709551616"), &v));
  EXPECT_FALSE(ReadDecimalOption(reinterpret_cast<const UINT8 *>(""), &v));
  EXPECT_FALSE(ReadDecimalOption(reinterpret_cast<const UINT8 *>("12a"), &v));
  EXPECT_FALSE(ReadDecimalOption(reinterpret_cast<const UINT8 *>("-1"), &v));
  EXPECT_TRUE(SameOptionName(reinterpret_cast<const UINT8 *>("BlkSize"), "blksize"));
  EXPECT_FALSE(SameOptionName(reinterpret_cast<const UINT8 *>("blksize2"), "blksize"));
}

TEST(TftpPacket, ReadRequestHoldsNameModeAndOptionsOrDoesNotFit) {
  UINT8 name[] = "dir/file.bin", mode[] = "octet", bs[] = "blksize", v[] = "8192";
  EFI_MTFTP4_OPTION o = {bs, v};
  UINT8 out[64];
  UINT32 n = 0;
  ASSERT_TRUE(BuildReadRequest(out, sizeof(out), name, mode, &o, 1, &n));
  const char want[] = "\0\1dir/file.bin\0octet\0blksize\0008192";
  ASSERT_EQ(sizeof(want), n);
  EXPECT_EQ(0, memcmp(out, want, n));
  EXPECT_FALSE(BuildReadRequest(out, n - 1, name, mode, &o, 1, &n));
}
}  // namespace
