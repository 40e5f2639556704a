// SMBIOS entry point structures (found through SMBIOS_TABLE_GUID and
// SMBIOS3_TABLE_GUID) and the header of every SMBIOS structure. Table data
// comes from the platform: check lengths before reading.
#pragma once
#include "config_tables.h"

#pragma pack(push, 1)
// 32-bit entry point, anchor "_SM_" and intermediate anchor "_DMI_".
struct SMBIOS_TABLE_ENTRY_POINT {
  UINT8 AnchorString[4];
  UINT8 EntryPointStructureChecksum;
  UINT8 EntryPointLength;
  UINT8 MajorVersion;
  UINT8 MinorVersion;
  UINT16 MaxStructureSize;
  UINT8 EntryPointRevision;
  UINT8 FormattedArea[5];
  UINT8 IntermediateAnchorString[5];
  UINT8 IntermediateChecksum;
  UINT16 TableLength;
  UINT32 TableAddress;
  UINT16 NumberOfSmbiosStructures;
  UINT8 SmbiosBcdRevision;
};
// 64-bit entry point, anchor "_SM3_".
struct SMBIOS_TABLE_3_0_ENTRY_POINT {
  UINT8 AnchorString[5];
  UINT8 EntryPointStructureChecksum;
  UINT8 EntryPointLength;
  UINT8 MajorVersion;
  UINT8 MinorVersion;
  UINT8 DocRev;
  UINT8 EntryPointRevision;
  UINT8 Reserved;
  UINT32 TableMaximumSize;
  UINT64 TableAddress;
};
// Formatted area of Length bytes, then strings, ended by a double null.
struct SMBIOS_STRUCTURE {
  UINT8 Type;
  UINT8 Length;
  UINT16 Handle;
};
#pragma pack(pop)
static_assert(sizeof(SMBIOS_TABLE_ENTRY_POINT) == 31 &&
              sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT) == 24 && sizeof(SMBIOS_STRUCTURE) == 4);

#define SMBIOS_TYPE_END_OF_TABLE 127
