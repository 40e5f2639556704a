// UDP header codec and checksum.
#include "udpfour/udp_header.h"

void OnesSum::Add(const UINT8 *P, UINT32 N) {
  // Whole words into a wide accumulator, folded once at the end.
  UINT64 sum = Sum;
  UINT32 i = 0;
  if (Odd && N) {
    sum += P[0];
    i = 1;
    Odd = FALSE;
  }
  // Four bytes at a time in the CPU's (little-endian) order: a one's
  // complement sum of swapped words is the swapped sum (RFC 1071).
  UINT64 swapped = 0;
  for (; i + 4 <= N; i += 4) {
    UINT32 w;
    __builtin_memcpy(&w, P + i, 4);
    swapped += w;
  }
  while (swapped >> 16) swapped = (swapped & 0xFFFF) + (swapped >> 16);
  sum += (swapped & 0xFF) << 8 | swapped >> 8;
  for (; i + 1 < N; i += 2) sum += static_cast<UINT32>(P[i]) << 8 | P[i + 1];
  if (i < N) {
    sum += static_cast<UINT32>(P[i]) << 8;
    Odd = TRUE;
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  Sum = static_cast<UINT32>(sum);
}

void OnesSum::AddPseudoHeader(EFI_IPv4_ADDRESS Source, EFI_IPv4_ADDRESS Destination, UINT16 UdpLength) {
  const UINT8 tail[4] = {0, 17, static_cast<UINT8>(UdpLength >> 8), static_cast<UINT8>(UdpLength)};
  const BOOLEAN odd = Odd;
  Odd = FALSE;
  Add(Source.Addr, 4);
  Add(Destination.Addr, 4);
  Add(tail, 4);
  Odd = odd;
}

namespace {
void PutBe16(UINT8 *P, UINT16 V) {
  P[0] = static_cast<UINT8>(V >> 8);
  P[1] = static_cast<UINT8>(V);
}
}  // namespace

void BuildUdpHeader(UINT8 *Out, EFI_IPv4_ADDRESS Source, EFI_IPv4_ADDRESS Destination, UINT16 SourcePort,
                    UINT16 DestinationPort, const EFI_UDP4_FRAGMENT_DATA *Fragments, UINT32 FragmentCount,
                    UINT32 PayloadLength) {
  const UINT16 length = static_cast<UINT16>(PayloadLength + kUdpHeaderSize);
  PutBe16(Out, SourcePort);
  PutBe16(Out + 2, DestinationPort);
  PutBe16(Out + 4, length);
  PutBe16(Out + 6, 0);
  OnesSum sum;
  sum.AddPseudoHeader(Source, Destination, length);
  sum.Add(Out, kUdpHeaderSize);
  for (UINT32 i = 0; i < FragmentCount; ++i)
    sum.Add(static_cast<const UINT8 *>(Fragments[i].FragmentBuffer), Fragments[i].FragmentLength);
  UINT16 c = static_cast<UINT16>(~sum.Folded());
  PutBe16(Out + 6, c ? c : 0xFFFF);  // zero means "no checksum"
}

BOOLEAN ReadUdpHeader(const EFI_IP4_FRAGMENT_DATA *Fragments, UINT32 FragmentCount, UINT32 DataLength,
                      EFI_IPv4_ADDRESS Source, EFI_IPv4_ADDRESS Destination, UdpHeader *Header) {
  if (!Fragments || DataLength < kUdpHeaderSize) return FALSE;
  UINT8 head[kUdpHeaderSize];
  UINT32 got = 0;
  for (UINT32 f = 0; f < FragmentCount && got < kUdpHeaderSize; ++f) {
    const UINT8 *p = static_cast<const UINT8 *>(Fragments[f].FragmentBuffer);
    if (Fragments[f].FragmentLength && !p) return FALSE;
    for (UINT32 i = 0; i < Fragments[f].FragmentLength && got < kUdpHeaderSize; ++i) head[got++] = p[i];
  }
  if (got < kUdpHeaderSize) return FALSE;
  Header->SourcePort = static_cast<UINT16>(head[0] << 8 | head[1]);
  Header->DestinationPort = static_cast<UINT16>(head[2] << 8 | head[3]);
  Header->Length = static_cast<UINT16>(head[4] << 8 | head[5]);
  Header->Checksum = static_cast<UINT16>(head[6] << 8 | head[7]);
  if (Header->Length < kUdpHeaderSize || Header->Length > DataLength) return FALSE;
  if (Header->Checksum == 0) return TRUE;
  OnesSum sum;
  sum.AddPseudoHeader(Source, Destination, Header->Length);
  UINT32 left = Header->Length;
  for (UINT32 f = 0; f < FragmentCount && left; ++f) {
    const UINT8 *p = static_cast<const UINT8 *>(Fragments[f].FragmentBuffer);
    UINT32 n = Fragments[f].FragmentLength < left ? Fragments[f].FragmentLength : left;
    if (n && !p) return FALSE;
    sum.Add(p, n);
    left -= n;
  }
  return left == 0 && sum.Folded() == 0xFFFF;
}
