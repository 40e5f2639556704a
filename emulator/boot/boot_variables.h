// The boot manager's variables, as firmware leaves them when it boots the
// boot image: Boot#### and BootOrder, Driver#### and DriverOrder, BootCurrent,
// and the console variables ConIn, ConOut, ErrOut and their Dev forms. They
// are data for the images (bcfg, dmpstore); the emulator boots its boot
// image and loads its drivers from the machine description, not from them.
#pragma once
#include <string>
#include <vector>

#include "emulator/machine/machine.h"

namespace emu {

// An EFI_LOAD_OPTION: attributes, FilePathListLength, the description
// (UCS-2 with its terminator), the file path list, the optional data.
std::vector<uint8_t> BuildLoadOption(uint32_t attributes, const std::u16string &description,
                                     const std::vector<uint8_t> &filePathList,
                                     const std::vector<uint8_t> &optionalData);

// A load option read back (the boot manager's view of Boot####).
struct LoadOption {
  uint32_t Attributes = 0;
  std::u16string Description;
  std::vector<uint8_t> DevicePath;  // the file path list's first instance, ended by an end-entire node
  std::vector<uint8_t> OptionalData;
};
// Parses an EFI_LOAD_OPTION; every length is checked against the bytes
// (they come from a variable anybody may have set). false when the
// description has no terminator, the file path list runs past the end, or
// its first instance has a node shorter than a header, longer than the
// list, or no end node.
bool ParseLoadOption(const uint8_t *bytes, size_t size, LoadOption &out);

// Creates the variables of m.BootManager in the active variable store, each
// only when the store does not hold it (a store kept from an earlier boot
// keeps what bcfg changed); the Dev forms and BootCurrent are volatile and
// set at every start. Without [boot-option] sections and with the default
// seeds, Boot0000 names the boot image on the boot volume and BootOrder is
// {0000}. Needs the variable services and the volumes up. false and a
// message when a described device path cannot be built (checked when
// parsed: not expected).
bool ApplyBootManagerVariables(const Machine &m, std::string &error);

} // namespace emu
