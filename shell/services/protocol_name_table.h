// The rows behind protocol_names.h: the main table (in its fixed order;
// a name may occur twice, the first row of a GUID wins) and the extra
// table of emulator protocols. Both end with a row whose Name is 0.
#pragma once
#include "firmware/uefi_base.h"

// A protocol dump: a new string (caller frees) or null.
using ProtocolDumpRoutine = CHAR16 *(*)(EFI_HANDLE Handle, BOOLEAN Verbose);

struct ProtocolNameRow {
  UINT16 Name;  // token of the ProtocolInfo package; 0 ends the table
  EFI_GUID Guid;
  ProtocolDumpRoutine Dump;
};

extern const ProtocolNameRow kProtocolNameTable[];
extern const ProtocolNameRow kExtraProtocolNameTable[];
