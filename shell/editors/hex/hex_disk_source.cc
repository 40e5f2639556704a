// The hex editor's disk buffers: a range of blocks of a mapped block device
// through EFI_BLOCK_IO_PROTOCOL.
#include "firmware/block_io.h"
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/editors/hex/hex_sources.h"
#include "shell/messages/message_tokens.h"
#include "shell/services/guids.h"
#include "shell/services/mapping.h"
#include "shell/services/mapping_device_path.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {

// The block I/O of the device mapped as Device (with or without its ':'),
// or null when there is none.
EFI_BLOCK_IO_PROTOCOL *FindBlockDevice(const CHAR16 *Device) {
  TextBuilder name;
  name.Append(Device);
  UINTN length = StrLen(Device);
  if (length == 0 || Device[length - 1] != u':') name.Append(u":");
  OwnedPool<CHAR16> mapName(name.Take());
  if (!mapName) return nullptr;
  const EFI_DEVICE_PATH_PROTOCOL *path = GetDevicePathFromMap(mapName.get());
  const EFI_DEVICE_PATH_PROTOCOL *remaining = nullptr;
  EFI_HANDLE handle = path ? LocateHandleOnPath(&gBlockIoGuid, path, &remaining) : nullptr;
  // The block device itself, not one the mapping lies below.
  if (!handle || !remaining || !IsDevicePathEndNode(remaining)) return nullptr;
  VOID *interface = nullptr;
  if (EFI_ERROR(rt::gBS->OpenProtocol(handle, &gBlockIoGuid, &interface, rt::gImageHandle, nullptr,
                                      EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    return nullptr;
  auto *blockIo = static_cast<EFI_BLOCK_IO_PROTOCOL *>(interface);
  return blockIo && blockIo->Media ? blockIo : nullptr;
}

// The range's size in bytes, when BlockCount blocks from FirstBlock lie on
// the device (its last block at most LastBlock) and fit a UINTN.
bool RangeBytes(const EFI_BLOCK_IO_MEDIA *Media, UINT64 FirstBlock, UINT64 BlockCount, UINTN *Bytes) {
  if (BlockCount == 0 || Media->BlockSize == 0 || FirstBlock > Media->LastBlock) return false;
  if (BlockCount - 1 > Media->LastBlock - FirstBlock) return false;
  if (BlockCount > ~static_cast<UINTN>(0) / Media->BlockSize) return false;
  *Bytes = static_cast<UINTN>(BlockCount) * Media->BlockSize;
  return true;
}

// Bytes between the blocks from Lba and Data, through a bounce block when
// Data is not aligned as the device needs (IoAlign, a power of two; U-Boot's
// disks ask for 512).
EFI_STATUS TransferBlocks(EFI_BLOCK_IO_PROTOCOL *BlockIo, EFI_LBA Lba, UINTN Bytes, UINT8 *Data, bool Write) {
  const UINTN align = BlockIo->Media->IoAlign;
  auto transfer = Write ? BlockIo->WriteBlocks : BlockIo->ReadBlocks;
  if (align <= 1 || reinterpret_cast<UINTN>(Data) % align == 0)
    return transfer(BlockIo, BlockIo->Media->MediaId, Lba, Bytes, Data);
  if ((align & (align - 1)) != 0) return EFI_INVALID_PARAMETER;
  if (Bytes > ~static_cast<UINTN>(0) - align) return EFI_OUT_OF_RESOURCES;
  OwnedPool<UINT8> bounce = AllocateOwned<UINT8>(Bytes + align - 1);
  if (!bounce) return EFI_OUT_OF_RESOURCES;
  auto *aligned = reinterpret_cast<UINT8 *>((reinterpret_cast<UINTN>(bounce.get()) + align - 1) & ~(align - 1));
  if (Write) __builtin_memcpy(aligned, Data, Bytes);
  EFI_STATUS status = transfer(BlockIo, BlockIo->Media->MediaId, Lba, Bytes, aligned);
  if (!Write && !EFI_ERROR(status)) __builtin_memcpy(Data, aligned, Bytes);
  return status;
}

}  // namespace

EFI_STATUS LoadHexDisk(HexBuffer *Buffer, const CHAR16 *Device, UINT64 FirstBlock, UINT64 BlockCount,
                       BOOLEAN Quiet) {
  EFI_BLOCK_IO_PROTOCOL *blockIo = FindBlockDevice(Device);
  if (!blockIo) return RefuseHex(Buffer, Debug1Msg::STR_HEXEDIT_DEVICE_NOT_FOUND, EFI_INVALID_PARAMETER);
  UINTN bytes = 0;
  if (!RangeBytes(blockIo->Media, FirstBlock, BlockCount, &bytes))
    return RefuseHex(Buffer, Debug1Msg::STR_HEXEDIT_INVALID_RANGE, EFI_INVALID_PARAMETER);
  HexSource source = {};
  source.Kind = HexSourceKind::Disk;
  source.DeviceName = StrDup(Device);
  OwnedPool<UINT8> data = AllocateOwned<UINT8>(bytes);
  if (!source.DeviceName || !data) {
    ReleaseHexSource(&source);
    return RefuseHex(Buffer, Debug1Msg::STR_HEXEDIT_DISK_READ_FAILED, EFI_LOAD_ERROR);
  }
  if (EFI_ERROR(TransferBlocks(blockIo, FirstBlock, bytes, data.get(), false))) {
    ReleaseHexSource(&source);
    return RefuseHex(Buffer, Debug1Msg::STR_HEXEDIT_DISK_READ_FAILED, EFI_LOAD_ERROR);
  }
  source.FirstBlock = FirstBlock;
  source.BlockCount = BlockCount;
  source.BlockSize = blockIo->Media->BlockSize;
  TakeHexContents(Buffer, data.release(), bytes, bytes, &source);
  if (!Quiet) SetHexStatus(Buffer, Debug1Msg::STR_EDIT_LINES_READ, HexLineCount(Buffer));
  return EFI_SUCCESS;
}

EFI_STATUS SaveHexDisk(HexBuffer *Buffer) {
  const HexSource &source = Buffer->Source;
  if (source.Kind != HexSourceKind::Disk) return EFI_INVALID_PARAMETER;
  // Other blocks than the ones read, or part of one: never written.
  if (Buffer->Size != Buffer->LoadedSize)
    return RefuseHex(Buffer, Debug1Msg::STR_HEXEDIT_LENGTH_CHANGED, EFI_BAD_BUFFER_SIZE);
  EFI_BLOCK_IO_PROTOCOL *blockIo = FindBlockDevice(source.DeviceName);
  UINTN bytes = 0;
  if (!blockIo || blockIo->Media->BlockSize != source.BlockSize ||
      !RangeBytes(blockIo->Media, source.FirstBlock, source.BlockCount, &bytes) || bytes != Buffer->Size)
    return RefuseHex(Buffer, Debug1Msg::STR_HEXEDIT_WRITE_PROBLEMS, EFI_DEVICE_ERROR);
  EFI_STATUS status = TransferBlocks(blockIo, source.FirstBlock, bytes, Buffer->Bytes, true);
  if (!EFI_ERROR(status) && blockIo->FlushBlocks) status = blockIo->FlushBlocks(blockIo);
  // Out of memory too: the buffer stays, so that nothing typed is lost.
  if (EFI_ERROR(status)) return RefuseHex(Buffer, Debug1Msg::STR_HEXEDIT_WRITE_PROBLEMS, EFI_DEVICE_ERROR);
  Buffer->Modified = FALSE;
  return EFI_SUCCESS;
}
