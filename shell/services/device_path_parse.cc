// Text -> device path. The text is split into node texts at '/' and ','
// outside parentheses and quotes; each node text is built by the parser its
// keyword selects, or becomes a file-path node.
#include "firmware/runtime/image.h"
#include "shell/services/device_path_text.h"
#include "shell/services/device_path_text_tables.h"
#include "shell/services/guid_text.h"
#include "shell/services/guids.h"
#include "shell/services/text_util.h"

using namespace devpath;

namespace {

// BuildNode refuses a thirteenth argument, so a node text may hold at most eleven commas outside
// quotes. Raising this also enlarges Args, which lives on the stack.
constexpr UINTN kMaxArgs = 12;
// The node header stores the length in two bytes (see SetLength), so no node may be longer than
// this.
constexpr UINTN kMaxNode = 0xFFFF;

// The comma-separated arguments of one node text, trimmed of nothing;
// a missing argument reads as the empty text.
struct Args {
  // These point into the text that BuildNode splits and own nothing. They are valid only while
  // Parse's copy of the text is alive.
  const CHAR16 *Items[kMaxArgs];
  UINTN Count;
  // Parsers index past Count freely. The empty text then reads as 0 in Num, matches no keyword in
  // the comparisons, and is rejected by PutGuid, PutIp4 and PutIp6, so a missing number has a
  // default but a missing GUID or address does not.
  const CHAR16 *operator[](UINTN i) const { return i < Count ? Items[i] : u""; }
};

// The node under construction.
struct Builder {
  // The buffer is reused for each node of a path. Only the first Length bytes belong to the
  // current node; the rest may hold bytes of an earlier one.
  UINT8 Bytes[kMaxNode];
  UINTN Length;
  // A sticky error flag: helpers set it and parsers simply carry on. BuildNode clears it before a
  // node and reads it after the parser returns, so parsers need no error paths of their own.
  BOOLEAN Bad;
  // Zeroing the node means reserved and optional fields read 0 unless a parser writes them. Header
  // bytes 2 and 3 stay 0 until Parse calls SetLength. Bad is deliberately left alone, because a
  // parser may already have run Num on the arguments of this call.
  void Start(UINT8 Type, UINT8 SubType, UINTN Size) {
    Length = Size < 4 ? 4 : Size;
    __builtin_memset(Bytes, 0, Length);
    Bytes[0] = Type;
    Bytes[1] = SubType;
  }
  // Offsets count from the start of the node, header included. A write past Length grows the node
  // and zero-fills any gap, which is how variable-length tails are built. A write past kMaxNode
  // sets Bad and stores nothing.
  void Put(UINTN At, const void *Data, UINTN Size) {
    if (At + Size > kMaxNode) {
      Bad = TRUE;
      return;
    }
    // For example, Vendor starts a 20-byte node; its first data byte at offset 20 makes 20 + 1 >
    // 20, so Length becomes 21.
    if (At + Size > Length) {
      __builtin_memset(Bytes + Length, 0, At + Size - Length);
      Length = At + Size;
    }
    __builtin_memcpy(Bytes + At, Data, Size);
  }
  // P8, P16 and P32 keep the low bits of the value. The integer is copied as it lies in memory,
  // which is little-endian on UEFI platforms, as the node fields require.
  void P8(UINTN At, UINT64 v) { UINT8 x = (UINT8)v; Put(At, &x, 1); }
  void P16(UINTN At, UINT64 v) { UINT16 x = (UINT16)v; Put(At, &x, 2); }
  void P32(UINTN At, UINT64 v) { UINT32 x = (UINT32)v; Put(At, &x, 4); }
  void P64(UINTN At, UINT64 v) { Put(At, &v, 8); }
};

BOOLEAN IsDigit(CHAR16 c) { return c >= u'0' && c <= u'9'; }

// "0x..." hexadecimal or decimal; the empty text is 0. Anything else or an
// overflow marks the builder bad.
UINT64 Num(Builder &b, const CHAR16 *t, BOOLEAN ForceHex = FALSE) {
  while (*t == u' ') ++t;
  // This is what gives an omitted numeric argument the value 0 without an error.
  if (*t == 0) return 0;
  // ForceHex serves texts written without a prefix, such as the digits after the letters of an
  // EISA id. A "0x" is still accepted with it.
  BOOLEAN hex = ForceHex;
  if (t[0] == u'0' && (t[1] == u'x' || t[1] == u'X')) {
    hex = TRUE;
    t += 2;
  }
  UINT64 v = 0;
  BOOLEAN any = FALSE;
  // A space ends the number just as the terminator does, so trailing blanks are accepted.
  for (; *t != 0 && *t != u' '; ++t) {
    INTN d = HexDigitValue(*t);
    if (d < 0 || (!hex && d > 9)) {
      b.Bad = TRUE;
      return 0;
    }
    UINT64 base = hex ? 16 : 10;
    // The limit is rearranged so that the test itself cannot overflow. In decimal with v =
    // 1844674407370955161, digit 5 gives the limit 1844674407370955161 and passes, while digit 6
    // gives 1844674407370955160 and fails.
    if (v > (~0ULL - (UINT64)d) / base) {
      b.Bad = TRUE;
      return 0;
    }
    v = v * base + (UINT64)d;
    any = TRUE;
  }
  // Reached without a digit when the text is a bare "0x".
  if (!any) b.Bad = TRUE;
  return v;
}

// Hex digit pairs into Out (at most Max bytes); returns the byte count.
UINTN HexBytes(Builder &b, const CHAR16 *t, UINT8 *Out, UINTN Max) {
  if (t[0] == u'0' && (t[1] == u'x' || t[1] == u'X')) t += 2;
  UINTN n = 0;
  while (t[0] != 0) {
    // An odd number of digits leaves lo at -1, so the last lone digit makes the text malformed.
    INTN hi = HexDigitValue(t[0]), lo = t[1] != 0 ? HexDigitValue(t[1]) : -1;
    // The room check comes before the store, so Out never receives more than Max bytes. Bytes
    // already converted stay in Out and are counted in the result.
    if (hi < 0 || lo < 0 || n >= Max) {
      b.Bad = TRUE;
      return n;
    }
    Out[n++] = (UINT8)(hi << 4 | lo);
    t += 2;
  }
  return n;
}

void PutGuid(Builder &b, UINTN At, const CHAR16 *t) {
  EFI_GUID g;
  if (!ParseGuidText(t, &g)) {
    b.Bad = TRUE;
    return;
  }
  b.Put(At, &g, sizeof g);
}

// "a.b.c.d" with an optional ":port".
void PutIp4(Builder &b, UINTN At, const CHAR16 *t, UINTN PortAt) {
  // The four bytes are collected first and stored only once the whole address has been read.
  UINT8 a[4];
  for (UINTN i = 0; i < 4; ++i) {
    UINT64 v = 0;
    UINTN digits = 0;
    while (IsDigit(*t) && digits < 4) v = v * 10 + (UINT64)(*t++ - u'0'), ++digits;
    // At most four digits are taken per part, so v cannot overflow. "0001" reads as 1, while
    // "1000" is rejected for exceeding 255.
    if (digits == 0 || v > 255) {
      b.Bad = TRUE;
      return;
    }
    a[i] = (UINT8)v;
    if (i < 3 && *t++ != u'.') {
      b.Bad = TRUE;
      return;
    }
  }
  b.Put(At, a, 4);
  // The port lives in a separate field whose offset the caller passes as PortAt. Without a port
  // that field is not touched.
  if (*t == u':') b.P16(PortAt, Num(b, t + 1));
  else if (*t != 0) b.Bad = TRUE;
}

// Eight groups, "::" allowed once.
void PutIp6(Builder &b, UINTN At, const CHAR16 *t) {
  // Groups before the "::" go to head and those after it to tail, because the length of the gap is
  // known only when the text ends.
  UINT16 head[8], tail[8];
  UINTN nh = 0, nt = 0;
  BOOLEAN gap = FALSE;
  // A leading "::" is taken here because the loop below expects digits at the start of each round.
  if (t[0] == u':' && t[1] == u':') {
    gap = TRUE;
    t += 2;
  }
  while (*t != 0) {
    UINT32 v = 0;
    UINTN digits = 0;
    // A fifth digit is not consumed, so it fails the colon test below.
    for (INTN d; (d = HexDigitValue(*t)) >= 0 && digits < 4; ++t, ++digits) v = v * 16 + (UINT32)d;
    // Testing the total before the store refuses a ninth group and keeps both arrays within
    // bounds.
    if (digits == 0 || nh + nt >= 8) {
      b.Bad = TRUE;
      return;
    }
    (gap ? tail[nt++] : head[nh++]) = (UINT16)v;
    if (*t == 0) break;
    if (*t++ != u':') {
      b.Bad = TRUE;
      return;
    }
    // One colon was consumed above; a second one directly after it is the gap. A text such as
    // "fe80::" then ends the loop with an empty tail.
    if (*t == u':') {
      if (gap) {
        b.Bad = TRUE;
        return;
      }
      gap = TRUE;
      ++t;
    }
  }
  // Without "::" exactly eight groups must be present. With it at most seven are allowed, because
  // the gap stands for at least one zero group.
  if ((!gap && nh != 8) || nh + nt > (gap ? 7u : 8u)) {
    if (!(gap && nh + nt <= 7)) {
      b.Bad = TRUE;
      return;
    }
  }
  UINT8 a[16] = {};
  for (UINTN i = 0; i < nh; ++i) a[2 * i] = (UINT8)(head[i] >> 8), a[2 * i + 1] = (UINT8)head[i];
  for (UINTN i = 0; i < nt; ++i) {
    // The tail is aligned to the end of the address. "fe80::1:2" has nt = 2, so its tail groups
    // land at 6 and 7, bytes 12 to 15, and groups 1 to 5 stay zero.
    UINTN g = 8 - nt + i;
    a[2 * g] = (UINT8)(tail[i] >> 8), a[2 * g + 1] = (UINT8)tail[i];
  }
  b.Put(At, a, 16);
}

// Index of Word in Table (null entries skipped), else -1.
INTN WordIndex(const CHAR16 *Word, const CHAR16 *const *Table, UINTN Count) {
  // Callers use the index itself as the stored field value, so the order of a word table is part
  // of the node format.
  for (UINTN i = 0; i < Count; ++i)
    if (Table[i] != nullptr && StrCmp(Word, Table[i]) == 0) return (INTN)i;
  return -1;
}

// EISA text ("PNP0A03") or number.
UINT32 EisaId(Builder &b, const CHAR16 *t) {
  // The letters are tested in order and a failed test ends the chain, so a short text is not read
  // beyond its terminator.
  if (t[0] >= u'A' && t[0] <= u'Z' && t[1] >= u'A' && t[1] <= u'Z' && t[2] >= u'A' && t[2] <= u'Z' &&
      StrLen(t) == 7) {
    // The product digits are hexadecimal without a prefix, hence the forced base.
    UINT32 product = (UINT32)Num(b, t + 3, TRUE);
    // Each letter takes five bits, counted from '@' so that 'A' is 1. For "PNP0A03" the letters
    // 16, 14 and 16 give 0x41D0, and with the product in the high half the id is 0x0A0341D0.
    UINT32 c = (UINT32)((t[0] - u'@') << 10 | (t[1] - u'@') << 5 | (t[2] - u'@'));
    return c | (product << 16);
  }
  return (UINT32)Num(b, t);
}

// Hex digit pairs written into the node from At on.
void PutHexRest(Builder &b, UINTN At, const CHAR16 *t) {
  UINTN n = 0;
  // Stopping on Bad ends the work once the node is full or an earlier argument was malformed. No
  // "0x" is skipped here, unlike in HexBytes.
  while (t[0] != 0 && !b.Bad) {
    INTN hi = HexDigitValue(t[0]), lo = t[1] != 0 ? HexDigitValue(t[1]) : -1;
    if (hi < 0 || lo < 0) {
      b.Bad = TRUE;
      return;
    }
    // Each pair grows the node by one byte, so an empty text leaves the node at the size given to
    // Start.
    b.P8(At + n++, (UINT64)(hi << 4 | lo));
    t += 2;
  }
}

// Narrows the text to one byte per character, with '?' for characters above 0xFF. Without
// Terminate the end of the string is given by the node length, or by the zeros of a fixed field.
void PutAscii(Builder &b, UINTN At, const CHAR16 *t, BOOLEAN Terminate) {
  UINTN n = StrLen(t);
  for (UINTN i = 0; i < n && !b.Bad; ++i) b.P8(At + i, t[i] > 0xFF ? '?' : t[i]);
  if (Terminate) b.P8(At + n, 0);
}

// Strips one pair of surrounding double quotes (in place: the arguments
// live in the parser's own copy of the text).
const CHAR16 *Unquote(const CHAR16 *text) {
  CHAR16 *t = const_cast<CHAR16 *>(text);
  UINTN n = StrLen(t);
  // The minimum of two characters keeps a lone quote from counting as both the opening and the
  // closing one.
  if (n >= 2 && t[0] == u'"' && t[n - 1] == u'"') {
    // Writing through the cast pointer is acceptable only for the parser's copy. The literal that
    // Args returns for a missing argument has length 0 and never gets here.
    t[n - 1] = 0;
    return t + 1;
  }
  return t;
}

// Shared by the vendor nodes of three types: a 4-byte header, a 16-byte GUID at 4, then optional
// data from offset 20.
void Vendor(Builder &b, UINT8 Type, UINT8 SubType, const Args &a) {
  b.Start(Type, SubType, 20);
  PutGuid(b, 4, a[0]);
  PutHexRest(b, 20, a[1]);
}

// Reads four arguments from index i: the kind, the location, the connection and the drive bay. An
// unknown kind is taken as the raw topology number, and the other three are then ignored.
UINT16 SasTopology(Builder &b, const Args &a, UINTN i) {
  const CHAR16 *kind = a[i];
  if (StrCmp(kind, u"NoTopology") == 0 || *kind == 0) return 0;
  UINT16 t;
  if (StrCmp(kind, u"SAS") == 0) t = 0;
  else if (StrCmp(kind, u"SATA") == 0) t = 0x10;
  else return (UINT16)Num(b, kind);
  if (StrCmp(a[i + 1], u"External") == 0) t |= 0x20;
  if (StrCmp(a[i + 2], u"Expanded") == 0) t |= 0x40;
  UINT64 bay = Num(b, a[i + 3]);
  // The low bits tell whether a drive bay byte is present: 1 without, 2 with. The bay is 1-based
  // in text and 0-based in the node, so "SATA,External,Direct,0x3" gives 0x10 | 0x20 | 2 | (2 <<
  // 8) = 0x232.
  if (bay == 0) return t | 1;
  return (UINT16)(t | 2 | (((bay - 1) & 0xFF) << 8));
}

// Bytes of a "0x" + hex number into a fixed field in stored order.
void PutHexField(Builder &b, UINTN At, const CHAR16 *t, UINTN Size) {
  // Size must not exceed 16, the size of these two buffers.
  UINT8 bytes[16] = {};
  UINTN n = HexBytes(b, t, bytes, Size);
  if (n != Size && *t != 0) {
    // Shorter text: right-align as a number.
    UINT8 aligned[16] = {};
    // For Size 8, "0x1234" converts to two bytes that land at positions 6 and 7 after six zeros.
    __builtin_memcpy(aligned + (Size - n), bytes, n);
    b.Put(At, aligned, Size);
    return;
  }
  b.Put(At, bytes, Size);
}

// A parser must call Start, fill in fields and report errors through Bad. The keyword is passed so
// that one parser can serve several names.
typedef void (*NodeParser)(Builder &b, const Args &a, const CHAR16 *Keyword);

void ParsePath(Builder &b, const Args &a, const CHAR16 *) {
  b.Start((UINT8)Num(b, a[0]), (UINT8)Num(b, a[1]), 4);
  PutHexRest(b, 4, a[2]);
}
void ParseTypedPath(Builder &b, const Args &a, const CHAR16 *k) {
  static const CHAR16 *const kWords[] = {nullptr, u"HardwarePath", u"AcpiPath", u"Msg", u"MediaPath", u"BbsPath"};
  b.Start((UINT8)WordIndex(k, kWords, 6), (UINT8)Num(b, a[0]), 4);
  PutHexRest(b, 4, a[1]);
}
void ParsePci(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(1, HW_PCI_DP, 6);
  b.P8(5, Num(b, a[0]));
  b.P8(4, Num(b, a[1]));
}
void ParsePcCard(Builder &b, const Args &a, const CHAR16 *) { b.Start(1, HW_PCCARD_DP, 5), b.P8(4, Num(b, a[0])); }
void ParseMemoryMapped(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(1, HW_MEMMAP_DP, 24);
  b.P32(4, Num(b, a[0]));
  b.P64(8, Num(b, a[1]));
  b.P64(16, Num(b, a[2]));
}
void ParseVenHw(Builder &b, const Args &a, const CHAR16 *) { Vendor(b, 1, HW_VENDOR_DP, a); }
void ParseCtrl(Builder &b, const Args &a, const CHAR16 *) { b.Start(1, HW_CONTROLLER_DP, 8), b.P32(4, Num(b, a[0])); }
void ParseBmc(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(1, HW_BMC_DP, 13);
  b.P8(4, Num(b, a[0]));
  b.P64(5, Num(b, a[1]));
}
void ParseAcpi(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(2, ACPI_DP, 12);
  b.P32(4, EisaId(b, a[0]));
  b.P32(8, Num(b, a[1]));
}
void ParseAcpiShort(Builder &b, const Args &a, const CHAR16 *k) {
  b.Start(2, ACPI_DP, 12);
  for (const AcpiShortForm &f : kAcpiShortForms)
    if (StrCmp(k, f.Keyword) == 0) b.P32(4, PnpId(f.Product));
  b.P32(8, Num(b, a[0]));
}
void ParseAcpiEx(Builder &b, const Args &a, const CHAR16 *k) {
  b.Start(2, ACPI_EXTENDED_DP, 16);
  b.P32(4, EisaId(b, a[0]));
  b.P32(12, EisaId(b, a[1]));
  const CHAR16 *hidStr = u"", *cidStr = u"", *uidStr;
  if (StrCmp(k, u"AcpiExp") == 0) {
    uidStr = a[2];
  } else {
    b.P32(8, Num(b, a[2]));
    hidStr = a[3];
    cidStr = a[4];
    uidStr = a[5];
  }
  hidStr = Unquote(hidStr);
  cidStr = Unquote(cidStr);
  uidStr = Unquote(uidStr);
  UINTN at = 16;
  PutAscii(b, at, hidStr, TRUE);
  at += StrLen(hidStr) + 1;
  PutAscii(b, at, uidStr, TRUE);
  at += StrLen(uidStr) + 1;
  PutAscii(b, at, cidStr, TRUE);
}
void ParseAcpiAdr(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(2, ACPI_ADR_DP, 8);
  for (UINTN i = 0; i < (a.Count ? a.Count : 1); ++i) b.P32(4 + 4 * i, Num(b, a[i]));
}
void ParseAta(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(3, MSG_ATAPI_DP, 8);
  if (a.Count <= 1) {
    b.P16(6, Num(b, a[0]));
    return;
  }
  static const CHAR16 *const kPs[] = {u"Primary", u"Secondary"};
  static const CHAR16 *const kMs[] = {u"Master", u"Slave"};
  INTN ps = WordIndex(a[0], kPs, 2), ms = WordIndex(a[1], kMs, 2);
  b.P8(4, ps >= 0 ? (UINT64)ps : Num(b, a[0]));
  b.P8(5, ms >= 0 ? (UINT64)ms : Num(b, a[1]));
  b.P16(6, Num(b, a[2]));
}
void ParseScsi(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(3, MSG_SCSI_DP, 8);
  b.P16(4, Num(b, a[0]));
  b.P16(6, Num(b, a[1]));
}
void ParseFibre(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(3, MSG_FIBRECHANNEL_DP, 24);
  b.P64(8, Num(b, a[0]));
  b.P64(16, Num(b, a[1]));
}
void ParseFibreEx(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(3, MSG_FIBRECHANNELEX_DP, 24);
  PutHexField(b, 8, a[0], 8);
  PutHexField(b, 16, a[1], 8);
}
void ParseI1394(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(3, MSG_1394_DP, 16);
  b.P64(8, Num(b, a[0], TRUE));
}
void ParseUsb(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(3, MSG_USB_DP, 6);
  b.P8(4, Num(b, a[0]));
  b.P8(5, Num(b, a[1]));
}
void ParseI2O(Builder &b, const Args &a, const CHAR16 *) { b.Start(3, MSG_I2O_DP, 8), b.P32(4, Num(b, a[0])); }
void ParseInfiniband(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(3, MSG_INFINIBAND_DP, 48);
  b.P32(4, Num(b, a[0]));
  PutGuid(b, 8, a[1]);
  b.P64(24, Num(b, a[2]));
  b.P64(32, Num(b, a[3]));
  b.P64(40, Num(b, a[4]));
}
void ParseVenMsg(Builder &b, const Args &a, const CHAR16 *) { Vendor(b, 3, MSG_VENDOR_DP, a); }
void ParseVendorAlias(Builder &b, const Args &, const CHAR16 *k) {
  b.Start(3, MSG_VENDOR_DP, 20);
  for (const VendorAlias &v : kVendorAliases)
    if (StrCmp(k, v.Keyword) == 0) b.Put(4, v.Guid, sizeof(EFI_GUID));
}
void ParseUartFlowCtrl(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(3, MSG_VENDOR_DP, 24);
  b.Put(4, &gUartFlowGuid, sizeof(EFI_GUID));
  static const CHAR16 *const kModes[] = {u"None", u"Hardware", u"XonXoff"};
  INTN m = WordIndex(a[0], kModes, 3);
  b.P32(20, m >= 0 ? (UINT64)m : Num(b, a[0]));
}
void ParseSas(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(3, MSG_VENDOR_DP, 44);
  b.Put(4, &gSasGuid, sizeof(EFI_GUID));
  b.P64(24, Num(b, a[0]));
  b.P64(32, Num(b, a[1]));
  b.P16(42, Num(b, a[2]));
  b.P16(40, SasTopology(b, a, 3));
}
void ParseSasEx(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(3, MSG_SASEX_DP, 24);
  PutHexField(b, 4, a[0], 8);
  PutHexField(b, 12, a[1], 8);
  b.P16(22, Num(b, a[2]));
  b.P16(20, SasTopology(b, a, 3));
}
void ParseNvme(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(3, MSG_NVME_NAMESPACE_DP, 16);
  b.P32(4, Num(b, a[0]));
  const CHAR16 *t = a[1];
  for (UINTN i = 0; i < 8 && *t != 0; ++i) {
    INTN hi = HexDigitValue(t[0]), lo = hi >= 0 ? HexDigitValue(t[1]) : -1;
    if (hi < 0 || lo < 0) {
      b.Bad = TRUE;
      return;
    }
    b.P8(15 - i, (UINT64)(hi << 4 | lo));
    t += 2;
    if (*t == u'-') ++t;
  }
  if (*t != 0) b.Bad = TRUE;
}
void ParseUfs(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(3, MSG_UFS_DP, 6);
  b.P8(4, Num(b, a[0]));
  b.P8(5, Num(b, a[1]));
}
void ParseSd(Builder &b, const Args &a, const CHAR16 *k) {
  b.Start(3, StrCmp(k, u"SD") == 0 ? MSG_SD_DP : MSG_EMMC_DP, 5);
  b.P8(4, Num(b, a[0]));
}
void ParseMac(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(3, MSG_MAC_ADDR_DP, 37);
  UINT8 mac[32] = {};
  HexBytes(b, a[0], mac, 32);
  b.Put(4, mac, 32);
  b.P8(36, Num(b, a[1]));
}
void ParseIpv4(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(3, MSG_IPv4_DP, a.Count > 4 ? 27 : 19);
  PutIp4(b, 8, a[0], 14);
  if (a.Count > 1) {
    const CHAR16 *p = a[1];
    b.P16(16, StrCmp(p, u"TCP") == 0 ? 6 : StrCmp(p, u"UDP") == 0 ? 17 : Num(b, p));
    b.P8(18, StrCmp(a[2], u"Static") == 0 ? 1 : 0);
    if (a.Count > 3) PutIp4(b, 4, a[3], 12);
  }
  if (a.Count > 4) {
    PutIp4(b, 19, a[4], 0);
    PutIp4(b, 23, a[5], 0);
  }
}
void ParseIpv6(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(3, MSG_IPv6_DP, a.Count > 4 ? 60 : 43);
  PutIp6(b, 20, a[0]);
  if (a.Count > 1) {
    const CHAR16 *p = a[1];
    b.P16(40, StrCmp(p, u"TCP") == 0 ? 6 : StrCmp(p, u"UDP") == 0 ? 17 : Num(b, p));
    INTN origin = WordIndex(a[2], kIp6Origins, 3);
    b.P8(42, origin >= 0 ? (UINT64)origin : Num(b, a[2]));
    if (a.Count > 3) PutIp6(b, 4, a[3]);
  }
  if (a.Count > 4) {
    b.P8(43, Num(b, a[4]));
    PutIp6(b, 44, a[5]);
  }
}
void ParseUart(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(3, MSG_UART_DP, 19);
  b.P64(8, StrCmp(a[0], u"DEFAULT") == 0 ? 0 : Num(b, a[0]));
  b.P8(16, StrCmp(a[1], u"DEFAULT") == 0 ? 0 : Num(b, a[1]));
  INTN parity = WordIndex(a[2], kUartParity, 6), stop = WordIndex(a[3], kUartStopBits, 4);
  b.P8(17, parity >= 0 ? (UINT64)parity : Num(b, a[2]));
  b.P8(18, stop >= 0 ? (UINT64)stop : Num(b, a[3]));
}
void PutUsbClass(Builder &b, const Args &a, UINTN first, UINT8 cls, INTN sub) {
  b.Start(3, MSG_USB_CLASS_DP, 11);
  b.P16(4, Num(b, a[0]));
  b.P16(6, Num(b, a[1]));
  b.P8(8, cls);
  if (sub >= 0) {
    b.P8(9, (UINT64)sub);
    b.P8(10, Num(b, a[first]));
  } else {
    b.P8(9, Num(b, a[first]));
    b.P8(10, Num(b, a[first + 1]));
  }
}
void ParseUsbClass(Builder &b, const Args &a, const CHAR16 *k) {
  if (StrCmp(k, u"UsbClass") == 0) {
    PutUsbClass(b, a, 3, 0, -1);
    b.P8(8, Num(b, a[2]));
    return;
  }
  for (const UsbClassForm &f : kUsbClassForms)
    if (StrCmp(k, f.Keyword) == 0) PutUsbClass(b, a, 2, f.Class, f.SubClass);
}
void ParseUsbWwid(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(3, MSG_USB_WWID_DP, 10);
  b.P16(6, Num(b, a[0]));
  b.P16(8, Num(b, a[1]));
  b.P16(4, Num(b, a[2]));
  const CHAR16 *s = Unquote(a[3]);
  for (UINTN i = 0; s[i] != 0 && !b.Bad; ++i) b.P16(10 + 2 * i, s[i]);
}
void ParseUnit(Builder &b, const Args &a, const CHAR16 *) { b.Start(3, MSG_DEVICE_LOGICAL_UNIT_DP, 5), b.P8(4, Num(b, a[0])); }
void ParseSata(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(3, MSG_SATA_DP, 10);
  b.P16(4, Num(b, a[0]));
  b.P16(6, Num(b, a[1]));
  b.P16(8, Num(b, a[2]));
}
void ParseIscsi(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(3, MSG_ISCSI_DP, 18);
  b.P16(16, Num(b, a[1]));
  PutHexField(b, 8, a[2], 8);
  UINT16 options = 0;
  if (StrCmp(a[3], u"CRC32C") == 0) options |= 0x0002;
  if (StrCmp(a[4], u"CRC32C") == 0) options |= 0x0008;
  if (StrCmp(a[5], u"None") == 0) options |= 0x0800;
  else if (StrCmp(a[5], u"CHAP_UNI") == 0) options |= 0x1000;
  b.P16(6, options);
  b.P16(4, StrCmp(a[6], u"TCP") == 0 || *a[6] == 0 ? 0 : 1);
  PutAscii(b, 18, Unquote(a[0]), FALSE);
}
void ParseVlan(Builder &b, const Args &a, const CHAR16 *) { b.Start(3, MSG_VLAN_DP, 6), b.P16(4, Num(b, a[0])); }
void ParseUri(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(3, MSG_URI_DP, 4);
  if (a.Count == 1) {
    PutAscii(b, 4, Unquote(a[0]), FALSE);
    return;
  }
  // A URI may hold commas: take the arguments back together.
  UINTN at = 4;
  for (UINTN i = 0; i < a.Count && !b.Bad; ++i) {
    if (i > 0) b.P8(at++, ',');
    PutAscii(b, at, a[i], FALSE);
    at += StrLen(a[i]);
  }
}
void ParseBluetooth(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(3, MSG_BLUETOOTH_DP, 10);
  UINT8 addr[6] = {};
  if (HexBytes(b, a[0], addr, 6) != 6) b.Bad = TRUE;
  for (UINTN i = 0; i < 6; ++i) b.P8(9 - i, addr[i]);
}
void ParseWifi(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(3, MSG_WIFI_DP, 36);
  const CHAR16 *ssid = Unquote(a[0]);
  if (StrLen(ssid) > 32) b.Bad = TRUE;
  else PutAscii(b, 4, ssid, FALSE);
}
void ParseHd(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(4, MEDIA_HARDDRIVE_DP, 42);
  b.P32(4, Num(b, a[0]));
  if (StrCmp(a[1], u"MBR") == 0) {
    b.P8(40, 1);
    b.P8(41, 1);
    b.P32(24, Num(b, a[2]));
  } else if (StrCmp(a[1], u"GPT") == 0) {
    b.P8(40, 2);
    b.P8(41, 2);
    PutGuid(b, 24, a[2]);
  } else {
    b.P8(41, Num(b, a[1]));
  }
  b.P64(8, Num(b, a[3]));
  b.P64(16, Num(b, a[4]));
}
void ParseCdrom(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(4, MEDIA_CDROM_DP, 24);
  b.P32(4, Num(b, a[0]));
  b.P64(8, Num(b, a[1]));
  b.P64(16, Num(b, a[2]));
}
void ParseVenMedia(Builder &b, const Args &a, const CHAR16 *) { Vendor(b, 4, MEDIA_VENDOR_DP, a); }
void ParseGuidNode(Builder &b, const Args &a, const CHAR16 *k) {
  UINT8 sub = StrCmp(k, u"Media") == 0 ? MEDIA_PROTOCOL_DP : StrCmp(k, u"Fv") == 0 ? MEDIA_PIWG_FW_VOL_DP
                                                                                    : MEDIA_PIWG_FW_FILE_DP;
  b.Start(4, sub, 20);
  PutGuid(b, 4, a[0]);
}
void ParseOffset(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(4, MEDIA_RELATIVE_OFFSET_RANGE_DP, 24);
  b.P64(8, Num(b, a[0]));
  b.P64(16, Num(b, a[1]));
}
void ParseRamDisk(Builder &b, const Args &a, const CHAR16 *k) {
  b.Start(4, MEDIA_RAM_DISK_DP, 38);
  b.P64(4, Num(b, a[0]));
  b.P64(12, Num(b, a[1]));
  b.P16(36, Num(b, a[2]));
  if (StrCmp(k, u"RamDisk") == 0) {
    PutGuid(b, 20, a[3]);
    return;
  }
  for (const RamDiskKind &r : kRamDiskKinds)
    if (StrCmp(k, r.Keyword) == 0) b.Put(20, r.Guid, sizeof(EFI_GUID));
}
void ParseBbs(Builder &b, const Args &a, const CHAR16 *) {
  b.Start(5, BBS_BBS_DP, 8);
  INTN type = WordIndex(a[0], kBbsTypes, 7);
  b.P16(4, type >= 0 ? (UINT64)type : Num(b, a[0]));
  PutAscii(b, 8, Unquote(a[1]), TRUE);
  b.P16(6, Num(b, a[2]));
}

struct Keyword {
  const CHAR16 *Name;
  NodeParser Parse;
};
// Names are compared whole, so the order of rows does not matter even where one name begins
// another, such as Acpi and AcpiEx. Names sharing a parser that looks the keyword up in a second
// table must appear in that table too.
constexpr Keyword kKeywords[] = {
    {u"Path", ParsePath}, {u"HardwarePath", ParseTypedPath}, {u"Pci", ParsePci}, {u"PcCard", ParsePcCard},
    {u"MemoryMapped", ParseMemoryMapped}, {u"VenHw", ParseVenHw}, {u"Ctrl", ParseCtrl}, {u"BMC", ParseBmc},
    {u"AcpiPath", ParseTypedPath}, {u"Acpi", ParseAcpi}, {u"PciRoot", ParseAcpiShort},
    {u"PcieRoot", ParseAcpiShort}, {u"Floppy", ParseAcpiShort}, {u"Keyboard", ParseAcpiShort},
    {u"Serial", ParseAcpiShort}, {u"ParallelPort", ParseAcpiShort}, {u"AcpiEx", ParseAcpiEx},
    {u"AcpiExp", ParseAcpiEx}, {u"AcpiAdr", ParseAcpiAdr}, {u"Msg", ParseTypedPath}, {u"Ata", ParseAta},
    {u"Scsi", ParseScsi}, {u"Fibre", ParseFibre}, {u"FibreEx", ParseFibreEx}, {u"I1394", ParseI1394},
    {u"USB", ParseUsb}, {u"I2O", ParseI2O}, {u"Infiniband", ParseInfiniband}, {u"VenMsg", ParseVenMsg},
    {u"VenPcAnsi", ParseVendorAlias}, {u"VenVt100", ParseVendorAlias}, {u"VenVt100Plus", ParseVendorAlias},
    {u"VenUtf8", ParseVendorAlias}, {u"UartFlowCtrl", ParseUartFlowCtrl}, {u"SAS", ParseSas},
    {u"SasEx", ParseSasEx}, {u"NVMe", ParseNvme}, {u"UFS", ParseUfs}, {u"SD", ParseSd}, {u"eMMC", ParseSd},
    {u"DebugPort", ParseVendorAlias}, {u"MAC", ParseMac}, {u"IPv4", ParseIpv4}, {u"IPv6", ParseIpv6},
    {u"Uart", ParseUart}, {u"UsbClass", ParseUsbClass}, {u"UsbAudio", ParseUsbClass},
    {u"UsbCDCControl", ParseUsbClass}, {u"UsbHID", ParseUsbClass}, {u"UsbImage", ParseUsbClass},
    {u"UsbPrinter", ParseUsbClass}, {u"UsbMassStorage", ParseUsbClass}, {u"UsbHub", ParseUsbClass},
    {u"UsbCDCData", ParseUsbClass}, {u"UsbSmartCard", ParseUsbClass}, {u"UsbVideo", ParseUsbClass},
    {u"UsbDiagnostic", ParseUsbClass}, {u"UsbWireless", ParseUsbClass},
    {u"UsbDeviceFirmwareUpdate", ParseUsbClass}, {u"UsbIrdaBridge", ParseUsbClass},
    {u"UsbTestAndMeasurement", ParseUsbClass}, {u"UsbWwid", ParseUsbWwid}, {u"Unit", ParseUnit},
    {u"iSCSI", ParseIscsi}, {u"Vlan", ParseVlan}, {u"Uri", ParseUri}, {u"Bluetooth", ParseBluetooth},
    {u"Wi-Fi", ParseWifi}, {u"MediaPath", ParseTypedPath}, {u"HD", ParseHd}, {u"CDROM", ParseCdrom},
    {u"VenMedia", ParseVenMedia}, {u"Media", ParseGuidNode}, {u"Fv", ParseGuidNode},
    {u"FvFile", ParseGuidNode}, {u"Offset", ParseOffset}, {u"RamDisk", ParseRamDisk},
    {u"VirtualDisk", ParseRamDisk}, {u"VirtualCD", ParseRamDisk}, {u"PersistentVirtualDisk", ParseRamDisk},
    {u"PersistentVirtualCD", ParseRamDisk}, {u"BbsPath", ParseTypedPath}, {u"BBS", ParseBbs},
    {u"Sata", ParseSata},
};

// Builds the node of one node text (Text is modified: arguments are split
// in place). FALSE on malformed text.
BOOLEAN BuildNode(Builder &b, CHAR16 *Text) {
  b.Bad = FALSE;
  CHAR16 *open = const_cast<CHAR16 *>(StrChr(Text, u'('));
  UINTN len = StrLen(Text);
  // The closing parenthesis must be the last character, so "a(1).efi" is taken as a file name.
  if (open != nullptr && len > 0 && Text[len - 1] == u')') {
    *open = 0;
    for (const Keyword &k : kKeywords) {
      if (StrCmp(Text, k.Name) != 0) continue;
      // The closing parenthesis is cut only after a keyword has matched. An unmatched text gets
      // its opening one restored below and is stored whole as a file name.
      Text[len - 1] = 0;
      Args a{};
      CHAR16 *arg = open + 1;
      // Empty parentheses give a count of 0, not one empty argument; parsers that test Count
      // depend on this.
      if (*arg != 0) {
        BOOLEAN quoted = FALSE;
        a.Items[a.Count++] = arg;
        for (CHAR16 *c = arg; *c != 0; ++c) {
          if (*c == u'"') quoted = !quoted;
          else if (*c == u',' && !quoted) {
            if (a.Count == kMaxArgs) return FALSE;
            *c = 0;
            a.Items[a.Count++] = c + 1;
          }
        }
      }
      k.Parse(b, a, k.Name);
      return !b.Bad && b.Length >= 4 && b.Length <= kMaxNode;
    }
    *open = u'(';
  }
  // No keyword: a file-path node holding the whole text.
  b.Start(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 4);
  // Running to i == len copies the terminator as well: "a" gives 4 + 2 * 2 = 8 bytes.
  for (UINTN i = 0; i <= len && !b.Bad; ++i) b.P16(4 + 2 * i, Text[i]);
  return !b.Bad;
}

// Stores the length, header included, low byte first: 300 becomes 2C 01.
void SetLength(UINT8 *node, UINTN length) {
  node[2] = (UINT8)length;
  node[3] = (UINT8)(length >> 8);
}

// Appends Size bytes to the growing path buffer.
BOOLEAN Append(UINT8 **Path, UINTN *Used, UINTN *Capacity, const UINT8 *Bytes, UINTN Size) {
  if (*Used + Size > *Capacity) {
    // Doubling keeps the number of copies low, and adding Size makes sure that one step is enough.
    // The first 4-byte append allocates 0 * 2 + 4 + 64 = 68 bytes.
    UINTN grown = *Capacity * 2 + Size + 64;
    auto *bigger = static_cast<UINT8 *>(rt::Allocate(grown));
    // The old buffer is still in Path, so the caller remains responsible for freeing it.
    if (bigger == nullptr) return FALSE;
    if (*Path != nullptr) __builtin_memcpy(bigger, *Path, *Used);
    rt::Free(*Path);
    *Path = bigger;
    *Capacity = grown;
  }
  __builtin_memcpy(*Path + *Used, Bytes, Size);
  *Used += Size;
  return TRUE;
}

// Cuts the text into node texts, has BuildNode fill the shared Builder for each, and appends the
// result to a growing buffer. Any failure discards everything and returns null. The caller owns
// the returned buffer. An empty text gives a lone end node for a path, but null when OneNode is
// set. A single node gets no end node.
EFI_DEVICE_PATH_PROTOCOL *Parse(const CHAR16 *Text, BOOLEAN OneNode) {
  if (Text == nullptr) return nullptr;
  // Splitting writes terminators into the text and Unquote edits it, so the caller's string must
  // not be used directly.
  CHAR16 *copy = StrDup(Text);
  // The Builder holds a 64 KB buffer, too large to place on a firmware stack.
  auto *b = static_cast<Builder *>(rt::Allocate(sizeof(Builder)));
  UINT8 *path = nullptr;
  UINTN used = 0, capacity = 0;
  BOOLEAN ok = copy != nullptr && b != nullptr;
  CHAR16 *node = copy;
  while (ok && node != nullptr && (*node != 0 || OneNode)) {
    // Find the end of this node text: '/' or ',' outside parentheses/quotes.
    UINTN depth = 0;
    BOOLEAN quoted = FALSE;
    CHAR16 *c = node;
    // Parentheses inside quotes are not counted. With OneNode the scan runs to the end, so
    // separators become part of the node text.
    for (; *c != 0; ++c) {
      if (*c == u'"') quoted = !quoted;
      else if (quoted) continue;
      else if (*c == u'(') ++depth;
      else if (*c == u')' && depth > 0) --depth;
      else if (depth == 0 && !OneNode && (*c == u'/' || *c == u',')) break;
    }
    // The separator must be saved before it is overwritten, since it decides below whether an
    // instance ends here.
    CHAR16 separator = *c;
    *c = 0;
    // Empty texts add no node, so a leading, doubled or trailing '/' has no effect.
    if (*node != 0) {
      ok = BuildNode(*b, node);
      if (ok) {
        SetLength(b->Bytes, b->Length);
        ok = Append(&path, &used, &capacity, b->Bytes, b->Length);
      }
    }
    // A comma between nodes starts a new instance. "Pci(0x1,0x0),Pci(0x2,0x0)" becomes 6 + 4 + 6
    // bytes plus the final 4-byte end node, 20 in all.
    if (ok && separator == u',') {
      const UINT8 endInstance[4] = {END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, 4, 0};
      ok = Append(&path, &used, &capacity, endInstance, 4);
    }
    node = separator != 0 ? c + 1 : nullptr;
    if (OneNode) break;
  }
  if (ok && !OneNode) {
    const UINT8 end[4] = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
    ok = Append(&path, &used, &capacity, end, 4);
  }
  rt::Free(copy);
  rt::Free(b);
  if (!ok) {
    rt::Free(path);
    return nullptr;
  }
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(path);
}

}  // namespace

EFI_DEVICE_PATH_PROTOCOL *ParseDevicePathText(const CHAR16 *Text) { return Parse(Text, FALSE); }

EFI_DEVICE_PATH_PROTOCOL *ParseDeviceNodeText(const CHAR16 *Text) { return Parse(Text, TRUE); }
