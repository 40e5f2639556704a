// ICMP echo request building and reply reading.
#include "shell/commands/network/icmp_echo.h"

namespace {
void PutBe16(UINT8 *P, UINT16 V) {
  P[0] = static_cast<UINT8>(V >> 8);
  P[1] = static_cast<UINT8>(V);
}
void PutBe32(UINT8 *P, UINT32 V) {
  PutBe16(P, static_cast<UINT16>(V >> 16));
  PutBe16(P + 2, static_cast<UINT16>(V));
}

// RFC 1071 sum over pieces that may split a 16-bit word: Odd tells whether
// the next byte is the low half of a word.
struct OnesSum {
  UINT32 Sum = 0;
  BOOLEAN Odd = FALSE;
  void Add(const UINT8 *P, UINT32 N) {
    for (UINT32 i = 0; i < N; ++i) {
      Sum += Odd ? P[i] : static_cast<UINT32>(P[i]) << 8;
      Odd = !Odd;
      if (Sum > 0xFFFF) Sum = (Sum & 0xFFFF) + (Sum >> 16);
    }
  }
  UINT16 Folded() const { return static_cast<UINT16>(Sum); }
};
}  // namespace

void BuildEchoRequest(UINT8 *Message, UINT32 Size, UINT16 Sequence, UINT32 TimeStamp) {
  __builtin_memset(Message, 0, Size);
  Message[0] = kIcmpEchoRequest;
  PutBe16(Message + 6, Sequence);
  PutBe32(Message + 8, TimeStamp);
  OnesSum sum;
  sum.Add(Message, kEchoHeaderSize);  // the rest is zero
  PutBe16(Message + 2, static_cast<UINT16>(~sum.Folded()));
}

BOOLEAN ReadEchoReply(const EFI_IP4_FRAGMENT_DATA *Fragments, UINT32 FragmentCount, UINT32 DataLength,
                      EchoReply *Reply) {
  if (!Fragments || DataLength < kEchoHeaderSize) return FALSE;
  UINT8 head[kEchoHeaderSize];
  UINT32 got = 0;
  OnesSum sum;
  for (UINT32 f = 0; f < FragmentCount && got < DataLength; ++f) {
    const UINT8 *p = static_cast<const UINT8 *>(Fragments[f].FragmentBuffer);
    UINT32 n = Fragments[f].FragmentLength;
    if (n == 0) continue;
    if (!p) return FALSE;
    if (n > DataLength - got) n = DataLength - got;
    for (UINT32 i = 0; i < n && got + i < kEchoHeaderSize; ++i) head[got + i] = p[i];
    sum.Add(p, n);
    got += n;
  }
  if (got < DataLength) return FALSE;
  Reply->Type = head[0];
  Reply->Code = head[1];
  Reply->Identifier = static_cast<UINT16>(head[4] << 8 | head[5]);
  Reply->Sequence = static_cast<UINT16>(head[6] << 8 | head[7]);
  Reply->TimeStamp = static_cast<UINT32>(head[8]) << 24 | static_cast<UINT32>(head[9]) << 16 |
                     static_cast<UINT32>(head[10]) << 8 | head[11];
  Reply->Length = DataLength;
  Reply->ChecksumOk = sum.Folded() == 0xFFFF;
  return TRUE;
}
