// The machine-file sections of the platform devices (docs/machine.md):
// [memory], [serial] (repeatable), [graphics], [devices], [acpi], [boot-option] and
// [driver-option] (repeatable), and the device keys of [console] and [boot].
// ParseMachineText makes one DeviceSections per file and hands it every
// section header and key first.
#pragma once
#include <string>

#include "emulator/machine/machine.h"

namespace emu {

enum class DeviceKey { NotMine, Done, Bad };

class DeviceSections {
 public:
  explicit DeviceSections(Machine &m) : m_(m) {}
  // A section header (lower case); true when it is one of these sections
  // (a repeatable one appends its element; here is "FILE:LINE").
  bool Begin(const std::string &section, const std::string &here);
  // One key of the current section; Bad with a message for a bad value.
  DeviceKey Key(const std::string &section, const std::string &key, const std::string &value,
                const std::string &baseDir, std::string &error);
  // Checks across sections at the end of the file; false with
  // "FILE:LINE: message" in error.
  bool Finish(std::string &error);

 private:
  DeviceKey SectionKey(const std::string &section, const std::string &key, const std::string &value,
                       const std::string &baseDir, std::string &error);
  Machine &m_;
  bool serialFromFile_ = false;  // the first [serial] replaces the default ports
  std::string graphicsOrigin_;
};

} // namespace emu
