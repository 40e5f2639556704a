// The SMBIOS structure table as smbiosview walks it: structures found by
// position or handle, their strings, and the statistics records. Every
// access is bounded by the table's size: a structure whose formatted part or
// string set does not end inside the table is not found.
#pragma once
#include "firmware/smbios.h"

// A structure table in memory (borrowed).
struct SmbiosTableView {
  const UINT8 *Start;
  UINTN Size;  // TableLength, or TableMaximumSize for the 64-bit table
};

// One structure inside a table (pointers into it).
struct SmbiosStructureView {
  const UINT8 *Bytes;  // the formatted part, then the strings
  UINTN Offset;        // from the table's start
  UINT8 Type;
  UINT8 Length;        // of the formatted part (at least 4)
  UINT16 Handle;
  UINTN TotalLength;   // formatted part, strings and the double null
};

// The structure at Offset: FALSE when its header or formatted part does not
// fit, its length is below 4, or no double null ends its strings inside the
// table.
BOOLEAN ReadSmbiosStructureAt(const SmbiosTableView &Table, UINTN Offset, SmbiosStructureView *Out);

// The Index-th string (1-based) of Structure, or null for index 0 or an
// index past its set. The text ends inside the structure.
const CHAR8 *SmbiosStructureString(const SmbiosStructureView &Structure, UINT8 Index);

// The first structure whose handle is Handle, walking from the table's start
// over at most MaxStructures structures.
BOOLEAN FindSmbiosHandle(const SmbiosTableView &Table, UINT16 Handle, UINTN MaxStructures,
                         SmbiosStructureView *Out);

// The structures of a 64-bit table: counted from its start up to and
// including the end-of-table structure (type 127, counted as 4 bytes).
// FALSE when the running length passes the table's size first.
BOOLEAN CountSmbios3Structures(const SmbiosTableView &Table, UINTN *Count);

// One statistics record. Offsets and lengths are full-width: a 64-bit table
// can pass 64 KiB.
struct SmbiosStatistics {
  UINT16 Index;  // 1-based
  UINT8 Type;
  UINT16 Handle;
  UINT32 Offset;
  UINT32 Length;
};
// Fills Records (room for MaxRecords) with the structures from the table's
// start, in order; the walk ends at the first structure that is not found.
// Returns the records filled.
UINTN BuildSmbiosStatistics(const SmbiosTableView &Table, SmbiosStatistics *Records, UINTN MaxRecords);
