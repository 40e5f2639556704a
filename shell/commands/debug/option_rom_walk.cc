// Option ROM images: the legacy ROM header (0xAA55, PCI data structure
// pointer at 0x18) with its EFI fields, and the "PCIR" data structure.
#include "shell/commands/debug/option_rom_walk.h"

namespace {
constexpr UINTN kRomHeaderSize = 0x1A;
constexpr UINTN kPcirSize = 24;
constexpr UINT8 kCodeTypeEfi = 3;
constexpr UINT16 kEfiSignature = 0x0EF1;
constexpr UINT16 kSubsystemBootServiceDriver = 11;
constexpr UINT16 kSubsystemRuntimeDriver = 12;
constexpr UINT8 kLastImage = 0x80;

UINT16 Read16(const UINT8 *Bytes) { return static_cast<UINT16>(Bytes[0] | (Bytes[1] << 8)); }
}  // namespace

bool OptionRomWalker::Next(OptionRomDriver *Driver) {
  while (!Done_) {
    UINTN left = Size_ - Offset_;
    const UINT8 *image = Rom_ + Offset_;
    UINTN number = Image_;
    if (left < kRomHeaderSize || Read16(image) != 0xAA55) {
      Done_ = true;
      Stop_ = RomWalkCorrupt;
      return false;
    }
    UINT16 pcirOffset = Read16(image + 0x18);
    if (pcirOffset == 0 || pcirOffset % 4 != 0 || pcirOffset > left || left - pcirOffset < kPcirSize ||
        image[pcirOffset] != 'P' || image[pcirOffset + 1] != 'C' || image[pcirOffset + 2] != 'I' ||
        image[pcirOffset + 3] != 'R') {
      Done_ = true;
      Stop_ = RomWalkBad;
      return false;
    }
    const UINT8 *pcir = image + pcirOffset;
    UINTN length = static_cast<UINTN>(Read16(pcir + 0x10)) * 512;
    // A zero length would never advance.
    if (length == 0 || length > left) {
      Done_ = true;
      Stop_ = RomWalkBad;
      return false;
    }
    UINT8 codeType = pcir[0x14];
    bool last = (pcir[0x15] & kLastImage) != 0;
    if (last || length >= left) {
      Done_ = true;
      Stop_ = RomWalkEnd;
    } else {
      Offset_ += length;
      ++Image_;
    }
    if (codeType != kCodeTypeEfi || Read16(image + 4) != kEfiSignature) continue;
    UINT16 subsystem = Read16(image + 8);
    if (subsystem != kSubsystemBootServiceDriver && subsystem != kSubsystemRuntimeDriver) continue;
    UINTN initSize = static_cast<UINTN>(Read16(image + 2)) * 512;
    UINT16 efiOffset = Read16(image + 0x16);
    UINT16 compression = Read16(image + 0x0C);
    if (initSize > length || efiOffset >= initSize || compression > 1) continue;
    Driver->ImageNumber = number;
    Driver->Bytes = image + efiOffset;
    Driver->Size = initSize - efiOffset;
    Driver->Compressed = compression == 1;
    return true;
  }
  return false;
}
