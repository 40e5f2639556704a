// pci -i: the PCI Express capability structure, register by register, each
// field decoded as the device/port type calls for.
#include "shell/commands/debug/pci_decode.h"
#include "shell/services/format.h"
#include "shell/services/messages.h"
#include "shell/services/shell_protocol.h"

namespace {
// The capability's bytes read: nine dwords.
constexpr UINT32 kExpressLength = 36;

enum class RowGroup : UINT8 { Common, Device, Link, Slot, Root };

struct ExpressContext {
  UINT32 PortType;  // Cap Register bits 7:4
  BOOLEAN SlotImplemented;
};

using FieldDecoder = void (*)(UINT32 Value, const ExpressContext &Port);

struct ExpressRow {
  Debug1Msg::Token Token;
  UINT8 Offset;
  UINT8 Width;
  FieldDecoder Decoder;
  RowGroup Group;
};

UINT32 Bits(UINT32 Value, UINT32 Low, UINT32 High) {
  return (Value >> Low) & ((High - Low == 31) ? 0xFFFFFFFFu : ((1u << (High - Low + 1)) - 1));
}

// "  Label(bits):" in a column of 38, then the value as Format prints it.
void Field(const CHAR16 *Label, const CHAR16 *Format, UINT32 Value) {
  PrintFormatAt(-1, -1, u"  %-39s ", Label);
  PrintFormatAt(-1, -1, Format, Value);
}
void Flag(const CHAR16 *Label, UINT32 Value, UINT32 BitNumber) {
  Field(Label, u"%E%d%N\r\n", (Value >> BitNumber) & 1);
}
void Text(const CHAR16 *Label, const CHAR16 *Value) {
  PrintFormatAt(-1, -1, u"  %-39s %E%s%N\r\n", Label, Value);
}
void Sized(const CHAR16 *Label, UINT32 Exponent) {
  if (Exponent <= 5) {
    Field(Label, u"%E%d bytes%N\r\n", 128u << Exponent);
  } else {
    Field(Label, u"%EUnknown%N\r\n", 0);
  }
}
BOOLEAN IsEndpoint(UINT32 PortType) { return PortType == 0 || PortType == 1 || PortType == 9; }

constexpr const CHAR16 *kPortTypes[] = {u"PCI Express Endpoint",
                                        u"Legacy PCI Express Endpoint",
                                        u"Unknown Type",
                                        u"Unknonw Type",
                                        u"Root Port of PCI Express Root Complex",
                                        u"Upstream Port of PCI Express Switch",
                                        u"Downstream Port of PCI Express Switch",
                                        u"PCI Express to PCI/PCI-X Bridge",
                                        u"PCI/PCI-X to PCI Express Bridge",
                                        u"Root Complex Integrated Endpoint",
                                        u"Root Complex Event Collector"};
constexpr const CHAR16 *kScales[] = {u"1.0x", u"0.1x", u"0.01x", u"0.001x"};
constexpr const CHAR16 *kIndicators[] = {u"Reserved", u"On", u"Blink", u"Off"};
constexpr const CHAR16 *kAspmSupport[] = {u"Not", u"L0s", u"L1", u"L0s and L1"};
constexpr const CHAR16 *kAspmControl[] = {u"Disabled", u"L0s Entry Enabled", u"L1 Entry Enabled",
                                          u"L0s and L1 Entry Enabled"};
constexpr const CHAR16 *kL0sExit[] = {u"Less than 64ns",           u"64ns to less than 128ns",
                                      u"128ns to less than 256ns", u"256ns to less than 512ns",
                                      u"512ns to less than 1us",   u"1us to less than 2us",
                                      u"2us-4us",                  u"More than 4us"};
constexpr const CHAR16 *kL1Exit[] = {u"Less than 1us",        u"1us to less than 2us",
                                     u"2us to less than 4us", u"4us to less than 8us",
                                     u"8us to less than 16us", u"16us to less than 32us",
                                     u"32us-64us",            u"More than 64us"};
constexpr const CHAR16 *kLinkSpeeds[] = {u"2.5 GT/s", u"5.0 GT/s", u"8.0 GT/s"};

void DecodeCapabilityRegister(UINT32 Value, const ExpressContext &Port) {
  PrintFormatAt(-1, -1, u"  Capability Version(3:0):          %E0x%04x%N\r\n", Bits(Value, 0, 3));
  PrintFormatAt(-1, -1, u"  Device/PortType(7:4):             %E%s%N\r\n",
                Port.PortType <= 10 ? kPortTypes[Port.PortType] : u"Unknown Type");
  if (Port.PortType == 4 || Port.PortType == 6) {
    PrintFormatAt(-1, -1, u"  Slot Implemented(8):              %E%d%N\r\n", Bits(Value, 8, 8));
  }
  PrintFormatAt(-1, -1, u"  Interrupt Message Number(13:9):   %E0x%05x%N\r\n", Bits(Value, 9, 13));
}

void PrintL0sLatency(const CHAR16 *Label, UINT32 N) {
  if (N <= 3) {
    Field(Label, u"%EMaximum of %d ns%N\r\n", 64u << N);
  } else if (N <= 6) {
    Field(Label, u"%EMaximum of %d us%N\r\n", 1u << (N - 4));
  } else {
    Field(Label, u"%ENo limit%N\r\n", 0);
  }
}
void PrintL1Latency(const CHAR16 *Label, UINT32 N) {
  if (N <= 6) {
    Field(Label, u"%EMaximum of %d us%N\r\n", 1u << N);
  } else {
    Field(Label, u"%ENo limit%N\r\n", 0);
  }
}

void DecodeDeviceCapabilities(UINT32 Value, const ExpressContext &Port) {
  Sized(u"Max Payload Size Supported(2:0):", Bits(Value, 0, 2));
  Field(u"Phantom Functions Supported(4:3):", u"%E%d%N\r\n", Bits(Value, 3, 4));
  Field(u"Extended Tag Field Supported(5):", u"%E%d-bit Tag field supported%N\r\n",
        Bits(Value, 5, 5) ? 8 : 5);
  if (IsEndpoint(Port.PortType)) {
    PrintL0sLatency(u"Endpoint L0s Acceptable Latency(8:6):", Bits(Value, 6, 8));
    PrintL1Latency(u"Endpoint L1 Acceptable Latency(11:9):", Bits(Value, 9, 11));
  }
  Flag(u"Role-based Error Reporting(15):", Value, 15);
  if (Port.PortType == 5) {
    Field(u"Captured Slot Power Limit Value(25:18):", u"%E0x%02x%N\r\n", Bits(Value, 18, 25));
    Text(u"Captured Slot Power Limit Scale(27:26):", kScales[Bits(Value, 26, 27)]);
  }
  if (IsEndpoint(Port.PortType)) {
    PrintFormatAt(-1, -1, u"  Function Level Reset Capability(28):      %E%d%N\r\n", Bits(Value, 28, 28));
  }
}

void DecodeDeviceControl(UINT32 Value, const ExpressContext &Port) {
  Flag(u"Correctable Error Reporting Enable(0):", Value, 0);
  Flag(u"Non-Fatal Error Reporting Enable(1):", Value, 1);
  Flag(u"Fatal Error Reporting Enable(2):", Value, 2);
  Flag(u"Unsupported Request Reporting Enable(3):", Value, 3);
  Flag(u"Enable Relaxed Ordering(4):", Value, 4);
  Sized(u"Max Payload Size(7:5):", Bits(Value, 5, 7));
  Flag(u"Extended Tag Field Enable(8):", Value, 8);
  Flag(u"Phantom Functions Enable(9):", Value, 9);
  Flag(u"Auxiliary (AUX) Power PM Enable(10):", Value, 10);
  Flag(u"Enable No Snoop(11):", Value, 11);
  Sized(u"Max Read Request Size(14:12):", Bits(Value, 12, 14));
  if (Port.PortType == 7) {
    PrintFormatAt(-1, -1, u"  Bridge Configuration Retry Enable(15):  %E%d%N\r\n", Bits(Value, 15, 15));
  }
}

void DecodeDeviceStatus(UINT32 Value, const ExpressContext &) {
  Flag(u"Correctable Error Detected(0):", Value, 0);
  Flag(u"Non-Fatal Error Detected(1):", Value, 1);
  Flag(u"Fatal Error Detected(2):", Value, 2);
  Flag(u"Unsupported Request Detected(3):", Value, 3);
  Flag(u"AUX Power Detected(4):", Value, 4);
  Flag(u"Transactions Pending(5):", Value, 5);
}

void DecodeLinkCapabilities(UINT32 Value, const ExpressContext &) {
  UINT32 speed = Bits(Value, 0, 3);
  Text(u"Maximum Link Speed(3:0):", speed >= 1 && speed <= 3 ? kLinkSpeeds[speed - 1] : u"Unknown");
  Field(u"Maximum Link Width(9:4):", u"%Ex%d%N\r\n", Bits(Value, 4, 9));
  PrintFormatAt(-1, -1, u"  %-39s %E%s Supported%N\r\n", u"Active State Power Management Support(11:10):",
                kAspmSupport[Bits(Value, 10, 11)]);
  Text(u"L0s Exit Latency(14:12):", kL0sExit[Bits(Value, 12, 14)]);
  Text(u"L1 Exit Latency(17:15):", kL1Exit[Bits(Value, 15, 17)]);
  Flag(u"Clock Power Management(18):", Value, 18);
  Flag(u"Surprise Down Error Reporting Capable(19):", Value, 19);
  Flag(u"Data Link Layer Link Active Reporting Capable(20):", Value, 20);
  Flag(u"Link Bandwidth Notification Capability(21):", Value, 21);
  Field(u"Port Number(31:24):", u"%E0x%02x%N\r\n", Bits(Value, 24, 31));
}

void DecodeLinkControl(UINT32 Value, const ExpressContext &Port) {
  Text(u"Active State Power Management Control(1:0):", kAspmControl[Bits(Value, 0, 1)]);
  if (Port.PortType != 5 && Port.PortType != 6) {
    Field(u"Read Completion Boundary(3):", u"%E%d byte%N\r\n", Bits(Value, 3, 3) ? 128 : 64);
  }
  UINT32 p = Port.PortType;
  if (p != 0 && p != 1 && p != 5 && p != 7 && p != 9) Flag(u"Link Disable(4):", Value, 4);
  Flag(u"Retrain Link(5):", Value, 5);
  Flag(u"Common Clock Configuration(6):", Value, 6);
  Flag(u"Extended Synch(7):", Value, 7);
  Flag(u"Enable Clock Power Management(8):", Value, 8);
  Flag(u"Hardware Autonomous Width Disable(9):", Value, 9);
  Flag(u"Link Bandwidth Management Interrupt Enable(10):", Value, 10);
  Flag(u"Link Autonomous Bandwidth Interrupt Enable(11):", Value, 11);
}

void DecodeLinkStatus(UINT32 Value, const ExpressContext &) {
  UINT32 speed = Bits(Value, 0, 3);
  Text(u"Current Link Speed(3:0):", speed >= 1 && speed <= 3 ? kLinkSpeeds[speed - 1] : u"Reserved");
  Field(u"Negotiated Link Width(9:4):", u"%Ex%d%N\r\n", Bits(Value, 4, 9));
  Flag(u"Link Training(11):", Value, 11);
  Flag(u"Slot Clock Configuration(12):", Value, 12);
  Flag(u"Data Link Layer Link Active(13):", Value, 13);
  Flag(u"Link Bandwidth Management Status(14):", Value, 14);
  Flag(u"Link Autonomous Bandwidth Status(15):", Value, 15);
}

void DecodeSlotCapabilities(UINT32 Value, const ExpressContext &) {
  Flag(u"Attention Button Present(0):", Value, 0);
  Flag(u"Power Controller Present(1):", Value, 1);
  Flag(u"MRL Sensor Present(2):", Value, 2);
  Flag(u"Attention Indicator Present(3):", Value, 3);
  Flag(u"Power Indicator Present(4):", Value, 4);
  Flag(u"Hot-Plug Surprise(5):", Value, 5);
  Flag(u"Hot-Plug Capable(6):", Value, 6);
  Field(u"Slot Power Limit Value(14:7):", u"%E0x%02x%N\r\n", Bits(Value, 7, 14));
  Text(u"Slot Power Limit Scale(16:15):", kScales[Bits(Value, 15, 16)]);
  Flag(u"Electromechanical Interlock Present(17):", Value, 17);
  Flag(u"No Command Completed Support(18):", Value, 18);
  Field(u"Physical Slot Number(31:19):", u"%E%d%N\r\n", Bits(Value, 19, 31));
}

void DecodeSlotControl(UINT32 Value, const ExpressContext &) {
  Flag(u"Attention Button Pressed Enable(0):", Value, 0);
  Flag(u"Power Fault Detected Enable(1):", Value, 1);
  Flag(u"MRL Sensor Changed Enable(2):", Value, 2);
  Flag(u"Presence Detect Changed Enable(3):", Value, 3);
  Flag(u"Command Completed Interrupt Enable(4):", Value, 4);
  Flag(u"Hot-Plug Interrupt Enable(5):", Value, 5);
  Text(u"Attention Indicator Control(7:6):", kIndicators[Bits(Value, 6, 7)]);
  Text(u"Power Indicator Control(9:8):", kIndicators[Bits(Value, 8, 9)]);
  PrintFormatAt(-1, -1, u"  %-39s %EPower %s", u"Power Controller Control(10):",
                Bits(Value, 10, 10) ? u"Off%N\r\n" : u"On%N\r\n");
  Flag(u"Electromechanical Interlock Control(11):", Value, 11);
  Flag(u"Data Link Layer State Changed Enable(12):", Value, 12);
}

void DecodeSlotStatus(UINT32 Value, const ExpressContext &) {
  Flag(u"Attention Button Pressed(0):", Value, 0);
  Flag(u"Power Fault Detected(1):", Value, 1);
  Flag(u"MRL Sensor Changed(2):", Value, 2);
  Flag(u"Presence Detect Changed(3):", Value, 3);
  Flag(u"Command Completed(4):", Value, 4);
  PrintFormatAt(-1, -1, u"  %-39s %EMRL %s", u"MRL Sensor State(5):",
                Bits(Value, 5, 5) ? u" Opened%N\r\n" : u" Closed%N\r\n");
  PrintFormatAt(-1, -1, u"  %-39s %s", u"Presence Detect State(6):",
                Bits(Value, 6, 6) ? u"%ECard Present in slot%N\r\n" : u"%ESlot Empty%N\r\n");
  PrintFormatAt(-1, -1, u"  %-39s %EElectromechanical Interlock %s", u"Electromechanical Interlock Status(7):",
                Bits(Value, 7, 7) ? u"Engaged%N\r\n" : u"Disengaged%N\r\n");
  Flag(u"Data Link Layer State Changed(8):", Value, 8);
}

void DecodeRootControl(UINT32 Value, const ExpressContext &) {
  Flag(u"System Error on Correctable Error Enable(0):", Value, 0);
  Flag(u"System Error on Non-Fatal Error Enable(1):", Value, 1);
  Flag(u"System Error on Fatal Error Enable(2):", Value, 2);
  Flag(u"PME Interrupt Enable(3):", Value, 3);
  Flag(u"CRS Software Visibility Enable(4):", Value, 4);
}

void DecodeRootCapabilities(UINT32 Value, const ExpressContext &) {
  Flag(u"CRS Software Visibility(0):", Value, 0);
}

void DecodeRootStatus(UINT32 Value, const ExpressContext &) {
  Field(u"PME Requester ID(15:0):", u"%E0x%04x%N\r\n", Bits(Value, 0, 15));
  Flag(u"PME Status(16):", Value, 16);
  Flag(u"PME Pending(17):", Value, 17);
}

constexpr ExpressRow kRows[] = {
    {Debug1Msg::STR_PCIEX_CAPABILITY_CAPID, 0x00, 1, nullptr, RowGroup::Common},
    {Debug1Msg::STR_PCIEX_NEXTCAP_PTR, 0x01, 1, nullptr, RowGroup::Common},
    {Debug1Msg::STR_PCIEX_CAP_REGISTER, 0x02, 2, DecodeCapabilityRegister, RowGroup::Common},
    {Debug1Msg::STR_PCIEX_DEVICE_CAP, 0x04, 4, DecodeDeviceCapabilities, RowGroup::Device},
    {Debug1Msg::STR_PCIEX_DEVICE_CONTROL, 0x08, 2, DecodeDeviceControl, RowGroup::Device},
    {Debug1Msg::STR_PCIEX_DEVICE_STATUS, 0x0A, 2, DecodeDeviceStatus, RowGroup::Device},
    {Debug1Msg::STR_PCIEX_LINK_CAPABILITIES, 0x0C, 4, DecodeLinkCapabilities, RowGroup::Link},
    {Debug1Msg::STR_PCIEX_LINK_CONTROL, 0x10, 2, DecodeLinkControl, RowGroup::Link},
    {Debug1Msg::STR_PCIEX_LINK_STATUS, 0x12, 2, DecodeLinkStatus, RowGroup::Link},
    {Debug1Msg::STR_PCIEX_SLOT_CAPABILITIES, 0x14, 4, DecodeSlotCapabilities, RowGroup::Slot},
    {Debug1Msg::STR_PCIEX_SLOT_CONTROL, 0x18, 2, DecodeSlotControl, RowGroup::Slot},
    {Debug1Msg::STR_PCIEX_SLOT_STATUS, 0x1A, 2, DecodeSlotStatus, RowGroup::Slot},
    {Debug1Msg::STR_PCIEX_ROOT_CONTROL, 0x1C, 2, DecodeRootControl, RowGroup::Root},
    {Debug1Msg::STR_PCIEX_ROOT_CAPABILITIES, 0x1E, 2, DecodeRootCapabilities, RowGroup::Root},
    {Debug1Msg::STR_PCIEX_ROOT_STATUS, 0x20, 4, DecodeRootStatus, RowGroup::Root},
};

BOOLEAN GroupApplies(RowGroup Group, const ExpressContext &Port) {
  switch (Group) {
    case RowGroup::Common:
    case RowGroup::Device:
      return TRUE;
    case RowGroup::Link:
      return Port.PortType != 9 && Port.PortType != 10;
    case RowGroup::Slot:
      return (Port.PortType == 4 || Port.PortType == 6) && Port.SlotImplemented;
    case RowGroup::Root:
      return Port.PortType == 4;
  }
  return FALSE;
}
}  // namespace

SHELL_STATUS DecodePciExpressCapability(const UINT8 *Config, UINT32 CapOffset) {
  // A capability placed near the end of the header space is cut there: the
  // registers past 0xFF are not part of the copy and are not shown.
  UINT32 available = kPciHeaderSpaceSize - CapOffset;
  if (available > kExpressLength) available = kExpressLength;
  const UINT8 *cap = Config + CapOffset;
  UINT32 capRegister = available >= 4 ? PciReadLe(cap, 2, 2) : 0;
  ExpressContext port = {Bits(capRegister, 4, 7), Bits(capRegister, 8, 8) != 0};
  PrintFormatAt(-1, -1, u"\r\nPci Express device capability structure:\r\n");
  for (const ExpressRow &row : kRows) {
    if (IsExecutionBreakPending()) return SHELL_ABORTED;
    if (UINT32(row.Offset) + row.Width > available) break;
    UINT32 value = PciReadLe(cap, row.Offset, row.Width);
    Print(row.Token, UINT32(row.Offset), value);
    if (row.Decoder != nullptr && GroupApplies(row.Group, port)) row.Decoder(value, port);
  }
  return SHELL_SUCCESS;
}
