// The SMBIOS structure walk, bounded by the table's size.
#include "shell/commands/debug/smbios_walk.h"

BOOLEAN ReadSmbiosStructureAt(const SmbiosTableView &Table, UINTN Offset, SmbiosStructureView *Out) {
  if (Table.Start == nullptr || Offset >= Table.Size || Table.Size - Offset < sizeof(SMBIOS_STRUCTURE)) return FALSE;
  const UINT8 *at = Table.Start + Offset;
  UINTN room = Table.Size - Offset;
  UINT8 length = at[1];
  if (length < sizeof(SMBIOS_STRUCTURE) || length > room) return FALSE;
  // The string set ends with two nulls in a row (two right after the
  // formatted part when it has no strings).
  UINTN end = length;
  for (;;) {
    if (end + 1 >= room) return FALSE;
    if (at[end] == 0 && at[end + 1] == 0) break;
    end++;
  }
  Out->Bytes = at;
  Out->Offset = Offset;
  Out->Type = at[0];
  Out->Length = length;
  Out->Handle = UINT16(at[2] | (at[3] << 8));
  Out->TotalLength = end + 2;
  return TRUE;
}

const CHAR8 *SmbiosStructureString(const SmbiosStructureView &Structure, UINT8 Index) {
  if (Index == 0) return nullptr;
  UINTN at = Structure.Length;
  UINTN stringsEnd = Structure.TotalLength - 1;  // the set's final null
  for (UINT8 n = 1; at < stringsEnd; n++) {
    if (Structure.Bytes[at] == 0) return nullptr;  // no strings at all
    if (n == Index) return reinterpret_cast<const CHAR8 *>(Structure.Bytes + at);
    while (at < stringsEnd && Structure.Bytes[at] != 0) at++;
    at++;
  }
  return nullptr;
}

BOOLEAN FindSmbiosHandle(const SmbiosTableView &Table, UINT16 Handle, UINTN MaxStructures,
                         SmbiosStructureView *Out) {
  UINTN offset = 0;
  for (UINTN n = 0; n < MaxStructures; n++) {
    SmbiosStructureView s;
    if (!ReadSmbiosStructureAt(Table, offset, &s)) return FALSE;
    if (s.Handle == Handle) {
      *Out = s;
      return TRUE;
    }
    offset += s.TotalLength;
  }
  return FALSE;
}

BOOLEAN CountSmbios3Structures(const SmbiosTableView &Table, UINTN *Count) {
  UINTN offset = 0, count = 0;
  for (;;) {
    SmbiosStructureView s;
    if (!ReadSmbiosStructureAt(Table, offset, &s)) {
      // An end-of-table header that fits counts though its strings do not.
      if (offset + sizeof(SMBIOS_STRUCTURE) <= Table.Size && Table.Start[offset] == SMBIOS_TYPE_END_OF_TABLE) {
        *Count = count + 1;
        return TRUE;
      }
      return FALSE;
    }
    count++;
    if (s.Type == SMBIOS_TYPE_END_OF_TABLE) {
      *Count = count;
      return TRUE;
    }
    offset += s.TotalLength;
  }
}

UINTN BuildSmbiosStatistics(const SmbiosTableView &Table, SmbiosStatistics *Records, UINTN MaxRecords) {
  UINTN offset = 0, n = 0;
  for (; n < MaxRecords; n++) {
    SmbiosStructureView s;
    if (!ReadSmbiosStructureAt(Table, offset, &s)) break;
    Records[n] = {UINT16(n + 1), s.Type, s.Handle, UINT32(offset), UINT32(s.TotalLength)};
    offset += s.TotalLength;
  }
  return n;
}
