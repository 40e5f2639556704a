// Word tables shared by the device-path printers and parsers.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/device_path.h"
#include "shell/services/guids.h"

namespace devpath {

// Messaging vendor nodes with a fixed text of their own ("VenPcAnsi()").
struct VendorAlias {
  const CHAR16 *Keyword;
  const EFI_GUID *Guid;
};
inline constexpr VendorAlias kVendorAliases[] = {
    {u"VenPcAnsi", &gPcAnsiGuid}, {u"VenVt100", &gVt100Guid},   {u"VenVt100Plus", &gVt100PlusGuid},
    {u"VenUtf8", &gVtUtf8Guid},   {u"DebugPort", &gDebugPortGuid},
};

struct RamDiskKind {
  const CHAR16 *Keyword;
  const EFI_GUID *Guid;
};
inline constexpr RamDiskKind kRamDiskKinds[] = {
    {u"VirtualDisk", &gVirtualDiskGuid},
    {u"VirtualCD", &gVirtualCdGuid},
    {u"PersistentVirtualDisk", &gPersistentDiskGuid},
    {u"PersistentVirtualCD", &gPersistentCdGuid},
};

// USB class forms: class code (and for 0xFE the subclass) -> keyword.
struct UsbClassForm {
  const CHAR16 *Keyword;
  UINT8 Class;
  // Signed and wider than a byte, so that -1 cannot collide with a real subclass from 0 to 255.
  INT16 SubClass;  // -1: any (printed as an argument)
};
// Class 0xFE appears only with subclasses 1 to 3; a node with class 0xFE and subclass 4 matches no
// row and has no keyword here.
inline constexpr UsbClassForm kUsbClassForms[] = {
    {u"UsbAudio", 0x01, -1},       {u"UsbCDCControl", 0x02, -1},   {u"UsbHID", 0x03, -1},
    {u"UsbImage", 0x06, -1},       {u"UsbPrinter", 0x07, -1},      {u"UsbMassStorage", 0x08, -1},
    {u"UsbHub", 0x09, -1},         {u"UsbCDCData", 0x0A, -1},      {u"UsbSmartCard", 0x0B, -1},
    {u"UsbVideo", 0x0E, -1},       {u"UsbDiagnostic", 0xDC, -1},   {u"UsbWireless", 0xE0, -1},
    {u"UsbDeviceFirmwareUpdate", 0xFE, 1}, {u"UsbIrdaBridge", 0xFE, 2},
    {u"UsbTestAndMeasurement", 0xFE, 3},
};

// The index is the BBS device type, so 2 gives "HD". Entry 0 is null and must be skipped before
// any string use, and a type above 6 lies outside the array.
inline constexpr const CHAR16 *kBbsTypes[] = {nullptr, u"Floppy", u"HD", u"CDROM", u"PCMCIA", u"USB", u"Network"};
// The index is the encoded parity, so the order is fixed: 0 is "D" and 2 is "E".
inline constexpr const CHAR16 *kUartParity[] = {u"D", u"N", u"E", u"O", u"M", u"S"};
// The index is a code, not a number of bits: 2 means "1.5" and 3 means "2".
inline constexpr const CHAR16 *kUartStopBits[] = {u"D", u"1", u"1.5", u"2"};
inline constexpr const CHAR16 *kIp6Origins[] = {u"Static", u"StatelessAutoConfigure", u"StatefulAutoConfigure"};

// ACPI short forms: EISA PNP product number -> keyword.
struct AcpiShortForm {
  const CHAR16 *Keyword;
  UINT16 Product;
};
// Rows hold only the product half of an ID, so IsPnpId has to hold before Product is compared;
// otherwise another vendor's ID with the same product number would match.
inline constexpr AcpiShortForm kAcpiShortForms[] = {
    {u"PciRoot", 0x0A03}, {u"PcieRoot", 0x0A08}, {u"Floppy", 0x0604},
    {u"Keyboard", 0x0301}, {u"Serial", 0x0501},  {u"ParallelPort", 0x0401},
};

constexpr UINT32 kPnpEisaPrefix = 0x41D0;  // compressed "PNP"
// The product goes in the upper 16 bits and the prefix in the lower: 0x0A03 becomes 0x0A0341D0.
// The cast comes before the shift so that products from 0x8000 up do not overflow a signed int.
inline UINT32 PnpId(UINT16 Product) { return kPnpEisaPrefix | ((UINT32)Product << 16); }
inline BOOLEAN IsPnpId(UINT32 Hid) { return (Hid & 0xFFFF) == kPnpEisaPrefix; }

// EFI_GUID has no padding, so equal bytes mean equal GUIDs.
inline BOOLEAN SameGuid(const EFI_GUID &A, const EFI_GUID &B) {
  return __builtin_memcmp(&A, &B, sizeof A) == 0;
}

}  // namespace devpath
