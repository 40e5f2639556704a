// The hex editor's memory buffers: a range of memory that the firmware's
// memory map describes, read and written a byte at a time through
// EFI_CPU_IO2_PROTOCOL where the firmware has it, else directly.
#include "firmware/cpu_io2.h"
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/editors/hex/hex_sources.h"
#include "shell/messages/message_tokens.h"

namespace {

constexpr UINT64 kLastAddress = 0xFFFFFFFFull;
constexpr UINT64 kPageSize = 4096;

EFI_GUID kCpuIo2Guid = EFI_CPU_IO2_PROTOCOL_GUID;

// Whether Size bytes from Offset (Size > 0, no wrap) lie in ranges of the
// memory map, adjacent ranges joining. Untrusted map entries are only
// compared, never followed.
EFI_STATUS RangeInMemoryMap(UINT64 Offset, UINT64 Size, BOOLEAN *Inside) {
  *Inside = FALSE;
  UINTN mapSize = 0, key = 0, descriptorSize = 0;
  UINT32 version = 0;
  OwnedPool<UINT8> map;
  EFI_STATUS status = EFI_BUFFER_TOO_SMALL;
  for (int tries = 0; tries < 4 && status == EFI_BUFFER_TOO_SMALL; ++tries) {
    mapSize += 4 * sizeof(EFI_MEMORY_DESCRIPTOR) + 256;
    map = AllocateOwned<UINT8>(mapSize);
    if (!map) return EFI_OUT_OF_RESOURCES;
    status = rt::gBS->GetMemoryMap(&mapSize, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(map.get()), &key,
                                   &descriptorSize, &version);
  }
  if (EFI_ERROR(status) || descriptorSize < sizeof(EFI_MEMORY_DESCRIPTOR)) return EFI_SUCCESS;
  // Walk the covered prefix forward: each pass takes a range holding the
  // next uncovered byte, until the range's end is reached or none does.
  UINT64 next = Offset;
  const UINT64 end = Offset + Size;  // no wrap: checked by the caller
  bool advanced = true;
  while (next < end && advanced) {
    advanced = false;
    for (UINTN at = 0; at + descriptorSize <= mapSize; at += descriptorSize) {
      EFI_MEMORY_DESCRIPTOR descriptor;
      __builtin_memcpy(&descriptor, map.get() + at, sizeof(descriptor));
      UINT64 start = descriptor.PhysicalStart;
      if (descriptor.NumberOfPages > (~0ull - start) / kPageSize) continue;
      UINT64 stop = start + descriptor.NumberOfPages * kPageSize;
      if (next >= start && next < stop) {
        next = stop;
        advanced = true;
      }
    }
  }
  *Inside = next >= end;
  return EFI_SUCCESS;
}

EFI_CPU_IO2_PROTOCOL *FindCpuIo() {
  VOID *interface = nullptr;
  if (EFI_ERROR(rt::gBS->LocateProtocol(&kCpuIo2Guid, nullptr, &interface))) return nullptr;
  return static_cast<EFI_CPU_IO2_PROTOCOL *>(interface);
}

// Size bytes between memory at Offset and Bytes, one byte wide.
EFI_STATUS TransferMemory(UINT64 Offset, UINTN Size, UINT8 *Bytes, bool Write) {
  if (EFI_CPU_IO2_PROTOCOL *cpuIo = FindCpuIo()) {
    auto access = Write ? cpuIo->Mem.Write : cpuIo->Mem.Read;
    return access(cpuIo, EfiCpuIoWidthUint8, Offset, Size, Bytes);
  }
  auto *memory = reinterpret_cast<volatile UINT8 *>(static_cast<UINTN>(Offset));
  for (UINTN i = 0; i < Size; ++i) {
    if (Write) memory[i] = Bytes[i];
    else Bytes[i] = memory[i];
  }
  return EFI_SUCCESS;
}

// A range that starts and ends by the last address, checked against the
// memory map: EFI_SUCCESS, or the refusal with its message.
EFI_STATUS CheckMemoryRange(HexBuffer *Buffer, UINT64 Offset, UINT64 Size) {
  if (Size == 0 || Offset > kLastAddress || Size - 1 > kLastAddress - Offset)
    return RefuseHex(Buffer, Debug1Msg::STR_HEXEDIT_INVALID_PARAMETER, EFI_INVALID_PARAMETER);
  BOOLEAN inside = FALSE;
  EFI_STATUS status = RangeInMemoryMap(Offset, Size, &inside);
  if (EFI_ERROR(status)) return status;
  if (!inside) return RefuseHex(Buffer, Debug1Msg::STR_HEXEDIT_MEMORY_NOT_ACCESSIBLE, EFI_LOAD_ERROR);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS LoadHexMemory(HexBuffer *Buffer, UINT64 Offset, UINT64 Size, BOOLEAN Quiet) {
  EFI_STATUS status = CheckMemoryRange(Buffer, Offset, Size);
  if (EFI_ERROR(status)) return status;
  const UINTN bytes = static_cast<UINTN>(Size);
  OwnedPool<UINT8> data = AllocateOwned<UINT8>(bytes);
  if (!data) return RefuseHex(Buffer, Debug1Msg::STR_HEXEDIT_MEMORY_READ_FAILED, EFI_LOAD_ERROR);
  if (EFI_ERROR(TransferMemory(Offset, bytes, data.get(), false)))
    return RefuseHex(Buffer, Debug1Msg::STR_HEXEDIT_MEMORY_NOT_ACCESSIBLE, EFI_LOAD_ERROR);
  HexSource source = {};
  source.Kind = HexSourceKind::Memory;
  source.MemoryOffset = Offset;
  source.MemorySize = Size;
  TakeHexContents(Buffer, data.release(), bytes, bytes, &source);
  if (!Quiet) SetHexStatus(Buffer, Debug1Msg::STR_EDIT_LINES_READ, HexLineCount(Buffer));
  return EFI_SUCCESS;
}

EFI_STATUS SaveHexMemory(HexBuffer *Buffer) {
  const HexSource &source = Buffer->Source;
  if (source.Kind != HexSourceKind::Memory) return EFI_INVALID_PARAMETER;
  // More or fewer bytes than were read: never written.
  if (Buffer->Size != Buffer->LoadedSize || Buffer->Size != source.MemorySize)
    return RefuseHex(Buffer, Debug1Msg::STR_HEXEDIT_LENGTH_CHANGED, EFI_BAD_BUFFER_SIZE);
  EFI_STATUS status = CheckMemoryRange(Buffer, source.MemoryOffset, source.MemorySize);
  if (status == EFI_SUCCESS) status = TransferMemory(source.MemoryOffset, Buffer->Size, Buffer->Bytes, true);
  // Out of memory too: the buffer stays, so that nothing typed is lost.
  if (EFI_ERROR(status)) return RefuseHex(Buffer, Debug1Msg::STR_HEXEDIT_WRITE_PROBLEMS, EFI_DEVICE_ERROR);
  Buffer->Modified = FALSE;
  return EFI_SUCCESS;
}
