// drvcfg -i and -o: HII package lists exported from the database into a
// file, and imported from one into the lists with the same device path.
// The import file is untrusted: its lists are walked by
// WalkDevicePathPackages, each device path is bounded before it is used,
// and only lists wholly inside the file go to the database.
#include "firmware/hii.h"
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/simple_file_system.h"
#include "shell/commands/drivers/drivers_common.h"
#include "shell/commands/drivers/drvcfg.h"
#include "shell/commands/drivers/handle_numbers.h"
#include "shell/commands/drivers/hii_package_walk.h"
#include "shell/core/shell_state.h"
#include "shell/services/device_path_text.h"
#include "shell/services/guids.h"
#include "shell/services/mapping.h"

namespace {

EFI_HII_DATABASE_PROTOCOL *LocateDatabase() {
  void *interface = nullptr;
  if (EFI_ERROR(rt::gBS->LocateProtocol(&gHiiDatabaseGuid, nullptr, &interface)) || interface == nullptr) {
    Print(Driver1Msg::STR_GEN_PROTOCOL_NF, kDrvcfgName, u"EfiHiiDatabaseProtocol", &gHiiDatabaseGuid);
    return nullptr;
  }
  return static_cast<EFI_HII_DATABASE_PROTOCOL *>(interface);
}

// The exported bytes of one package list (Handle null: the whole
// database): a new buffer (caller frees) and *Size; null when the export
// fails or yields nothing.
UINT8 *ExportList(EFI_HII_DATABASE_PROTOCOL *Db, EFI_HII_HANDLE Handle, UINTN *Size) {
  *Size = 0;
  UINTN size = 0;
  if (Db->ExportPackageLists(Db, Handle, &size, nullptr) != EFI_BUFFER_TOO_SMALL || size == 0) return nullptr;
  auto *buffer = static_cast<UINT8 *>(rt::AllocateZero(size));
  if (buffer == nullptr) return nullptr;
  if (EFI_ERROR(Db->ExportPackageLists(Db, Handle, &size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(buffer)))) {
    rt::Free(buffer);
    return nullptr;
  }
  *Size = size;
  return buffer;
}

struct PathMatch {
  const EFI_DEVICE_PATH_PROTOCOL *Wanted;
  BOOLEAN Found;
};

BOOLEAN MatchPath(void *Context, const UINT8 *, UINTN, const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN PathSize) {
  auto *match = static_cast<PathMatch *>(Context);
  if (DevicePathSizeBounded(Path, PathSize) == 0) return TRUE;
  if (CompareDevicePathText(Path, match->Wanted) != 0) return TRUE;
  match->Found = TRUE;
  return FALSE;
}

// The database's package list whose device-path package holds Path, or
// null.
EFI_HII_HANDLE FindListByPath(EFI_HII_DATABASE_PROTOCOL *Db, const EFI_DEVICE_PATH_PROTOCOL *Path) {
  UINTN size = 0;
  if (Db->ListPackageLists(Db, EFI_HII_PACKAGE_DEVICE_PATH, nullptr, &size, nullptr) != EFI_BUFFER_TOO_SMALL ||
      size == 0)
    return nullptr;
  OwnedPool<EFI_HII_HANDLE> handles(static_cast<EFI_HII_HANDLE *>(rt::AllocateZero(size)));
  if (!handles || EFI_ERROR(Db->ListPackageLists(Db, EFI_HII_PACKAGE_DEVICE_PATH, nullptr, &size, handles.get())))
    return nullptr;
  for (UINTN i = 0; i < size / sizeof(EFI_HII_HANDLE); ++i) {
    UINTN exportedSize = 0;
    OwnedPool<UINT8> exported(ExportList(Db, handles.get()[i], &exportedSize));
    PathMatch match{Path, FALSE};
    if (exported) WalkDevicePathPackages(exported.get(), exportedSize, MatchPath, &match);
    if (match.Found) return handles.get()[i];
  }
  return nullptr;
}

// The package list of a handle: the one with the handle's device path.
EFI_HII_HANDLE FindListOfHandle(EFI_HII_DATABASE_PROTOCOL *Db, EFI_HANDLE Handle) {
  void *interface = nullptr;
  if (EFI_ERROR(rt::gBS->OpenProtocol(Handle, &gDevicePathGuid, &interface, rt::gImageHandle, nullptr,
                                      EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      interface == nullptr)
    return nullptr;
  return FindListByPath(Db, static_cast<EFI_DEVICE_PATH_PROTOCOL *>(interface));
}

// Whether the list at List (ListSize bytes, cut at the file's end by the
// walk) is whole: its own length must not reach past the file.
BOOLEAN WholeList(const UINT8 *List, UINTN ListSize) {
  EFI_HII_PACKAGE_LIST_HEADER header;
  __builtin_memcpy(&header, List, sizeof header);
  return header.PackageLength == ListSize;
}

struct ImportState {
  EFI_HII_DATABASE_PROTOCOL *Db;
  SHELL_STATUS Status;
};

BOOLEAN ImportList(void *Context, const UINT8 *List, UINTN ListSize, const EFI_DEVICE_PATH_PROTOCOL *Path,
                   UINTN PathSize) {
  auto *state = static_cast<ImportState *>(Context);
  EFI_HII_HANDLE target = nullptr;
  const BOOLEAN wellFormed = DevicePathSizeBounded(Path, PathSize) != 0;
  if (wellFormed) target = FindListByPath(state->Db, Path);
  if (target == nullptr) {
    OwnedPool<CHAR16> text(RenderDevicePathBounded(Path, PathSize, TRUE, TRUE));
    Print(Driver1Msg::STR_DRVCFG_DP_NOT_FOUND, text ? text.get() : u"");
    return TRUE;
  }
  EFI_STATUS status = WholeList(List, ListSize)
                          ? state->Db->UpdatePackageList(state->Db, target,
                                                         reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List))
                          : EFI_INVALID_PARAMETER;
  if (EFI_ERROR(status)) {
    Print(Driver1Msg::STR_GEN_UEFI_FUNC_WARN, kDrvcfgName, u"HiiDatabase->UpdatePackageList", status);
    state->Status = SHELL_DEVICE_ERROR;
    return FALSE;
  }
  OwnedPool<EFI_DEVICE_PATH_PROTOCOL> copy(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(rt::Allocate(PathSize)));
  if (!copy) return TRUE;
  __builtin_memcpy(copy.get(), Path, PathSize);
  EFI_DEVICE_PATH_PROTOCOL *remaining = copy.get();
  EFI_HANDLE handle = nullptr;
  if (!EFI_ERROR(rt::gBS->LocateDevicePath(&gHiiConfigAccessGuid, &remaining, &handle)))
    Print(Driver1Msg::STR_DRVCFG_UPDATED, GetHandleNumber(handle));
  return TRUE;
}

// The whole file into a new buffer (caller frees); the read-error message
// when it cannot be read.
UINT8 *ReadWholeFile(EFI_SHELL_PROTOCOL *Shell, SHELL_FILE_HANDLE File, const CHAR16 *FileName, UINTN *Size) {
  UINT64 size64 = 0;
  UINT8 *buffer = nullptr;
  if (!EFI_ERROR(Shell->GetFileSize(File, &size64)) && size64 < (UINT64)~(UINTN)0 / 2) {
    UINTN size = (UINTN)size64;
    buffer = static_cast<UINT8 *>(rt::AllocateZero(size ? size : 1));
    if (buffer != nullptr && (EFI_ERROR(Shell->ReadFile(File, &size, buffer)) || size != (UINTN)size64)) {
      rt::Free(buffer);
      buffer = nullptr;
    }
    *Size = size;
  }
  if (buffer == nullptr) Print(Driver1Msg::STR_FILE_READ_FAIL, kDrvcfgName, FileName);
  return buffer;
}

}  // namespace

SHELL_STATUS ImportPackageLists(const CHAR16 *FileName, EFI_HANDLE Driver) {
  EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
  SHELL_FILE_HANDLE file = nullptr;
  if (shell == nullptr || EFI_ERROR(shell->OpenFileByName(FileName, &file, EFI_FILE_MODE_READ))) {
    Print(Driver1Msg::STR_GEN_FILE_OPEN_FAIL, kDrvcfgName, FileName);
    return SHELL_DEVICE_ERROR;
  }
  EFI_HII_DATABASE_PROTOCOL *db = LocateDatabase();
  if (db == nullptr) {
    shell->CloseFile(file);
    return SHELL_NOT_FOUND;
  }
  UINTN size = 0;
  OwnedPool<UINT8> buffer(ReadWholeFile(shell, file, FileName, &size));
  shell->CloseFile(file);
  if (!buffer) return SHELL_DEVICE_ERROR;
  if (Driver != nullptr) {
    EFI_HII_HANDLE list = FindListOfHandle(db, Driver);
    if (list == nullptr) {
      Print(Driver1Msg::STR_GEN_NOT_VALID, kDrvcfgName, GetHandleNumber(Driver), u"Device");
      return SHELL_DEVICE_ERROR;
    }
    // The file must hold at least one list header, and the list it
    // describes must lie inside the file.
    EFI_STATUS status = EFI_INVALID_PARAMETER;
    if (size >= sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
      EFI_HII_PACKAGE_LIST_HEADER header;
      __builtin_memcpy(&header, buffer.get(), sizeof header);
      if (header.PackageLength >= sizeof header && header.PackageLength <= size)
        status = db->UpdatePackageList(db, list, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(buffer.get()));
    }
    if (EFI_ERROR(status)) {
      Print(Driver1Msg::STR_GEN_UEFI_FUNC_WARN, kDrvcfgName, u"HiiDatabase->UpdatePackageList", status);
      return SHELL_DEVICE_ERROR;
    }
  } else {
    ImportState state{db, SHELL_SUCCESS};
    WalkDevicePathPackages(buffer.get(), size, ImportList, &state);
    if (state.Status != SHELL_SUCCESS) return state.Status;
  }
  Print(Driver1Msg::STR_DRVCFG_COMP);
  return SHELL_SUCCESS;
}

SHELL_STATUS ExportPackageLists(const CHAR16 *FileName, EFI_HANDLE Driver) {
  EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
  SHELL_FILE_HANDLE file = nullptr;
  if (shell == nullptr ||
      EFI_ERROR(shell->OpenFileByName(FileName, &file,
                                      EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE))) {
    Print(Driver1Msg::STR_GEN_FILE_OPEN_FAIL, kDrvcfgName, FileName);
    return SHELL_DEVICE_ERROR;
  }
  struct FileCloser {
    EFI_SHELL_PROTOCOL *Shell;
    SHELL_FILE_HANDLE File;
    ~FileCloser() { Shell->CloseFile(File); }
  } closer{shell, file};
  EFI_HII_DATABASE_PROTOCOL *db = LocateDatabase();
  if (db == nullptr) return SHELL_NOT_FOUND;
  EFI_HII_HANDLE list = nullptr;
  if (Driver != nullptr) {
    list = FindListOfHandle(db, Driver);
    if (list == nullptr) {
      Print(Driver1Msg::STR_GEN_NOT_VALID, kDrvcfgName, GetHandleNumber(Driver), u"Device");
      return SHELL_DEVICE_ERROR;
    }
  }
  UINTN size = 0;
  OwnedPool<UINT8> exported(ExportList(db, list, &size));
  if (size != 0) {
    UINTN written = size;
    if (EFI_ERROR(shell->WriteFile(file, &written, exported.get())) || written != size) {
      Print(Driver1Msg::STR_FILE_WRITE_FAIL, kDrvcfgName, FileName);
      return SHELL_DEVICE_ERROR;
    }
  }
  Print(Driver1Msg::STR_DRVCFG_COMP);
  return SHELL_SUCCESS;
}
