// loadpcirom: loads and starts the EFI driver images of PCI option-ROM
// files, then (unless -nc) connects every controller.
#include "firmware/decompress.h"
#include "firmware/device_path.h"
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/commands/debug/debug_common.h"
#include "shell/commands/debug/option_rom_walk.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/connect_all.h"
#include "shell/services/file_handles.h"
#include "shell/services/file_list.h"
#include "shell/services/format.h"
#include "shell/services/mapping.h"
#include "shell/services/mapping_device_path.h"
#include "shell/services/messages.h"

namespace {
const ArgTableEntry kLoadpciromFlags[] = {{u"-nc", KindSwitch}, {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"loadpcirom";
constexpr CommandSpec kLoadpcirom = {.Name = kName, .Flags = kLoadpciromFlags};
EFI_GUID gDecompressGuid = EFI_DECOMPRESS_PROTOCOL_GUID;

// The driver's bytes, decompressed into Decoded when the ROM holds them
// compressed; false when that fails (the image is passed over).
bool DriverBytes(const OptionRomDriver &Driver, OwnedPool<UINT8> *Decoded, const UINT8 **Bytes,
                 UINTN *Size) {
  *Bytes = Driver.Bytes;
  *Size = Driver.Size;
  if (!Driver.Compressed) return true;
  VOID *found = nullptr;
  if (EFI_ERROR(rt::gBS->LocateProtocol(&gDecompressGuid, nullptr, &found)) || !found) return false;
  auto *decompress = static_cast<EFI_DECOMPRESS_PROTOCOL *>(found);
  if (Driver.Size > 0xFFFFFFFFu) return false;
  auto sourceSize = static_cast<UINT32>(Driver.Size);
  VOID *source = const_cast<UINT8 *>(Driver.Bytes);
  UINT32 decodedSize = 0;
  UINT32 scratchSize = 0;
  if (EFI_ERROR(decompress->GetInfo(decompress, source, sourceSize, &decodedSize, &scratchSize)) ||
      decodedSize == 0)
    return false;
  *Decoded = AllocateOwned<UINT8>(decodedSize);
  OwnedPool<UINT8> scratch = AllocateOwned<UINT8>(scratchSize ? scratchSize : 1);
  if (!*Decoded || !scratch) return false;
  if (EFI_ERROR(decompress->Decompress(decompress, source, sourceSize, Decoded->get(), decodedSize,
                                       scratch.get(), scratchSize)))
    return false;
  *Bytes = Decoded->get();
  *Size = decodedSize;
  return true;
}

// Loads and starts one driver of the ROM; its start status, or the load or
// start failure after the message.
EFI_STATUS StartDriver(const CHAR16 *FileName, const OptionRomDriver &Driver, const UINT8 *Bytes, UINTN Size) {
  // One file-path node "NAME[N]" names the image.
  OwnedPool<CHAR16> nodeName(FormatTextNew(u"%s[%d]", FileName, Driver.ImageNumber));
  if (!nodeName) return EFI_OUT_OF_RESOURCES;
  const EFI_DEVICE_PATH_PROTOCOL end = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}};
  OwnedPool<EFI_DEVICE_PATH_PROTOCOL> path(AppendFilePathNode(&end, nodeName.get()));
  if (!path) return EFI_OUT_OF_RESOURCES;
  EFI_HANDLE image = nullptr;
  EFI_STATUS status =
      rt::gBS->LoadImage(TRUE, rt::gImageHandle, path.get(), const_cast<UINT8 *>(Bytes), Size, &image);
  if (EFI_ERROR(status)) {
    Print(Debug1Msg::STR_LOADPCIROM_LOAD_FAIL, kName, FileName, Driver.ImageNumber);
    return status;
  }
  status = rt::gBS->StartImage(image, nullptr, nullptr);
  if (EFI_ERROR(status)) Print(Debug1Msg::STR_LOADPCIROM_START_FAIL, kName, FileName, Driver.ImageNumber);
  return status;
}

// Starts every EFI driver image of the ROM; EFI_NOT_FOUND when none
// started, else the status of the last one started.
EFI_STATUS LoadRomImages(const UINT8 *Rom, UINTN Size, const CHAR16 *FileName) {
  EFI_STATUS result = EFI_NOT_FOUND;
  OptionRomWalker walker(Rom, Size);
  OptionRomDriver driver;
  while (walker.Next(&driver)) {
    OwnedPool<UINT8> decoded;
    const UINT8 *bytes = nullptr;
    UINTN bytesSize = 0;
    if (!DriverBytes(driver, &decoded, &bytes, &bytesSize)) continue;
    EFI_STATUS status = StartDriver(FileName, driver, bytes, bytesSize);
    if (!EFI_ERROR(status)) result = status;
  }
  if (walker.Stop() == RomWalkCorrupt)
    Print(Debug1Msg::STR_LOADPCIROM_CORRUPT, kName, FileName, walker.StopImage());
  return result;
}

SHELL_STATUS RunLoadpcirom(const ParsedArgs *Args) {
  UINTN count = ArgsCount(Args);
  if (count < 2) {
    Print(Debug1Msg::STR_GEN_TOO_FEW, kName);
    return SHELL_INVALID_PARAMETER;
  }
  OwnedFileList files;
  for (UINTN i = 1; i < count; ++i) {
    const CHAR16 *argument = ArgsPositional(Args, i);
    if (EFI_ERROR(OpenMatchingFiles(argument, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, &files.List))) {
      Print(Debug1Msg::STR_LOADPCIROM_FILE_OPEN_FAIL, kName, argument);
      return SHELL_ACCESS_DENIED;
    }
  }
  if (!files.List || files.List->Link.ForwardLink == &files.List->Link) {
    Print(Debug1Msg::STR_LOADPCIROM_NO_FILE, kName);
    return SHELL_NOT_FOUND;
  }
  for (EFI_LIST_ENTRY *link = files.List->Link.ForwardLink; link != &files.List->Link;
       link = link->ForwardLink) {
    if (IsExecutionBreakPending()) break;
    EFI_SHELL_FILE_INFO *entry = FileListEntry(link);
    if (!entry->Handle) {
      Print(Debug1Msg::STR_LOADPCIROM_FILE_OPEN_FAIL, kName, entry->FullName);
      continue;
    }
    if (IsDirectoryHandle(static_cast<EFI_FILE_PROTOCOL *>(entry->Handle)) == EFI_SUCCESS) {
      Print(Debug1Msg::STR_LOADPCIROM_NO_DIRS, kName, entry->FullName);
      continue;
    }
    OwnedPool<UINT8> rom;
    UINT32 size = 0;
    EFI_STATUS status = ReadWholeFile(entry->Handle, &rom, &size);
    if (status == EFI_OUT_OF_RESOURCES) {
      Print(Debug1Msg::STR_LOADPCIROM_NO_MEMORY, kName);
      return SHELL_OUT_OF_RESOURCES;
    }
    if (EFI_ERROR(status)) {
      Print(Debug1Msg::STR_LOADPCIROM_READ_FAIL, kName, entry->FullName);
      continue;
    }
    status = LoadRomImages(rom.get(), size, entry->FileName);
    Print(Debug1Msg::STR_LOADPCIROM_LOAD_RESULT, entry->FileName, status);
  }
  if (!ArgsHasFlag(Args, u"-nc")) ConnectAllControllers();
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunLoadpcirom(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kLoadpcirom, Debug1Msg::STR_GEN_PROBLEM, RunLoadpcirom);
}
