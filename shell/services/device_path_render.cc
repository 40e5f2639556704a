// Device path -> text. Every node printer declares the node length it needs;
// a shorter node prints in the generic form of its type, so no printer reads
// past its node.
#include "firmware/runtime/image.h"
#include "shell/services/device_path_text.h"
#include "shell/services/device_path_text_tables.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

using namespace devpath;

namespace {

// A view of one node inside the caller's buffer. The readers do not check their offsets; they
// depend on PrintNode having compared Length with the table first.
struct Node {
  const UINT8 *Bytes;
  UINTN Length;  // header included, checked against the buffer
  UINT8 Type() const { return Bytes[0]; }
  UINT8 SubType() const { return Bytes[1]; }
  UINT8 U8(UINTN o) const { return Bytes[o]; }
  // The wider readers copy bytes because node fields may be unaligned, such as the 64-bit one at
  // offset 5 of a BMC node.
  UINT16 U16(UINTN o) const { UINT16 v; __builtin_memcpy(&v, Bytes + o, 2); return v; }
  UINT32 U32(UINTN o) const { UINT32 v; __builtin_memcpy(&v, Bytes + o, 4); return v; }
  UINT64 U64(UINTN o) const { UINT64 v; __builtin_memcpy(&v, Bytes + o, 8); return v; }
  EFI_GUID Guid(UINTN o) const { EFI_GUID g; __builtin_memcpy(&g, Bytes + o, 16); return g; }
};

// The text being rendered and the rendering options.
struct Out {
  TextBuilder Text;
  BOOLEAN DisplayOnly = FALSE;
  BOOLEAN AllowShortcuts = FALSE;
  void F(const CHAR16 *Format, ...) {
    va_list ap;
    va_start(ap, Format);
    Text.AppendFormatV(Format, ap);
    va_end(ap);
  }
  void S(const CHAR16 *Str) { Text.Append(Str); }
  void Hex(const UINT8 *Bytes, UINTN Count) {
    for (UINTN i = 0; i < Count; ++i) F(u"%02X", Bytes[i]);
  }
  // "0x" and Count bytes in their stored order.
  void HexBytesNumber(const UINT8 *Bytes, UINTN Count) {
    S(u"0x");
    Hex(Bytes, Count);
  }
};

// A text argument read from the node (8-bit or UCS-2, bounded by the node).
// Text holding ',', '(' or ')' is written in double quotes; a '"' is
// written as '?' (it cannot be quoted), so the text always parses back.
template <typename Read>
void PrintStringArg(Out &o, UINTN Count, Read CharAt, BOOLEAN AlwaysQuote) {
  BOOLEAN quote = AlwaysQuote;
  // The whole string is scanned first because the opening quote has to be written before any
  // character.
  for (UINTN i = 0; i < Count && !quote; ++i) {
    CHAR16 c = CharAt(i);
    quote = c == u',' || c == u'(' || c == u')';
  }
  if (quote) o.S(u"\"");
  for (UINTN i = 0; i < Count; ++i) {
    CHAR16 c[2] = {CharAt(i), 0};
    if (c[0] == u'"') c[0] = u'?';
    o.S(c);
  }
  if (quote) o.S(u"\"");
}

// The 8-bit string of the node from At: up to a null, Max bytes or the node's end.
void PrintNodeAscii(Out &o, const Node &n, UINTN At, UINTN Max) {
  // The node bound is tested before the byte is read, so a string without a terminator stops at
  // the end of the node.
  UINTN count = 0;
  while (At + count < n.Length && count < Max && n.Bytes[At + count] != 0) ++count;
  PrintStringArg(o, count, [&](UINTN i) { return (CHAR16)n.Bytes[At + i]; }, FALSE);
}

void PrintIp4(Out &o, const UINT8 *a) { o.F(u"%d.%d.%d.%d", a[0], a[1], a[2], a[3]); }
// Prints all eight groups without shortening runs of zeros to "::". The bytes are in network
// order, so FE 80 prints as fe80.
void PrintIp6(Out &o, const UINT8 *a) {
  for (UINTN i = 0; i < 16; i += 2) o.F(i ? u":%x" : u"%x", (a[i] << 8) | a[i + 1]);
}

// Generic forms.
void PrintGeneric(Out &o, const Node &n) {
  // Types 1 to 5 print as a word and the subtype, others as Path with both numbers. A type 1,
  // subtype 9 node with data 01 02 gives HardwarePath(9,0102). Render has already ensured a length
  // of at least 4, so the subtraction below cannot wrap.
  static const CHAR16 *const kTypeWords[] = {nullptr, u"HardwarePath", u"AcpiPath", u"Msg", u"MediaPath", u"BbsPath"};
  if (n.Type() >= 1 && n.Type() <= 5) o.F(u"%s(%d,", kTypeWords[n.Type()], n.SubType());
  else o.F(u"Path(%d,%d,", n.Type(), n.SubType());
  o.Hex(n.Bytes + 4, n.Length - 4);
  o.S(u")");
}

// Needs at least 20 bytes, the header and the GUID, which the table guarantees for vendor nodes.
// Data after the GUID is printed only when present.
void PrintVendor(Out &o, const Node &n, const CHAR16 *Keyword) {
  o.F(u"%s(%g", Keyword, n.Bytes + 4);
  if (n.Length > 20) {
    o.S(u",");
    o.Hex(n.Bytes + 20, n.Length - 20);
  }
  o.S(u")");
}

// SAS/SAS-Ex topology part (after the relative target port).
void PrintSasTopology(Out &o, UINT16 Topology) {
  // Always prints four arguments, since the parser reads them by position. 0x232 has kind 2 and
  // the SATA and External bits, so it prints as SATA,External,Direct,0x3.
  if ((Topology & 0x8F) == 0) {
    o.S(u"NoTopology,0,0,0");
    return;
  }
  UINTN kind = Topology & 0x0F;
  if (kind == 1 || kind == 2) {  // SAS or SATA, internal or external
    o.S((Topology & 0x10) ? u"SATA" : u"SAS");
    o.S((Topology & 0x20) ? u",External" : u",Internal");
    o.S((Topology & 0x40) ? u",Expanded" : u",Direct");
    if (kind == 2) o.F(u",0x%x", ((Topology >> 8) & 0xFF) + 1);  // drive bay, 1-based
    else o.S(u",0");
    return;
  }
  // An unknown kind is kept as a raw number, followed by three fillers.
  o.F(u"0x%x,0,0,0", Topology);
}

// The switches in the type printers have no default, because PrintNode passes on only subtypes
// listed in kPrinters.
void PrintHw(Out &o, const Node &n) {
  switch (n.SubType()) {
    case HW_PCI_DP: o.F(u"Pci(0x%x,0x%x)", n.U8(5), n.U8(4)); return;
    case HW_PCCARD_DP: o.F(u"PcCard(0x%x)", n.U8(4)); return;
    case HW_MEMMAP_DP: o.F(u"MemoryMapped(0x%x,0x%lx,0x%lx)", n.U32(4), n.U64(8), n.U64(16)); return;
    case HW_VENDOR_DP: PrintVendor(o, n, u"VenHw"); return;
    case HW_CONTROLLER_DP: o.F(u"Ctrl(0x%x)", n.U32(4)); return;
    case HW_BMC_DP: o.F(u"BMC(0x%x,0x%lx)", n.U8(4), n.U64(5)); return;
  }
}

void PrintAcpi(Out &o, const Node &n) {
  UINT32 hid = n.U32(4), uid = n.U32(8);
  // The product number is in the upper half of the id. Known products print under their own
  // keyword, other PNP ids as text, and ids of other makers as a plain number.
  if (IsPnpId(hid)) {
    UINT16 product = (UINT16)(hid >> 16);
    for (const AcpiShortForm &f : kAcpiShortForms) {
      if (f.Product == product) {
        o.F(u"%s(0x%x)", f.Keyword, uid);
        return;
      }
    }
    o.F(u"Acpi(PNP%04x,0x%x)", product, uid);
    return;
  }
  o.F(u"Acpi(0x%08x,0x%x)", hid, uid);
}

// EISA-compressed id as text ("PNP0A03"), else 0x%08x.
void PrintEisa(Out &o, UINT32 Id) {
  // Undoes the packing of three 5-bit letters: 0x0A0341D0 has the low half 0x41D0, which splits
  // into 16, 14 and 16, giving "PNP0a03". If a field is not a letter the id prints as a number.
  UINT16 c = (UINT16)Id;
  CHAR16 a = (CHAR16)(((c >> 10) & 0x1F) + u'@'), b = (CHAR16)(((c >> 5) & 0x1F) + u'@'),
         d = (CHAR16)((c & 0x1F) + u'@');
  if (Id != 0 && a >= u'A' && a <= u'Z' && b >= u'A' && b <= u'Z' && d >= u'A' && d <= u'Z')
    o.F(u"%c%c%c%04x", a, b, d, Id >> 16);
  else
    o.F(u"0x%x", Id);
}

void PrintAcpiEx(Out &o, const Node &n) {
  UINT32 hid = n.U32(4), uid = n.U32(8), cid = n.U32(12);
  // Three null-terminated ASCII strings follow, bounded by the node.
  const CHAR8 *strings[3] = {"", "", ""};
  // Local copies guarantee a terminator even when the node lacks one. Text beyond 63 characters is
  // cut.
  CHAR8 copies[3][64];
  UINTN at = 16;
  for (int i = 0; i < 3; ++i) {
    UINTN len = 0;
    while (at + len < n.Length && n.Bytes[at + len] != 0) ++len;
    UINTN keep = len < 63 ? len : 63;
    __builtin_memcpy(copies[i], n.Bytes + at, keep);
    copies[i][keep] = 0;
    strings[i] = copies[i];
    // Advances by the full length, not the shortened copy, so the next string starts at the right
    // place.
    at += len + 1;
    // A last string without a null would step past the end; clamping makes the remaining strings
    // empty.
    if (at > n.Length) at = n.Length;
  }
  const CHAR8 *hidStr = strings[0], *uidStr = strings[1], *cidStr = strings[2];
  // The short form has room only for HID, CID and the UID string, so it is used only when the
  // numeric UID is 0 and the other two strings are empty.
  if (hidStr[0] == 0 && cidStr[0] == 0 && uid == 0 && uidStr[0] != 0) {
    o.S(u"AcpiExp(");
    PrintEisa(o, hid);
    o.S(u",");
    if (cid == 0) o.S(u"0");
    else PrintEisa(o, cid);
    o.S(u",");
    // The cast through UINT8 keeps bytes above 0x7F from being sign-extended when CHAR8 is signed.
    PrintStringArg(o, AsciiStrLen(uidStr), [&](UINTN i) { return (CHAR16)(UINT8)uidStr[i]; }, FALSE);
    o.S(u")");
    return;
  }
  o.S(u"AcpiEx(");
  PrintEisa(o, hid);
  o.S(u",");
  PrintEisa(o, cid);
  o.F(u",0x%x", uid);
  // The text lists the strings as HID, CID, UID, while the node stores the UID string second.
  const CHAR8 *const texts[] = {hidStr, cidStr, uidStr};
  for (const CHAR8 *str : texts) {
    o.S(u",");
    PrintStringArg(o, AsciiStrLen(str), [&](UINTN i) { return (CHAR16)(UINT8)str[i]; }, FALSE);
  }
  o.S(u")");
}

void PrintAcpiAdr(Out &o, const Node &n) {
  o.S(u"AcpiAdr(");
  // Prints one number for each complete group of four bytes; a shorter remainder at the end is not
  // shown.
  for (UINTN at = 4; at + 4 <= n.Length; at += 4) o.F(at == 4 ? u"0x%x" : u",0x%x", n.U32(at));
  o.S(u")");
}

void PrintUsbClass(Out &o, const Node &n) {
  UINT16 vid = n.U16(4), pid = n.U16(6);
  UINT8 cls = n.U8(8), sub = n.U8(9), proto = n.U8(10);
  for (const UsbClassForm &f : kUsbClassForms) {
    if (f.Class != cls) continue;
    // A negative subclass in the table matches any subclass, which is then printed as an argument.
    // Otherwise the subclass must match exactly and is left out, since the keyword implies it. A
    // mismatch goes on to later rows of the same class.
    if (f.SubClass < 0) {
      o.F(u"%s(0x%x,0x%x,0x%x,0x%x)", f.Keyword, vid, pid, sub, proto);
      return;
    }
    if (f.SubClass == sub) {
      o.F(u"%s(0x%x,0x%x,0x%x)", f.Keyword, vid, pid, proto);
      return;
    }
  }
  o.F(u"UsbClass(0x%x,0x%x,0x%x,0x%x,0x%x)", vid, pid, cls, sub, proto);
}

// The remote address at 8 is printed before the local one at 4, in the order ParseIpv4 expects.
// Display-only text stops after the remote address and port. A port of 0 is omitted and reads back
// as 0.
void PrintIpv4(Out &o, const Node &n) {
  o.S(u"IPv4(");
  PrintIp4(o, n.Bytes + 8);
  if (n.U16(14) != 0) o.F(u":%d", n.U16(14));
  if (o.DisplayOnly) {
    o.S(u")");
    return;
  }
  UINT16 proto = n.U16(16);
  if (proto == 6) o.S(u",TCP");
  else if (proto == 17) o.S(u",UDP");
  else o.F(u",0x%x", proto);
  o.S(n.U8(18) ? u",Static," : u",DHCP,");
  PrintIp4(o, n.Bytes + 4);
  if (n.U16(12) != 0) o.F(u":%d", n.U16(12));
  // Gateway and subnet mask exist only in the 27-byte form; PrintNode admits no length other than
  // 19 or 27.
  if (n.Length == 27) {
    o.S(u",");
    PrintIp4(o, n.Bytes + 19);
    o.S(u",");
    PrintIp4(o, n.Bytes + 23);
  }
  o.S(u")");
}

void PrintIpv6(Out &o, const Node &n) {
  o.S(u"IPv6(");
  PrintIp6(o, n.Bytes + 20);
  if (o.DisplayOnly) {
    o.S(u")");
    return;
  }
  UINT16 proto = n.U16(40);
  if (proto == 6) o.S(u",TCP,");
  else if (proto == 17) o.S(u",UDP,");
  else o.F(u",0x%x,", proto);
  UINT8 origin = n.U8(42);
  if (origin < 3) o.S(kIp6Origins[origin]);
  else o.F(u"0x%x", origin);
  o.S(u",");
  PrintIp6(o, n.Bytes + 4);
  // The prefix length and gateway exist only in the 60-byte form.
  if (n.Length == 60) {
    o.F(u",0x%x,", n.U8(43));
    PrintIp6(o, n.Bytes + 44);
  }
  o.S(u")");
}

void PrintUart(Out &o, const Node &n) {
  UINT64 baud = n.U64(8);
  UINT8 data = n.U8(16), parity = n.U8(17), stop = n.U8(18);
  o.S(u"Uart(");
  if (baud == 0) o.S(u"DEFAULT,");
  else o.F(u"%ld,", baud);
  if (data == 0) o.S(u"DEFAULT,");
  else o.F(u"%d,", data);
  // The bound check keeps a value outside the word table from indexing past it; such a value
  // prints as "x".
  o.S(parity < 6 ? kUartParity[parity] : u"x");
  o.S(u",");
  o.S(stop < 4 ? kUartStopBits[stop] : u"x");
  o.S(u")");
}

void PrintMsgVendor(Out &o, const Node &n) {
  EFI_GUID g = n.Guid(4);
  for (const VendorAlias &a : kVendorAliases) {
    if (SameGuid(g, *a.Guid) && n.Length == 20) {
      o.F(u"%s()", a.Keyword);
      return;
    }
  }
  if (SameGuid(g, gUartFlowGuid) && n.Length == 24) {
    UINT32 map = n.U32(20);
    if (map == 0) o.S(u"UartFlowCtrl(None)");
    else if (map == 1) o.S(u"UartFlowCtrl(Hardware)");
    else if (map == 2) o.S(u"UartFlowCtrl(XonXoff)");
    else o.F(u"UartFlowCtrl(0x%x)", map);
    return;
  }
  if (SameGuid(g, gSasGuid) && n.Length == 44) {
    o.F(u"SAS(0x%lx,0x%lx,0x%x,", n.U64(24), n.U64(32), n.U16(42));
    PrintSasTopology(o, n.U16(40));
    o.S(u")");
    return;
  }
  PrintVendor(o, n, u"VenMsg");
}

void PrintIscsi(Out &o, const Node &n) {
  UINT16 options = n.U16(6);
  o.S(u"iSCSI(");
  // The target name is the tail of the node but the first argument. Passing the node length as Max
  // leaves only the node's end and a null as limits.
  PrintNodeAscii(o, n, 18, n.Length);
  o.F(u",0x%x,", n.U16(16));
  o.HexBytesNumber(n.Bytes + 8, 8);
  o.S((options & 0x0002) ? u",CRC32C" : u",None");
  o.S((options & 0x0008) ? u",CRC32C" : u",None");
  if ((options & 0x0800) != 0) o.S(u",None");
  else if ((options & 0x1000) != 0) o.S(u",CHAP_UNI");
  else o.S(u",CHAP_BI");
  o.S(n.U16(4) == 0 ? u",TCP)" : u",reserved)");
}

void PrintMsg(Out &o, const Node &n) {
  switch (n.SubType()) {
    case MSG_ATAPI_DP:
      if (o.DisplayOnly) o.F(u"Ata(0x%x)", n.U16(6));
      else o.F(u"Ata(%s,%s,0x%x)", n.U8(4) ? u"Secondary" : u"Primary", n.U8(5) ? u"Slave" : u"Master", n.U16(6));
      return;
    case MSG_SCSI_DP: o.F(u"Scsi(0x%x,0x%x)", n.U16(4), n.U16(6)); return;
    case MSG_FIBRECHANNEL_DP: o.F(u"Fibre(0x%lx,0x%lx)", n.U64(8), n.U64(16)); return;
    case MSG_FIBRECHANNELEX_DP:
      o.S(u"FibreEx(");
      o.HexBytesNumber(n.Bytes + 8, 8);
      o.S(u",");
      o.HexBytesNumber(n.Bytes + 16, 8);
      o.S(u")");
      return;
    case MSG_SASEX_DP:
      o.S(u"SasEx(");
      o.HexBytesNumber(n.Bytes + 4, 8);
      o.S(u",");
      o.HexBytesNumber(n.Bytes + 12, 8);
      o.F(u",0x%x,", n.U16(22));
      PrintSasTopology(o, n.U16(20));
      o.S(u")");
      return;
    case MSG_NVME_NAMESPACE_DP:
      o.F(u"NVMe(0x%x,", n.U32(4));
      // Prints offsets 15 down to 8, the reverse of storage, with dashes between the bytes.
      // ParseNvme reverses them again.
      for (UINTN i = 0; i < 8; ++i) o.F(i ? u"-%02X" : u"%02X", n.U8(15 - i));
      o.S(u")");
      return;
    case MSG_UFS_DP: o.F(u"UFS(0x%x,0x%x)", n.U8(4), n.U8(5)); return;
    case MSG_SD_DP: o.F(u"SD(0x%x)", n.U8(4)); return;
    case MSG_EMMC_DP: o.F(u"eMMC(0x%x)", n.U8(4)); return;
    // The digits carry no prefix, so ParseI1394 has to force hexadecimal.
    case MSG_1394_DP: o.F(u"I1394(%016lX)", n.U64(8)); return;
    case MSG_USB_DP: o.F(u"USB(0x%x,0x%x)", n.U8(4), n.U8(5)); return;
    case MSG_USB_WWID_DP:
    {
      o.F(u"UsbWwid(0x%x,0x%x,0x%x,", n.U16(6), n.U16(8), n.U16(4));
      UINTN count = 0;
      while (10 + 2 * count + 1 < n.Length && n.U16(10 + 2 * count) != 0) ++count;
      PrintStringArg(o, count, [&](UINTN i) { return (CHAR16)n.U16(10 + 2 * i); }, TRUE);
      o.S(u")");
      return;
    }
    case MSG_DEVICE_LOGICAL_UNIT_DP: o.F(u"Unit(0x%x)", n.U8(4)); return;
    case MSG_USB_CLASS_DP: PrintUsbClass(o, n); return;
    case MSG_SATA_DP: o.F(u"Sata(0x%x,0x%x,0x%x)", n.U16(4), n.U16(6), n.U16(8)); return;
    case MSG_I2O_DP: o.F(u"I2O(0x%x)", n.U32(4)); return;
    case MSG_MAC_ADDR_DP: {
      UINT8 type = n.U8(36);
      o.S(u"MAC(");
      // Interface types 0 and 1 use 6-byte addresses. For other types the whole 32-byte field is
      // shown, since the real length is not stored.
      o.Hex(n.Bytes + 4, type <= 1 ? 6 : 32);
      o.F(u",0x%x)", type);
      return;
    }
    case MSG_IPv4_DP: PrintIpv4(o, n); return;
    case MSG_IPv6_DP: PrintIpv6(o, n); return;
    case MSG_INFINIBAND_DP:
      o.F(u"Infiniband(0x%x,%g,0x%lx,0x%lx,0x%lx)", n.U32(4), n.Bytes + 8, n.U64(24), n.U64(32), n.U64(40));
      return;
    case MSG_UART_DP: PrintUart(o, n); return;
    case MSG_VENDOR_DP: PrintMsgVendor(o, n); return;
    case MSG_ISCSI_DP: PrintIscsi(o, n); return;
    case MSG_VLAN_DP: o.F(u"Vlan(%d)", n.U16(4)); return;
    case MSG_URI_DP:
      o.S(u"Uri(");
      PrintNodeAscii(o, n, 4, n.Length);
      o.S(u")");
      return;
    case MSG_BLUETOOTH_DP:
      o.S(u"Bluetooth(");
      // The address is stored in reverse, so it is printed from offset 9 down to 4.
      for (UINTN i = 0; i < 6; ++i) o.F(u"%02X", n.U8(9 - i));
      o.S(u")");
      return;
    case MSG_WIFI_DP:
      o.S(u"Wi-Fi(");
      PrintNodeAscii(o, n, 4, 32);
      o.S(u")");
      return;
  }
}

void PrintMedia(Out &o, const Node &n) {
  switch (n.SubType()) {
    case MEDIA_HARDDRIVE_DP: {
      // The signature type decides how the 16 bytes at 24 are read. Unknown types print the number
      // and a 0 in place of the signature, which keeps start and size in their argument positions.
      UINT8 sigType = n.U8(41);
      o.F(u"HD(%d,", n.U32(4));
      if (sigType == 1) o.F(u"MBR,0x%08x,", n.U32(24));
      else if (sigType == 2) o.F(u"GPT,%g,", n.Bytes + 24);
      else o.F(u"%d,0,", sigType);
      o.F(u"0x%lx,0x%lx)", n.U64(8), n.U64(16));
      return;
    }
    case MEDIA_CDROM_DP: o.F(u"CDROM(0x%x,0x%lx,0x%lx)", n.U32(4), n.U64(8), n.U64(16)); return;
    case MEDIA_VENDOR_DP: PrintVendor(o, n, u"VenMedia"); return;
    case MEDIA_FILEPATH_DP:
      // A file path prints bare, without a keyword or quotes. It ends at a null or at the last
      // complete 16-bit character of the node.
      for (UINTN i = 4; i + 1 < n.Length && n.U16(i) != 0; i += 2) {
        CHAR16 c[2] = {n.U16(i), 0};
        o.S(c);
      }
      return;
    case MEDIA_PROTOCOL_DP: o.F(u"Media(%g)", n.Bytes + 4); return;
    case MEDIA_PIWG_FW_FILE_DP: o.F(u"FvFile(%g)", n.Bytes + 4); return;
    case MEDIA_PIWG_FW_VOL_DP: o.F(u"Fv(%g)", n.Bytes + 4); return;
    case MEDIA_RELATIVE_OFFSET_RANGE_DP: o.F(u"Offset(0x%lx,0x%lx)", n.U64(8), n.U64(16)); return;
    case MEDIA_RAM_DISK_DP: {
      // A known disk type GUID prints as its keyword and is left out of the arguments; others are
      // spelled out as the fourth argument of RamDisk.
      EFI_GUID g = n.Guid(20);
      for (const RamDiskKind &k : kRamDiskKinds) {
        if (SameGuid(g, *k.Guid)) {
          o.F(u"%s(0x%lx,0x%lx,%d)", k.Keyword, n.U64(4), n.U64(12), n.U16(36));
          return;
        }
      }
      o.F(u"RamDisk(0x%lx,0x%lx,%d,%g)", n.U64(4), n.U64(12), n.U16(36), n.Bytes + 20);
      return;
    }
  }
}

void PrintBbs(Out &o, const Node &n) {
  UINT16 type = n.U16(4);
  o.S(u"BBS(");
  // Only types 1 to 6 have words here; 0 and larger values print as numbers, which ParseBbs
  // accepts as well.
  if (type >= 1 && type <= 6) o.S(kBbsTypes[type]);
  else o.F(u"0x%x", type);
  o.S(u",");
  PrintNodeAscii(o, n, 8, n.Length);
  if (!o.DisplayOnly) o.F(u",0x%x", n.U16(6));
  o.S(u")");
}

// Known (type, subtype) and the node length its printer reads.
struct Printer {
  UINT8 Type, SubType;
  UINT16 MinLength;
  // When set, MinLength is the only accepted length. When clear, it is a lower bound for nodes
  // with a variable tail.
  BOOLEAN ExactLength;  // fixed-size node
};
// This table guards all the reads in the printers. A new case needs a row whose length covers its
// highest offset, and a case without a row is never reached because the node prints generically.
// The extended ACPI minimum of 19, for example, is 16 fixed bytes plus three string terminators.
constexpr Printer kPrinters[] = {
    {1, HW_PCI_DP, 6, 1}, {1, HW_PCCARD_DP, 5, 1}, {1, HW_MEMMAP_DP, 24, 1}, {1, HW_VENDOR_DP, 20, 0},
    {1, HW_CONTROLLER_DP, 8, 1}, {1, HW_BMC_DP, 13, 1},
    {2, ACPI_DP, 12, 1}, {2, ACPI_EXTENDED_DP, 19, 0}, {2, ACPI_ADR_DP, 8, 0},
    {3, MSG_ATAPI_DP, 8, 1}, {3, MSG_SCSI_DP, 8, 1}, {3, MSG_FIBRECHANNEL_DP, 24, 1},
    {3, MSG_FIBRECHANNELEX_DP, 24, 1}, {3, MSG_SASEX_DP, 24, 1}, {3, MSG_NVME_NAMESPACE_DP, 16, 1},
    {3, MSG_UFS_DP, 6, 1}, {3, MSG_SD_DP, 5, 1}, {3, MSG_EMMC_DP, 5, 1}, {3, MSG_1394_DP, 16, 1},
    {3, MSG_USB_DP, 6, 1}, {3, MSG_USB_WWID_DP, 10, 0}, {3, MSG_DEVICE_LOGICAL_UNIT_DP, 5, 1},
    {3, MSG_USB_CLASS_DP, 11, 1}, {3, MSG_SATA_DP, 10, 1}, {3, MSG_I2O_DP, 8, 1},
    {3, MSG_MAC_ADDR_DP, 37, 1}, {3, MSG_IPv4_DP, 19, 0}, {3, MSG_IPv6_DP, 43, 0},
    {3, MSG_INFINIBAND_DP, 48, 1}, {3, MSG_UART_DP, 19, 1}, {3, MSG_VENDOR_DP, 20, 0},
    {3, MSG_ISCSI_DP, 18, 0}, {3, MSG_VLAN_DP, 6, 1}, {3, MSG_URI_DP, 4, 0},
    {3, MSG_BLUETOOTH_DP, 10, 1}, {3, MSG_WIFI_DP, 36, 1},
    {4, MEDIA_HARDDRIVE_DP, 42, 1}, {4, MEDIA_CDROM_DP, 24, 1}, {4, MEDIA_VENDOR_DP, 20, 0},
    {4, MEDIA_FILEPATH_DP, 4, 0}, {4, MEDIA_PROTOCOL_DP, 20, 1}, {4, MEDIA_PIWG_FW_FILE_DP, 20, 1},
    {4, MEDIA_PIWG_FW_VOL_DP, 20, 1}, {4, MEDIA_RELATIVE_OFFSET_RANGE_DP, 24, 1},
    {4, MEDIA_RAM_DISK_DP, 38, 1},
    {5, BBS_BBS_DP, 8, 0},
};

// Finds the row for the type and subtype, checks the length, then hands over to the printer of
// that type. Unknown nodes and nodes of the wrong size end up in PrintGeneric, so each node yields
// some text.
void PrintNode(Out &o, const Node &n) {
  for (const Printer &p : kPrinters) {
    if (p.Type != n.Type() || p.SubType != n.SubType()) continue;
    BOOLEAN fits = p.ExactLength ? n.Length == p.MinLength : n.Length >= p.MinLength;
    // IPv4 and IPv6 come in two sizes.
    if (p.Type == 3 && p.SubType == MSG_IPv4_DP) fits = n.Length == 19 || n.Length == 27;
    // An IPv6 node of, say, 50 bytes meets the minimum of 43 but has neither valid layout, so it
    // prints generically.
    if (p.Type == 3 && p.SubType == MSG_IPv6_DP) fits = n.Length == 43 || n.Length == 60;
    if (!fits) break;
    switch (n.Type()) {
      case 1: PrintHw(o, n); return;
      case 2:
        if (n.SubType() == ACPI_DP) PrintAcpi(o, n);
        else if (n.SubType() == ACPI_EXTENDED_DP) PrintAcpiEx(o, n);
        else PrintAcpiAdr(o, n);
        return;
      case 3: PrintMsg(o, n); return;
      case 4: PrintMedia(o, n); return;
      case 5: PrintBbs(o, n); return;
    }
  }
  PrintGeneric(o, n);
}

// The length is little-endian and may be unaligned, so it is built from bytes. The four header
// bytes must be readable.
UINT16 NodeLength(const UINT8 *p) { return (UINT16)(p[2] | (p[3] << 8)); }

CHAR16 *Render(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN MaxSize, BOOLEAN DisplayOnly,
               BOOLEAN AllowShortcuts, BOOLEAN OneNode) {
  if (Path == nullptr) return nullptr;
  Out o;
  o.DisplayOnly = DisplayOnly;
  o.AllowShortcuts = AllowShortcuts;
  const auto *p = reinterpret_cast<const UINT8 *>(Path);
  UINTN left = MaxSize;
  BOOLEAN first = TRUE;
  while (!o.Text.Failed() && left >= 4) {
    UINTN len = NodeLength(p);
    if (len < 4 || len > left) break;  // malformed: stop before it
    Node n{p, len};
    if (n.Type() == END_DEVICE_PATH_TYPE && !OneNode) {
      if (n.SubType() != END_INSTANCE_DEVICE_PATH_SUBTYPE) break;
      o.S(u",");
      first = TRUE;
    } else {
      if (!first) o.S(u"/");
      if (n.Type() == END_DEVICE_PATH_TYPE) o.S(u",");
      else PrintNode(o, n);
      first = FALSE;
    }
    if (OneNode) break;
    p += len;
    left -= len;
  }
  return o.Text.Take();
}

}  // namespace

