// Building and reading IPv4 datagrams as they appear on the wire.
#pragma once
#include <vector>

#include "netfour/byte_order.h"
#include "netfour/packet_buffer.h"

namespace wire {
// Builds IPv4, ICMP and IGMP messages as byte vectors and parses IPv4 datagrams back into fields.
// The result of Icmp or Igmp can be passed to Datagram as its payload. Fields are written
// big-endian, but checksums little-endian, because SumBytes puts the first byte of each pair in
// the low half.
struct Fields {
  UINT32 Source = 0, Destination = 0;
  UINT8 Protocol = 17, Ttl = 64, Tos = 0;
  UINT16 Id = 1, FragmentWord = 0;
  std::vector<UINT8> Options;
  bool Checksum = true;
};

inline std::vector<UINT8> Datagram(const Fields &s, const std::vector<UINT8> &Payload) {
  const size_t hl = 20 + s.Options.size();
  std::vector<UINT8> d(hl + Payload.size());
  // The low four bits count 32-bit words, so Options must be a multiple of 4 bytes, at most 40.
  // Four option bytes give 24 / 4 = 6, hence 0x46.
  d[0] = static_cast<UINT8>(0x40 | hl / 4);
  d[1] = s.Tos;
  WriteBe16(&d[2], static_cast<UINT16>(d.size()));
  WriteBe16(&d[4], s.Id);
  WriteBe16(&d[6], s.FragmentWord);
  d[8] = s.Ttl;
  d[9] = s.Protocol;
  WriteBe32(&d[12], s.Source);
  WriteBe32(&d[16], s.Destination);
  std::copy(s.Options.begin(), s.Options.end(), d.begin() + 20);
  // Covers the header only, so the options must already be in place, and the checksum field is
  // still zero.
  if (s.Checksum) WriteLe16(&d[10], static_cast<UINT16>(~SumBytes(d.data(), static_cast<UINT32>(hl))));
  std::copy(Payload.begin(), Payload.end(), d.begin() + hl);
  return d;
}

// An ICMP message with its checksum.
inline std::vector<UINT8> Icmp(UINT8 Type, UINT8 Code, UINT32 Rest, const std::vector<UINT8> &Data) {
  std::vector<UINT8> m(8 + Data.size());
  m[0] = Type;
  m[1] = Code;
  WriteBe32(&m[4], Rest);
  std::copy(Data.begin(), Data.end(), m.begin() + 8);
  // Written last, since this checksum covers the data as well.
  WriteLe16(&m[2], static_cast<UINT16>(~SumBytes(m.data(), static_cast<UINT32>(m.size()))));
  return m;
}

inline std::vector<UINT8> Igmp(UINT8 Type, UINT8 MaxResp, UINT32 Group) {
  std::vector<UINT8> m(8);
  m[0] = Type;
  m[1] = MaxResp;
  WriteBe32(&m[4], Group);
  WriteLe16(&m[2], static_cast<UINT16>(~SumBytes(m.data(), 8)));
  return m;
}

inline std::vector<UINT8> Bytes(size_t n, UINT8 seed = 3) {
  std::vector<UINT8> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<UINT8>(seed + i * 11);
  return v;
}

struct Parsed {
  UINT32 HeaderLength, TotalLength, Source, Destination;
  UINT16 Id, FragmentWord;
  UINT8 Ttl, Protocol;
  bool ChecksumOk;
  std::vector<UINT8> Options, Payload;
};
inline Parsed Parse(const std::vector<UINT8> &d) {
  Parsed p{};
  p.HeaderLength = (d[0] & 15) * 4u;
  p.TotalLength = ReadBe16(&d[2]);
  p.Id = ReadBe16(&d[4]);
  p.FragmentWord = ReadBe16(&d[6]);
  p.Ttl = d[8];
  p.Protocol = d[9];
  p.Source = ReadBe32(&d[12]);
  p.Destination = ReadBe32(&d[16]);
  p.ChecksumOk = SumBytes(d.data(), p.HeaderLength) == 0xFFFF;
  p.Options.assign(d.begin() + 20, d.begin() + p.HeaderLength);
  // Runs to the end of the vector rather than to TotalLength, so extra trailing bytes stay
  // visible.
  p.Payload.assign(d.begin() + p.HeaderLength, d.end());
  return p;
}
} // namespace wire
