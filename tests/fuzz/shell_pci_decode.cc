// Fuzzes the pci -i decoder over a configuration space in a buffer: every
// header type, capability chain and extended capability the bytes make is
// decoded without reading outside the space, and BAR sizing writes only the
// command register and the header's BARs.
//
// Input: a selection byte (bit 0: all extended capabilities, bit 1: only the
// ID of the next two bytes, else the raw dump), then the space (cut or
// zero-filled to 4 KiB).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "emulator/hii/hii_database.h"
#include "shell/commands/debug/pci_decode.h"
#include "shell/services/messages.h"
#include "shell_fuzz_firmware.h"

namespace {
struct FuzzSpace {
  uint8_t Bytes[kPciConfigSpaceSize];
  uint32_t BarEnd;  // the first register after the header's BARs
};

EFI_STATUS ReadSpace(void *Context, UINT32 Offset, UINT32 Width, UINTN Count, void *Buffer) {
  auto *s = static_cast<FuzzSpace *>(Context);
  if (uint64_t(Offset) + uint64_t(Width) * Count > kPciConfigSpaceSize) abort();
  memcpy(Buffer, s->Bytes + Offset, Width * Count);
  return EFI_SUCCESS;
}

EFI_STATUS WriteSpace(void *Context, UINT32 Offset, UINT32 Width, UINTN Count, const void *Buffer) {
  auto *s = static_cast<FuzzSpace *>(Context);
  uint32_t end = Offset + Width * uint32_t(Count);
  bool command = Offset == 0x04 && end == 0x06;
  bool bars = Offset >= 0x10 && end <= s->BarEnd;
  if (!command && !bars) abort();
  // A BAR keeps its low bits, as hardware does with its size mask.
  memcpy(s->Bytes + Offset, Buffer, Width * Count);
  return EFI_SUCCESS;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  BringUpShellFuzzFirmware();
  static bool registered = false;
  if (!registered) {
    if (emu::StartHii(emu::Machine{}) != EFI_SUCCESS ||
        RegisterMessagePackage(MessagePackage::Debug1) != EFI_SUCCESS) {
      abort();
    }
    registered = true;
  }
  if (size < 3) return 0;
  static FuzzSpace space;
  memset(space.Bytes, 0, sizeof space.Bytes);
  memcpy(space.Bytes, data + 3, size - 3 < sizeof space.Bytes ? size - 3 : sizeof space.Bytes);
  uint8_t kind = space.Bytes[0x0E] & 0x7F;
  space.BarEnd = kind == 0 ? 0x28 : kind == 1 ? 0x18 : 0x10;
  PciExtendedSelection selection = {PciExtendedView::RawDump, 0};
  if (data[0] & 1) selection = {PciExtendedView::All, 0};
  else if (data[0] & 2) selection = {PciExtendedView::One, uint16_t(data[1] | (data[2] << 8))};
  uint8_t header[kPciHeaderSpaceSize];
  memcpy(header, space.Bytes, sizeof header);
  PciConfigAccess access = {&space, ReadSpace, WriteSpace};
  DecodePciConfigSpace(header, access, selection);
  return 0;
}
