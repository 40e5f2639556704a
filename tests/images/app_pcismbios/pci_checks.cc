// PCI report, rule checks and configuration dump of app_pcismbios.
#include "pci_checks.h"

#include "firmware/device_path.h"
#include "firmware/pci_config.h"
#include "firmware/pci_io.h"
#include "firmware/pci_root_bridge_io.h"
#include "output.h"

namespace app {
namespace {

// Reports, checks and dumps PCI configuration through two UEFI protocols: PCI I/O, which is bound
// to one function, and root bridge I/O, which takes the bus, device and function in the address.
// ReportPci walks the handles of both and passes PCI functions to ReportFunction, which sizes BARs
// and follows the capability lists. CheckPciRules writes through one protocol and reads back
// through the other, and its later checks rely on values that earlier ones wrote or restored.
// DumpPciConfig leaves PCI I/O aside and scans the root bridges' bus ranges with ReadConfig.
EFI_GUID gRootGuid = EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID;
EFI_GUID gPciIoGuid = EFI_PCI_IO_PROTOCOL_GUID;
EFI_GUID gDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;

// Handles of a protocol; caller frees *handles.
UINTN Handles(EFI_GUID *guid, EFI_HANDLE **handles) {
  UINTN n = 0;
  if (EFI_ERROR(rt::gBS->LocateHandleBuffer(ByProtocol, guid, nullptr, &n, handles))) {
    *handles = nullptr;
    return 0;
  }
  return n;
}

void PrintPath(EFI_HANDLE h) {
  VOID *p = nullptr;
  if (EFI_ERROR(rt::gBS->HandleProtocol(h, &gDevicePathGuid, &p))) return Print(u"(no device path)");
  const UINT8 *n = static_cast<const UINT8 *>(p);
  bool first = true;
  // The guard ends the loop after 16 nodes, in case a path has no end node.
  for (int guard = 0; guard < 16 && n[0] != END_DEVICE_PATH_TYPE; ++guard) {
    UINTN len = n[2] | (n[3] << 8);
    if (!first) Print(u"/");
    first = false;
    // An ACPI node holds its UID in bytes 8 to 11, low byte first; the HID before it is not
    // compared. The top byte is cast to UINT32 so that its shift by 24 cannot reach a sign bit.
    if (n[0] == ACPI_DEVICE_PATH && n[1] == 1 && len >= 12) {
      Print(u"PciRoot(0x");
      Hex(n[8] | n[9] << 8 | n[10] << 16 | UINT32(n[11]) << 24);
      Print(u")");
    } else if (n[0] == HARDWARE_DEVICE_PATH && n[1] == 1 && len >= 6) {
      Print(u"Pci(0x");
      // A PCI node stores the function in byte 4 and the device in byte 5, while the text form
      // names the device first.
      Hex(n[5]);
      Print(u",0x");
      Hex(n[4]);
      Print(u")");
    } else {
      Print(u"?");
    }
    // A node is at least its 4-byte header long. A length of 0 would keep n on the same node.
    if (len < 4) break;
    n += len;
  }
}

UINT32 Read32(EFI_PCI_IO_PROTOCOL *io, UINT32 off) {
  // The status of the read is dropped, so a read that stores nothing yields 0. Callers see 0 as an
  // absent value, for example when extended space cannot be read.
  UINT32 v = 0;
  io->Pci.Read(io, EfiPciIoWidthUint32, off, 1, &v);
  return v;
}
UINT16 Read16(EFI_PCI_IO_PROTOCOL *io, UINT32 off) {
  UINT16 v = 0;
  io->Pci.Read(io, EfiPciIoWidthUint16, off, 1, &v);
  return v;
}
UINT8 Read8(EFI_PCI_IO_PROTOCOL *io, UINT32 off) {
  UINT8 v = 0;
  io->Pci.Read(io, EfiPciIoWidthUint8, off, 1, &v);
  return v;
}
void Write32(EFI_PCI_IO_PROTOCOL *io, UINT32 off, UINT32 v) { io->Pci.Write(io, EfiPciIoWidthUint32, off, 1, &v); }
void Write16(EFI_PCI_IO_PROTOCOL *io, UINT32 off, UINT16 v) { io->Pci.Write(io, EfiPciIoWidthUint16, off, 1, &v); }

// Size of the BAR at off as the pci command finds it: decodes off, all
// ones written, read back, value and command restored. *wide for 64-bit.
UINT64 SizeBar(EFI_PCI_IO_PROTOCOL *io, UINT32 off, bool *wide) {
  UINT16 command = Read16(io, PCI_CFG_COMMAND);
  // While the BAR holds all ones it would decode a wrong address range, so I/O and memory decoding
  // stay off until the old value is back.
  Write16(io, PCI_CFG_COMMAND, UINT16(command & ~(PCI_COMMAND_IO_SPACE | PCI_COMMAND_MEMORY_SPACE)));
  UINT32 lo = Read32(io, off);
  *wide = !(lo & 1) && ((lo >> 1) & 3) == 2;
  // A 64-bit BAR keeps its upper half in the next register. That half must be saved too, since it
  // is also overwritten for sizing.
  UINT32 hi = *wide ? Read32(io, off + 4) : 0;
  Write32(io, off, 0xFFFFFFFF);
  if (*wide) Write32(io, off + 4, 0xFFFFFFFF);
  UINT64 back = Read32(io, off) | (*wide ? UINT64(Read32(io, off + 4)) << 32 : 0);
  Write32(io, off, lo);
  if (*wide) Write32(io, off + 4, hi);
  // The command goes back last, when both halves of the BAR hold their address again.
  Write16(io, PCI_CFG_COMMAND, command);
  // The two low bits of an I/O BAR are flags, and the size is kept to 16 bits: 0xFFFFFFC1 read
  // back becomes 0xFFFFFFC0, and its two's complement is 0x40.
  if (lo & PCI_BAR_IO) return UINT16(~(back & ~3ULL) + 1);
  if (!(back & ~0xFULL)) return 0;  // not implemented
  // The upper half is filled with ones so that the complement leaves only the size: 0xFFFFF000
  // gives 0x1000, where without the fill it would give 0xFFFFFFFF00001000.
  if (!*wide) back |= 0xFFFFFFFF00000000ULL;
  return ~(back & ~0xFULL) + 1;
}

// Standard capability IDs in list order (at most 48: a cycle stops there).
void PrintCapabilities(EFI_PCI_IO_PROTOCOL *io, UINT8 type) {
  // Without the status bit the capability pointer has no meaning, and the extended list is skipped
  // as well.
  if (!(Read16(io, PCI_CFG_STATUS) & PCI_STATUS_CAPABILITIES)) return;
  Print(u"  capabilities:");
  UINT8 at = Read8(io, type == PCI_HEADER_CARDBUS_BRIDGE ? PCI_CFG_CARDBUS_CAPABILITY_PTR : PCI_CFG_CAPABILITY_PTR);
  // Capabilities lie behind the 64-byte header, so a pointer below 0x40, normally 0, ends the
  // list.
  for (int n = 0; n < 48 && at >= 0x40; ++n) {
    Print(u" [");
    Hex(at, 2);
    Print(u"] ");
    Hex(Read8(io, at), 2);
    at = UINT8(Read8(io, at + 1) & ~3);
  }
  Print(u"\r\n");
  UINT32 ext = Read32(io, PCIE_EXTENDED_CAP_START);
  // Zero means an empty list or a failed read, and all ones means that nothing answers at 0x100.
  if (ext == 0 || ext == 0xFFFFFFFF) return;
  Print(u"  extended:");
  UINT32 off = PCIE_EXTENDED_CAP_START;
  // A next pointer of 0 falls below 0x100 and ends the loop; the limit of 64 entries stops a list
  // that points back into itself.
  for (int n = 0; n < 64 && off >= PCIE_EXTENDED_CAP_START; ++n) {
    UINT32 h = Read32(io, off);
    if (PCIE_EXT_CAP_ID(h) == 0) break;
    Print(u" [");
    Hex(off, 3);
    Print(u"] ");
    Hex(PCIE_EXT_CAP_ID(h), 4);
    Print(u" v");
    Dec(PCIE_EXT_CAP_VERSION(h));
    off = PCIE_EXT_CAP_NEXT(h) & ~3u;
  }
  Print(u"\r\n");
}

void ReportFunction(EFI_HANDLE h, EFI_PCI_IO_PROTOCOL *io) {
  UINTN seg = 0, bus = 0, dev = 0, fn = 0;
  io->GetLocation(io, &seg, &bus, &dev, &fn);
  Hex(seg, 4);
  Print(u":");
  Hex(bus, 2);
  Print(u":");
  Hex(dev, 2);
  Print(u".");
  Hex(fn);
  Print(u" ");
  PrintPath(h);
  Print(u"\r\n  id ");
  Hex(Read16(io, 0), 4);
  Print(u":");
  Hex(Read16(io, 2), 4);
  Print(u" class ");
  // The register at 8 holds the revision in its low byte and the class code in the upper three:
  // 0x02000003 prints as class 020000, and the byte read below gives rev 03.
  Hex(Read32(io, 8) >> 8, 6);
  Print(u" rev ");
  Hex(Read8(io, 8), 2);
  UINT8 header = Read8(io, PCI_CFG_HEADER_TYPE);
  Print(u" header ");
  Hex(header, 2);
  UINT64 supports = 0, current = 0;
  io->Attributes(io, EfiPciIoAttributeOperationSupported, 0, &supports);
  io->Attributes(io, EfiPciIoAttributeOperationGet, 0, &current);
  Print(u" attributes ");
  Hex(current);
  Print(u"/");
  Hex(supports);
  Print(u"\r\n");
  UINT8 type = header & PCI_HEADER_TYPE_MASK;
  // The header type decides which registers are BARs. A PCI bridge has only two, because its bus
  // numbers and windows follow at 0x18; for other types no BAR is sized here.
  unsigned bars = type == PCI_HEADER_DEVICE ? 6 : type == PCI_HEADER_PCI_BRIDGE ? 2 : 0;
  for (unsigned i = 0; i < bars; ++i) {
    bool wide = false;
    UINT32 off = PCI_CFG_BAR0 + 4 * i;
    UINT32 lo = Read32(io, off);
    UINT64 size = SizeBar(io, off, &wide);
    if (!size) {
      // A 64-bit BAR takes two registers even when its size is 0, so its upper half must not be
      // sized as a BAR of its own.
      if (wide) ++i;
      continue;
    }
    // The upper half is read after SizeBar has restored it. Flag bits are removed first, two for
    // I/O and four for memory, so that base can be compared with the descriptor.
    UINT64 base = (lo & 1) ? (lo & ~3u) : (lo & ~0xFu) | (wide ? UINT64(Read32(io, off + 4)) << 32 : 0);
    Print(u"  bar");
    Dec(i);
    Print(lo & 1 ? u" io " : wide ? u" mem64 " : u" mem32 ");
    Hex(base);
    Print(u" size ");
    Hex(size);
    if (!(lo & 1) && (lo & 8)) Print(u" prefetchable");
    VOID *res = nullptr;
    UINT64 barSupports = 0;
    // BARs are numbered by register, so the one after a 64-bit BAR 2 is number 4.
    EFI_STATUS s = io->GetBarAttributes(io, UINT8(i), &barSupports, &res);
    auto *d = static_cast<EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *>(res);
    bool same = !EFI_ERROR(s) && d && d->Desc == ACPI_ADDRESS_SPACE_DESCRIPTOR && d->AddrRangeMin == base &&
                d->AddrLen == size && d->ResType == ((lo & 1) ? ACPI_ADDRESS_SPACE_TYPE_IO : ACPI_ADDRESS_SPACE_TYPE_MEM);
    Print(same ? u" (descriptor agrees)\r\n" : u" (descriptor differs)\r\n");
    // The descriptor buffer was allocated for the caller, and it is released only after the
    // comparison above has used it.
    if (res) rt::gBS->FreePool(res);
    if (wide) ++i;
  }
  if (type == 1) {
    Print(u"  buses ");
    Hex(Read8(io, 0x18), 2);
    Print(u"-");
    Hex(Read8(io, 0x19), 2);
    Print(u"-");
    Hex(Read8(io, 0x1A), 2);
    Print(u" memory window ");
    // The window registers hold address bits 31 to 20 in their upper 12 bits: 0xFE00 stands for
    // 0xFE000000.
    Hex(UINT32(Read16(io, 0x20) & 0xFFF0) << 16);
    Print(u"-");
    // The limit names the last 1 MiB block, so its low 20 bits are filled with ones: 0xFE10 gives
    // 0xFE1FFFFF.
    Hex(UINT32(Read16(io, 0x22) & 0xFFF0) << 16 | 0xFFFFF);
    Print(u"\r\n");
  } else if (type == 2) {
    Print(u"  cardbus buses ");
    Hex(Read8(io, 0x18), 2);
    Print(u"-");
    Hex(Read8(io, 0x19), 2);
    Print(u"-");
    Hex(Read8(io, 0x1A), 2);
    Print(u" socket ");
    Hex(Read32(io, 0x10));
    Print(u"\r\n");
  }
  if (io->RomSize) {
    const UINT8 *rom = static_cast<const UINT8 *>(io->RomImage);
    Print(u"  rom ");
    Hex(io->RomSize);
    Print(u" bytes, signature ");
    Hex(rom[0], 2);
    Hex(rom[1], 2);
    Print(u"\r\n");
  }
  PrintCapabilities(io, type);
}

bool ReadConfig(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *r, UINT32 bus, UINT32 dev, UINT32 fn, UINT32 reg, UINT32 &v) {
  // The low byte of the address has room only for registers below 0x100. Higher ones go into the
  // upper 32 bits with the low field left 0, so register 0x104 becomes 0x104 shifted left by 32.
  UINT64 a = EFI_PCI_ADDRESS(bus, dev, fn, reg < 0x100 ? reg : 0) | (reg >= 0x100 ? UINT64(reg) << 32 : 0);
  // True means only that the bridge accepted the access. Callers test for all ones as well to
  // recognize an absent function.
  return !EFI_ERROR(r->Pci.Read(r, EfiPciWidthUint32, a, 1, &v));
}

// The bus range of a root bridge: its bus descriptor, else 0-255.
void BusRange(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *r, UINT32 &lo, UINT32 &hi) {
  lo = 0, hi = 255;
  VOID *res = nullptr;
  if (EFI_ERROR(r->Configuration(r, &res))) return;
  for (auto *d = static_cast<const UINT8 *>(res); d[0] == ACPI_ADDRESS_SPACE_DESCRIPTOR;) {
    auto *q = reinterpret_cast<const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *>(d);
    // With several bus descriptors the last one wins.
    if (q->ResType == ACPI_ADDRESS_SPACE_TYPE_BUS) lo = UINT32(q->AddrRangeMin), hi = UINT32(q->AddrRangeMax);
    // Len does not count the tag byte and its own two bytes, hence the 3. The walk ends at the
    // first other tag, normally the end tag.
    d += q->Len + 3;
  }
}

EFI_PCI_IO_PROTOCOL *FindFunction(UINT16 vendor, UINT16 device) {
  EFI_HANDLE *hs = nullptr;
  UINTN n = Handles(&gPciIoGuid, &hs);
  EFI_PCI_IO_PROTOCOL *found = nullptr;
  for (UINTN i = 0; i < n && !found; ++i) {
    VOID *p = nullptr;
    rt::gBS->HandleProtocol(hs[i], &gPciIoGuid, &p);
    auto *io = static_cast<EFI_PCI_IO_PROTOCOL *>(p);
    if (io && Read16(io, 0) == vendor && Read16(io, 2) == device) found = io;
  }
  // Only the handle array is freed; found points to the interface itself, not into the array.
  rt::gBS->FreePool(hs);
  return found;
}

EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *FirstRootBridge() {
  VOID *p = nullptr;
  return EFI_ERROR(rt::gBS->LocateProtocol(&gRootGuid, nullptr, &p)) ? nullptr
                                                                      : static_cast<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *>(p);
}

} // namespace

void ReportPci() {
  EFI_HANDLE *hs = nullptr;
  UINTN n = Handles(&gRootGuid, &hs);
  for (UINTN i = 0; i < n; ++i) {
    VOID *p = nullptr;
    rt::gBS->HandleProtocol(hs[i], &gRootGuid, &p);
    auto *r = static_cast<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *>(p);
    Print(u"root bridge segment ");
    Dec(r->SegmentNumber);
    Print(u" ");
    PrintPath(hs[i]);
    UINT64 supports = 0, attributes = 0;
    r->GetAttributes(r, &supports, &attributes);
    Print(u" supports ");
    Hex(supports);
    Print(u" attributes ");
    Hex(attributes);
    Print(u"\r\n");
    VOID *res = nullptr;
    EFI_STATUS s = r->Configuration(r, &res);
    if (EFI_ERROR(s)) {
      Print(u"  no descriptors (");
      Status(s);
      Print(u")\r\n");
      continue;
    }
    for (auto *d = static_cast<const UINT8 *>(res); d[0] == ACPI_ADDRESS_SPACE_DESCRIPTOR;) {
      auto *q = reinterpret_cast<const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *>(d);
      // Resource type 2 is a bus range, 1 is I/O and 0 is memory. The granularity, printed for
      // memory only, tells 32-bit from 64-bit address ranges.
      Print(q->ResType == 2 ? u"  bus " : q->ResType == 1 ? u"  io " : u"  mem ");
      Hex(q->AddrRangeMin);
      Print(u"-");
      Hex(q->AddrRangeMax);
      if (q->ResType == 0) {
        Print(u" granularity ");
        Dec(q->AddrSpaceGranularity);
        if (q->SpecificFlag & 4) Print(u" prefetchable");
      }
      Print(u"\r\n");
      d += q->Len + 3;
    }
  }
  rt::gBS->FreePool(hs);
  n = Handles(&gPciIoGuid, &hs);
  for (UINTN i = 0; i < n; ++i) {
    VOID *p = nullptr;
    rt::gBS->HandleProtocol(hs[i], &gPciIoGuid, &p);
    ReportFunction(hs[i], static_cast<EFI_PCI_IO_PROTOCOL *>(p));
  }
  rt::gBS->FreePool(hs);
}

void CheckPciRules() {
  EFI_PCI_IO_PROTOCOL *io = FindFunction(0x1B36, 0x0005);
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *r = FirstRootBridge();
  Check(u"test endpoint and root bridge found", io && r);
  // The checks below use both pointers without testing them again.
  if (!io || !r) return;
  UINTN seg, bus, dev, fn;
  io->GetLocation(io, &seg, &bus, &dev, &fn);
  // This is the address of register 0; adding a byte offset below 0x100 selects another register
  // of the function.
  UINT64 base = EFI_PCI_ADDRESS(bus, dev, fn, 0);

  Write16(io, 0, 0x1234);
  Check(u"vendor ID is read-only", Read16(io, 0) == 0x1B36);
  UINT16 command = Read16(io, 4);
  Write16(io, 4, 0xFFFF);
  // 0x0547 is bits 0, 1, 2, 6, 8 and 10: I/O space, memory space, bus master, parity response,
  // SERR and interrupt disable.
  Check(u"command register keeps only its writable bits", Read16(io, 4) == 0x0547);
  Write16(io, 4, command);
  UINT16 status = Read16(io, 6);
  Write16(io, 6, 0xFFFF);
  // Error bits are cleared by writing ones, so the equality also expects that none was set when
  // status was read.
  Check(u"status: writing ones clears only error bits", Read16(io, 6) == status);
  bool wide = false;
  // SizeBar has to run before wide is tested, which the left-to-right order of && ensures.
  Check(u"BAR0 sizes to 4 KiB and is restored", SizeBar(io, 0x10, &wide) == 0x1000 && !wide);
  Check(u"BAR2 sizes to 1 MiB as a 64-bit BAR", SizeBar(io, 0x18, &wide) == 0x100000 && wide);
  Check(u"BAR1 sizes to 64 bytes of I/O", SizeBar(io, 0x14, &wide) == 0x40);

  UINT32 v = 0;
  Check(u"function 1 of the endpoint reads all ones", ReadConfig(r, UINT32(bus), UINT32(dev), 1, 0, v) && v == 0xFFFFFFFF);
  // Bus 0x3F is taken as the last of the bridge's range; the check on bus 0x40 below relies on the
  // same limit.
  Check(u"device 31 on the last bus reads all ones", ReadConfig(r, 0x3F, 31, 7, 0, v) && v == 0xFFFFFFFF);
  UINT32 ext = 0;
  Check(u"extended register 0x100 through the root bridge", ReadConfig(r, UINT32(bus), UINT32(dev), UINT32(fn), 0x100, ext) &&
                                                               ext == Read32(io, 0x100) && (ext & 0xFFFF) == 1);
  UINT16 fifo[4] = {};
  r->Pci.Read(r, EfiPciWidthFifoUint16, base, 4, fifo);
  // A FIFO width keeps the address fixed, so all four elements repeat the vendor ID instead of
  // moving on to the device ID.
  Check(u"FIFO width reads one register four times", fifo[0] == 0x1B36 && fifo[3] == 0x1B36);
  UINT8 bytes[8] = {};
  r->Pci.Read(r, EfiPciWidthUint8, base, 8, bytes);
  // Here the address advances by one byte each time, and IDs are stored low byte first: 1B36 and
  // 0005 appear as 36 1B 05.
  Check(u"byte width with a count reads consecutive registers", bytes[0] == 0x36 && bytes[1] == 0x1B && bytes[2] == 0x05);
  UINT8 fill = 0xAB;
  UINT32 msiAddr = 0;
  // Follows the capability list to ID 5, MSI, whose message address register lies 4 bytes into the
  // capability.
  for (UINT8 at = Read8(io, 0x34), k = 0; at >= 0x40 && k < 48; at = Read8(io, at + 1), ++k)
    if (Read8(io, at) == 0x05) msiAddr = at + 4;
  r->Pci.Write(r, EfiPciWidthFillUint8, base + msiAddr, 4, &fill);
  // The low two bits of the message address always read 0, so four bytes of AB come back as
  // 0xABABABA8.
  Check(u"fill width writes one value to four registers", msiAddr && Read32(io, msiAddr) == 0xABABABA8);
  Check(u"root bridge refuses device 32", r->Pci.Read(r, EfiPciWidthUint32, EFI_PCI_ADDRESS(0, 32, 0, 0), 1, &v) == EFI_INVALID_PARAMETER);
  Check(u"root bridge refuses a bus outside its range",
        r->Pci.Read(r, EfiPciWidthUint32, EFI_PCI_ADDRESS(0x40, 0, 0, 0), 1, &v) == EFI_INVALID_PARAMETER);
  // Four bytes from 0xFFE would end at 0x1002, beyond the 4096 bytes of the space.
  Check(u"PCI I/O refuses reads past the configuration space", io->Pci.Read(io, EfiPciIoWidthUint32, 0xFFE, 1, &v) == EFI_UNSUPPORTED);
  Check(u"width beyond the last is refused", io->Pci.Read(io, EfiPciIoWidthMaximum, 0, 1, &v) == EFI_INVALID_PARAMETER);

  UINT32 bar0 = Read32(io, 0x10) & ~0xFu, pattern = 0xC0DE1234, back = 0;
  io->Mem.Write(io, EfiPciIoWidthUint32, 0, 0x20, 1, &pattern);
  // PCI I/O takes a BAR index and an offset, the root bridge an absolute address, so the BAR base
  // is added here.
  r->Mem.Read(r, EfiPciWidthUint32, bar0 + 0x20, 1, &back);
  Check(u"BAR memory written through PCI I/O reads back through the root bridge", back == pattern);
  // BAR0 is 0x1000 bytes long, so this is the first offset outside it.
  Check(u"PCI I/O refuses an offset past the BAR", io->Mem.Read(io, EfiPciIoWidthUint32, 0, 0x1000, 1, &back) == EFI_UNSUPPORTED);
  Check(u"memory access to an I/O BAR is refused", io->Mem.Read(io, EfiPciIoWidthUint8, 1, 0, 1, &back) == EFI_INVALID_PARAMETER);
  UINT8 port = 0x5A, portBack = 0;
  io->Io.Write(io, EfiPciIoWidthUint8, 1, 3, 1, &port);
  r->Io.Read(r, EfiPciWidthUint8, (Read32(io, 0x14) & ~3u) + 3, 1, &portBack);
  Check(u"I/O BAR written through PCI I/O reads back through the root bridge", portBack == 0x5A);
  io->Attributes(io, EfiPciIoAttributeOperationDisable, EFI_PCI_ATTRIBUTE_MEMORY, nullptr);
  r->Mem.Read(r, EfiPciWidthUint32, bar0 + 0x20, 1, &back);
  // back still held the pattern before this read, so all ones can only come from the read made
  // with decoding off.
  Check(u"memory decode off: the address reads all ones", back == 0xFFFFFFFF && !(Read16(io, 4) & 2));
  // Memory decoding must be on again for the ROM, PollMem and CopyMem checks that follow.
  io->Attributes(io, EfiPciIoAttributeOperationEnable, EFI_PCI_ATTRIBUTE_MEMORY, nullptr);
  Check(u"attribute enable sets the memory decode bit", (Read16(io, 4) & 2) != 0);
  Check(u"an unsupported attribute is refused",
        io->Attributes(io, EfiPciIoAttributeOperationEnable, EFI_PCI_ATTRIBUTE_VGA_IO, nullptr) == EFI_UNSUPPORTED);
  Check(u"root bridge refuses memory outside its ranges", r->Mem.Read(r, EfiPciWidthUint32, 0x1000, 1, &back) == EFI_INVALID_PARAMETER);
  UINT32 rom = Read32(io, 0x30);
  // Bit 0 of the ROM register enables its decoding; the address starts at bit 11, which explains
  // the mask in the read below.
  Write32(io, 0x30, rom | 1);
  UINT16 sig = 0;
  r->Mem.Read(r, EfiPciWidthUint16, rom & ~0x7FFu, 1, &sig);
  Write32(io, 0x30, rom);
  // The bytes 55 AA read as one little-endian 16-bit value are 0xAA55.
  Check(u"enabled option ROM reads 55 AA through the root bridge", sig == 0xAA55);

  UINT64 result = 0;
  // The pattern is still at offset 0x20 from the earlier write. The delay counts units of 100 ns,
  // so 1000 is 100 microseconds.
  Check(u"PollMem returns at once on a match",
        io->PollMem(io, EfiPciIoWidthUint32, 0, 0x20, ~0ULL, pattern, 1000, &result) == EFI_SUCCESS && result == pattern);
  Check(u"PollMem times out without a match", io->PollMem(io, EfiPciIoWidthUint32, 0, 0x20, ~0ULL, 1, 1000, &result) == EFI_TIMEOUT);
  // The destination comes first: offset 0x20 is copied to 0x40, as one 32-bit element.
  io->CopyMem(io, EfiPciIoWidthUint32, 0, 0x40, 0, 0x20, 1);
  io->Mem.Read(io, EfiPciIoWidthUint32, 0, 0x40, 1, &back);
  Check(u"CopyMem within a BAR", back == pattern);

  VOID *buffer = nullptr, *mapping = nullptr;
  EFI_PHYSICAL_ADDRESS device = 0;
  UINTN size = 4096;
  // The && chain keeps the order allocate, map, unmap, free, and a failing step skips the rest.
  // The second Unmap must be refused, because the first one already ended the mapping.
  bool dma = !EFI_ERROR(io->AllocateBuffer(io, AllocateAnyPages, EfiBootServicesData, 1, &buffer, 0)) &&
             !EFI_ERROR(io->Map(io, EfiPciIoOperationBusMasterCommonBuffer, buffer, &size, &device, &mapping)) &&
             device == reinterpret_cast<UINTN>(buffer) && !EFI_ERROR(io->Unmap(io, mapping)) &&
             io->Unmap(io, mapping) == EFI_INVALID_PARAMETER && !EFI_ERROR(io->FreeBuffer(io, 1, buffer));
  Check(u"DMA buffer, identity mapping, unmap once", dma);
}

void DumpPciConfig() {
  Print(u"--- lspci ---\r\n");
  EFI_HANDLE *hs = nullptr;
  UINTN n = Handles(&gRootGuid, &hs);
  // Static storage keeps 4 KiB off the stack. Bytes from 0x100 on may be left from an earlier
  // function, so only size bytes are printed.
  static UINT8 config[4096];
  for (UINTN i = 0; i < n; ++i) {
    VOID *p = nullptr;
    rt::gBS->HandleProtocol(hs[i], &gRootGuid, &p);
    auto *r = static_cast<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *>(p);
    UINT32 lo, hi;
    BusRange(r, lo, hi);
    for (UINT32 bus = lo; bus <= hi; ++bus)
      for (UINT32 dev = 0; dev < 32; ++dev)
        for (UINT32 fn = 0; fn < 8; ++fn) {
          UINT32 id = 0;
          if (!ReadConfig(r, bus, dev, fn, 0, id) || (id & 0xFFFF) == 0xFFFF) {
            // A device must implement function 0, so its absence ends the device; higher functions
            // may have gaps and are only skipped.
            if (fn == 0) break;
            continue;
          }
          r->Pci.Read(r, EfiPciWidthUint8, EFI_PCI_ADDRESS(bus, dev, fn, 0), 256, config);
          // PCI Express functions have the extended space (lspci -xxxx shows it).
          bool express = false;
          // Searches the copy just read for capability 0x10, PCI Express. Bit 4 of the status byte
          // says that a list exists, and header type 2 keeps the pointer at 0x14 instead of 0x34.
          for (UINT8 at = config[6] & 0x10 ? config[(config[0x0E] & 0x7F) == 2 ? 0x14 : 0x34] : 0, k = 0; at >= 0x40 && k < 48;
               at = config[at + 1], ++k)
            express |= config[at] == 0x10;
          UINT32 size = express ? 4096 : 256;
          // 960 reads of 4 bytes are 3840, which fills the buffer exactly from 256 to 4096.
          if (express) r->Pci.Read(r, EfiPciWidthUint32, EFI_PCI_ADDRESS(bus, dev, fn, 0) | (0x100ULL << 32), 960, config + 256);
          if (r->SegmentNumber) {
            Hex(r->SegmentNumber, 4);
            Print(u":");
          }
          Hex(bus, 2);
          Print(u":");
          Hex(dev, 2);
          Print(u".");
          Hex(fn);
          Print(u" emulated function\r\n");
          for (UINT32 off = 0; off < size; off += 16) {
            Hex(off, off < 0x100 ? 2 : 3);
            Print(u":");
            for (UINT32 k = 0; k < 16; ++k) {
              Print(u" ");
              Hex(config[off + k], 2);
            }
            Print(u"\r\n");
          }
          Print(u"\r\n");
          // Bit 7 of the header type marks a multi-function device. Without it functions 1 to 7
          // are not probed, since a single-function device may answer for them too.
          if (fn == 0 && !(config[0x0E] & 0x80)) break;
        }
  }
  rt::gBS->FreePool(hs);
  Print(u"--- end ---\r\n");
}

} // namespace app
