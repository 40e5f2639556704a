// Mapping names (FSn:, BLKn:, consistent names), the current mapping and its
// directories (cwd), path cleaning, conversions between shell file paths and
// device paths, and the wildcard file search.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/device_path.h"
#include "firmware/shell.h"
#include "firmware/runtime/list.h"

struct MapEntry {
  ListEntry Link;
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;  // own copy
  CHAR16 *MapName;                       // own copy, ends with ':'
  CHAR16 *CurrentDirectory;              // own copy or null (root); "\dir", no trailing '\'
  UINT64 Flags;
};

// The table in insertion order (read-only outside this file) and the current
// entry (null when none).
ListEntry *GetMapTable();
MapEntry *GetCurrentMap();

// Throws every mapping away (CurrentMap becomes none, path is deleted) and
// builds FSn:, consistent names and BLKn:. EFI_NOT_FOUND with neither file
// systems nor block devices.
EFI_STATUS BuildDefaultMappings();
// Name and DevicePath are copied. AddToPath extends path. On failure the
// table is unchanged.
EFI_STATUS AddMapping(const CHAR16 *Name, const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                      BOOLEAN AddToPath);
// Name including its ':' (case-insensitive); the table's entry or null.
MapEntry *FindMapping(const CHAR16 *Name);
// Frees the whole table (clean-up).
void FreeMapTable();

// Consistent names. The table is null-terminated and sorted; the caller frees
// it with FreeConsistentMappingTable. The name is new (caller frees) or null.
EFI_DEVICE_PATH_PROTOCOL **BuildConsistentMappingTable();
void FreeConsistentMappingTable(EFI_DEVICE_PATH_PROTOCOL **Table);
CHAR16 *GetConsistentMappingName(const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                 EFI_DEVICE_PATH_PROTOCOL **HardwareTable);
// The hardware-identity path of DevicePath (new; caller frees), or null.
EFI_DEVICE_PATH_PROTOCOL *GetHardwareIdentityPath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);

// Text comparison of two device paths ignoring case; null sorts first.
INTN CompareDevicePathText(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B);

// In place. CleanPath returns Path.
CHAR16 *CleanPath(CHAR16 *Path);
BOOLEAN DropLastPathElement(CHAR16 *Path);
// Whether a directory entry name is "." or ".." (null: FALSE).
BOOLEAN IsDotName(const CHAR16 *Name);

// Directory + '\' + Name with exactly one '\' at the join (new string;
// caller frees) or null.
CHAR16 *JoinPath(const CHAR16 *Directory, const CHAR16 *Name);
// Whether Path is Directory or lies below it, ignoring case: the prefix must
// end at a '\' or at Path's end ("fs0:\foo2" is not within "fs0:\foo").
// A trailing '\' of Directory is ignored.
BOOLEAN PathIsWithin(const CHAR16 *Path, const CHAR16 *Directory);

// A path made absolute against cwd (new string; caller frees) or null when
// there is no current directory. Not cleaned.
CHAR16 *MakeAbsolutePath(const CHAR16 *Path);

// ---- EFI_SHELL_PROTOCOL members ---------------------------------------------
// The table's own path (not a copy) or null.
CONST EFI_DEVICE_PATH_PROTOCOL *EFIAPI GetDevicePathFromMap(CONST CHAR16 *Mapping);
// Shell's string ("FS0:;HD0a1:", FreeLaterList) or null.
CONST CHAR16 *EFIAPI GetMapFromDevicePath(EFI_DEVICE_PATH_PROTOCOL **DevicePath);
// New device path (caller frees) or null.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI GetDevicePathFromFilePath(CONST CHAR16 *Path);
// The same with the reason when there is none: EFI_NOT_FOUND (no current
// directory for a relative path, no such mapping or volume),
// EFI_OUT_OF_RESOURCES, EFI_INVALID_PARAMETER (too long for a device path).
// *DevicePath is new (caller frees).
EFI_STATUS ResolveFilePath(const CHAR16 *Path, EFI_DEVICE_PATH_PROTOCOL **DevicePath);
// New string (caller frees) or null.
CHAR16 *EFIAPI GetFilePathFromDevicePath(CONST EFI_DEVICE_PATH_PROTOCOL *Path);
EFI_STATUS EFIAPI SetMap(CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, CONST CHAR16 *Mapping);
// Shell's string (FreeLaterList) or null.
CONST CHAR16 *EFIAPI GetCurDir(CONST CHAR16 *FileSystemMapping);
EFI_STATUS EFIAPI SetCurDir(CONST CHAR16 *FileSystem, CONST CHAR16 *Dir);
// *FileList must be a list head (caller's); entries are added to it.
EFI_STATUS EFIAPI OpenFileList(CHAR16 *Path, UINT64 OpenMode, EFI_SHELL_FILE_INFO **FileList);
// *FileList is a new list (caller frees with FreeFileList).
EFI_STATUS EFIAPI FindFiles(CONST CHAR16 *FilePattern, EFI_SHELL_FILE_INFO **FileList);
EFI_STATUS EFIAPI FindFilesInDir(SHELL_FILE_HANDLE FileDirHandle, EFI_SHELL_FILE_INFO **FileList);
// *FileHandle is the caller's (CloseFile).
EFI_STATUS EFIAPI OpenRoot(EFI_DEVICE_PATH_PROTOCOL *DevicePath, SHELL_FILE_HANDLE *FileHandle);
EFI_STATUS EFIAPI OpenRootByHandle(EFI_HANDLE DeviceHandle, SHELL_FILE_HANDLE *FileHandle);

// ---- Command helpers ---------------------------------------------------------
// Wildcard expansion of a command's file argument. *List null: a new list is
// made. On success *List holds at least one entry, each with its own open
// Status. On failure *List may still hold entries that could not be opened.
// A non-null *List is the caller's, freed with FreeFileList.
EFI_STATUS OpenMatchingFiles(const CHAR16 *Pattern, UINT64 OpenMode, EFI_SHELL_FILE_INFO **List);
EFI_STATUS TestFileExists(const CHAR16 *Name);
EFI_STATUS DeleteFileIfPresent(const CHAR16 *Name);
// A command line that is a mapping name alone ("fs0:"): SetCurDir, and the
// "not a valid mapping" message on failure.
EFI_STATUS ChangeCurrentMapping(const CHAR16 *Name);
