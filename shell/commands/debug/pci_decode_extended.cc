// pci -i: the PCI Express extended configuration space (0x100-0xFFF), dumped
// raw or walked capability by capability.
#include "firmware/runtime/owned_pool.h"
#include "shell/commands/debug/pci_decode.h"
#include "shell/services/format.h"
#include "shell/services/messages.h"
#include "shell/services/shell_protocol.h"

namespace {
constexpr UINT32 kExtendedSize = kPciConfigSpaceSize - kPciHeaderSpaceSize;

// One capability at Offset (from 0x100) of the extended space copy.
struct ExtendedCapability {
  const UINT8 *Space;
  UINT32 Offset;  // of the header, 0x100-0xFFC
  UINT32 Limit;   // bytes from the header to the end of the space

  UINT32 Read(UINT32 At, UINT32 Width) const {
    return At + Width <= Limit ? PciReadLe(Space, Offset - kPciHeaderSpaceSize + At, Width) : 0;
  }
  const UINT8 *Bytes(UINT32 At) const { return Space + (Offset - kPciHeaderSpaceSize) + At; }
};

struct RegisterRow {
  const CHAR16 *Name;
  UINT8 Offset;
  UINT8 Width;
};

void PrintRegisters(const ExtendedCapability &Cap, const RegisterRow *Rows, UINTN Count) {
  for (UINTN i = 0; i < Count; i++) {
    if (UINT32(Rows[i].Offset) + Rows[i].Width > Cap.Limit) return;
    UINT32 value = Cap.Read(Rows[i].Offset, Rows[i].Width);
    if (Rows[i].Width == 4) {
      PrintFormatAt(-1, -1, u"    %-31s%08x\r\n", Rows[i].Name, value);
    } else if (Rows[i].Width == 2) {
      PrintFormatAt(-1, -1, u"    %-31s%04x\r\n", Rows[i].Name, value);
    } else {
      PrintFormatAt(-1, -1, u"    %-31s%02x\r\n", Rows[i].Name, value);
    }
  }
}
template <UINTN N> void PrintRegisters(const ExtendedCapability &Cap, const RegisterRow (&Rows)[N]) {
  PrintRegisters(Cap, Rows, N);
}

constexpr RegisterRow kAer[] = {
    {u"UncorrectableErrorStatus", 0x04, 4}, {u"UncorrectableErrorMask", 0x08, 4},
    {u"UncorrectableErrorSeverity", 0x0C, 4}, {u"CorrectableErrorStatus", 0x10, 4},
    {u"CorrectableErrorMask", 0x14, 4}, {u"AdvancedErrorCapAndControl", 0x18, 4},
    {u"HeaderLog1", 0x1C, 4}, {u"HeaderLog2", 0x20, 4}, {u"HeaderLog3", 0x24, 4},
    {u"HeaderLog4", 0x28, 4}, {u"RootErrorCommand", 0x2C, 4}, {u"RootErrorStatus", 0x30, 4},
    {u"ErrorSourceIdentification", 0x34, 4}};
constexpr RegisterRow kVcHeader[] = {{u"PortVcCapability1", 0x04, 4}, {u"PortVcCapability2", 0x08, 4},
                                     {u"PortVcControl", 0x0C, 2}, {u"PortVcStatus", 0x0E, 2}};
constexpr RegisterRow kSerial[] = {{u"SerialNumberLow", 0x04, 4}, {u"SerialNumberHigh", 0x08, 4}};
constexpr RegisterRow kPowerBudget[] = {{u"DataSelect", 0x04, 1}, {u"Data", 0x08, 4},
                                        {u"PowerBudgetCapability", 0x0C, 1}};
constexpr RegisterRow kLinkDeclaration[] = {{u"ElementSelfDescription", 0x04, 4}};
constexpr RegisterRow kLinkControl[] = {{u"RootComplexLinkCapabilities", 0x04, 4},
                                        {u"RootComplexLinkControl", 0x08, 2},
                                        {u"RootComplexLinkStatus", 0x0A, 2}};
constexpr RegisterRow kEventCollector[] = {{u"AssociationBitmap", 0x04, 4}};
constexpr RegisterRow kRcrb[] = {{u"VendorId", 0x04, 2}, {u"DeviceId", 0x06, 2},
                                 {u"Capabilities", 0x08, 4}, {u"Control", 0x0C, 4}};
constexpr RegisterRow kVendor[] = {{u"VendorSpecificHeader", 0x04, 4}};
constexpr RegisterRow kAcs[] = {{u"AcsCapability", 0x04, 2}, {u"AcsControl", 0x06, 2}};
constexpr RegisterRow kAri[] = {{u"AriCapability", 0x04, 2}, {u"AriControl", 0x06, 2}};
constexpr RegisterRow kMulticast[] = {{u"MultiCastCapability", 0x04, 2}, {u"MulticastControl", 0x06, 2},
                                      {u"McBaseAddress", 0x08, 4}, {u"McBaseAddressHigh", 0x0C, 4},
                                      {u"McReceiveAddress", 0x10, 4}, {u"McReceiveAddressHigh", 0x14, 4},
                                      {u"McBlockAll", 0x18, 4}, {u"McBlockAllHigh", 0x1C, 4},
                                      {u"McBlockUntranslated", 0x20, 4}, {u"McBlockUntranslatedHigh", 0x24, 4},
                                      {u"McOverlayBar", 0x28, 4}, {u"McOverlayBarHigh", 0x2C, 4}};
constexpr RegisterRow kDpa[] = {{u"DpaCapability", 0x04, 4}, {u"DpaLatencyIndicator", 0x08, 4},
                                {u"DpaStatus", 0x0C, 2}, {u"DpaControl", 0x0E, 2}};
constexpr RegisterRow kTph[] = {{u"TphRequesterCapability", 0x04, 4}, {u"TphRequesterControl", 0x08, 4}};
constexpr RegisterRow kLtr[] = {{u"MaxSnoopLatency", 0x04, 2}, {u"MaxNoSnoopLatency", 0x06, 2}};
constexpr RegisterRow kSecondary[] = {{u"LinkControl3", 0x04, 4}, {u"LaneErrorStatus", 0x08, 4}};

UINT32 Clamp(const ExtendedCapability &Cap, UINT32 Length) { return Length < Cap.Limit ? Length : Cap.Limit; }

// Prints the capability's lines and gives its length (the bytes dumped after
// them), or 0 for an ID without a decoder.
UINT32 DecodeKnown(UINT16 Id, const ExtendedCapability &Cap, UINT32 LinkWidth) {
  switch (Id) {
    case 0x01:
      Print(Debug1Msg::STR_PCIEX_AER);
      PrintRegisters(Cap, kAer);
      return 0x38;
    case 0x02:
    case 0x08: {
      Print(Debug1Msg::STR_PCIEX_VIRTUAL_CHANNEL);
      PrintRegisters(Cap, kVcHeader);
      UINT32 resources = (Cap.Read(0x04, 4) & 7) + 1;
      for (UINT32 i = 0; i < resources && 0x10 + 12 * i + 12 <= Cap.Limit; i++) {
        Print(Debug1Msg::STR_PCIEX_VC_ITEM, i);
        UINT32 at = 0x10 + 12 * i;
        PrintFormatAt(-1, -1, u"    %-31s%08x\r\n", u"VcResourceCapability", Cap.Read(at, 4));
        PrintFormatAt(-1, -1, u"    %-31s%08x\r\n", u"VcResourceControl", Cap.Read(at + 4, 4));
        PrintFormatAt(-1, -1, u"    %-31s%04x\r\n", u"VcResourceStatus", Cap.Read(at + 0x0A, 2));
      }
      return 0x10 + 12 * resources;
    }
    case 0x03:
      Print(Debug1Msg::STR_PCIEX_SERIAL_NUMBER);
      PrintRegisters(Cap, kSerial);
      return 0x0C;
    case 0x04:
      Print(Debug1Msg::STR_PCIEX_POWER_BUDGETING);
      PrintRegisters(Cap, kPowerBudget);
      return 0x10;
    case 0x05: {
      Print(Debug1Msg::STR_PCIEX_LINK_DECLARATION);
      PrintRegisters(Cap, kLinkDeclaration);
      UINT32 entries = (Cap.Read(0x04, 4) >> 8) & 0xFF;
      for (UINT32 i = 0; i < entries && 0x10 + 16 * i + 4 <= Cap.Limit; i++) {
        Print(Debug1Msg::STR_PCIEX_LINK_ENTRY, i, Cap.Read(0x10 + 16 * i, 4));
      }
      return 0x10 + 16 * entries;
    }
    case 0x06:
      Print(Debug1Msg::STR_PCIEX_LINK_CONTROL_CAP);
      PrintRegisters(Cap, kLinkControl);
      return 0x0C;
    case 0x07:
      Print(Debug1Msg::STR_PCIEX_EVENT_COLLECTOR);
      PrintRegisters(Cap, kEventCollector);
      return 0x08;
    case 0x0A:
      Print(Debug1Msg::STR_PCIEX_RCRB);
      PrintRegisters(Cap, kRcrb);
      return 0x14;
    case 0x0B:
      Print(Debug1Msg::STR_PCIEX_VENDOR_SPECIFIC);
      PrintRegisters(Cap, kVendor);
      return Cap.Read(0x04, 4) >> 20;
    case 0x0D: {
      Print(Debug1Msg::STR_PCIEX_ACS);
      PrintRegisters(Cap, kAcs);
      if ((Cap.Read(0x04, 2) & (1u << 5)) == 0) return 0x08;
      for (UINT32 i = 0; i < 32 && 0x08 + i < Cap.Limit; i++) {
        Print(Debug1Msg::STR_PCIEX_EGRESS_BYTE, i, Cap.Read(0x08 + i, 1));
      }
      return 0x08 + 32;
    }
    case 0x0E:
      Print(Debug1Msg::STR_PCIEX_ARI);
      PrintRegisters(Cap, kAri);
      return 0x08;
    case 0x12:
      Print(Debug1Msg::STR_PCIEX_MULTICAST);
      PrintRegisters(Cap, kMulticast);
      return 0x30;
    case 0x15: {
      UINT32 entries = (Cap.Read(0x08, 4) >> 5) & 7;
      if (entries == 0 || entries > 6) entries = 1;
      for (UINT32 i = 0; i < entries && 4 + 8 * i + 8 <= Cap.Limit; i++) {
        Print(Debug1Msg::STR_PCIEX_RESIZABLE_BAR, i);
        PrintFormatAt(-1, -1, u"    %-31s%08x\r\n", u"ResizableBarCapability", Cap.Read(4 + 8 * i, 4));
        PrintFormatAt(-1, -1, u"    %-31s%08x\r\n", u"ResizableBarControl", Cap.Read(8 + 8 * i, 4));
      }
      return 4 + 8 * entries;
    }
    case 0x16: {
      Print(Debug1Msg::STR_PCIEX_DPA);
      PrintRegisters(Cap, kDpa);
      UINT32 substates = (Cap.Read(0x04, 4) & 0x1F) + 1;
      for (UINT32 i = 0; i < substates && 0x10 + i < Cap.Limit; i++) {
        Print(Debug1Msg::STR_PCIEX_DPA_ARRAY, i, Cap.Read(0x10 + i, 1));
      }
      return 0x10 + substates;
    }
    case 0x17: {
      Print(Debug1Msg::STR_PCIEX_TPH);
      PrintRegisters(Cap, kTph);
      UINT32 capability = Cap.Read(0x04, 4);
      UINT32 table = ((capability >> 9) & 3) == 1 ? (((capability >> 16) & 0x7FF) + 1) * 2 : 0;
      PrintHexDump(8, Cap.Offset + 0x0C, Clamp(Cap, 0x0C + table) > 0x0C ? Clamp(Cap, 0x0C + table) - 0x0C : 0,
                   Cap.Bytes(0x0C));
      return 0x0C + table;
    }
    case 0x18:
      Print(Debug1Msg::STR_PCIEX_LTR);
      PrintRegisters(Cap, kLtr);
      return 0x08;
    case 0x19: {
      Print(Debug1Msg::STR_PCIEX_SECONDARY);
      PrintRegisters(Cap, kSecondary);
      UINT32 entries = 2 * (LinkWidth == 0 ? 1 : LinkWidth);
      UINT32 length = Clamp(Cap, 0x0C + entries);
      PrintHexDump(8, Cap.Offset + 0x0C, length > 0x0C ? length - 0x0C : 0, Cap.Bytes(0x0C));
      return 0x0C + entries;
    }
    default:
      return 0;
  }
}
}  // namespace

