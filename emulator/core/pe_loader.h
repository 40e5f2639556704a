// PE32+ image parsing and placement. Works on untrusted bytes: every offset
// and size is checked against the file and the image before use; a bad image
// gives EFI_LOAD_ERROR (or EFI_UNSUPPORTED for another CPU or image kind) and
// a one-line reason, never a fault.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "firmware/uefi_base.h"

namespace emu {

// COFF machine types.
constexpr uint16_t kMachineX64 = 0x8664;
constexpr uint16_t kMachineAArch64 = 0xAA64;
// The machine type this emulator runs.
uint16_t HostMachineType();
const char *MachineTypeName(uint16_t machine);

// PE subsystems of UEFI images.
constexpr uint16_t kSubsystemEfiApplication = 10;
constexpr uint16_t kSubsystemEfiBootServiceDriver = 11;
constexpr uint16_t kSubsystemEfiRuntimeDriver = 12;

struct PeImageInfo {
  uint16_t Machine = 0;
  uint16_t Subsystem = 0;
  uint64_t PreferredBase = 0;
  uint32_t SizeOfImage = 0;
  uint32_t SizeOfHeaders = 0;
  uint32_t EntryRva = 0;
  uint32_t SectionAlignment = 0;
  uint32_t RelocRva = 0, RelocSize = 0;
  uint32_t ResourceRva = 0, ResourceSize = 0;  // the resource directory (pe_resources.h)
  bool RelocsStripped = false;
  uint32_t TimeDateStamp = 0;
};

// Checks the headers and section table of file[0..size) and fills info.
// Sections must lie in the image after the headers, their data in the file,
// and no two may share a byte of the image.
// EFI_UNSUPPORTED when the image is for another machine or of a subsystem
// other than the three UEFI ones.
EFI_STATUS ParsePeImage(const uint8_t *file, size_t size, PeImageInfo &info, std::string &error);

// Places the image at dest (info.SizeOfImage writable bytes, any address):
// headers and sections copied, the rest zeroed (.bss), base relocations
// applied for the difference between dest and the preferred base.
EFI_STATUS PlacePeImage(const uint8_t *file, size_t size, const PeImageInfo &info, uint8_t *dest,
                        std::string &error);

} // namespace emu
