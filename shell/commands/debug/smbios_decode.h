// The field-by-field decode of SMBIOS structures (smbiosview): the type
// names, the value and bit tables, and the fields of each type in the
// order of the SMBIOS Reference Specification.
#pragma once
#include "shell/commands/debug/smbios_walk.h"

// smbiosview's show levels.
enum SmbiosShowLevel : UINT8 {
  SmbiosShowNone = 0,
  SmbiosShowOutline = 1,
  SmbiosShowNormal = 2,
  SmbiosShowDetail = 3,
  SmbiosShowAll = 4,
};

struct SmbiosDecodeContext {
  UINT8 ShowLevel;
  UINT8 MajorVersion;  // of the table's entry point
  UINT8 MinorVersion;
};

// Prints the decode of Structure (type name, length, handle, then the fields
// the show level asks for).
void DecodeSmbiosStructure(const SmbiosStructureView &Structure, const SmbiosDecodeContext &Context);

// The name of a structure type (a constant), " Undefined" beyond the table.
const CHAR16 *SmbiosTypeName(UINT8 Type);

// ---- Value and bit tables (smbios_decode_tables.cc) --------------------------------
// A value table row: Low, or Low..High when High is above Low.
struct SmbiosValueRow {
  UINT16 Low;
  UINT16 High;
  const CHAR16 *Text;
};
struct SmbiosValueTable {
  const SmbiosValueRow *Rows;
  UINTN Count;
};
// A bit table row: the text of one bit.
struct SmbiosBitRow {
  UINT8 Bit;
  const CHAR16 *Text;
};
struct SmbiosBitTable {
  const SmbiosBitRow *Rows;
  UINTN Count;
};
// Prints the row's text (at most 65 characters) and a line break, or
// "Undefined Value" and a line break.
void PrintSmbiosValue(const SmbiosValueTable &Table, UINT32 Value);
// Prints the text of each set bit that has a row, each followed by " | "
// ("No Info" when none), then the bits left over, then a line break.
void PrintSmbiosBits(const SmbiosBitTable &Table, UINT64 Value);

namespace smbios_tables {
extern const SmbiosValueTable WakeUpType, BoardType, ChassisType, ChassisState, ChassisSecurity,
    ProcessorType, ProcessorFamily, ProcessorFamily2, ProcessorUpgrade, CacheErrorCorrection,
    CacheSystemType, CacheAssociativity, CacheOperationalMode, ConnectorType, PortType,
    SlotType, SlotDataBusWidth, SlotUsage, SlotLength, OnboardDeviceType, MemoryArrayLocation,
    MemoryArrayUse, MemoryErrorCorrection, MemoryFormFactor, MemoryType, MemoryTechnology, BootStatus,
    ProcessorStatus, PointingDeviceType, PointingDeviceInterface, BatteryChemistry, ProbeLocation, ProbeStatus,
    CoolingDeviceType, MemoryErrorType, MemoryErrorGranularity, MemoryErrorOperation, ManagementDeviceType,
    ManagementAddressType, MemoryChannelType, IpmiInterfaceType, HostInterfaceType;
extern const SmbiosBitTable BiosCharacteristics, BiosExtension1, BiosExtension2, BaseboardFeatures,
    ProcessorCharacteristics, ProcessorVoltage, SramType, SlotCharacteristics1, SlotCharacteristics2,
    MemoryTypeDetail, MemoryOperatingModes;
}  // namespace smbios_tables
