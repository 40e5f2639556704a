// The class codes of the PCI Code and ID Assignment Specification.
#include "shell/commands/debug/pci_class_codes.h"

namespace {
struct InterfaceRow {
  UINT8 Code;
  const CHAR16 *Name;
};
struct SubClassRow {
  UINT8 Code;
  const CHAR16 *Name;
  const InterfaceRow *Interfaces;
};
struct BaseClassRow {
  UINT8 Code;
  const CHAR16 *Name;
  const SubClassRow *SubClasses;
};

// Each list ends with a row whose name is null.
constexpr InterfaceRow kInterfaceZero[] = {{0x00, u""}, {0, nullptr}};
constexpr SubClassRow kSub00[] = {
    {0x00, u"All devices other than VGA", kInterfaceZero},
    {0x01, u"VGA-compatible devices", kInterfaceZero},
    {0, nullptr, nullptr}};
constexpr InterfaceRow kIf0100[] = {{0x00, u""}, {0x11, u"UFS"}, {0x21, u"NVMe over PCIe (SOP)"}, {0, nullptr}};
constexpr InterfaceRow kIf0105[] = {{0x20, u"Single stepping"}, {0x30, u"Continuous operation"}, {0, nullptr}};
constexpr InterfaceRow kIf0106[] = {{0x00, u""}, {0x01, u"AHCI"}, {0x02, u"Serial Storage Bus"}, {0, nullptr}};
constexpr InterfaceRow kIf0107[] = {{0x00, u""}, {0x01, u"Serial Storage Bus"}, {0, nullptr}};
constexpr InterfaceRow kIf0108[] = {{0x00, u""}, {0x01, u"NVMHCI"}, {0x02, u"NVM Express"}, {0, nullptr}};
constexpr InterfaceRow kIf0109[] = {{0x00, u""}, {0x01, u"UFSHCI"}, {0, nullptr}};
constexpr SubClassRow kSub01[] = {
    {0x00, u"SCSI", kIf0100},
    {0x01, u"IDE controller", kInterfaceZero},
    {0x02, u"Floppy disk controller", kInterfaceZero},
    {0x03, u"IPI controller", kInterfaceZero},
    {0x04, u"RAID controller", kInterfaceZero},
    {0x05, u"ATA controller with ADMA interface", kIf0105},
    {0x06, u"Serial ATA controller", kIf0106},
    {0x07, u"Serial Attached SCSI (SAS) controller", kIf0107},
    {0x08, u"Non-volatile memory subsystem", kIf0108},
    {0x09, u"Universal Flash Storage (UFS) controller", kIf0109},
    {0x80, u"Other mass storage controller", kInterfaceZero},
    {0, nullptr, nullptr}};
constexpr SubClassRow kSub02[] = {
    {0x00, u"Ethernet controller", kInterfaceZero},
    {0x01, u"Token ring controller", kInterfaceZero},
    {0x02, u"FDDI controller", kInterfaceZero},
    {0x03, u"ATM controller", kInterfaceZero},
    {0x04, u"ISDN controller", kInterfaceZero},
    {0x05, u"WorldFip controller", kInterfaceZero},
    {0x06, u"PICMG 2.14 Multi Computing", kInterfaceZero},
    {0x07, u"InfiniBand controller", kInterfaceZero},
    {0x08, u"Host fabric controller", kInterfaceZero},
    {0x80, u"Other network controller", kInterfaceZero},
    {0, nullptr, nullptr}};
constexpr InterfaceRow kIf0300[] = {{0x00, u"VGA compatible"}, {0x01, u"8514 compatible"}, {0, nullptr}};
constexpr SubClassRow kSub03[] = {
    {0x00, u"VGA/8514 controller", kIf0300},
    {0x01, u"XGA controller", kInterfaceZero},
    {0x02, u"3D controller", kInterfaceZero},
    {0x80, u"Other display controller", kInterfaceZero},
    {0, nullptr, nullptr}};
constexpr InterfaceRow kIf0403[] = {{0x00, u""}, {0x80, u"Vendor specific"}, {0, nullptr}};
constexpr SubClassRow kSub04[] = {
    {0x00, u"Video device", kInterfaceZero},
    {0x01, u"Audio device", kInterfaceZero},
    {0x02, u"Computer Telephony device", kInterfaceZero},
    {0x03, u"Mixed mode device", kIf0403},
    {0x80, u"Other multimedia device", kInterfaceZero},
    {0, nullptr, nullptr}};
constexpr InterfaceRow kIf0502[] = {{0x00, u""}, {0x10, u"CXL 2.0"}, {0, nullptr}};
constexpr SubClassRow kSub05[] = {
    {0x00, u"RAM memory controller", kInterfaceZero},
    {0x01, u"Flash memory controller", kInterfaceZero},
    {0x02, u"CXL memory device", kIf0502},
    {0x80, u"Other memory controller", kInterfaceZero},
    {0, nullptr, nullptr}};
constexpr InterfaceRow kIf0604[] = {{0x00, u""}, {0x01, u"Subtractive decode"}, {0, nullptr}};
constexpr InterfaceRow kIf0609[] = {{0x40, u"Primary PCI bus side facing the system host processor"}, {0x80, u"Secondary PCI bus side facing the system host processor"}, {0, nullptr}};
constexpr InterfaceRow kIf060B[] = {{0x00, u"Custom interface"}, {0x01, u"ASI-SIG Defined Portal Interface"}, {0, nullptr}};
constexpr SubClassRow kSub06[] = {
    {0x00, u"Host/PCI bridge", kInterfaceZero},
    {0x01, u"PCI/ISA bridge", kInterfaceZero},
    {0x02, u"PCI/EISA bridge", kInterfaceZero},
    {0x03, u"PCI/Micro Channel bridge", kInterfaceZero},
    {0x04, u"PCI/PCI bridge", kIf0604},
    {0x05, u"PCI/PCMCIA bridge", kInterfaceZero},
    {0x06, u"NuBus bridge", kInterfaceZero},
    {0x07, u"CardBus bridge", kInterfaceZero},
    {0x08, u"RACEway bridge", kInterfaceZero},
    {0x09, u"Semi-transparent PCI/PCI bridge", kIf0609},
    {0x0A, u"InfiniBand/PCI host bridge", kInterfaceZero},
    {0x0B, u"Advanced Switching to PCI host bridge", kIf060B},
    {0x80, u"Other bridge type", kInterfaceZero},
    {0, nullptr, nullptr}};
constexpr InterfaceRow kIf0700[] = {{0x00, u"Generic XT-compatible"}, {0x01, u"16450-compatible"}, {0x02, u"16550-compatible"}, {0x03, u"16650-compatible"}, {0x04, u"16750-compatible"}, {0x05, u"16850-compatible"}, {0x06, u"16950-compatible"}, {0, nullptr}};
constexpr InterfaceRow kIf0701[] = {{0x00, u""}, {0x01, u"Bi-directional"}, {0x02, u"ECP 1.X-compliant"}, {0x03, u"IEEE 1284"}, {0xFE, u"IEEE 1284 target"}, {0, nullptr}};
constexpr InterfaceRow kIf0703[] = {{0x00, u"Generic"}, {0x01, u"Hayes-compatible 16450"}, {0x02, u"Hayes-compatible 16550"}, {0x03, u"Hayes-compatible 16650"}, {0x04, u"Hayes-compatible 16750"}, {0, nullptr}};
constexpr SubClassRow kSub07[] = {
    {0x00, u"Serial controller", kIf0700},
    {0x01, u"Parallel port", kIf0701},
    {0x02, u"Multiport serial controller", kInterfaceZero},
    {0x03, u"Modem", kIf0703},
    {0x04, u"GPIB (IEEE 488.1/2) controller", kInterfaceZero},
    {0x05, u"Smart Card", kInterfaceZero},
    {0x80, u"Other communication device", kInterfaceZero},
    {0, nullptr, nullptr}};
constexpr InterfaceRow kIf0800[] = {{0x00, u"Generic 8259"}, {0x01, u"ISA"}, {0x02, u"EISA"}, {0x10, u"IO APIC"}, {0x20, u"IO(x) APIC interrupt controller"}, {0, nullptr}};
constexpr InterfaceRow kIf0801[] = {{0x00, u"Generic 8237"}, {0x01, u"ISA"}, {0x02, u"EISA"}, {0, nullptr}};
constexpr InterfaceRow kIf0802[] = {{0x00, u"Generic 8254"}, {0x01, u"ISA"}, {0x02, u"EISA"}, {0x03, u"HPET"}, {0, nullptr}};
constexpr InterfaceRow kIf0803[] = {{0x00, u"Generic"}, {0x01, u"ISA"}, {0, nullptr}};
constexpr SubClassRow kSub08[] = {
    {0x00, u"PIC", kIf0800},
    {0x01, u"DMA controller", kIf0801},
    {0x02, u"System timer", kIf0802},
    {0x03, u"RTC controller", kIf0803},
    {0x04, u"Generic PCI Hot-Plug controller", kInterfaceZero},
    {0x05, u"SD Host controller", kInterfaceZero},
    {0x06, u"IOMMU", kInterfaceZero},
    {0x07, u"Root Complex Event Collector", kInterfaceZero},
    {0x80, u"Other system peripheral", kInterfaceZero},
    {0, nullptr, nullptr}};
constexpr InterfaceRow kIf0904[] = {{0x00, u"Generic"}, {0x10, u"Legacy"}, {0, nullptr}};
constexpr SubClassRow kSub09[] = {
    {0x00, u"Keyboard controller", kInterfaceZero},
    {0x01, u"Digitizer (pen)", kInterfaceZero},
    {0x02, u"Mouse controller", kInterfaceZero},
    {0x03, u"Scanner controller", kInterfaceZero},
    {0x04, u"Gameport controller", kIf0904},
    {0x80, u"Other input controller", kInterfaceZero},
    {0, nullptr, nullptr}};
constexpr SubClassRow kSub0A[] = {
    {0x00, u"Generic", kInterfaceZero},
    {0x80, u"Other type of docking station", kInterfaceZero},
    {0, nullptr, nullptr}};
constexpr SubClassRow kSub0B[] = {
    {0x00, u"386", kInterfaceZero},
    {0x01, u"486", kInterfaceZero},
    {0x02, u"Pentium", kInterfaceZero},
    {0x10, u"Alpha", kInterfaceZero},
    {0x20, u"PowerPC", kInterfaceZero},
    {0x30, u"MIPS", kInterfaceZero},
    {0x40, u"Co-processor", kInterfaceZero},
    {0x80, u"Other processor", kInterfaceZero},
    {0, nullptr, nullptr}};
constexpr InterfaceRow kIf0C00[] = {{0x00, u""}, {0x10, u"1394 OpenHCI"}, {0, nullptr}};
constexpr InterfaceRow kIf0C03[] = {{0x00, u"UHCI"}, {0x10, u"OHCI"}, {0x20, u"EHCI"}, {0x30, u"xHCI"}, {0x40, u"USB4 Host Interface"}, {0x80, u"No specific programming interface"}, {0xFE, u"USB device (not host controller)"}, {0, nullptr}};
constexpr InterfaceRow kIf0C07[] = {{0x00, u"SMIC"}, {0x01, u"Keyboard Controller Style"}, {0x02, u"Block Transfer"}, {0, nullptr}};
constexpr SubClassRow kSub0C[] = {
    {0x00, u"IEEE 1394", kIf0C00},
    {0x01, u"ACCESS.bus", kInterfaceZero},
    {0x02, u"SSA", kInterfaceZero},
    {0x03, u"USB", kIf0C03},
    {0x04, u"Fibre Channel", kInterfaceZero},
    {0x05, u"System Management Bus", kInterfaceZero},
    {0x06, u"InfiniBand", kInterfaceZero},
    {0x07, u"IPMI", kIf0C07},
    {0x08, u"SERCOS Interface Standard", kInterfaceZero},
    {0x09, u"CANbus", kInterfaceZero},
    {0x0A, u"MIPI I3C Host Controller Interface", kInterfaceZero},
    {0x80, u"Other serial bus controller", kInterfaceZero},
    {0, nullptr, nullptr}};
constexpr InterfaceRow kIf0D01[] = {{0x00, u""}, {0x10, u"UWB Radio controller"}, {0, nullptr}};
constexpr SubClassRow kSub0D[] = {
    {0x00, u"iRDA compatible controller", kInterfaceZero},
    {0x01, u"Consumer IR controller", kIf0D01},
    {0x10, u"RF controller", kInterfaceZero},
    {0x11, u"Bluetooth", kInterfaceZero},
    {0x12, u"Broadband", kInterfaceZero},
    {0x20, u"Ethernet (802.11a 5 GHz)", kInterfaceZero},
    {0x21, u"Ethernet (802.11b 2.4 GHz)", kInterfaceZero},
    {0x40, u"Cellular controller/modem", kInterfaceZero},
    {0x41, u"Cellular controller/modem plus Ethernet (802.11)", kInterfaceZero},
    {0x80, u"Other type of wireless controller", kInterfaceZero},
    {0, nullptr, nullptr}};
constexpr InterfaceRow kIf0E00[] = {{0x00, u"Message FIFO at offset 40h"}, {0, nullptr}};
constexpr SubClassRow kSub0E[] = {
    {0x00, u"I2O Architecture", kIf0E00},
    {0, nullptr, nullptr}};
constexpr SubClassRow kSub0F[] = {
    {0x01, u"TV", kInterfaceZero},
    {0x02, u"Audio", kInterfaceZero},
    {0x03, u"Voice", kInterfaceZero},
    {0x04, u"Data", kInterfaceZero},
    {0x80, u"Other satellite communication controller", kInterfaceZero},
    {0, nullptr, nullptr}};
constexpr SubClassRow kSub10[] = {
    {0x00, u"Network & computing Encrypt/Decrypt", kInterfaceZero},
    {0x01, u"Entertainment Encrypt/Decrypt", kInterfaceZero},
    {0x80, u"Other Encrypt/Decrypt", kInterfaceZero},
    {0, nullptr, nullptr}};
constexpr SubClassRow kSub11[] = {
    {0x00, u"DPIO modules", kInterfaceZero},
    {0x01, u"Performance counters", kInterfaceZero},
    {0x10, u"Communications synchronization plus time and frequency test/measurement", kInterfaceZero},
    {0x20, u"Management card", kInterfaceZero},
    {0x80, u"Other DAQ & SP controllers", kInterfaceZero},
    {0, nullptr, nullptr}};
constexpr SubClassRow kSub12[] = {
    {0x00, u"Processing accelerator", kInterfaceZero},
    {0x01, u"SNIA Smart Data Accelerator Interface (SDXI) controller", kInterfaceZero},
    {0, nullptr, nullptr}};
constexpr SubClassRow kSub13[] = {
    {0x00, u"Non-Essential Instrumentation Function", kInterfaceZero},
    {0, nullptr, nullptr}};
constexpr SubClassRow kNoSubClass[] = {{0, nullptr, nullptr}};
constexpr BaseClassRow kBaseClasses[] = {
    {0x00, u"Pre 2.0 device", kSub00},
    {0x01, u"Mass Storage Controller", kSub01},
    {0x02, u"Network Controller", kSub02},
    {0x03, u"Display Controller", kSub03},
    {0x04, u"Multimedia Device", kSub04},
    {0x05, u"Memory Controller", kSub05},
    {0x06, u"Bridge Device", kSub06},
    {0x07, u"Simple Communications Controllers", kSub07},
    {0x08, u"Base System Peripherals", kSub08},
    {0x09, u"Input Devices", kSub09},
    {0x0A, u"Docking Stations", kSub0A},
    {0x0B, u"Processors", kSub0B},
    {0x0C, u"Serial Bus Controllers", kSub0C},
    {0x0D, u"Wireless Controllers", kSub0D},
    {0x0E, u"Intelligent IO Controllers", kSub0E},
    {0x0F, u"Satellite Communications Controllers", kSub0F},
    {0x10, u"Encryption/Decryption Controllers", kSub10},
    {0x11, u"Data Acquisition & Signal Processing Controllers", kSub11},
    {0x12, u"Processing Accelerators", kSub12},
    {0x13, u"Non-Essential Instrumentation", kSub13},
    {0xFF, u"Device does not fit in any defined classes", kNoSubClass},
    {0, nullptr, nullptr}};

constexpr const CHAR16 *kUndefined = u"UNDEFINED";
}  // namespace

PciClassNames LookUpPciClass(UINT8 BaseClass, UINT8 SubClass, UINT8 Interface) {
  PciClassNames names = {kUndefined, kUndefined, kUndefined};
  const BaseClassRow *base = kBaseClasses;
  while (base->Name != nullptr && base->Code != BaseClass) base++;
  if (base->Name == nullptr) return names;
  names.BaseClass = base->Name;
  const SubClassRow *sub = base->SubClasses;
  while (sub->Name != nullptr && sub->Code != SubClass) sub++;
  if (sub->Name == nullptr) return names;
  names.SubClass = sub->Name;
  const InterfaceRow *row = sub->Interfaces;
  while (row->Name != nullptr && row->Code != Interface) row++;
  if (row->Name != nullptr) names.Interface = row->Name;
  return names;
}
