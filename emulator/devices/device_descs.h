// The platform devices of the machine description that emulator/memory,
// serial, graphics, firmware_mgmt and boot bring up: typed memory regions,
// serial ports, the display, and the boot manager's load options.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace emu {

// Pages of one memory type reserved at the bottom of the arena at start, so
// the memory map holds every type (docs/machine.md, [memory]).
struct MemoryRegionDesc {
  uint32_t Type;   // EFI_MEMORY_TYPE value, or an OEM/OS value (0x70000000 and up)
  uint64_t Pages;
};

inline std::vector<MemoryRegionDesc> DefaultMemoryRegions() {
  // Reserved, loader data, boot-service code (the firmware's own drivers),
  // RT code, RT data, unusable, ACPI reclaim, ACPI NVS, MMIO, MMIO port
  // space, PAL code, persistent, an OEM type: with the loader code of the
  // boot image, the pool and the free memory, every type is in the map.
  return {{0, 16},  {2, 1},   {3, 16},  {5, 16},  {6, 16},   {8, 1},          {9, 16},
          {10, 4},  {11, 256}, {12, 16}, {13, 1}, {14, 256}, {0x70000000, 1}};
}

struct SerialPortDesc {
  uint64_t BaudRate = 115200;
  uint32_t DataBits = 8;
  uint32_t Parity = 1;     // EFI_PARITY_TYPE: NoParity
  uint32_t StopBits = 1;   // EFI_STOP_BITS_TYPE: OneStopBit
  uint32_t FifoDepth = 16;
  uint32_t Timeout = 1000000;  // microseconds
  bool Faulty = false;     // every access fails with EFI_DEVICE_ERROR
  std::string DevicePath;  // device-path text of the port's controller; empty: Acpi(PNP0501,index)
  std::string Origin;      // "FILE:LINE" of its section
};

inline std::vector<SerialPortDesc> DefaultSerialPorts() {
  SerialPortDesc com1, com2;
  com2.Faulty = true;
  return {com1, com2};
}

struct GraphicsModeDesc {
  uint32_t Width;
  uint32_t Height;
};

struct GraphicsDesc {
  bool Present = true;
  std::vector<GraphicsModeDesc> Modes{{800, 600}, {1024, 768}, {1280, 1024}};
  uint32_t InitialMode = 0;
  uint32_t PixelFormat = 1;  // EFI_GRAPHICS_PIXEL_FORMAT: PixelBlueGreenRedReserved8BitPerColor
  bool Edid = true;          // EDID discovered and active protocols
  std::string EdidFile;      // raw EDID bytes to serve instead of the built one
  std::string DevicePath;    // empty: PciRoot(0x0)/Pci(0x4,0x0)
};

// A Boot#### or Driver#### variable (EFI_LOAD_OPTION).
struct LoadOptionDesc {
  uint32_t Number = 0x10000;    // 0x10000: the next number not taken
  uint32_t Attributes = 1;      // LOAD_OPTION_ACTIVE
  std::string Description;
  std::string DevicePath;       // device-path text; empty: none (FilePathListLength 0)
  std::string File;             // a file-path node appended to DevicePath ("\EFI\x.efi")
  std::vector<uint8_t> OptionalData;
  std::string Origin;           // "FILE:LINE" of its section
};

struct BootManagerDesc {
  std::vector<LoadOptionDesc> BootOptions;    // [boot-option]; none: Boot0000 for the boot image
  std::vector<LoadOptionDesc> DriverOptions;  // [driver-option]
  // Explicit order lists ([boot] boot-order, driver-order); unset: the
  // options in file order.
  std::vector<uint16_t> BootOrder, DriverOrder;
  bool BootOrderSet = false, DriverOrderSet = false;
  // Device-path texts of the console variables (instances separated by
  // ';'); empty: the console device's path.
  std::string ConIn, ConOut, ErrOut, ConInDev, ConOutDev, ErrOutDev;
};

} // namespace emu
