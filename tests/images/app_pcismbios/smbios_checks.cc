// SMBIOS report and dump of app_pcismbios.
#include "smbios_checks.h"

#include "firmware/smbios.h"
#include "output.h"

namespace app {
namespace {

// Looks up the 2.x and 3.0 SMBIOS entry points in the system configuration table and reports or
// dumps what they point to. ReportSmbios verifies checksums with Sum and lets Walk list the
// structures. DumpSmbios changes a copy of the entry point so that it places the table at offset
// 0x20, then prints the copy and the table as hex.
EFI_GUID gSmbiosGuid = SMBIOS_TABLE_GUID;
EFI_GUID gSmbios3Guid = SMBIOS3_TABLE_GUID;

const UINT8 *FindTable(const EFI_GUID &guid) {
  for (UINTN i = 0; i < rt::gST->NumberOfTableEntries; ++i)
    if (rt::gST->ConfigurationTable[i].VendorGuid == guid)
      return static_cast<const UINT8 *>(rt::gST->ConfigurationTable[i].VendorTable);
  return nullptr;
}

// The sum wraps at 256. A block that includes its checksum byte is valid when the result is 0.
UINT8 Sum(const UINT8 *p, UINTN n) {
  UINT8 s = 0;
  for (UINTN i = 0; i < n; ++i) s = UINT8(s + p[i]);
  return s;
}

void PrintAscii(const UINT8 *s, UINTN max) {
  CHAR16 buf[2] = {0, 0};
  for (UINTN i = 0; i < max && s[i]; ++i) {
    buf[0] = s[i] >= 0x20 && s[i] < 0x7F ? s[i] : u'?';
    Print(buf);
  }
}

// Walks the structures of [table, table + length): at most 512, each with
// its strings; a structure that would run past the end stops the walk.
void Walk(const UINT8 *table, UINTN length) {
  UINTN at = 0;
  // A structure header takes 4 bytes, so fewer remaining bytes end the walk.
  for (int n = 0; n < 512 && at + 4 <= length; ++n) {
    const UINT8 *s = table + at;
    UINT8 type = s[0], len = s[1];
    Print(u"  type ");
    Dec(type);
    Print(u" handle 0x");
    Hex(s[2] | s[3] << 8, 4);
    Print(u" length ");
    Dec(len);
    if (len < 4) {
      Print(u" (too short: walk ends)\r\n");
      return;
    }
    UINTN end = at + len;
    unsigned strings = 0;
    // Two zero bytes end the string area, also for a structure without strings: with length 4 at
    // offset 0 and no strings, they lie at 4 and 5, and the next structure starts at 6.
    while (end + 1 < length && !(table[end] == 0 && table[end + 1] == 0)) {
      if (table[end] == 0) {
        ++end;
        continue;
      }
      Print(strings == 0 ? u" \"" : u", \"");
      UINTN k = end;
      while (k < length && table[k]) ++k;
      PrintAscii(table + end, k - end);
      Print(u"\"");
      ++strings;
      end = k;
    }
    if (end + 1 >= length) {
      Print(u" (strings run past the table)\r\n");
      return;
    }
    Print(u"\r\n");
    at = end + 2;
    // The 3.0 entry point gives only a maximum size, so this type marks the real end.
    if (type == SMBIOS_TYPE_END_OF_TABLE) return;
  }
}

void DumpHex(const UINT8 *p, UINTN n) {
  for (UINTN i = 0; i < n; ++i) {
    Hex(p[i], 2);
    if (i % 32 == 31 || i + 1 == n) Print(u"\r\n");
  }
}

} // namespace

void ReportSmbios() {
  const UINT8 *ep = FindTable(gSmbiosGuid);
  if (ep) {
    auto *e = reinterpret_cast<const SMBIOS_TABLE_ENTRY_POINT *>(ep);
    Print(u"smbios entry point: anchor ");
    PrintAscii(e->AnchorString, 4);
    Print(u" version ");
    Dec(e->MajorVersion);
    Print(u".");
    Dec(e->MinorVersion);
    Print(u" structures ");
    Dec(e->NumberOfSmbiosStructures);
    Print(u" max ");
    Dec(e->MaxStructureSize);
    Print(u" table length ");
    Dec(e->TableLength);
    Print(u"\r\n");
    Check(u"  entry point checksum", Sum(ep, e->EntryPointLength) == 0);
    // The 2.x entry point has a second checksum over the 15 bytes from 0x10.
    Check(u"  intermediate checksum", Sum(ep + 0x10, 0x0F) == 0);
    Walk(reinterpret_cast<const UINT8 *>(UINTN(e->TableAddress)), e->TableLength);
  } else {
    Print(u"smbios entry point: none\r\n");
  }
  ep = FindTable(gSmbios3Guid);
  if (ep) {
    auto *e = reinterpret_cast<const SMBIOS_TABLE_3_0_ENTRY_POINT *>(ep);
    Print(u"smbios3 entry point: anchor ");
    PrintAscii(e->AnchorString, 5);
    Print(u" version ");
    Dec(e->MajorVersion);
    Print(u".");
    Dec(e->MinorVersion);
    Print(u" docrev ");
    Dec(e->DocRev);
    Print(u" max size ");
    Dec(e->TableMaximumSize);
    Print(u"\r\n");
    Check(u"  entry point checksum", Sum(ep, e->EntryPointLength) == 0);
    Walk(reinterpret_cast<const UINT8 *>(UINTN(e->TableAddress)), e->TableMaximumSize);
  } else {
    Print(u"smbios3 entry point: none\r\n");
  }
}

void DumpSmbios() {
  for (int kind = 0; kind < 2; ++kind) {
    const UINT8 *ep = FindTable(kind ? gSmbios3Guid : gSmbiosGuid);
    if (!ep) continue;
    UINT8 head[0x20] = {};
    const UINT8 *table;
    UINTN length, epLength;
    if (kind) {
      auto *e = reinterpret_cast<const SMBIOS_TABLE_3_0_ENTRY_POINT *>(ep);
      // head has 32 bytes; a longer entry point is cut to fit.
      epLength = e->EntryPointLength < 0x20 ? e->EntryPointLength : 0x20;
      for (UINTN i = 0; i < epLength; ++i) head[i] = ep[i];
      table = reinterpret_cast<const UINT8 *>(UINTN(e->TableAddress));
      length = e->TableMaximumSize;
      UINT64 at = 0x20;
      // Stores the new table address, 0x20, as 64 bits with the low byte first.
      for (int i = 0; i < 8; ++i) head[0x10 + i] = UINT8(at >> (8 * i));
      head[5] = 0;
      // The old checksum was cleared first so that it does not count: a sum of 0xF0 gives 0x10,
      // and the total wraps to 0.
      head[5] = UINT8(-Sum(head, epLength));
      Print(u"--- smbios3 ---\r\n");
    } else {
      auto *e = reinterpret_cast<const SMBIOS_TABLE_ENTRY_POINT *>(ep);
      epLength = e->EntryPointLength < 0x20 ? e->EntryPointLength : 0x20;
      for (UINTN i = 0; i < epLength; ++i) head[i] = ep[i];
      table = reinterpret_cast<const UINT8 *>(UINTN(e->TableAddress));
      length = e->TableLength;
      head[0x18] = 0x20, head[0x19] = head[0x1A] = head[0x1B] = 0;
      head[0x15] = 0;
      // This checksum must be set before the one at byte 4, whose sum includes it.
      head[0x15] = UINT8(-Sum(head + 0x10, 0x0F));
      head[4] = 0;
      head[4] = UINT8(-Sum(head, epLength));
      Print(u"--- smbios ---\r\n");
    }
    // Prints all 32 bytes, zero padding included, so that the table really begins at offset 0x20.
    DumpHex(head, 0x20);
    DumpHex(table, length);
    Print(u"--- end ---\r\n");
  }
}

} // namespace app