// For paths in a buffer of known size: no node reaching beyond MaxSize bytes is read.
CHAR16 *RenderDevicePathBounded(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN MaxSize,
                                BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts) {
  return Render(DevicePath, MaxSize, DisplayOnly, AllowShortcuts, FALSE);
}

CHAR16 *RenderDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, BOOLEAN DisplayOnly,
                         BOOLEAN AllowShortcuts) {
  // With no real bound the walk relies on the path having a proper end node.
  return Render(DevicePath, ~(UINTN)0, DisplayOnly, AllowShortcuts, FALSE);
}

CHAR16 *RenderDeviceNode(const EFI_DEVICE_PATH_PROTOCOL *Node, BOOLEAN DisplayOnly,
                         BOOLEAN AllowShortcuts) {
  // Only the first node is read, so no end node has to follow it.
  return Render(Node, ~(UINTN)0, DisplayOnly, AllowShortcuts, TRUE);
}

// Returns the size in bytes including the final end node. The result is 0 for a null path, a node
// with a bad length, or a path whose end node is not found within MaxSize, so 0 means unusable.
UINTN DevicePathSizeBounded(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN MaxSize) {
  if (DevicePath == nullptr) return 0;
  const auto *p = reinterpret_cast<const UINT8 *>(DevicePath);
  UINTN at = 0;
  while (MaxSize - at >= 4 && at <= MaxSize) {
    UINTN len = NodeLength(p + at);
    // Refusing lengths below 4 guarantees progress, and refusing those beyond the rest keeps
    // MaxSize - at from wrapping.
    if (len < 4 || len > MaxSize - at) return 0;
    at += len;
    // Tests the node just passed. End-instance nodes do not match, so a path with several
    // instances is measured to its very end.
    if (p[at - len] == END_DEVICE_PATH_TYPE && p[at - len + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) return at;
  }
  return 0;
}
