// The built-in SMBIOS structures.
#include <cstdio>
#include <cstring>

#include "emulator/smbios/smbios_table.h"

namespace emu::smbios {
namespace {

// A formatted area filled field by field at fixed offsets (offsets count
// from the structure's start, as the SMBIOS tables give them).
struct Area {
  std::vector<uint8_t> Bytes;
  // length is the structure's full length with its 4-byte header, which is not stored here: 0x1B
  // gives 23 bytes. They start as zero, so a field that is not set reads as 0.
  explicit Area(uint8_t length) : Bytes(length - 4u, 0) {}
  // T decides how many bytes are written, so callers name it. Nothing checks the bounds: offset
  // must be at least 4 and the field must end within the length given to the constructor. memcpy
  // is used because many fields are unaligned.
  template <typename T> Area &Set(size_t offset, T v) {
    memcpy(Bytes.data() + offset - 4, &v, sizeof v);
    return *this;
  }
};

// The handle is fixed here because other structures refer to it by number. String fields in a hold
// 1-based positions in strings, so 2 means the second one and reordering the list changes what the
// fields name.
SmbiosStructureDesc Make(uint8_t type, uint16_t handle, const Area &a, std::vector<std::string> strings) {
  SmbiosStructureDesc d;
  d.Type = type;
  d.Handle = handle;
  d.HandleSet = true;
  d.Data = a.Bytes;
  d.Strings = std::move(strings);
  return d;
}

SmbiosStructureDesc Cache(uint16_t handle, const char *name, uint16_t config, uint32_t kib, uint8_t type,
                          uint8_t associativity) {
  Area a(0x1B);
  // The 16-bit size counts KiB up to 0x7FFF; above that bit 15 is set and the unit is 64 KiB. 1024
  // KiB is stored as 0x0400, and 32768 KiB as 0x8000 | 512 = 0x8200. The 32-bit fields at 0x13 and
  // 0x17 carry the plain KiB count.
  uint16_t size = uint16_t(kib <= 0x7FFF ? kib : 0x8000 | (kib / 64));
  a.Set<uint8_t>(0x04, 1).Set<uint16_t>(0x05, config).Set<uint16_t>(0x07, size).Set<uint16_t>(0x09, size);
  a.Set<uint16_t>(0x0B, 0x0002).Set<uint16_t>(0x0D, 0x0002);  // SRAM type unknown
  a.Set<uint8_t>(0x10, 0x05).Set<uint8_t>(0x11, type).Set<uint8_t>(0x12, associativity);  // single-bit ECC
  a.Set<uint32_t>(0x13, kib).Set<uint32_t>(0x17, kib);
  return Make(7, handle, a, {name});
}

} // namespace

std::vector<SmbiosStructureDesc> DefaultStructures(const std::string &vendor, uint32_t revision,
                                                   uint32_t memoryMiB) {
  std::vector<SmbiosStructureDesc> v;
  char version[32];
  // revision holds the major number in its upper 16 bits and the minor in the lower: 0x00030002
  // prints as "3.2".
  snprintf(version, sizeof version, "%u.%u", revision >> 16, revision & 0xFFFF);
  uint8_t major = uint8_t(revision >> 16), minor = uint8_t(revision);

  Area bios(0x1A);  // BIOS information
  bios.Set<uint8_t>(0x04, 1).Set<uint8_t>(0x05, 2).Set<uint16_t>(0x06, 0xE800).Set<uint8_t>(0x08, 3);
  // PCI, upgradeable, selectable boot; ACPI, USB legacy; UEFI, virtual machine
  bios.Set<uint8_t>(0x09, 0xFF).Set<uint64_t>(0x0A, (1u << 7) | (1u << 11) | (1u << 16));
  bios.Set<uint8_t>(0x12, 0x03).Set<uint8_t>(0x13, 0x18);
  bios.Set<uint8_t>(0x14, major).Set<uint8_t>(0x15, minor).Set<uint8_t>(0x16, 0xFF).Set<uint8_t>(0x17, 0xFF);
  bios.Set<uint16_t>(0x18, 0x0010);  // 16 MiB
  v.push_back(Make(0, 0x0000, bios, {vendor, version, "01/01/2026"}));

  Area system(0x1B);  // System information
  const uint8_t uuid[16] = {0x5a, 0x1f, 0x3c, 0x2e, 0x7b, 0x64, 0x4e, 0x0d, 0x9c, 0x58, 0x1d, 0x2e, 0x3f, 0x4a, 0x5b, 0x6c};
  system.Set<uint8_t>(0x04, 1).Set<uint8_t>(0x05, 2).Set<uint8_t>(0x06, 3).Set<uint8_t>(0x07, 4);
  // An array cannot be passed to Set by value, so the header's 4 bytes are taken off by hand.
  memcpy(system.Bytes.data() + 0x08 - 4, uuid, 16);
  system.Set<uint8_t>(0x18, 0x06).Set<uint8_t>(0x19, 5).Set<uint8_t>(0x1A, 6);  // wake-up: power switch
  v.push_back(Make(1, 0x0001, system, {"Verdant", "Emulated Machine", "1.0", "EMU-0001", "EMU-SKU-1", "Emulator"}));

  Area board(0x0F);  // Baseboard
  board.Set<uint8_t>(0x04, 1).Set<uint8_t>(0x05, 2).Set<uint8_t>(0x06, 3).Set<uint8_t>(0x07, 4);
  // 0x0003 at 0x0B is the handle of the enclosure built next; the two must change together.
  board.Set<uint8_t>(0x08, 5).Set<uint8_t>(0x09, 0x09).Set<uint8_t>(0x0A, 6).Set<uint16_t>(0x0B, 0x0003);
  board.Set<uint8_t>(0x0D, 0x0A);  // motherboard
  v.push_back(Make(2, 0x0002, board, {"Verdant", "Emulator Board", "1.0", "BOARD-0001", "Not Specified", "Main"}));

  Area chassis(0x16);  // System enclosure
  chassis.Set<uint8_t>(0x04, 1).Set<uint8_t>(0x05, 0x01).Set<uint8_t>(0x06, 2).Set<uint8_t>(0x07, 3);
  chassis.Set<uint8_t>(0x08, 4).Set<uint8_t>(0x09, 3).Set<uint8_t>(0x0A, 3).Set<uint8_t>(0x0B, 3);
  // The number of contained elements at 0x13 stays 0, which is why the SKU string's number comes
  // directly at 0x15.
  chassis.Set<uint8_t>(0x0C, 3).Set<uint8_t>(0x12, 1).Set<uint8_t>(0x15, 5);  // safe, no security; one cord
  v.push_back(Make(3, 0x0003, chassis, {"Verdant", "1.0", "CHASSIS-0001", "Not Specified", "EMU-CHASSIS"}));

  // The low three bits of the configuration hold the level minus one, so the three values differ
  // only there.
  v.push_back(Cache(0x0070, "L1 Cache", 0x0180, 64, 0x05, 0x07));   // write back, enabled, L1; unified; 8-way
  v.push_back(Cache(0x0071, "L2 Cache", 0x0181, 1024, 0x05, 0x08)); // L2, 16-way
  v.push_back(Cache(0x0072, "L3 Cache", 0x0182, 32768, 0x05, 0x09));

  Area cpu(0x30);  // Processor
  // Family 0xFE tells readers to take the family from the 16-bit field at 0x28.
  cpu.Set<uint8_t>(0x04, 1).Set<uint8_t>(0x05, 0x03).Set<uint8_t>(0x06, 0xFE).Set<uint8_t>(0x07, 2);
  cpu.Set<uint64_t>(0x08, 0x00000000410FD4F1ULL).Set<uint8_t>(0x10, 3).Set<uint8_t>(0x11, 0x8A);  // 1.0 V
  cpu.Set<uint16_t>(0x12, 100).Set<uint16_t>(0x14, 3000).Set<uint16_t>(0x16, 2000);
  cpu.Set<uint8_t>(0x18, 0x41).Set<uint8_t>(0x19, 0x02);  // populated, enabled; unknown upgrade
  // Handles of the L1, L2 and L3 structures above, in that order.
  cpu.Set<uint16_t>(0x1A, 0x0070).Set<uint16_t>(0x1C, 0x0071).Set<uint16_t>(0x1E, 0x0072);
  cpu.Set<uint8_t>(0x20, 4).Set<uint8_t>(0x21, 5).Set<uint8_t>(0x22, 6);
  // Core, enabled core and thread counts appear here as bytes and again as 16-bit values from
  // 0x2A; both sets must agree.
  cpu.Set<uint8_t>(0x23, 4).Set<uint8_t>(0x24, 4).Set<uint8_t>(0x25, 4).Set<uint16_t>(0x26, 0x00EC);
  cpu.Set<uint16_t>(0x28, 0x0101).Set<uint16_t>(0x2A, 4).Set<uint16_t>(0x2C, 4).Set<uint16_t>(0x2E, 4);  // ARMv8
  v.push_back(Make(4, 0x0004, cpu, {"CPU 0", "Verdant", "Emulated Core", "CPU-0001", "Not Specified", "EMU-CPU"}));

  Area slot(0x13);  // System slot: the PCI Express root port's slot
  slot.Set<uint8_t>(0x04, 1).Set<uint8_t>(0x05, 0xA8).Set<uint8_t>(0x06, 0x0A).Set<uint8_t>(0x07, 0x04);
  slot.Set<uint8_t>(0x08, 0x04).Set<uint16_t>(0x09, 1).Set<uint8_t>(0x0B, 0x04).Set<uint8_t>(0x0C, 0x01);
  // The device number takes bits 3 to 7 and the function bits 0 to 2, so 0x1E << 3 = 0xF0 is
  // device 0x1E, function 0.
  slot.Set<uint16_t>(0x0D, 0).Set<uint8_t>(0x0F, 0x00).Set<uint8_t>(0x10, 0x1E << 3).Set<uint8_t>(0x11, 4);
  v.push_back(Make(9, 0x0009, slot, {"PCIe Slot 1"}));

  // Widened before multiplying, since 4194304 MiB (4 TiB) in KiB no longer fits 32 bits.
  uint64_t kib = uint64_t(memoryMiB) * 1024;
  Area array(0x17);  // Physical memory array
  array.Set<uint8_t>(0x04, 0x03).Set<uint8_t>(0x05, 0x03).Set<uint8_t>(0x06, 0x03);
  // From 2 TiB on, the 32-bit capacity holds the marker 0x80000000 and the field at 0x0F gives the
  // size in bytes; below that the field at 0x0F is 0.
  array.Set<uint32_t>(0x07, kib < 0x80000000ULL ? uint32_t(kib) : 0x80000000u).Set<uint16_t>(0x0B, 0xFFFE);
  array.Set<uint16_t>(0x0D, 1).Set<uint64_t>(0x0F, kib < 0x80000000ULL ? 0 : kib * 1024);
  v.push_back(Make(16, 0x0010, array, {}));

  Area dimm(0x28);  // Memory device
  // 0x0010 is the handle of the memory array above, which this device belongs to.
  dimm.Set<uint16_t>(0x04, 0x0010).Set<uint16_t>(0x06, 0xFFFE).Set<uint16_t>(0x08, 64).Set<uint16_t>(0x0A, 64);
  // From 0x7FFF MiB on, this field holds 0x7FFF and the size goes to 0x1C: 16384 MiB is stored
  // here as is, while 32768 MiB gives 0x7FFF here and 32768 there.
  dimm.Set<uint16_t>(0x0C, uint16_t(memoryMiB < 0x7FFF ? memoryMiB : 0x7FFF)).Set<uint8_t>(0x0E, 0x09);
  dimm.Set<uint8_t>(0x10, 1).Set<uint8_t>(0x11, 2).Set<uint8_t>(0x12, 0x1A).Set<uint16_t>(0x13, 0x0080);
  dimm.Set<uint16_t>(0x15, 3200).Set<uint8_t>(0x17, 3).Set<uint8_t>(0x18, 4).Set<uint8_t>(0x19, 5);
  dimm.Set<uint8_t>(0x1A, 6).Set<uint8_t>(0x1B, 1).Set<uint32_t>(0x1C, memoryMiB < 0x7FFF ? 0 : memoryMiB);
  dimm.Set<uint16_t>(0x20, 3200).Set<uint16_t>(0x22, 1200).Set<uint16_t>(0x24, 1200).Set<uint16_t>(0x26, 1200);
  v.push_back(Make(17, 0x0011, dimm, {"DIMM 0", "BANK 0", "Verdant", "DIMM-0001", "Not Specified", "EMU-DDR4"}));

  Area mapped(0x1F);  // Memory array mapped address
  // The end address is inclusive and in KiB: 1024 MiB ends at 0xFFFFF. memoryMiB must be at least
  // 1 for kib - 1 to make sense.
  mapped.Set<uint32_t>(0x04, 0).Set<uint32_t>(0x08, kib - 1 <= 0xFFFFFFFEULL ? uint32_t(kib - 1) : 0xFFFFFFFFu);
  mapped.Set<uint16_t>(0x0C, 0x0010).Set<uint8_t>(0x0E, 1);
  // From 4 TiB on, both 32-bit addresses become 0xFFFFFFFF and the range is given in bytes by the
  // 64-bit fields, again with an inclusive end.
  if (kib - 1 > 0xFFFFFFFEULL) mapped.Set<uint32_t>(0x04, 0xFFFFFFFFu).Set<uint64_t>(0x0F, 0).Set<uint64_t>(0x17, kib * 1024 - 1);
  v.push_back(Make(19, 0x0013, mapped, {}));

  // The zero fill already gives the status byte its value, so no field is set.
  Area boot(0x0B);  // System boot information: no errors
  v.push_back(Make(32, 0x0020, boot, {}));

  Area oem(0x08);  // OEM structure
  // Stored in little-endian order the value reads 45 4D 55 00, the letters in order and a
  // terminator.
  oem.Set<uint32_t>(0x04, 0x00554D45);  // "EMU"
  v.push_back(Make(0x80, 0x0080, oem, {"Verdant OEM data"}));
  return v;
}

} // namespace emu::smbios
