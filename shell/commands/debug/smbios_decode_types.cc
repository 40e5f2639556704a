// The fields of each SMBIOS structure type smbiosview decodes, in the
// order of the SMBIOS Reference Specification, with the version that added
// each field.
#include "shell/commands/debug/smbios_decode_fields.h"
#include "shell/services/format.h"
#include "shell/services/messages.h"

namespace {
using K = SmbiosFieldKind;
namespace T = smbios_tables;

constexpr SmbiosField Str(const CHAR16 *Name, UINT8 Offset, UINT8 Major = 2, UINT8 Minor = 0) {
  return {Name, Offset, 1, K::String, Major, Minor};
}
constexpr SmbiosField Num(const CHAR16 *Name, UINT8 Offset, UINT8 Width, UINT8 Major = 2, UINT8 Minor = 0) {
  return {Name, Offset, Width, K::Number, Major, Minor};
}
constexpr SmbiosField Hex(const CHAR16 *Name, UINT8 Offset, UINT8 Width, UINT8 Major = 2, UINT8 Minor = 0) {
  return {Name, Offset, Width, K::Hex, Major, Minor};
}
constexpr SmbiosField Enum(const CHAR16 *Name, UINT8 Offset, UINT8 Width, const SmbiosValueTable &Values,
                           UINT8 Major = 2, UINT8 Minor = 0) {
  return {Name, Offset, Width, K::Enum, Major, Minor, &Values};
}
constexpr SmbiosField Bits(const CHAR16 *Name, UINT8 Offset, UINT8 Width, const SmbiosBitTable &Names,
                           UINT8 Major = 2, UINT8 Minor = 0) {
  return {Name, Offset, Width, K::Bits, Major, Minor, nullptr, &Names};
}
constexpr SmbiosField Custom(const CHAR16 *Name, UINT8 Offset, UINT8 Width,
                             void (*Printer)(const SmbiosFieldPrinter &, UINT64), UINT8 Major = 2,
                             UINT8 Minor = 0) {
  return {Name, Offset, Width, K::Custom, Major, Minor, nullptr, nullptr, Printer};
}

void PrintKilobytes(UINT64 Kilobytes) { PrintFormatAt(-1, -1, u"%ld KB\r\n", Kilobytes); }

// ---- Type 0: BIOS Information -------------------------------------------------------
void PrintBiosSize(const SmbiosFieldPrinter &, UINT64 Value) { PrintKilobytes(64 * (Value + 1)); }
void PrintExtendedBiosSize(const SmbiosFieldPrinter &, UINT64 Value) {
  UINT64 size = Value & 0x3FFF;
  PrintFormatAt(-1, -1, (Value >> 14) == 1 ? u"%ld GB\r\n" : u"%ld MB\r\n", size);
}
constexpr SmbiosField kType0[] = {
    Str(u"Vendor", 0x04),
    Str(u"BiosVersion", 0x05),
    Hex(u"BiosSegment", 0x06, 2),
    Str(u"BiosReleaseDate", 0x08),
    Custom(u"BiosSize", 0x09, 1, PrintBiosSize),
    Bits(u"BiosCharacteristics", 0x0A, 8, T::BiosCharacteristics),
    Bits(u"BIOSCharacteristicsExtensionBytes1", 0x12, 1, T::BiosExtension1, 2, 4),
    Bits(u"BIOSCharacteristicsExtensionBytes2", 0x13, 1, T::BiosExtension2, 2, 4),
    Num(u"SystemBiosMajorRelease", 0x14, 1, 2, 4),
    Num(u"SystemBiosMinorRelease", 0x15, 1, 2, 4),
    Num(u"EmbeddedControllerFirmwareMajorRelease", 0x16, 1, 2, 4),
    Num(u"EmbeddedControllerFirmwareMinorRelease", 0x17, 1, 2, 4),
    Custom(u"ExtendedBiosSize", 0x18, 2, PrintExtendedBiosSize, 3, 1),
};

// ---- Type 1: System Information -----------------------------------------------------
constexpr SmbiosField kType1[] = {
    Str(u"Manufacturer", 0x04),
    Str(u"ProductName", 0x05),
    Str(u"Version", 0x06),
    Str(u"SerialNumber", 0x07),
    {u"Uuid", 0x08, 16, K::Uuid, 2, 1},
    Enum(u"WakeUpType", 0x18, 1, T::WakeUpType, 2, 1),
    Str(u"SKUNumber", 0x19, 2, 4),
    Str(u"Family", 0x1A, 2, 4),
};

// ---- Type 2: Baseboard Information --------------------------------------------------
constexpr SmbiosField kType2[] = {
    Str(u"Manufacturer", 0x04),
    Str(u"ProductName", 0x05),
    Str(u"Version", 0x06),
    Str(u"SerialNumber", 0x07),
    Str(u"AssetTag", 0x08),
    Bits(u"FeatureFlag", 0x09, 1, T::BaseboardFeatures),
    Str(u"LocationInChassis", 0x0A),
    Hex(u"ChassisHandle", 0x0B, 2),
    Enum(u"BoardType", 0x0D, 1, T::BoardType),
    Num(u"NumberOfContainedObjectHandles", 0x0E, 1),
};
void PrintContainedHandles(const SmbiosFieldPrinter &Printer) {
  const SmbiosStructureView &s = *Printer.Structure;
  if (!SmbiosFieldInside(s, 0x0E, 1)) return;
  UINT32 count = s.Bytes[0x0E];
  for (UINT32 i = 0; i < count && SmbiosFieldInside(s, 0x0F + 2 * i, 2); i++) {
    PrintFormatAt(-1, -1, u"ContainedObjectHandle[%d]: 0x%lx\r\n", i, SmbiosReadField(s, 0x0F + 2 * i, 2));
  }
}

// ---- Type 3: System Enclosure -------------------------------------------------------
void PrintChassisType(const SmbiosFieldPrinter &, UINT64 Value) { PrintSmbiosValue(T::ChassisType, UINT32(Value & 0x7F)); }
void PrintChassisLock(const SmbiosFieldPrinter &, UINT64 Value) {
  PrintFormatAt(-1, -1, (Value & 0x80) ? u"Present\r\n" : u"Not Present\r\n");
}
constexpr SmbiosField kType3[] = {
    Str(u"Manufacturer", 0x04),
    Custom(u"Type", 0x05, 1, PrintChassisType),
    Custom(u"Lock", 0x05, 1, PrintChassisLock),
    Str(u"Version", 0x06),
    Str(u"SerialNumber", 0x07),
    Str(u"AssetTag", 0x08),
    Enum(u"BootupState", 0x09, 1, T::ChassisState, 2, 1),
    Enum(u"PowerSupplyState", 0x0A, 1, T::ChassisState, 2, 1),
    Enum(u"ThermalState", 0x0B, 1, T::ChassisState, 2, 1),
    Enum(u"SecurityStatus", 0x0C, 1, T::ChassisSecurity, 2, 1),
    Hex(u"OemDefined", 0x0D, 4, 2, 3),
    Num(u"Height", 0x11, 1, 2, 3),
    Num(u"NumberofPowerCords", 0x12, 1, 2, 3),
    Num(u"ContainedElementCount", 0x13, 1, 2, 3),
    Num(u"ContainedElementRecordLength", 0x14, 1, 2, 3),
};
void PrintChassisElements(const SmbiosFieldPrinter &Printer) {
  const SmbiosStructureView &s = *Printer.Structure;
  if (!SmbiosVersionAtLeast(*Printer.Context, 2, 3) || !SmbiosFieldInside(s, 0x15, 0)) return;
  UINTN count = s.Bytes[0x13], record = s.Bytes[0x14];
  for (UINTN i = 0; i < count && record >= 3 && SmbiosFieldInside(s, 0x15 + i * record, 3); i++) {
    UINTN at = 0x15 + i * record;
    PrintFormatAt(-1, -1, u"ContainedElement[%d]: Type 0x%x, Minimum %d, Maximum %d\r\n", UINT32(i),
                  UINT32(s.Bytes[at]), UINT32(s.Bytes[at + 1]), UINT32(s.Bytes[at + 2]));
  }
  UINTN sku = 0x15 + count * record;
  if (SmbiosVersionAtLeast(*Printer.Context, 2, 7) && SmbiosFieldInside(s, sku, 1)) {
    const CHAR8 *text = SmbiosStructureString(s, s.Bytes[sku]);
    Print(Debug1Msg::STR_SMBIOSVIEW_FIELD_STRING, u"SKUNumber", text != nullptr ? text : "");
  }
}

// ---- Type 4: Processor Information --------------------------------------------------
void PrintProcessorVoltage(const SmbiosFieldPrinter &, UINT64 Value) {
  if (Value & 0x80) {
    PrintFormatAt(-1, -1, u"%d.%d V\r\n", UINT32((Value & 0x7F) / 10), UINT32((Value & 0x7F) % 10));
  } else {
    PrintSmbiosBits(T::ProcessorVoltage, Value & 7);
  }
}
void PrintProcessorStatus(const SmbiosFieldPrinter &, UINT64 Value) {
  PrintFormatAt(-1, -1, (Value & 0x40) ? u"CPU Socket Populated, " : u"CPU Socket Unpopulated, ");
  PrintSmbiosValue(T::ProcessorStatus, UINT32(Value & 7));
}
// Processor Family 2 holds the values of Processor Family too.
void PrintProcessorFamily2(const SmbiosFieldPrinter &, UINT64 Value) {
  PrintSmbiosValue(Value < 0x100 ? T::ProcessorFamily : T::ProcessorFamily2, UINT32(Value));
}
void PrintMegahertz(const SmbiosFieldPrinter &, UINT64 Value) {
  if (Value == 0) {
    PrintFormatAt(-1, -1, u"Unknown\r\n");
  } else {
    PrintFormatAt(-1, -1, u"%ld MHz\r\n", Value);
  }
}
constexpr SmbiosField kType4[] = {
    Str(u"Socket", 0x04),
    Enum(u"ProcessorType", 0x05, 1, T::ProcessorType),
    Enum(u"ProcessorFamily", 0x06, 1, T::ProcessorFamily),
    Str(u"ProcessorManufacturer", 0x07),
    Hex(u"ProcessorId", 0x08, 8),
    Str(u"ProcessorVersion", 0x10),
    Custom(u"Voltage", 0x11, 1, PrintProcessorVoltage),
    Custom(u"ExternalClock", 0x12, 2, PrintMegahertz),
    Custom(u"MaxSpeed", 0x14, 2, PrintMegahertz),
    Custom(u"CurrentSpeed", 0x16, 2, PrintMegahertz),
    Custom(u"Status", 0x18, 1, PrintProcessorStatus),
    Enum(u"ProcessorUpgrade", 0x19, 1, T::ProcessorUpgrade),
    Hex(u"L1CacheHandle", 0x1A, 2, 2, 1),
    Hex(u"L2CacheHandle", 0x1C, 2, 2, 1),
    Hex(u"L3CacheHandle", 0x1E, 2, 2, 1),
    Str(u"SerialNumber", 0x20, 2, 3),
    Str(u"AssetTag", 0x21, 2, 3),
    Str(u"PartNumber", 0x22, 2, 3),
    Num(u"CoreCount", 0x23, 1, 2, 5),
    Num(u"EnabledCoreCount", 0x24, 1, 2, 5),
    Num(u"ThreadCount", 0x25, 1, 2, 5),
    Bits(u"ProcessorCharacteristics", 0x26, 2, T::ProcessorCharacteristics, 2, 5),
    Custom(u"ProcessorFamily2", 0x28, 2, PrintProcessorFamily2, 2, 6),
    Num(u"CoreCount2", 0x2A, 2, 3, 0),
    Num(u"EnabledCoreCount2", 0x2C, 2, 3, 0),
    Num(u"ThreadCount2", 0x2E, 2, 3, 0),
    Num(u"ThreadEnabled", 0x30, 2, 3, 6),
};

// ---- Type 7: Cache Information ------------------------------------------------------
constexpr const CHAR16 *kCacheLocations[] = {u"Internal", u"External", u"Reserved", u"Unknown"};
void PrintCacheConfiguration(const SmbiosFieldPrinter &, UINT64 Value) {
  PrintFormatAt(-1, -1, u"Level %d, %s, %s, ", UINT32((Value & 7) + 1),
                (Value & 0x80) ? u"Enabled" : u"Disabled", (Value & 8) ? u"Socketed" : u"Not Socketed");
  PrintFormatAt(-1, -1, u"%s, ", kCacheLocations[(Value >> 5) & 3]);
  PrintSmbiosValue(T::CacheOperationalMode, UINT32((Value >> 8) & 3));
}
void PrintCacheSize(const SmbiosFieldPrinter &, UINT64 Value) {
  PrintKilobytes((Value & 0x8000) ? (Value & 0x7FFF) * 64 : Value);
}
void PrintCacheSize2(const SmbiosFieldPrinter &, UINT64 Value) {
  PrintKilobytes((Value & 0x80000000u) ? (Value & 0x7FFFFFFFu) * 64 : Value);
}
constexpr SmbiosField kType7[] = {
    Str(u"SocketDesignation", 0x04),
    Custom(u"CacheConfiguration", 0x05, 2, PrintCacheConfiguration),
    Custom(u"MaximumCacheSize", 0x07, 2, PrintCacheSize),
    Custom(u"InstalledSize", 0x09, 2, PrintCacheSize),
    Bits(u"SupportedSRAMType", 0x0B, 2, T::SramType),
    Bits(u"CurrentSRAMType", 0x0D, 2, T::SramType),
    Num(u"CacheSpeed", 0x0F, 1, 2, 1),
    Enum(u"ErrorCorrectionType", 0x10, 1, T::CacheErrorCorrection, 2, 1),
    Enum(u"SystemCacheType", 0x11, 1, T::CacheSystemType, 2, 1),
    Enum(u"Associativity", 0x12, 1, T::CacheAssociativity, 2, 1),
    Custom(u"MaximumCacheSize2", 0x13, 4, PrintCacheSize2, 3, 1),
    Custom(u"InstalledSize2", 0x17, 4, PrintCacheSize2, 3, 1),
};

// ---- Type 8: Port Connector Information ---------------------------------------------
constexpr SmbiosField kType8[] = {
    Str(u"InternalReferenceDesignator", 0x04),
    Enum(u"InternalConnectorType", 0x05, 1, T::ConnectorType),
    Str(u"ExternalReferenceDesignator", 0x06),
    Enum(u"ExternalConnectorType", 0x07, 1, T::ConnectorType),
    Enum(u"PortType", 0x08, 1, T::PortType),
};

// ---- Type 9: System Slots -----------------------------------------------------------
constexpr SmbiosField kType9[] = {
    Str(u"SlotDesignation", 0x04),
    Enum(u"SlotType", 0x05, 1, T::SlotType),
    Enum(u"SlotDataBusWidth", 0x06, 1, T::SlotDataBusWidth),
    Enum(u"CurrentUsage", 0x07, 1, T::SlotUsage),
    Enum(u"SlotLength", 0x08, 1, T::SlotLength),
    Num(u"SlotID", 0x09, 2),
    Bits(u"SlotCharacteristics1", 0x0B, 1, T::SlotCharacteristics1),
    Bits(u"SlotCharacteristics2", 0x0C, 1, T::SlotCharacteristics2, 2, 1),
    Hex(u"SegmentGroupNum", 0x0D, 2, 2, 6),
    Hex(u"BusNum", 0x0F, 1, 2, 6),
    Hex(u"DevFuncNum", 0x10, 1, 2, 6),
    Num(u"DataBusWidth", 0x11, 1, 3, 2),
    Num(u"PeerGroupingCount", 0x12, 1, 3, 2),
};

// ---- Type 10: On Board Devices Information ------------------------------------------
void PrintOnboardDevices(const SmbiosFieldPrinter &Printer) {
  const SmbiosStructureView &s = *Printer.Structure;
  UINTN count = (s.Length - 4) / 2;
  for (UINTN i = 0; i < count; i++) {
    UINT8 type = s.Bytes[4 + 2 * i];
    PrintFormatAt(-1, -1, u"Device[%d]: %s, ", UINT32(i), (type & 0x80) ? u"Enabled" : u"Disabled");
    PrintSmbiosValue(T::OnboardDeviceType, type & 0x7F);
    const CHAR8 *text = SmbiosStructureString(s, s.Bytes[5 + 2 * i]);
    Print(Debug1Msg::STR_SMBIOSVIEW_FIELD_STRING, u"DescriptionString", text != nullptr ? text : "");
  }
}

// ---- Types 11 and 12: OEM Strings, System Configuration Options ---------------------
constexpr SmbiosField kType11[] = {Num(u"StringCount", 0x04, 1)};
void PrintStringList(const SmbiosFieldPrinter &Printer) {
  const SmbiosStructureView &s = *Printer.Structure;
  if (!SmbiosFieldInside(s, 4, 1)) return;
  for (UINT32 i = 1; i <= s.Bytes[4]; i++) {
    const CHAR8 *text = SmbiosStructureString(s, UINT8(i));
    PrintFormatAt(-1, -1, u"String%d: %a\r\n", i, text != nullptr ? text : "");
  }
}

// ---- Type 13: BIOS Language Information ---------------------------------------------
constexpr SmbiosField kType13[] = {
    Num(u"InstallableLanguages", 0x04, 1),
    Hex(u"Flags", 0x05, 1, 2, 1),
    Str(u"CurrentLanguages", 0x15),
};

// ---- Type 16: Physical Memory Array -------------------------------------------------
void PrintArrayCapacity(const SmbiosFieldPrinter &, UINT64 Value) {
  if (Value == 0x80000000u) {
    PrintFormatAt(-1, -1, u"See ExtendedMaximumCapacity\r\n");
  } else {
    PrintKilobytes(Value);
  }
}
void PrintBytes(const SmbiosFieldPrinter &, UINT64 Value) { PrintFormatAt(-1, -1, u"%ld bytes\r\n", Value); }
constexpr SmbiosField kType16[] = {
    Enum(u"Location", 0x04, 1, T::MemoryArrayLocation, 2, 1),
    Enum(u"Use", 0x05, 1, T::MemoryArrayUse, 2, 1),
    Enum(u"MemoryErrorCorrection", 0x06, 1, T::MemoryErrorCorrection, 2, 1),
    Custom(u"MaximumCapacity", 0x07, 4, PrintArrayCapacity, 2, 1),
    Hex(u"MemoryErrorInformationHandle", 0x0B, 2, 2, 1),
    Num(u"NumberOfMemoryDevices", 0x0D, 2, 2, 1),
    Custom(u"ExtendedMaximumCapacity", 0x0F, 8, PrintBytes, 2, 7),
};

// ---- Type 17: Memory Device ---------------------------------------------------------
void PrintDeviceSize(const SmbiosFieldPrinter &, UINT64 Value) {
  if (Value == 0) {
    PrintFormatAt(-1, -1, u"No Module Installed\r\n");
  } else if (Value == 0xFFFF) {
    PrintFormatAt(-1, -1, u"Unknown\r\n");
  } else if (Value == 0x7FFF) {
    PrintFormatAt(-1, -1, u"See ExtendedSize\r\n");
  } else if (Value & 0x8000) {
    PrintKilobytes(Value & 0x7FFF);
  } else {
    PrintFormatAt(-1, -1, u"%ld MB\r\n", Value);
  }
}
void PrintMegabytes(const SmbiosFieldPrinter &, UINT64 Value) { PrintFormatAt(-1, -1, u"%ld MB\r\n", Value & 0x7FFFFFFFu); }
void PrintTransfers(const SmbiosFieldPrinter &, UINT64 Value) {
  if (Value == 0) {
    PrintFormatAt(-1, -1, u"Unknown\r\n");
  } else {
    PrintFormatAt(-1, -1, u"%ld MT/s\r\n", Value);
  }
}
void PrintMillivolts(const SmbiosFieldPrinter &, UINT64 Value) { PrintFormatAt(-1, -1, u"%ld mV\r\n", Value); }
void PrintRank(const SmbiosFieldPrinter &, UINT64 Value) { PrintFormatAt(-1, -1, u"%ld\r\n", Value & 0xF); }
constexpr SmbiosField kType17[] = {
    Hex(u"MemoryArrayHandle", 0x04, 2, 2, 1),
    Hex(u"MemoryErrorInformationHandle", 0x06, 2, 2, 1),
    Num(u"TotalWidth", 0x08, 2, 2, 1),
    Num(u"DataWidth", 0x0A, 2, 2, 1),
    Custom(u"Size", 0x0C, 2, PrintDeviceSize, 2, 1),
    Enum(u"FormFactor", 0x0E, 1, T::MemoryFormFactor, 2, 1),
    Num(u"DeviceSet", 0x0F, 1, 2, 1),
    Str(u"DeviceLocator", 0x10, 2, 1),
    Str(u"BankLocator", 0x11, 2, 1),
    Enum(u"MemoryType", 0x12, 1, T::MemoryType, 2, 1),
    Bits(u"TypeDetail", 0x13, 2, T::MemoryTypeDetail, 2, 1),
    Custom(u"Speed", 0x15, 2, PrintTransfers, 2, 3),
    Str(u"Manufacturer", 0x17, 2, 3),
    Str(u"SerialNumber", 0x18, 2, 3),
    Str(u"AssetTag", 0x19, 2, 3),
    Str(u"PartNumber", 0x1A, 2, 3),
    Custom(u"Attributes", 0x1B, 1, PrintRank, 2, 6),
    Custom(u"ExtendedSize", 0x1C, 4, PrintMegabytes, 2, 7),
    Custom(u"ConfiguredMemoryClockSpeed", 0x20, 2, PrintTransfers, 2, 7),
    Custom(u"MinimumVoltage", 0x22, 2, PrintMillivolts, 2, 8),
    Custom(u"MaximumVoltage", 0x24, 2, PrintMillivolts, 2, 8),
    Custom(u"ConfiguredVoltage", 0x26, 2, PrintMillivolts, 2, 8),
    Enum(u"MemoryTechnology", 0x28, 1, T::MemoryTechnology, 3, 2),
    Bits(u"MemoryOperatingModeCapability", 0x29, 2, T::MemoryOperatingModes, 3, 2),
    Str(u"FirmwareVersion", 0x2B, 3, 2),
    Hex(u"ModuleManufacturerID", 0x2C, 2, 3, 2),
    Hex(u"ModuleProductID", 0x2E, 2, 3, 2),
    Hex(u"MemorySubsystemControllerManufacturerID", 0x30, 2, 3, 2),
    Hex(u"MemorySubsystemControllerProductID", 0x32, 2, 3, 2),
    Custom(u"NonVolatileSize", 0x34, 8, PrintBytes, 3, 2),
    Custom(u"VolatileSize", 0x3C, 8, PrintBytes, 3, 2),
    Custom(u"CacheSize", 0x44, 8, PrintBytes, 3, 2),
    Custom(u"LogicalSize", 0x4C, 8, PrintBytes, 3, 2),
    Custom(u"ExtendedSpeed", 0x54, 4, PrintTransfers, 3, 3),
    Custom(u"ExtendedConfiguredMemorySpeed", 0x58, 4, PrintTransfers, 3, 3),
};

// ---- Types 19 and 20: mapped addresses ----------------------------------------------
constexpr SmbiosField kType19[] = {
    Hex(u"StartingAddress", 0x04, 4, 2, 1),
    Hex(u"EndingAddress", 0x08, 4, 2, 1),
    Hex(u"MemoryArrayHandle", 0x0C, 2, 2, 1),
    Num(u"PartitionWidth", 0x0E, 1, 2, 1),
    Hex(u"ExtendedStartingAddress", 0x0F, 8, 2, 7),
    Hex(u"ExtendedEndingAddress", 0x17, 8, 2, 7),
};
constexpr SmbiosField kType20[] = {
    Hex(u"StartingAddress", 0x04, 4, 2, 1),
    Hex(u"EndingAddress", 0x08, 4, 2, 1),
    Hex(u"MemoryDeviceHandle", 0x0C, 2, 2, 1),
    Hex(u"MemoryArrayMappedAddressHandle", 0x0E, 2, 2, 1),
    Num(u"PartitionRowPosition", 0x10, 1, 2, 1),
    Num(u"InterleavePosition", 0x11, 1, 2, 1),
    Num(u"InterleavedDataDepth", 0x12, 1, 2, 1),
    Hex(u"ExtendedStartingAddress", 0x13, 8, 2, 7),
    Hex(u"ExtendedEndingAddress", 0x1B, 8, 2, 7),
};

// ---- Type 32: System Boot Information -----------------------------------------------
constexpr SmbiosField kType32[] = {
    Enum(u"BootStatus", 0x0A, 1, T::BootStatus),
};


// ---- Types 5 and 6: Memory Controller, Memory Module (obsolete) -----------------------
constexpr SmbiosField kType5[] = {
    Hex(u"ErrorDetectingMethod", 0x04, 1),
    Hex(u"ErrorCorrectingCapability", 0x05, 1),
    Hex(u"SupportInterleave", 0x06, 1),
    Hex(u"CurrentInterleave", 0x07, 1),
    Num(u"MaxMemoryModuleSize", 0x08, 1),
    Hex(u"SupportSpeed", 0x09, 2),
    Hex(u"SupportMemoryType", 0x0B, 2),
    Hex(u"MemoryModuleVoltage", 0x0D, 1),
    Num(u"AssociatedMemorySlotNum", 0x0E, 1),
};
void PrintControllerSlots(const SmbiosFieldPrinter &Printer) {
  const SmbiosStructureView &s = *Printer.Structure;
  if (!SmbiosFieldInside(s, 0x0E, 1)) return;
  UINT32 count = s.Bytes[0x0E];
  for (UINT32 i = 0; i < count && SmbiosFieldInside(s, 0x0F + 2 * i, 2); i++) {
    PrintFormatAt(-1, -1, u"MemoryModuleConfigHandles[%d]: 0x%lx\r\n", i, SmbiosReadField(s, 0x0F + 2 * i, 2));
  }
}
constexpr SmbiosField kType6[] = {
    Str(u"SocketDesignation", 0x04),
    Hex(u"BankConnections", 0x05, 1),
    Num(u"CurrentSpeed", 0x06, 1),
    Hex(u"CurrentMemoryType", 0x07, 2),
    Hex(u"InstalledSize", 0x09, 1),
    Hex(u"EnabledSize", 0x0A, 1),
    Hex(u"ErrorStatus", 0x0B, 1),
};

// ---- Type 14: Group Associations ----------------------------------------------------
constexpr SmbiosField kType14[] = {Str(u"GroupName", 0x04)};
void PrintGroupItems(const SmbiosFieldPrinter &Printer) {
  const SmbiosStructureView &s = *Printer.Structure;
  for (UINT32 i = 0; SmbiosFieldInside(s, 0x05 + 3 * i, 3); i++) {
    PrintFormatAt(-1, -1, u"ItemType[%d]: %d, ItemHandle[%d]: 0x%lx\r\n", i, UINT32(s.Bytes[0x05 + 3 * i]), i,
                  SmbiosReadField(s, 0x06 + 3 * i, 2));
  }
}

// ---- Type 15: System Event Log ------------------------------------------------------
constexpr SmbiosField kType15[] = {
    Num(u"LogAreaLength", 0x04, 2),
    Hex(u"LogHeaderStartOffset", 0x06, 2),
    Hex(u"LogDataStartOffset", 0x08, 2),
    Hex(u"AccessMethod", 0x0A, 1),
    Hex(u"LogStatus", 0x0B, 1),
    Hex(u"LogChangeToken", 0x0C, 4),
    Hex(u"AccessMethodAddress", 0x10, 4),
    Hex(u"LogHeaderFormat", 0x14, 1, 2, 1),
    Num(u"NumberOfSupportedLogTypeDescriptors", 0x15, 1, 2, 1),
    Num(u"LengthOfLogTypeDescriptor", 0x16, 1, 2, 1),
};

// ---- Types 18 and 33: 32-bit and 64-bit Memory Error Information --------------------
constexpr SmbiosField kType18[] = {
    Enum(u"ErrorType", 0x04, 1, T::MemoryErrorType, 2, 1),
    Enum(u"ErrorGranularity", 0x05, 1, T::MemoryErrorGranularity, 2, 1),
    Enum(u"ErrorOperation", 0x06, 1, T::MemoryErrorOperation, 2, 1),
    Hex(u"VendorSyndrome", 0x07, 4, 2, 1),
    Hex(u"MemoryArrayErrorAddress", 0x0B, 4, 2, 1),
    Hex(u"DeviceErrorAddress", 0x0F, 4, 2, 1),
    Hex(u"ErrorResolution", 0x13, 4, 2, 1),
};
constexpr SmbiosField kType33[] = {
    Enum(u"ErrorType", 0x04, 1, T::MemoryErrorType, 2, 3),
    Enum(u"ErrorGranularity", 0x05, 1, T::MemoryErrorGranularity, 2, 3),
    Enum(u"ErrorOperation", 0x06, 1, T::MemoryErrorOperation, 2, 3),
    Hex(u"VendorSyndrome", 0x07, 4, 2, 3),
    Hex(u"MemoryArrayErrorAddress", 0x0B, 8, 2, 3),
    Hex(u"DeviceErrorAddress", 0x13, 8, 2, 3),
    Hex(u"ErrorResolution", 0x1B, 4, 2, 3),
};

// ---- Type 21: Built-in Pointing Device ----------------------------------------------
constexpr SmbiosField kType21[] = {
    Enum(u"Type", 0x04, 1, T::PointingDeviceType, 2, 1),
    Enum(u"Interface", 0x05, 1, T::PointingDeviceInterface, 2, 1),
    Num(u"NumberOfButtons", 0x06, 1, 2, 1),
};

// ---- Type 22: Portable Battery ------------------------------------------------------
constexpr SmbiosField kType22[] = {
    Str(u"Location", 0x04, 2, 1),
    Str(u"Manufacturer", 0x05, 2, 1),
    Str(u"ManufactureDate", 0x06, 2, 1),
    Str(u"SerialNumber", 0x07, 2, 1),
    Str(u"DeviceName", 0x08, 2, 1),
    Enum(u"DeviceChemistry", 0x09, 1, T::BatteryChemistry, 2, 1),
    Num(u"DeviceCapacity", 0x0A, 2, 2, 1),
    Num(u"DesignVoltage", 0x0C, 2, 2, 1),
    Str(u"SBDSVersionNumber", 0x0E, 2, 1),
    Num(u"MaximumErrorInBatteryData", 0x0F, 1, 2, 1),
    Hex(u"SBDSSerialNumber", 0x10, 2, 2, 2),
    Hex(u"SBDSManufactureDate", 0x12, 2, 2, 2),
    Str(u"SBDSDeviceChemistry", 0x14, 2, 2),
    Num(u"DesignCapacityMultiplier", 0x15, 1, 2, 2),
    Hex(u"OEMSpecific", 0x16, 4, 2, 2),
};

// ---- Types 23, 24 and 25: System Reset, Hardware Security, System Power Controls ----
constexpr SmbiosField kType23[] = {
    Hex(u"Capabilities", 0x04, 1, 2, 2),
    Num(u"ResetCount", 0x05, 2, 2, 2),
    Num(u"ResetLimit", 0x07, 2, 2, 2),
    Num(u"TimerInterval", 0x09, 2, 2, 2),
    Num(u"Timeout", 0x0B, 2, 2, 2),
};
constexpr SmbiosField kType24[] = {Hex(u"HardwareSecuritySettings", 0x04, 1, 2, 2)};
constexpr SmbiosField kType25[] = {
    Hex(u"NextScheduledPowerOnMonth", 0x04, 1, 2, 2),
    Hex(u"NextScheduledPowerOnDayOfMonth", 0x05, 1, 2, 2),
    Hex(u"NextScheduledPowerOnHour", 0x06, 1, 2, 2),
    Hex(u"NextScheduledPowerOnMinute", 0x07, 1, 2, 2),
    Hex(u"NextScheduledPowerOnSecond", 0x08, 1, 2, 2),
};

// ---- Types 26, 28 and 29: Voltage, Temperature and Electrical Current Probes --------
void PrintProbeLocation(const SmbiosFieldPrinter &, UINT64 Value) {
  PrintSmbiosValue(T::ProbeLocation, UINT32(Value & 0x1F));
}
void PrintProbeStatus(const SmbiosFieldPrinter &, UINT64 Value) {
  PrintSmbiosValue(T::ProbeStatus, UINT32((Value >> 5) & 7));
}
constexpr SmbiosField kProbe[] = {
    Str(u"Description", 0x04, 2, 2),
    Custom(u"Location", 0x05, 1, PrintProbeLocation, 2, 2),
    Custom(u"Status", 0x05, 1, PrintProbeStatus, 2, 2),
    Num(u"MaximumValue", 0x06, 2, 2, 2),
    Num(u"MinimumValue", 0x08, 2, 2, 2),
    Num(u"Resolution", 0x0A, 2, 2, 2),
    Num(u"Tolerance", 0x0C, 2, 2, 2),
    Num(u"Accuracy", 0x0E, 2, 2, 2),
    Hex(u"OEMDefined", 0x10, 4, 2, 2),
    Num(u"NominalValue", 0x14, 2, 2, 2),
};

// ---- Type 27: Cooling Device --------------------------------------------------------
void PrintCoolingType(const SmbiosFieldPrinter &, UINT64 Value) {
  PrintSmbiosValue(T::CoolingDeviceType, UINT32(Value & 0x1F));
}
constexpr SmbiosField kType27[] = {
    Hex(u"TemperatureProbeHandle", 0x04, 2, 2, 2),
    Custom(u"DeviceType", 0x06, 1, PrintCoolingType, 2, 2),
    Custom(u"Status", 0x06, 1, PrintProbeStatus, 2, 2),
    Num(u"CoolingUnitGroup", 0x07, 1, 2, 2),
    Hex(u"OEMDefined", 0x08, 4, 2, 2),
    Num(u"NominalSpeed", 0x0C, 2, 2, 2),
    Str(u"Description", 0x0E, 2, 7),
};

// ---- Type 30: Out-of-Band Remote Access ---------------------------------------------
constexpr SmbiosField kType30[] = {
    Str(u"ManufacturerName", 0x04, 2, 2),
    Hex(u"Connections", 0x05, 1, 2, 2),
};

// ---- Type 31: Boot Integrity Services Entry Point -----------------------------------
constexpr SmbiosField kType31[] = {
    Hex(u"Checksum", 0x04, 1, 2, 3),
    Hex(u"BisEntry16", 0x0A, 4, 2, 3),
    Hex(u"BisEntry32", 0x0E, 4, 2, 3),
};

// ---- Types 34, 35 and 36: Management Device, Component, Threshold Data --------------
constexpr SmbiosField kType34[] = {
    Str(u"Description", 0x04, 2, 3),
    Enum(u"Type", 0x05, 1, T::ManagementDeviceType, 2, 3),
    Hex(u"Address", 0x06, 4, 2, 3),
    Enum(u"AddressType", 0x0A, 1, T::ManagementAddressType, 2, 3),
};
constexpr SmbiosField kType35[] = {
    Str(u"Description", 0x04, 2, 3),
    Hex(u"ManagementDeviceHandle", 0x05, 2, 2, 3),
    Hex(u"ComponentHandle", 0x07, 2, 2, 3),
    Hex(u"ThresholdHandle", 0x09, 2, 2, 3),
};
constexpr SmbiosField kType36[] = {
    Num(u"LowerThresholdNonCritical", 0x04, 2, 2, 3),
    Num(u"UpperThresholdNonCritical", 0x06, 2, 2, 3),
    Num(u"LowerThresholdCritical", 0x08, 2, 2, 3),
    Num(u"UpperThresholdCritical", 0x0A, 2, 2, 3),
    Num(u"LowerThresholdNonRecoverable", 0x0C, 2, 2, 3),
    Num(u"UpperThresholdNonRecoverable", 0x0E, 2, 2, 3),
};

// ---- Type 37: Memory Channel --------------------------------------------------------
constexpr SmbiosField kType37[] = {
    Enum(u"ChannelType", 0x04, 1, T::MemoryChannelType, 2, 3),
    Num(u"MaximumChannelLoad", 0x05, 1, 2, 3),
    Num(u"MemoryDeviceCount", 0x06, 1, 2, 3),
};
void PrintChannelDevices(const SmbiosFieldPrinter &Printer) {
  const SmbiosStructureView &s = *Printer.Structure;
  if (!SmbiosFieldInside(s, 0x06, 1)) return;
  UINT32 count = s.Bytes[0x06];
  for (UINT32 i = 0; i < count && SmbiosFieldInside(s, 0x07 + 3 * i, 3); i++) {
    PrintFormatAt(-1, -1, u"MemoryDevice[%d]: Load %d, Handle 0x%lx\r\n", i, UINT32(s.Bytes[0x07 + 3 * i]),
                  SmbiosReadField(s, 0x08 + 3 * i, 2));
  }
}

// ---- Type 38: IPMI Device Information -----------------------------------------------
constexpr SmbiosField kType38[] = {
    Enum(u"InterfaceType", 0x04, 1, T::IpmiInterfaceType),
    Hex(u"IPMISpecificationRevision", 0x05, 1),
    Hex(u"I2CSlaveAddress", 0x06, 1),
    Hex(u"NVStorageDeviceAddress", 0x07, 1),
    Hex(u"BaseAddress", 0x08, 8),
    Hex(u"BaseAddressModifier_InterruptInfo", 0x10, 1),
    Num(u"InterruptNumber", 0x11, 1),
};

// ---- Type 39: System Power Supply ---------------------------------------------------
constexpr SmbiosField kType39[] = {
    Num(u"PowerUnitGroup", 0x04, 1, 2, 3),
    Str(u"Location", 0x05, 2, 3),
    Str(u"DeviceName", 0x06, 2, 3),
    Str(u"Manufacturer", 0x07, 2, 3),
    Str(u"SerialNumber", 0x08, 2, 3),
    Str(u"AssetTagNumber", 0x09, 2, 3),
    Str(u"ModelPartNumber", 0x0A, 2, 3),
    Str(u"RevisionLevel", 0x0B, 2, 3),
    Num(u"MaxPowerCapacity", 0x0C, 2, 2, 3),
    Hex(u"PowerSupplyCharacteristics", 0x0E, 2, 2, 3),
    Hex(u"InputVoltageProbeHandle", 0x10, 2, 2, 3),
    Hex(u"CoolingDeviceHandle", 0x12, 2, 2, 3),
    Hex(u"InputCurrentProbeHandle", 0x14, 2, 2, 3),
};

// ---- Type 40: Additional Information ------------------------------------------------
constexpr SmbiosField kType40[] = {Num(u"NumberOfAdditionalInformationEntries", 0x04, 1, 2, 6)};
void PrintAdditionalEntries(const SmbiosFieldPrinter &Printer) {
  const SmbiosStructureView &s = *Printer.Structure;
  UINTN at = 0x05;
  UINT32 count = SmbiosFieldInside(s, 0x04, 1) ? s.Bytes[0x04] : 0;
  for (UINT32 i = 0; i < count && SmbiosFieldInside(s, at, 5); i++) {
    UINTN length = s.Bytes[at];
    if (length < 5 || !SmbiosFieldInside(s, at, length)) return;
    const CHAR8 *text = SmbiosStructureString(s, s.Bytes[at + 4]);
    PrintFormatAt(-1, -1, u"Entry[%d]: Length %d, ReferencedHandle 0x%lx, ReferencedOffset 0x%x, String %a\r\n", i,
                  UINT32(length), SmbiosReadField(s, at + 1, 2), UINT32(s.Bytes[at + 3]), text != nullptr ? text : "");
    at += length;
  }
}

// ---- Type 41: Onboard Devices Extended Information ----------------------------------
void PrintOnboardDeviceType(const SmbiosFieldPrinter &, UINT64 Value) {
  PrintFormatAt(-1, -1, u"%s, ", (Value & 0x80) ? u"Enabled" : u"Disabled");
  PrintSmbiosValue(T::OnboardDeviceType, UINT32(Value & 0x7F));
}
constexpr SmbiosField kType41[] = {
    Str(u"ReferenceDesignation", 0x04, 2, 6),
    Custom(u"DeviceType", 0x05, 1, PrintOnboardDeviceType, 2, 6),
    Num(u"DeviceTypeInstance", 0x06, 1, 2, 6),
    Hex(u"SegmentGroupNum", 0x07, 2, 2, 6),
    Hex(u"BusNum", 0x09, 1, 2, 6),
    Hex(u"DevFuncNum", 0x0A, 1, 2, 6),
};

// ---- Type 42: Management Controller Host Interface ----------------------------------
constexpr SmbiosField kType42[] = {
    Enum(u"InterfaceType", 0x04, 1, T::HostInterfaceType, 3, 0),
    Num(u"InterfaceTypeSpecificDataLength", 0x05, 1, 3, 0),
};

template <UINTN N> constexpr SmbiosTypeDecoder Decoder(UINT8 Type, const SmbiosField (&Fields)[N],
                                                       void (*Tail)(const SmbiosFieldPrinter &) = nullptr) {
  return {Type, Fields, N, Tail};
}
constexpr SmbiosField kNoFields[] = {{nullptr, 0, 0, K::Hex, 0xFF, 0}};
constexpr SmbiosTypeDecoder kDecoders[] = {
    Decoder(0, kType0),
    Decoder(1, kType1),
    Decoder(2, kType2, PrintContainedHandles),
    Decoder(3, kType3, PrintChassisElements),
    Decoder(4, kType4),
    Decoder(5, kType5, PrintControllerSlots),
    Decoder(6, kType6),
    Decoder(7, kType7),
    Decoder(8, kType8),
    Decoder(9, kType9),
    {10, kNoFields, 0, PrintOnboardDevices},
    Decoder(11, kType11, PrintStringList),
    Decoder(12, kType11, PrintStringList),
    Decoder(13, kType13),
    Decoder(14, kType14, PrintGroupItems),
    Decoder(15, kType15),
    Decoder(16, kType16),
    Decoder(17, kType17),
    Decoder(18, kType18),
    Decoder(19, kType19),
    Decoder(20, kType20),
    Decoder(21, kType21),
    Decoder(22, kType22),
    Decoder(23, kType23),
    Decoder(24, kType24),
    Decoder(25, kType25),
    Decoder(26, kProbe),
    Decoder(27, kType27),
    Decoder(28, kProbe),
    Decoder(29, kProbe),
    Decoder(30, kType30),
    Decoder(31, kType31),
    Decoder(32, kType32),
    Decoder(33, kType33),
    Decoder(34, kType34),
    Decoder(35, kType35),
    Decoder(36, kType36),
    Decoder(37, kType37, PrintChannelDevices),
    Decoder(38, kType38),
    Decoder(39, kType39),
    Decoder(40, kType40, PrintAdditionalEntries),
    Decoder(41, kType41),
    Decoder(42, kType42),
};
}  // namespace

const SmbiosTypeDecoder *FindSmbiosTypeDecoder(UINT8 Type) {
  for (const SmbiosTypeDecoder &decoder : kDecoders) {
    if (decoder.Type == Type) return &decoder;
  }
  return nullptr;
}
