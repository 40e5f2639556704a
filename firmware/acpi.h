// ACPI tables that firmware hands to the operating system through the
// configuration table (EFI_ACPI_20_TABLE_GUID, ACPI_10_TABLE_GUID): the
// root pointer, the common description header, the generic address, and
// the fixed tables the emulator builds (FADT, FACS, MADT). Table bytes come
// from the platform: check Length before reading past the header.
#pragma once
#include "config_tables.h"

#pragma pack(push, 1)
// Root System Description Pointer, revision 2: Checksum covers the first
// 20 bytes, ExtendedChecksum all Length bytes.
struct ACPI_RSDP {
  UINT8 Signature[8];  // "RSD PTR "
  UINT8 Checksum;
  UINT8 OemId[6];
  UINT8 Revision;      // 2 for ACPI 2.0 and later
  UINT32 RsdtAddress;
  UINT32 Length;
  UINT64 XsdtAddress;
  UINT8 ExtendedChecksum;
  UINT8 Reserved[3];
};
static_assert(sizeof(ACPI_RSDP) == 36);

// Header of every table but the FACS; the bytes of Length sum to 0.
struct ACPI_DESCRIPTION_HEADER {
  UINT8 Signature[4];
  UINT32 Length;
  UINT8 Revision;
  UINT8 Checksum;
  UINT8 OemId[6];
  UINT8 OemTableId[8];
  UINT32 OemRevision;
  UINT8 CreatorId[4];
  UINT32 CreatorRevision;
};
static_assert(sizeof(ACPI_DESCRIPTION_HEADER) == 36);

#define ACPI_ADDRESS_SPACE_SYSTEM_MEMORY 0
#define ACPI_ADDRESS_SPACE_SYSTEM_IO 1
#define ACPI_ACCESS_BYTE 1
#define ACPI_ACCESS_WORD 2
#define ACPI_ACCESS_DWORD 3

struct ACPI_GENERIC_ADDRESS {
  UINT8 AddressSpaceId;
  UINT8 RegisterBitWidth;
  UINT8 RegisterBitOffset;
  UINT8 AccessSize;
  UINT64 Address;
};
static_assert(sizeof(ACPI_GENERIC_ADDRESS) == 12);

// Fixed ACPI Description Table ("FACP"), revision 6.
struct ACPI_FADT {
  ACPI_DESCRIPTION_HEADER Header;
  UINT32 FirmwareCtrl;
  UINT32 Dsdt;
  UINT8 Reserved0;
  UINT8 PreferredPmProfile;
  UINT16 SciInt;
  UINT32 SmiCmd;
  UINT8 AcpiEnable;
  UINT8 AcpiDisable;
  UINT8 S4BiosReq;
  UINT8 PstateCnt;
  UINT32 Pm1aEvtBlk;
  UINT32 Pm1bEvtBlk;
  UINT32 Pm1aCntBlk;
  UINT32 Pm1bCntBlk;
  UINT32 Pm2CntBlk;
  UINT32 PmTmrBlk;
  UINT32 Gpe0Blk;
  UINT32 Gpe1Blk;
  UINT8 Pm1EvtLen;
  UINT8 Pm1CntLen;
  UINT8 Pm2CntLen;
  UINT8 PmTmrLen;
  UINT8 Gpe0BlkLen;
  UINT8 Gpe1BlkLen;
  UINT8 Gpe1Base;
  UINT8 CstCnt;
  UINT16 PLvl2Lat;
  UINT16 PLvl3Lat;
  UINT16 FlushSize;
  UINT16 FlushStride;
  UINT8 DutyOffset;
  UINT8 DutyWidth;
  UINT8 DayAlrm;
  UINT8 MonAlrm;
  UINT8 Century;
  UINT16 IaPcBootArch;
  UINT8 Reserved1;
  UINT32 Flags;
  ACPI_GENERIC_ADDRESS ResetReg;
  UINT8 ResetValue;
  UINT16 ArmBootArch;
  UINT8 MinorVersion;
  UINT64 XFirmwareCtrl;
  UINT64 XDsdt;
  ACPI_GENERIC_ADDRESS XPm1aEvtBlk;
  ACPI_GENERIC_ADDRESS XPm1bEvtBlk;
  ACPI_GENERIC_ADDRESS XPm1aCntBlk;
  ACPI_GENERIC_ADDRESS XPm1bCntBlk;
  ACPI_GENERIC_ADDRESS XPm2CntBlk;
  ACPI_GENERIC_ADDRESS XPmTmrBlk;
  ACPI_GENERIC_ADDRESS XGpe0Blk;
  ACPI_GENERIC_ADDRESS XGpe1Blk;
  ACPI_GENERIC_ADDRESS SleepControlReg;
  ACPI_GENERIC_ADDRESS SleepStatusReg;
  UINT64 HypervisorVendorIdentity;
};
static_assert(sizeof(ACPI_FADT) == 276);

