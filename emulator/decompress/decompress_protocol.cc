// EFI_DECOMPRESS_PROTOCOL. GetInfo reads the header; Decompress decodes into
// the caller's buffer with the caller's scratch buffer as the decoder's
// tables. Every refusal (a null pointer, a short or corrupt source, a
// destination or scratch buffer smaller than GetInfo said) is
// EFI_INVALID_PARAMETER.
#include "emulator/decompress/decompress_protocol.h"

#include <cstdint>
#include <new>

#include "emulator/core/firmware.h"
#include "emulator/decompress/uefi_decompress.h"

namespace emu {
namespace {

// The scratch buffer may come at any alignment: room to align the tables.
constexpr UINT32 kScratchSize = UINT32(sizeof(DecompressScratch) + alignof(DecompressScratch) - 1);

EFI_STATUS EFIAPI GetInfo(EFI_DECOMPRESS_PROTOCOL *This, VOID *source, UINT32 sourceSize, UINT32 *destinationSize,
                          UINT32 *scratchSize) {
  if (!This || !source || !destinationSize || !scratchSize) return EFI_INVALID_PARAMETER;
  CompressedHeader h;
  if (!ReadCompressedHeader(static_cast<const uint8_t *>(source), sourceSize, h)) return EFI_INVALID_PARAMETER;
  *destinationSize = h.OriginalSize;
  *scratchSize = kScratchSize;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Decompress(EFI_DECOMPRESS_PROTOCOL *This, VOID *source, UINT32 sourceSize, VOID *destination,
                             UINT32 destinationSize, VOID *scratch, UINT32 scratchSize) {
  if (!This || !source || !scratch || scratchSize < kScratchSize) return EFI_INVALID_PARAMETER;
  CompressedHeader h;
  if (!ReadCompressedHeader(static_cast<const uint8_t *>(source), sourceSize, h)) return EFI_INVALID_PARAMETER;
  if (h.OriginalSize && !destination) return EFI_INVALID_PARAMETER;
  auto at = reinterpret_cast<uintptr_t>(scratch);
  at = (at + alignof(DecompressScratch) - 1) & ~uintptr_t(alignof(DecompressScratch) - 1);
  auto *tables = new (reinterpret_cast<void *>(at)) DecompressScratch;
  DecompressResult r = DecompressBuffer(static_cast<const uint8_t *>(source), sourceSize,
                                        static_cast<uint8_t *>(destination), destinationSize, *tables);
  return r == DecompressResult::Ok ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_DECOMPRESS_PROTOCOL gDecompress = {GetInfo, Decompress};
EFI_GUID gGuid = EFI_DECOMPRESS_PROTOCOL_GUID;
EFI_HANDLE gHandle = nullptr;

}  // namespace

EFI_DECOMPRESS_PROTOCOL *DecompressInstance() { return &gDecompress; }

EFI_STATUS StartDecompress() {
  StopDecompress();
  return BootServices()->InstallProtocolInterface(&gHandle, &gGuid, EFI_NATIVE_INTERFACE, &gDecompress);
}

void StopDecompress() {
  if (gHandle && FirmwareIsUp()) BootServices()->UninstallProtocolInterface(gHandle, &gGuid, &gDecompress);
  gHandle = nullptr;
}

} // namespace emu