void WalkPciExtendedCapabilities(const UINT8 *Space, PciExtendedSelection Extended, UINT32 LinkWidth) {
  // A next offset outside 0x100-0xFFC or unaligned ends the walk as 0 does;
  // so does one already visited (a chain that comes back on itself).
  UINT8 visited[kExtendedSize / 4 / 8] = {};
  for (UINT32 offset = kPciHeaderSpaceSize;;) {
    UINT32 slot = (offset - kPciHeaderSpaceSize) / 4;
    if ((visited[slot / 8] >> (slot % 8)) & 1) return;
    visited[slot / 8] |= UINT8(1u << (slot % 8));
    if (IsExecutionBreakPending()) return;
    UINT32 header = PciReadLe(Space, offset - kPciHeaderSpaceSize, 4);
    UINT16 id = UINT16(header & 0xFFFF);
    if (id == 0 || ((header >> 16) & 0xF) == 0) return;
    if (Extended.View == PciExtendedView::All || Extended.Id == id) {
      ExtendedCapability cap = {Space, offset, kPciConfigSpaceSize - offset};
      UINT32 length = DecodeKnown(id, cap, LinkWidth);
      if (length == 0) {
        Print(Debug1Msg::STR_PCIEX_UNKNOWN, UINT32(id));
      } else {
        PrintHexDump(4, offset, Clamp(cap, length), cap.Bytes(0));
      }
    }
    UINT32 next = header >> 20;
    if (next < kPciHeaderSpaceSize || (next & 3) != 0) return;
    offset = next;
  }
}

void DecodePciExtendedSpace(const PciConfigAccess &Access, PciExtendedSelection Extended,
                            UINT32 LinkWidth) {
  OwnedPool<UINT8> space = AllocateOwnedZero<UINT8>(kExtendedSize);
  if (!space) return;
  if (EFI_ERROR(Access.Read(Access.Context, kPciHeaderSpaceSize, 4, kExtendedSize / 4, space.get()))) return;
  if (Extended.View == PciExtendedView::RawDump) {
    Print(Debug1Msg::STR_PCIEX_DUMP_TITLE);
    PrintHexDump(2, kPciHeaderSpaceSize, kExtendedSize, space.get());
    return;
  }
  WalkPciExtendedCapabilities(space.get(), Extended, LinkWidth);
}