// FADT Flags
#define ACPI_FADT_WBINVD (1U << 0)
#define ACPI_FADT_PROC_C1 (1U << 2)
#define ACPI_FADT_PWR_BUTTON (1U << 4)
#define ACPI_FADT_SLP_BUTTON (1U << 5)
#define ACPI_FADT_TMR_VAL_EXT (1U << 8)
// FADT IaPcBootArch
#define ACPI_IA_PC_LEGACY_DEVICES (1U << 0)
#define ACPI_IA_PC_8042 (1U << 1)
#define ACPI_IA_PC_VGA_NOT_PRESENT (1U << 2)

// Firmware ACPI Control Structure: 64-byte aligned, no checksum.
struct ACPI_FACS {
  UINT8 Signature[4];  // "FACS"
  UINT32 Length;
  UINT32 HardwareSignature;
  UINT32 FirmwareWakingVector;
  UINT32 GlobalLock;
  UINT32 Flags;
  UINT64 XFirmwareWakingVector;
  UINT8 Version;
  UINT8 Reserved0[3];
  UINT32 OspmFlags;
  UINT8 Reserved1[24];
};
static_assert(sizeof(ACPI_FACS) == 64);

// Multiple APIC Description Table ("APIC"): the header, then entries of
// { Type, Length, ... }.
struct ACPI_MADT {
  ACPI_DESCRIPTION_HEADER Header;
  UINT32 LocalApicAddress;
  UINT32 Flags;
};
#define ACPI_MADT_PCAT_COMPAT 1U

#define ACPI_MADT_TYPE_LOCAL_APIC 0
#define ACPI_MADT_TYPE_IO_APIC 1
#define ACPI_MADT_TYPE_INTERRUPT_OVERRIDE 2
#define ACPI_MADT_TYPE_LOCAL_APIC_NMI 4

struct ACPI_MADT_LOCAL_APIC {
  UINT8 Type, Length;
  UINT8 ProcessorUid;
  UINT8 ApicId;
  UINT32 Flags;  // bit 0: enabled
};
struct ACPI_MADT_IO_APIC {
  UINT8 Type, Length;
  UINT8 IoApicId;
  UINT8 Reserved;
  UINT32 Address;
  UINT32 GlobalSystemInterruptBase;
};
struct ACPI_MADT_INTERRUPT_OVERRIDE {
  UINT8 Type, Length;
  UINT8 Bus;
  UINT8 Source;
  UINT32 GlobalSystemInterrupt;
  UINT16 Flags;
};
struct ACPI_MADT_LOCAL_APIC_NMI {
  UINT8 Type, Length;
  UINT8 ProcessorUid;
  UINT16 Flags;
  UINT8 LocalApicLint;
};
static_assert(sizeof(ACPI_MADT_LOCAL_APIC) == 8 && sizeof(ACPI_MADT_IO_APIC) == 12 &&
              sizeof(ACPI_MADT_INTERRUPT_OVERRIDE) == 10 && sizeof(ACPI_MADT_LOCAL_APIC_NMI) == 6);
#pragma pack(pop)
