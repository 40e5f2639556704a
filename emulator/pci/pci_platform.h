// What the PCI protocols of emulator/pci share: the root bridges and the
// functions behind them, and the access rules common to both protocols.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "emulator/core/firmware.h"
#include "emulator/pci/pci_desc.h"
#include "emulator/pci/pci_function.h"
#include "firmware/pci_io.h"
#include "firmware/pci_root_bridge_io.h"

namespace emu::pci {

struct RootBridge;

struct FunctionDevice {
  EFI_PCI_IO_PROTOCOL PciIo;  // first: the protocol pointer is the record
  RootBridge *Root = nullptr;
  PciFunction Model;
  std::vector<uint8_t> DevicePath;
  EFI_HANDLE Handle = nullptr;
  bool SharedHandle = false;  // Handle is another device's (the display's): only PciIo is ours
  uint64_t Attributes = 0;    // attributes that are not command-register bits
  std::vector<void *> Mappings;
};

struct RootBridge {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL Io;  // first
  PciRootBridgeDesc Desc;
  std::vector<std::unique_ptr<FunctionDevice>> Functions;  // bus, device, function order
  std::vector<PciFunctionDesc> FunctionDescs;              // in the same order
  bool Built = false;                  // the functions' configuration spaces exist
  std::vector<uint8_t> Descriptors;    // ACPI address-space descriptors and the end tag
  std::vector<uint8_t> DevicePath;
  EFI_HANDLE Handle = nullptr;
  uint64_t Attributes = 0;
  std::vector<void *> Mappings;
};

// The live root bridges (empty when the PCI platform is stopped).
std::vector<std::unique_ptr<RootBridge>> &RootBridges();
// The protocols' records, their root bridge's functions built; null if
// unknown.
RootBridge *FromRootBridgeIo(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *p);
FunctionDevice *FromPciIo(EFI_PCI_IO_PROTOCOL *p);

// Builds the configuration spaces of a root bridge's functions (BARs placed
// in function order, those behind a PCI-to-PCI bridge in its windows).
// Done at start for what the machine file describes, so that its faults
// are machine errors, and at the first access for the built-in devices.
// false and "ORIGIN: BB:DD.F: message" on an inconsistent description.
bool BuildFunctions(RootBridge &r, std::string &error);

FunctionDevice *FindFunction(RootBridge &r, uint32_t bus, uint32_t dev, uint32_t fn);

// Width codes of both protocols: unit size and how address and buffer move.
struct Stride {
  unsigned Size = 0;        // 1, 2, 4 or 8
  bool AddressMoves = true; // false for FIFO widths
  bool BufferMoves = true;  // false for fill widths
};
bool DecodeWidth(uint32_t width, Stride &s);

// Root-bridge memory or I/O space: BARs (and enabled ROMs) of the
// functions with decoding on; addresses inside the bridge's ranges that no
// function decodes read all ones. false when the address lies outside.
bool SpaceAccess(RootBridge &r, bool io, uint64_t address, unsigned size, uint64_t &value, bool write);

// Polling of a register: reads until (value & mask) == expected or delay
// (100 ns units) has passed, stalling in between; delay 0 reads once.
template <typename Read>
EFI_STATUS Poll(Read read, uint64_t mask, uint64_t expected, uint64_t delay, UINT64 *result) {
  if (!result) return EFI_INVALID_PARAMETER;
  EFI_STATUS s = read(result);
  if (EFI_ERROR(s) || delay == 0 || (*result & mask) == expected) return s;
  uint64_t waited = 0, chunk = delay / 16 < 100 ? 100 : delay / 16;  // 10 us at least
  while (waited < delay) {
    uint64_t step = delay - waited < chunk ? delay - waited : chunk;
    BootServices()->Stall(UINTN((step + 9) / 10));
    waited += step;
    if (EFI_ERROR(s = read(result))) return s;
    if ((*result & mask) == expected) return EFI_SUCCESS;
  }
  return EFI_TIMEOUT;
}

void LoadUnit(const uint8_t *p, unsigned size, uint64_t &v);
void StoreUnit(uint8_t *p, unsigned size, uint64_t v);

void InstallRootBridgeIoMembers(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL &p);
void InstallPciIoMembers(EFI_PCI_IO_PROTOCOL &p);

// DMA helpers shared by both protocols (identity mapping; pages from the
// firmware's memory).
EFI_STATUS MapBuffer(std::vector<void *> &mappings, bool validOperation, VOID *host, UINTN *bytes,
                     EFI_PHYSICAL_ADDRESS *device, VOID **mapping);
EFI_STATUS UnmapBuffer(std::vector<void *> &mappings, VOID *mapping);
EFI_STATUS AllocateDmaBuffer(EFI_MEMORY_TYPE type, UINTN pages, VOID **host, UINT64 attributes);
EFI_STATUS FreeDmaBuffer(UINTN pages, VOID *host);

} // namespace emu::pci
