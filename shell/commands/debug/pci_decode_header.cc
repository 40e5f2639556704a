// pci -i: the common header, the type 0, 1 and 2 headers, the status and
// bridge-control registers and the BARs with their sizes.
#include "shell/commands/debug/pci_class_codes.h"
#include "shell/commands/debug/pci_decode.h"
#include "shell/services/format.h"
#include "shell/services/messages.h"
#include "shell/services/shell_protocol.h"

namespace {
// Header offsets.
constexpr UINT32 kVendorId = 0x00, kDeviceId = 0x02, kCommand = 0x04, kStatus = 0x06;
constexpr UINT32 kRevision = 0x08, kClassCode = 0x09, kCacheLineSize = 0x0C;
constexpr UINT32 kLatencyTimer = 0x0D, kHeaderType = 0x0E, kBist = 0x0F, kBar0 = 0x10;
constexpr UINT32 kCapabilitiesPtr = 0x34, kInterruptLine = 0x3C, kInterruptPin = 0x3D;
constexpr UINT16 kStatusCapabilityList = 1u << 4;

enum class HeaderKind { Device, PciBridge, CardBus };

UINT32 Byte(const UINT8 *Config, UINT32 Offset) { return Config[Offset]; }
UINT32 Word(const UINT8 *Config, UINT32 Offset) { return PciReadLe(Config, Offset, 2); }
UINT32 Dword(const UINT8 *Config, UINT32 Offset) { return PciReadLe(Config, Offset, 4); }
UINT32 Bit(UINT32 Value, UINT32 Number) { return (Value >> Number) & 1; }

void PrintRule(UINTN Dashes, UINTN Indent) {
  CHAR16 line[96];
  UINTN n = 0;
  for (UINTN i = 0; i < Indent; i++) line[n++] = u' ';
  for (UINTN i = 0; i < Dashes; i++) line[n++] = u'-';
  line[n++] = u'\r';
  line[n++] = u'\n';
  line[n] = 0;
  PrintFormatAt(-1, -1, u"%s", line);
}

void DecodeCommand(UINT32 Command) {
  static constexpr Debug1Msg::Token kBits[] = {
      Debug1Msg::STR_PCI_CMD_00, Debug1Msg::STR_PCI_CMD_01, Debug1Msg::STR_PCI_CMD_02,
      Debug1Msg::STR_PCI_CMD_03, Debug1Msg::STR_PCI_CMD_04, Debug1Msg::STR_PCI_CMD_05,
      Debug1Msg::STR_PCI_CMD_06, Debug1Msg::STR_PCI_CMD_07, Debug1Msg::STR_PCI_CMD_08,
      Debug1Msg::STR_PCI_CMD_09};
  Print(Debug1Msg::STR_PCI_LINE_COMMAND, kCommand, Command);
  for (UINT32 i = 0; i < 10; i++) Print(kBits[i], Bit(Command, i));
}

// The primary status (Secondary false) or a bridge's secondary status at
// Offset; CardBus has no 66 MHz bit there.
void DecodeStatus(UINT32 Offset, UINT32 Status, BOOLEAN Secondary, BOOLEAN CardBus) {
  if (Secondary) {
    Print(Debug1Msg::STR_PCI_LINE_SECONDARY_STATUS, Offset, Status);
  } else {
    Print(Debug1Msg::STR_PCI_LINE_STATUS, Offset, Status);
  }
  Print(Debug1Msg::STR_PCI_STATUS_04, Bit(Status, 4));
  if (Secondary && CardBus) {
    Print(Debug1Msg::STR_PCI_STATUS_05_NA);
  } else {
    Print(Debug1Msg::STR_PCI_STATUS_05, Bit(Status, 5));
  }
  Print(Debug1Msg::STR_PCI_STATUS_07, Bit(Status, 7));
  Print(Debug1Msg::STR_PCI_STATUS_08, Bit(Status, 8));
  Print(Debug1Msg::STR_PCI_STATUS_09);
  static constexpr Debug1Msg::Token kTiming[] = {Debug1Msg::STR_PCI_DEVSEL_FAST,
                                                 Debug1Msg::STR_PCI_DEVSEL_MEDIUM,
                                                 Debug1Msg::STR_PCI_DEVSEL_SLOW,
                                                 Debug1Msg::STR_PCI_DEVSEL_RESERVED};
  Print(kTiming[(Status >> 9) & 3]);
  Print(Debug1Msg::STR_PCI_STATUS_11, Bit(Status, 11));
  Print(Debug1Msg::STR_PCI_STATUS_12, Bit(Status, 12));
  Print(Debug1Msg::STR_PCI_STATUS_13, Bit(Status, 13));
  Print(Secondary ? Debug1Msg::STR_PCI_STATUS_14_RECEIVED : Debug1Msg::STR_PCI_STATUS_14,
        Bit(Status, 14));
  Print(Debug1Msg::STR_PCI_STATUS_15, Bit(Status, 15));
}

void DecodeBridgeControl(UINT32 Offset, UINT32 Control, HeaderKind Kind) {
  Print(Debug1Msg::STR_PCI_BRIDGE_CONTROL, Offset, Control);
  Print(Debug1Msg::STR_PCI_BRIDGE_CONTROL_00, Bit(Control, 0));
  Print(Debug1Msg::STR_PCI_BRIDGE_CONTROL_01, Bit(Control, 1));
  Print(Debug1Msg::STR_PCI_BRIDGE_CONTROL_02, Bit(Control, 2));
  Print(Debug1Msg::STR_PCI_BRIDGE_CONTROL_03, Bit(Control, 3));
  Print(Debug1Msg::STR_PCI_BRIDGE_CONTROL_05, Bit(Control, 5));
  if (Kind == HeaderKind::PciBridge) {
    Print(Debug1Msg::STR_PCI_BRIDGE_CONTROL_06, Bit(Control, 6));
    Print(Debug1Msg::STR_PCI_BRIDGE_CONTROL_07, Bit(Control, 7));
    Print(Debug1Msg::STR_PCI_BRIDGE_CONTROL_08, Bit(Control, 8) ? u"2^10" : u"2^15");
    Print(Debug1Msg::STR_PCI_BRIDGE_CONTROL_09, Bit(Control, 9) ? u"2^10" : u"2^15");
    Print(Debug1Msg::STR_PCI_BRIDGE_CONTROL_10, Bit(Control, 10));
    Print(Debug1Msg::STR_PCI_BRIDGE_CONTROL_11, Bit(Control, 11));
  } else {
    Print(Debug1Msg::STR_PCI_CARDBUS_CONTROL_06, Bit(Control, 6));
    Print(Debug1Msg::STR_PCI_CARDBUS_CONTROL_07, Bit(Control, 7));
    Print(Debug1Msg::STR_PCI_CARDBUS_CONTROL_10, Bit(Control, 10));
  }
}

// Writes all ones to Dwords BAR registers at Offset and reads back the size
// mask, with the decodes off; the BARs and the command register are restored
// whatever the writes did.
UINT64 ReadBarSizeMask(const PciConfigAccess &Access, const UINT8 *Config, UINT32 Offset,
                       UINT32 Dwords) {
  UINT16 command = UINT16(Word(Config, kCommand));
  Access.Read(Access.Context, kCommand, 2, 1, &command);
  UINT16 quiet = command & ~UINT16(3);
  Access.Write(Access.Context, kCommand, 2, 1, &quiet);
  UINT32 saved[2] = {Dword(Config, Offset), Dwords > 1 ? Dword(Config, Offset + 4) : 0};
  Access.Read(Access.Context, Offset, 4, Dwords, saved);
  const UINT32 ones[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
  UINT32 mask[2] = {0, 0};
  Access.Write(Access.Context, Offset, 4, Dwords, ones);
  Access.Read(Access.Context, Offset, 4, Dwords, mask);
  Access.Write(Access.Context, Offset, 4, Dwords, saved);
  Access.Write(Access.Context, kCommand, 2, 1, &command);
  return (UINT64(mask[1]) << 32) | mask[0];
}

// One BAR row; returns the slots it used (2 for a 64-bit BAR with its upper
// half inside the BARs). A 64-bit BAR in the last slot has no upper half:
// it is sized and shown over its lower dword alone, so nothing past the BARs
// is written.
UINT32 DecodeBar(const PciConfigAccess &Access, const UINT8 *Config, UINT32 Slot, UINT32 Slots) {
  UINT32 offset = kBar0 + 4 * Slot;
  UINT32 value = Dword(Config, offset);
  if (value & 1) {
    Print(Debug1Msg::STR_PCI_BAR_IO_BASE, value & ~3u);
    Print(Debug1Msg::STR_PCI_BAR_IO);
    UINT64 mask = ReadBarSizeMask(Access, Config, offset, 1);
    UINT32 size = (UINT32(~(mask & ~3ull)) + 1) & 0xFFFF;
    Print(Debug1Msg::STR_PCI_BAR_IO_SIZE, size);
    Print(Debug1Msg::STR_PCI_BAR_IO_LIMIT, ((value & ~3u) + size - 1) & 0xFFFF);
    return 1;
  }
  UINT32 type = (value >> 1) & 3;
  BOOLEAN upperInside = Slot + 1 < Slots;
  UINT32 used = 1;
  if (type == 2) {
    UINT32 upper = upperInside ? Dword(Config, offset + 4) : 0;
    Print(Debug1Msg::STR_PCI_BAR_64_BASE_UPPER, upper);
    Print(Debug1Msg::STR_PCI_BAR_64_BASE_LOWER, value & ~0xFu);
    Print(Debug1Msg::STR_PCI_BAR_MEM);
    Print(Debug1Msg::STR_PCI_BAR_64_BITS);
  } else {
    Print(Debug1Msg::STR_PCI_BAR_32_BASE, value & ~0xFu);
    Print(Debug1Msg::STR_PCI_BAR_MEM);
    Print(type == 0 ? Debug1Msg::STR_PCI_BAR_32_BITS : Debug1Msg::STR_PCI_BAR_MEM_OTHER);
  }
  Print((value & 8) ? Debug1Msg::STR_PCI_BAR_PREFETCHABLE : Debug1Msg::STR_PCI_BAR_NOT_PREFETCHABLE);
  if (type == 2) {
    UINT32 dwords = upperInside ? 2 : 1;
    used = dwords;
    UINT64 mask = ReadBarSizeMask(Access, Config, offset, dwords);
    if (!upperInside) mask |= 0xFFFFFFFF00000000ull;
    UINT64 size = ~(mask & ~0xFull) + 1;
    UINT64 base = (upperInside ? UINT64(Dword(Config, offset + 4)) << 32 : 0) | (value & ~0xFu);
    UINT64 limit = base + size - 1;
    PrintFormatAt(-1, -1, u"%08x%08x  %08x%08x", UINT32(size >> 32), UINT32(size),
                  UINT32(limit >> 32), UINT32(limit));
    return used;
  }
  UINT64 mask = ReadBarSizeMask(Access, Config, offset, 1);
  UINT32 size = UINT32(~(mask & ~0xFull)) + 1;
  Print(Debug1Msg::STR_PCI_BAR_32_SIZE, size);
  Print(Debug1Msg::STR_PCI_BAR_32_LIMIT, (value & ~0xFu) + size - 1);
  return used;
}

void DecodeBars(const PciConfigAccess &Access, const UINT8 *Config, UINT32 Slots) {
  BOOLEAN any = FALSE;
  for (UINT32 slot = 0; slot < Slots;) {
    if (Dword(Config, kBar0 + 4 * slot) == 0) {
      slot++;
      continue;
    }
    if (!any) {
      Print(Debug1Msg::STR_PCI_BAR_HEADER);
      PrintRule(74, 2);
      any = TRUE;
    }
    slot += DecodeBar(Access, Config, slot, Slots);
  }
  if (!any) Print(Debug1Msg::STR_PCI_BAR_NONE);
  PrintFormatAt(-1, -1, u"\r\n");
  PrintRule(74, 2);
}

void DecodeDevice(const PciConfigAccess &Access, const UINT8 *Config) {
  Print(Debug1Msg::STR_PCI_BASE_ADDR, kBar0);
  DecodeBars(Access, Config, 6);
  UINT32 rom = Dword(Config, 0x30);
  if (rom & 1) {
    Print(Debug1Msg::STR_PCI_EXPANSION_ROM_BASE, 0x30, rom);
  } else {
    Print(Debug1Msg::STR_PCI_EXPANSION_ROM_DISABLED, 0x30);
  }
  Print(Debug1Msg::STR_PCI_CARDBUS_CIS, 0x28, Dword(Config, 0x28));
  Print(Debug1Msg::STR_PCI_SUB_VENDOR_ID, 0x2C, Word(Config, 0x2C));
  Print(Debug1Msg::STR_PCI_SUBSYSTEM_ID, 0x2E, Word(Config, 0x2E));
  Print(Debug1Msg::STR_PCI_CAPABILITIES_PTR, kCapabilitiesPtr, Byte(Config, kCapabilitiesPtr));
  Print(Debug1Msg::STR_PCI_INTERRUPT_LINE, kInterruptLine, Byte(Config, kInterruptLine));
  Print(Debug1Msg::STR_PCI_INTERRUPT_PIN, kInterruptPin, Byte(Config, kInterruptPin));
  Print(Debug1Msg::STR_PCI_MIN_GNT, 0x3E, Byte(Config, 0x3E));
  Print(Debug1Msg::STR_PCI_MAX_LAT, 0x3F, Byte(Config, 0x3F));
}

void DecodePciBridge(const PciConfigAccess &Access, const UINT8 *Config) {
  Print(Debug1Msg::STR_PCI_BASE_ADDR, kBar0);
  DecodeBars(Access, Config, 2);
  UINT32 rom = Dword(Config, 0x38);
  if (rom & 1) {
    Print(Debug1Msg::STR_PCI_BRIDGE_ROM_BASE, 0x38, rom);
  } else {
    Print(Debug1Msg::STR_PCI_BRIDGE_NO_ROM, 0x38);
  }
  Print(Debug1Msg::STR_PCI_BRIDGE_BUS_NUMBERS, 0x18, 0x19, 0x1A);
  PrintRule(54, 15);
  for (UINT32 bus = 0x18; bus <= 0x1A; bus++) Print(Debug1Msg::STR_PCI_BRIDGE_BUS_NUMBER, Byte(Config, bus));
  Print(Debug1Msg::STR_PCI_BRIDGE_SECONDARY_LATENCY, 0x1B, Byte(Config, 0x1B));
  DecodeStatus(0x1E, Word(Config, 0x1E), TRUE, FALSE);
  Print(Debug1Msg::STR_PCI_BRIDGE_RESOURCE_TYPE);
  PrintRule(70, 0);
  UINT32 ioBase = ((Word(Config, 0x30) << 16) | (Byte(Config, 0x1C) << 8)) & 0xFFFFF000u;
  UINT32 ioLimit = (Word(Config, 0x32) << 16) | (Byte(Config, 0x1D) << 8) | 0xFFF;
  Print(Debug1Msg::STR_PCI_BRIDGE_IO_WINDOW, 0x1C, ioBase);
  Print(Debug1Msg::STR_PCI_BRIDGE_WINDOW_LIMIT, ioLimit);
  UINT32 memBase = (Word(Config, 0x20) >> 4) * 0x100000u;
  UINT32 memLimit = (Word(Config, 0x22) << 16) | 0xFFFFF;
  Print(Debug1Msg::STR_PCI_BRIDGE_MEMORY_WINDOW, 0x20, memBase);
  Print(Debug1Msg::STR_PCI_BRIDGE_WINDOW_LIMIT, memLimit);
  UINT32 prefBase = (Word(Config, 0x24) >> 4) * 0x100000u;
  UINT32 prefLimit = (Word(Config, 0x26) << 16) | 0xFFFFF;
  Print(Debug1Msg::STR_PCI_BRIDGE_PREFETCH_WINDOW, 0x24, Dword(Config, 0x28), prefBase);
  Print(Debug1Msg::STR_PCI_BRIDGE_PREFETCH_LIMIT, Dword(Config, 0x2C), prefLimit);
  Print(Debug1Msg::STR_PCI_BRIDGE_CAPABILITIES_PTR, kCapabilitiesPtr, Byte(Config, kCapabilitiesPtr));
  DecodeBridgeControl(0x3E, Word(Config, 0x3E), HeaderKind::PciBridge);
  Print(Debug1Msg::STR_PCI_BRIDGE_INTERRUPT_LINE, kInterruptLine, Byte(Config, kInterruptLine));
  Print(Debug1Msg::STR_PCI_INTERRUPT_PIN, kInterruptPin, Byte(Config, kInterruptPin));
}

void DecodeCardBusBridge(const UINT8 *Config) {
  Print(Debug1Msg::STR_PCI_CARDBUS_SOCKET, kBar0, Dword(Config, kBar0));
  DecodeStatus(0x16, Word(Config, 0x16), TRUE, TRUE);
  Print(Debug1Msg::STR_PCI_CARDBUS_BUS_NUMBERS, 0x18, 0x19, 0x1A);
  PrintRule(54, 15);
  Print(Debug1Msg::STR_PCI_BRIDGE_BUS_NUMBER, Byte(Config, 0x18));
  Print(Debug1Msg::STR_PCI_CARDBUS_BUS_NUMBER, Byte(Config, 0x19));
  Print(Debug1Msg::STR_PCI_CARDBUS_BUS_NUMBER_END, Byte(Config, 0x1A));
  Print(Debug1Msg::STR_PCI_CARDBUS_LATENCY, 0x1B, Byte(Config, 0x1B));
  Print(Debug1Msg::STR_PCI_CARDBUS_RESOURCE_TYPE);
  PrintRule(70, 0);
  UINT32 control = Word(Config, 0x3E);
  for (UINT32 window = 0; window < 2; window++) {
    UINT32 offset = 0x1C + 8 * window;
    const CHAR16 *type = PeekMessageText(MessagePackage::Debug1,
                                         Bit(control, 8 + window) ? Debug1Msg::STR_PCI_CARDBUS_PREFETCHABLE
                                                                  : Debug1Msg::STR_PCI_CARDBUS_NON_PREFETCHABLE);
    Print(Debug1Msg::STR_PCI_CARDBUS_MEM, offset, type, Dword(Config, offset) & ~0xFFFu,
          Dword(Config, offset + 4) | 0xFFFu);
  }
  for (UINT32 window = 0; window < 2; window++) {
    UINT32 offset = 0x2C + 8 * window;
    UINT32 base = Dword(Config, offset), limit = Dword(Config, offset + 4);
    BOOLEAN wide = base & 1;
    const CHAR16 *type = PeekMessageText(MessagePackage::Debug1, wide ? Debug1Msg::STR_PCI_CARDBUS_32_BIT
                                                                     : Debug1Msg::STR_PCI_CARDBUS_16_BIT);
    UINT32 keep = wide ? ~3u : 0xFFFCu;
    Print(Debug1Msg::STR_PCI_CARDBUS_IO, offset, type, base & keep, (limit & keep) | 3);
  }
  Print(Debug1Msg::STR_PCI_CARDBUS_INTERRUPT, kInterruptLine, Byte(Config, kInterruptLine),
        kInterruptPin, Byte(Config, kInterruptPin));
  DecodeBridgeControl(0x3E, control, HeaderKind::CardBus);
  Print(Debug1Msg::STR_PCI_CARDBUS_SUBSYSTEM, 0x40, Word(Config, 0x40), 0x42, Word(Config, 0x42));
  Print(Debug1Msg::STR_PCI_CARDBUS_LEGACY, 0x44, Dword(Config, 0x44));
}
}  // namespace

UINT32 FindPciExpressCapability(const UINT8 *Config, UINT32 PointerOffset) {
  // A pointer already visited ends the walk: the list cycles.
  UINT64 visited = 0;
  for (UINT32 pointer = Config[PointerOffset];;) {
    if (pointer < 0x40 || (pointer & 3) != 0) return 0;
    UINT64 slot = 1ull << ((pointer - 0x40) / 4);
    if (visited & slot) return 0;
    visited |= slot;
    if (Config[pointer] == 0x10) return pointer;
    pointer = Config[pointer + 1];
  }
}

SHELL_STATUS DecodePciConfigSpace(const UINT8 *Config, const PciConfigAccess &Access,
                                  PciExtendedSelection Extended) {
  PrintFormatAt(-1, -1, u"\r\n");
  Print(Debug1Msg::STR_PCI_LINE_VID_DID, kVendorId, Word(Config, kVendorId), kDeviceId,
        Word(Config, kDeviceId));
  DecodeCommand(Word(Config, kCommand));
  UINT32 status = Word(Config, kStatus);
  DecodeStatus(kStatus, status, FALSE, FALSE);
  Print(Debug1Msg::STR_PCI_LINE_RID, kRevision, Byte(Config, kRevision));
  UINT32 bist = Byte(Config, kBist);
  Print(Debug1Msg::STR_PCI_LINE_BIST, kBist);
  if (bist & 0x80) {
    Print(Debug1Msg::STR_PCI_BIST_CAPABLE, bist & 0xF);
  } else {
    Print(Debug1Msg::STR_PCI_BIST_INCAPABLE);
  }
  Print(Debug1Msg::STR_PCI_LINE_CACHE_LINE, kCacheLineSize, Byte(Config, kCacheLineSize));
  Print(Debug1Msg::STR_PCI_LINE_LATENCY, kLatencyTimer, Byte(Config, kLatencyTimer));
  UINT32 headerType = Byte(Config, kHeaderType);
  Print(Debug1Msg::STR_PCI_LINE_HEADER_TYPE, kHeaderType, headerType);
  Print((headerType & 0x80) ? Debug1Msg::STR_PCI_MULTI_FUNCTION : Debug1Msg::STR_PCI_SINGLE_FUNCTION);
  static constexpr Debug1Msg::Token kKinds[] = {Debug1Msg::STR_PCI_HEADER_DEVICE,
                                                Debug1Msg::STR_PCI_HEADER_P2P,
                                                Debug1Msg::STR_PCI_HEADER_CARDBUS};
  UINT32 kind = headerType & 0x7F;
  Print(kind < 3 ? kKinds[kind] : Debug1Msg::STR_PCI_HEADER_RESERVED);
  PciClassNames names = LookUpPciClass(Config[kClassCode + 2], Config[kClassCode + 1], Config[kClassCode]);
  Print(Debug1Msg::STR_PCI_CLASS);
  PrintFormatAt(-1, -1, u"%s - %s - %s\r\n", names.BaseClass, names.SubClass, names.Interface);
  if (IsExecutionBreakPending()) return SHELL_SUCCESS;

  UINT32 capabilityPointer = 0;
  switch (kind) {
    case 0:
      DecodeDevice(Access, Config);
      capabilityPointer = kCapabilitiesPtr;
      break;
    case 1:
      DecodePciBridge(Access, Config);
      capabilityPointer = kCapabilitiesPtr;
      break;
    case 2:
      DecodeCardBusBridge(Config);
      capabilityPointer = 0x14;
      break;
    default:
      return SHELL_SUCCESS;
  }
  if ((status & kStatusCapabilityList) == 0) return SHELL_SUCCESS;
  UINT32 express = FindPciExpressCapability(Config, capabilityPointer);
  if (express == 0) return SHELL_SUCCESS;
  SHELL_STATUS decoded = DecodePciExpressCapability(Config, express);
  if (decoded != SHELL_SUCCESS || IsExecutionBreakPending()) return SHELL_SUCCESS;
  UINT32 linkCapabilities = express + 0x10 <= kPciHeaderSpaceSize ? Dword(Config, express + 0x0C) : 0;
  DecodePciExtendedSpace(Access, Extended, (linkCapabilities >> 4) & 0x3F);
  return SHELL_SUCCESS;
}
