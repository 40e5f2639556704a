// The file path list of a new or changed option: from a file (whole, or
// from its hard-drive partition node on) or from a handle.
#include "firmware/device_path.h"
#include "firmware/loaded_image.h"
#include "firmware/runtime/image.h"
#include "firmware/system_table.h"
#include "shell/commands/boot/boot_common.h"
#include "shell/commands/drivers/handle_numbers.h"
#include "shell/services/file_list.h"
#include "shell/services/guids.h"
#include "shell/services/mapping.h"
#include "shell/services/mapping_device_path.h"
#include "shell/services/messages.h"
#include "shell/services/protocol_opens.h"

namespace {
// Whether Handle has a driver managing it, a child, or a parent (a handle
// that opened a protocol with Handle as its child controller).
BOOLEAN HasDriverRelations(EFI_HANDLE Handle) {
  auto any = [](EFI_HANDLE, EFI_HANDLE) { return TRUE; };
  if (ForEachOpen(Handle, EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER, any))
    return TRUE;
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(rt::gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles))) return FALSE;
  BOOLEAN found = FALSE;
  for (UINTN i = 0; i < count && !found; ++i)
    if (handles[i] != Handle)
      found = ForEachOpen(handles[i], EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER,
                          [Handle](EFI_HANDLE, EFI_HANDLE Child) { return Child == Handle; });
  rt::Free(handles);
  return found;
}

// Takes a copy of Size bytes of Path.
SHELL_STATUS CopyPath(const void *Path, UINTN Size, OwnedPool<UINT8> *Out, UINTN *OutSize) {
  UINT8 *copy = static_cast<UINT8 *>(rt::Allocate(Size));
  if (copy == nullptr) return SHELL_OUT_OF_RESOURCES;
  __builtin_memcpy(copy, Path, Size);
  Out->reset(copy);
  *OutSize = Size;
  return SHELL_SUCCESS;
}

SHELL_STATUS PathFromFile(const BcfgPathSource &Source, OwnedPool<UINT8> *Path, UINTN *Size) {
  OwnedFileList files;
  EFI_STATUS status = OpenMatchingFiles(Source.File, EFI_FILE_MODE_READ, &files.List);
  UINTN matches = 0;
  EFI_SHELL_FILE_INFO *match = nullptr;
  if (files.List != nullptr)
    for (EFI_LIST_ENTRY *link = files.List->Link.ForwardLink; link != &files.List->Link; link = link->ForwardLink) {
      match = FileListEntry(link);
      ++matches;
    }
  if (matches == 0) {
    Print(BcfgMsg::STR_BCFG_FILE_OPEN, kBcfgName, Source.File);
    return SHELL_INVALID_PARAMETER;
  }
  if (matches > 1) {
    Print(BcfgMsg::STR_BCFG_FILE_MULTI, kBcfgName, Source.File);
    return SHELL_INVALID_PARAMETER;
  }
  if (EFI_ERROR(status) || EFI_ERROR(match->Status)) {
    Print(BcfgMsg::STR_BCFG_FILE_DID_NOT_OPEN, kBcfgName, Source.File);
    return SHELL_INVALID_PARAMETER;
  }
  OwnedPool<EFI_DEVICE_PATH_PROTOCOL> whole(GetDevicePathFromFilePath(match->FullName));
  UINTN wholeSize = DevicePathSize(whole.get());
  if (wholeSize == 0) {
    Print(BcfgMsg::STR_BCFG_FILE_NO_DEVPATH, kBcfgName, match->FullName);
    return SHELL_UNSUPPORTED;
  }
  const EFI_DEVICE_PATH_PROTOCOL *from = whole.get();
  if (Source.Kind == BcfgPathKind::Partition) {
    while (!IsDevicePathEndNode(from) && !(from->Type == MEDIA_DEVICE_PATH && from->SubType == MEDIA_HARDDRIVE_DP))
      from = NextDevicePathNode(from);
    if (IsDevicePathEndNode(from)) return SHELL_INVALID_PARAMETER;
  }
  UINTN skipped = static_cast<UINTN>(reinterpret_cast<const UINT8 *>(from) - reinterpret_cast<const UINT8 *>(whole.get()));
  return CopyPath(from, wholeSize - skipped, Path, Size);
}

// A driver option's path: the loaded image's device followed by its file.
SHELL_STATUS PathOfLoadedImage(EFI_HANDLE Image, OwnedPool<UINT8> *Path, UINTN *Size) {
  EFI_LOADED_IMAGE_PROTOCOL *loaded = nullptr;
  if (EFI_ERROR(rt::gBS->HandleProtocol(Image, &gLoadedImageGuid, reinterpret_cast<void **>(&loaded))) ||
      loaded == nullptr)
    return SHELL_SUCCESS;
  const EFI_DEVICE_PATH_PROTOCOL *device = HandleDevicePath(loaded->DeviceHandle);
  UINTN deviceSize = DevicePathSize(device);
  if (deviceSize == 0) return SHELL_SUCCESS;
  UINTN fileSize = DevicePathSize(loaded->FilePath);
  if (fileSize == 0) return CopyPath(device, deviceSize, Path, Size);
  UINTN total = deviceSize - END_DEVICE_PATH_LENGTH + fileSize;
  UINT8 *joined = static_cast<UINT8 *>(rt::Allocate(total));
  if (joined == nullptr) return SHELL_OUT_OF_RESOURCES;
  __builtin_memcpy(joined, device, deviceSize - END_DEVICE_PATH_LENGTH);
  __builtin_memcpy(joined + deviceSize - END_DEVICE_PATH_LENGTH, loaded->FilePath, fileSize);
  Path->reset(joined);
  *Size = total;
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS BuildHandleOptionPath(BOOLEAN IsBoot, EFI_HANDLE Handle, UINTN HandleNumber,
                                   OwnedPool<UINT8> *Path, UINTN *Size) {
  Path->reset();
  *Size = 0;
  if (Handle == nullptr) {
    Print(BcfgMsg::STR_GEN_PARAM_INV, kBcfgName, u"Handle Number");
    return SHELL_INVALID_PARAMETER;
  }
  BOOLEAN related = HasDriverRelations(Handle);
  const EFI_DEVICE_PATH_PROTOCOL *own = HandleDevicePath(Handle);
  if (IsBoot) {
    if (!related) return SHELL_SUCCESS;
    UINTN size = DevicePathSize(own);
    if (size == 0) {
      Print(BcfgMsg::STR_BCFG_HANDLE_NO_DEVPATH, kBcfgName, static_cast<UINT32>(HandleNumber));
      return SHELL_INVALID_PARAMETER;
    }
    return CopyPath(own, size, Path, Size);
  }
  if (related || own != nullptr) {
    Print(BcfgMsg::STR_GEN_PARAM_INV, kBcfgName, u"Handle Number");
    return SHELL_INVALID_PARAMETER;
  }
  return PathOfLoadedImage(Handle, Path, Size);
}

SHELL_STATUS BuildOptionPath(const BcfgList &List, const BcfgPathSource &Source, OwnedPool<UINT8> *Path,
                             UINTN *Size) {
  if (Source.Kind == BcfgPathKind::Handle)
    return BuildHandleOptionPath(List.IsBoot, GetHandleFromNumber(Source.Handle), Source.Handle, Path, Size);
  Path->reset();
  *Size = 0;
  return PathFromFile(Source, Path, Size);
}
