// dblk: dumps up to 16 blocks of a mapped block device in hexadecimal.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/commands/debug/debug_common.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"
#include "shell/services/mapping.h"
#include "shell/services/messages.h"
#include "shell/services/text_util.h"

namespace {
constexpr const CHAR16 *kName = u"dblk";
constexpr CommandSpec kDblk = {.Name = kName, .Flags = EmptyParamTable};
constexpr UINT64 kMostBlocks = 16;

// The block I/O protocol on the device of a mapping, opened by the shell
// image; closed when this goes out of scope.
class OpenedBlockIo {
public:
  ~OpenedBlockIo() {
    if (BlockIo) rt::gBS->CloseProtocol(Handle, &gBlockIoGuid, rt::gImageHandle, nullptr);
  }
  EFI_HANDLE Handle = nullptr;
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
};

SHELL_STATUS DumpBlocks(EFI_BLOCK_IO_PROTOCOL *BlockIo, UINT64 Lba, UINT64 Blocks) {
  EFI_BLOCK_IO_MEDIA *media = BlockIo->Media;
  UINT64 size64 = media ? Blocks * media->BlockSize : 0;
  UINTN size = static_cast<UINTN>(size64);
  EFI_STATUS status = EFI_BAD_BUFFER_SIZE;
  OwnedPool<UINT8> buffer;
  UINT8 *aligned = nullptr;
  if (size == 0) {
    Print(Debug1Msg::STR_DBLK_BLOCK_SIZE, media ? media->BlockSize : 0, static_cast<UINT32>(Blocks));
  } else {
    // ReadBlocks wants a buffer on the medium's alignment.
    UINTN align = media->IoAlign > 1 ? media->IoAlign : 1;
    buffer = AllocateOwned<UINT8>(size + align);
    if (!buffer) return SHELL_OUT_OF_RESOURCES;
    UINTN address = reinterpret_cast<UINTN>(buffer.get());
    aligned = reinterpret_cast<UINT8 *>((address + align - 1) / align * align);
    status = BlockIo->ReadBlocks(BlockIo, media->MediaId, Lba, size, aligned);
  }
  if (EFI_ERROR(status)) {
    Print(Debug1Msg::STR_DBLK_READ_FAIL, kName, u"BlockIo");
    return SHELL_DEVICE_ERROR;
  }
  Print(Debug1Msg::STR_DBLK_HEADER, Lba, static_cast<UINT32>(size), BlockIo);
  PrintHexDump(2, 0, size, aligned);
  return SHELL_SUCCESS;
}

// A hexadecimal argument at Index, or Default when it is absent; false
// (after the message) for a text that is no hexadecimal number.
bool HexArgument(const ParsedArgs *Args, UINTN Index, UINT64 Default, UINT64 *Value) {
  if (ArgsCount(Args) <= Index) {
    *Value = Default;
    return true;
  }
  const CHAR16 *text = ArgsPositional(Args, Index);
  if (!IsValidNumberText(text, TRUE) || EFI_ERROR(ConvertTextToUint64(text, Value, TRUE, FALSE))) {
    Print(Debug1Msg::STR_GEN_PARAM_INV, kName, text);
    return false;
  }
  return true;
}

SHELL_STATUS RunDblk(const ParsedArgs *Args) {
  if (!CheckArgumentCount(kName, Args, 1, 3)) return SHELL_INVALID_PARAMETER;
  UINT64 lba = 0;
  UINT64 blocks = 1;
  if (!HexArgument(Args, 2, 0, &lba) || !HexArgument(Args, 3, 1, &blocks)) return SHELL_INVALID_PARAMETER;
  if (blocks == 0) {
    Print(Debug1Msg::STR_GEN_PARAM_INV, kName, ArgsPositional(Args, 3));
    return SHELL_INVALID_PARAMETER;
  }
  if (blocks > kMostBlocks) blocks = kMostBlocks;
  const CHAR16 *device = ArgsPositional(Args, 1);
  const EFI_DEVICE_PATH_PROTOCOL *path = GetDevicePathFromMap(device);
  if (!path) {
    Print(Debug1Msg::STR_GEN_PARAM_INV, kName, device);
    return SHELL_INVALID_PARAMETER;
  }
  OpenedBlockIo opened;
  auto *walker = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(path);
  if (rt::gBS->LocateDevicePath(&gBlockIoGuid, &walker, &opened.Handle) == EFI_NOT_FOUND) {
    Print(Debug1Msg::STR_DBLK_NO_PROTOCOL, kName, device, u"BlockIo");
    return SHELL_INVALID_PARAMETER;
  }
  VOID *found = nullptr;
  if (EFI_ERROR(rt::gBS->OpenProtocol(opened.Handle, &gBlockIoGuid, &found, rt::gImageHandle, nullptr,
                                      EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      !found)
    return SHELL_NOT_FOUND;
  opened.BlockIo = static_cast<EFI_BLOCK_IO_PROTOCOL *>(found);
  return DumpBlocks(opened.BlockIo, lba, blocks);
}
}  // namespace

SHELL_STATUS ShellCommandRunDblk(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kDblk, Debug1Msg::STR_GEN_PROBLEM, RunDblk);
}
