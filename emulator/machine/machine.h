// The machine description: what the emulated platform has. Built from the
// built-in default, then a machine file (--machine), then the quick options.
// Owned by the platform-services code; the core reads the fields it needs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/acpi/acpi_desc.h"
#include "emulator/devices/device_descs.h"
#include "emulator/net/nic_desc.h"
#include "emulator/pci/pci_desc.h"
#include "emulator/smbios/smbios_desc.h"
#include "emulator/variables/secure_boot_desc.h"

namespace emu {

struct VolumeDesc {
  std::string HostDir;     // host directory behind the file system
  bool ReadOnly = false;
  std::string Label;       // volume label; empty: the directory's name
  uint64_t SizeBytes = 0;  // 0: derived from the host file system
  uint64_t FreeBytes = ~0ULL; // cap on free space (fault injection: full volume)
  std::string DevicePath;  // device-path text; empty: a default per index
  bool FailWrites = false; // fault injection: every write fails with EFI_DEVICE_ERROR
  bool NoRename = false;   // renaming through SetInfo fails with EFI_ACCESS_DENIED (as U-Boot's FAT)
  std::string Origin;      // where it was given, for messages: "FILE:LINE" or "--volume"
};

struct DiskDesc {
  std::string ImageFile;   // raw disk image (MBR/GPT partitions become children)
  bool ReadOnly = false;
  uint32_t BlockSize = 512;
  std::string DevicePath;  // device-path text; empty: a default per index
  bool Removable = false;
  bool CdRom = false;      // media is a CD-ROM (read-only, 2048-byte blocks unless set)
  std::string Origin;      // where it was given, for messages: "FILE:LINE"
};

// A variable created at start when the store does not hold it already.
struct VariableSeed {
  std::u16string Name;
  uint8_t Guid[16];        // EFI_GUID in memory layout
  uint32_t Attributes;
  std::vector<uint8_t> Data;
};

struct ConsoleModeDesc {
  uint32_t Columns;
  uint32_t Rows;
};

// A serial terminal behind a vendor-defined controller of the emulator.
inline constexpr const char kDefaultConsoleDevicePath[] =
    "VenHw(5A1F3C2E-7B64-4E0D-9C58-1D2E3F4A5B6C)/Uart(115200,8,N,1)/VenUtf8()";

struct Machine {
  // Firmware identity
  std::string FirmwareVendor = "Verdant Emulator";
  uint32_t FirmwareRevision = 0x00010000;
  uint32_t SystemTableRevision = (2U << 16) | 70U;
  uint32_t MemoryMiB = 512;     // memory for the images, 16-65536 MiB (--memory overrides)
  bool BootWatchdog = true;     // five-minute watchdog before the boot image (--no-watchdog: off)

  // Console
  // A mode of 0x0 is a slot whose QueryMode and SetMode fail (EFI_UNSUPPORTED).
  std::vector<ConsoleModeDesc> ConsoleModes{{80, 25}, {80, 50}, {100, 31}, {0, 0}};
  // Terminal front end: the terminal's own size is one more mode, set at
  // start, as firmware on a serial console learns it from the terminal.
  bool TerminalSizeMode = true;
  uint32_t InitialMode = 0;
  bool HasTextInputEx = true;
  bool MarkAttributes = false;  // script mode: mark attribute changes in the transcript
  // Device-path text of the console device (ConIn, ConOut and StdErr share
  // one handle); the console variables name it. Empty: no device path and
  // no console variables.
  std::string ConsoleDevicePath = kDefaultConsoleDevicePath;

  // Clock
  bool VirtualClock = false;
  int64_t ClockOffsetSeconds = 0;  // added to the host clock
  std::string VirtualClockStart = "2026-01-01T00:00:00";
  int16_t ClockTimeZone = 0x07FF;  // TimeZone until SetTime (EFI_UNSPECIFIED_TIMEZONE)
  uint8_t ClockDaylight = 0;       // Daylight until SetTime, any bits (a firmware's undefined ones too)
  bool ClockGetTimeFails = false;  // GetTime returns EFI_DEVICE_ERROR (a clock that cannot be read)

  // Storage
  std::vector<VolumeDesc> Volumes;  // FS order as given
  std::vector<DiskDesc> Disks;
  bool BootVolumeFirst = false;     // boot volume (the booted image's directory) before or after Volumes

  // Variables
  std::string VariableStoreFile;    // non-volatile store; empty: default under the build directory
  uint64_t VariableStoreSize = 64 * 1024;   // bytes for non-volatile variables
  uint64_t VolatileStoreSize = 4 * 1024 * 1024;  // bytes for volatile variables
  bool VariableStoreReadOnly = false;       // non-volatile writes: EFI_WRITE_PROTECTED
  // Fault injection: the Nth write of the store file (1-based) stops the
  // process after the temporary file is written and before it replaces the
  // store. 0: never. The environment variable UEFI_EMU_KILL_IN_VARIABLE_WRITE
  // sets it too.
  unsigned KillInVariableWrite = 0;
  std::vector<VariableSeed> VariableSeeds;  // applied after the built-in seeds
  bool DefaultVariableSeeds = true;         // PlatformLang, Lang, their codes, Timeout
  SecureBootDesc SecureBoot;                // key databases and modes ([secure-boot])

  // Optional protocols
  bool HasUnicodeCollation2 = true;
  bool HasUnicodeCollation = true;
  bool HasHiiDatabase = true;
  bool HasHiiString = true;
  // HII configuration: routing and the form browser (emulator/hii)
  bool HasHiiConfigRouting = true;
  bool HasFormBrowser = true;

  // Network cards ([nic] sections, --nic), in handle order
  std::vector<NicDesc> Nics;
  // Directory of the network driver images (Mnp.efi, Arp.efi, Dhcp4.efi)
  // loaded in place of the host-side managed network, ARP and DHCP4; empty:
  // the host-side services.
  std::string NetDriverDir;

  // PCI ([pci], [pci-root-bridge], [pci-function]; emulator/pci/pci_desc.h)
  bool PciDefaultDevices = true;                // the built-in root bridges and functions
  std::vector<PciRootBridgeDesc> PciRootBridges;  // after the built-in ones
  std::vector<PciFunctionDesc> PciFunctions;

  // SMBIOS ([smbios], [smbios-structure]; emulator/smbios/smbios_desc.h)
  SmbiosDesc Smbios;

  // Images
  std::string BootImage;                  // image booted as a boot option
  bool RunBootManager = false;            // [boot] manager: boot BootOrder's options instead (boot_manager.h)
  std::vector<std::string> LoadOptions;   // its load options (split later)
  std::vector<std::string> Drivers;       // boot-service drivers loaded and connected first
  std::string BootVolumeDevicePath;       // device-path text; empty: the default
  std::string BootVolumeLabel = "BOOT";

  // Platform devices (emulator/memory, serial, graphics, firmware_mgmt, boot)
  uint32_t MemoryDescriptorSize = 48;  // GetMemoryMap's DescriptorSize
  std::vector<MemoryRegionDesc> MemoryRegions = DefaultMemoryRegions();
  std::vector<SerialPortDesc> SerialPorts = DefaultSerialPorts();
  GraphicsDesc Graphics;
  bool HasFirmwareDevice = true;  // firmware-management and adapter-information protocols
  bool HasDecompress = true;      // EFI_DECOMPRESS_PROTOCOL
  BootManagerDesc BootManager;
  AcpiDesc Acpi;                  // ACPI tables and the PM blocks they describe ([acpi])

  // Where the machine came from (for diagnostics); empty: the built-in default
  std::string SourceFile;
};

} // namespace emu
