// IPv4 header conversion, options and address rules.
#include "ip4_header.h"

#include "byte_order.h"
#include "mem_util.h"
#include "route_table.h"

void ParseHeaderBytes(const UINT8 *b, Ip4Header *h) {
  h->VersionIhl = b[0];
  h->TypeOfService = b[1];
  h->TotalLength = ReadBe16(b + 2);
  h->Identification = ReadBe16(b + 4);
  h->FragmentWord = ReadBe16(b + 6);
  h->TimeToLive = b[8];
  h->Protocol = b[9];
  h->Checksum = ReadBe16(b + 10);
  h->Source = ReadBe32(b + 12);
  h->Destination = ReadBe32(b + 16);
}

void StoreHeaderBytes(const Ip4Header &h, UINT8 *b) {
  b[0] = h.VersionIhl;
  b[1] = h.TypeOfService;
  WriteBe16(b + 2, h.TotalLength);
  WriteBe16(b + 4, h.Identification);
  WriteBe16(b + 6, h.FragmentWord);
  b[8] = h.TimeToLive;
  b[9] = h.Protocol;
  WriteBe16(b + 10, h.Checksum);
  WriteBe32(b + 12, h.Source);
  WriteBe32(b + 16, h.Destination);
}

Ip4Header LoadHostHeader(const UINT8 *Bytes) {
  Ip4Header h;
  CopyBytes(&h, Bytes, sizeof h);
  return h;
}

void SaveHostHeader(const Ip4Header &Header, UINT8 *Bytes) { CopyBytes(Bytes, &Header, sizeof Header); }

// Goes through a local Ip4Header because input and result share the same 20 bytes, which need not
// be aligned. Nothing records which order the bytes are in, so a header must be converted just
// once per direction. Options behind it stay untouched.
void ConvertHeaderToHost(UINT8 *Bytes) {
  Ip4Header h;
  ParseHeaderBytes(Bytes, &h);
  SaveHostHeader(h, Bytes);
}

void ConvertHeaderToNetwork(UINT8 *Bytes) {
  Ip4Header h = LoadHostHeader(Bytes);
  StoreHeaderBytes(h, Bytes);
}

bool OptionsAreValid(const UINT8 *o, UINT32 Length, bool Received) {
  UINT32 i = 0;
  while (i < Length) {
    UINT8 type = o[i];
    if (type == 0) return true; // End of options
    if (type == 1) {            // NOP
      ++i;
      continue;
    }
    if (Length - i < 2) return false;
    UINT32 len = o[i + 1];
    // A length below 2 would not cover the option's own type and length bytes, and 0 would keep
    // the loop from advancing.
    if (len < 2 || len > Length - i) return false;
    // These options hold 3 fixed bytes, then 4-byte addresses. With len 11 there are two addresses
    // and the pointer must be a multiple of 4 up to 12; types 131 and 137 need exactly 12 when
    // received and 4 when sending.
    if (type == 7 || type == 131 || type == 137) {
      if (len < 3 || (len - 3) % 4 != 0) return false;
      UINT32 pointer = o[i + 2];
      if (pointer % 4 != 0 || pointer > len + 1) return false;
      if (type != 7 && pointer != (Received ? len + 1 : 4)) return false;
    }
    i += len;
  }
  return true;
}

UINT32 SelectFragmentOptions(const UINT8 *o, UINT32 Length, bool FirstFragment, UINT8 *Out) {
  UINT32 n = 0;
  if (Length > kIp4MaxOptions) Length = kIp4MaxOptions;
  if (FirstFragment) {
    CopyBytes(Out, o, Length);
    n = Length;
  } else {
    for (UINT32 i = 0; i < Length;) {
      UINT8 type = o[i];
      if (type == 0) break;
      if (type == 1) {
        Out[n++] = 1;
        ++i;
        continue;
      }
      if (Length - i < 2) break;
      UINT32 len = o[i + 1];
      // A malformed option ends the copy; what was gathered before it is still padded and
      // returned.
      if (len < 2 || len > Length - i) break;
      if (type & 0x80) {
        CopyBytes(Out + n, o + i, len);
        n += len;
      }
      i += len;
    }
  }
  // Padding cannot overrun the 40-byte room: n is at most 40, itself a multiple of 4, so 37 grows
  // to 40 and 40 stays.
  if (n % 4 != 0) {
    Out[n++] = 0;
    while (n % 4 != 0) Out[n++] = 0;
  }
  return n;
}

int AddressClass(UINT32 Ip) {
  UINT32 first = Ip >> 24;
  if (first < 128) return 1;
  if (first < 192) return 2;
  if (first < 224) return 3;
  return 0;
}

bool ExplicitAddressAllowed(UINT32 Ip, UINT32 Mask) {
  if (Mask == 0) return Ip == 0;
  int len = PrefixLength(Mask);
  if (len < 0 || !IsClassAbcAddress(Ip)) return false;
  // With a 24-bit mask, host parts 0 and 255 are refused. A 32-bit mask leaves no host bits, so
  // host is 0 and the address is refused too.
  UINT32 host = Ip & ~Mask;
  if (host == 0 || host == ~Mask) return false;
  int classLen = 8 * AddressClass(Ip);
  UINT32 netMask = MaskOfLength(len < classLen ? len : classLen);
  return (Ip | netMask) != 0xFFFFFFFFu;
}
