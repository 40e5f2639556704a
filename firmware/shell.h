// UEFI Shell protocol (UEFI Shell specification 2.2), its file handles, file
// lists, device-name flags, command status values and the shell's variable
// vendor GUIDs.
#pragma once
#include "device_path.h"
#include "simple_file_system.h"

#define EFI_SHELL_PROTOCOL_GUID \
  {0x6302d008, 0x7f9b, 0x4f30, {0x87, 0xac, 0x60, 0xc9, 0xfe, 0xf5, 0xda, 0x4e}}
// Vendor GUID of the shell's environment variables.
#define SHELL_VARIABLE_GUID \
  {0x158def5a, 0xf656, 0x419c, {0xb0, 0x27, 0x7a, 0x31, 0x92, 0xc0, 0x79, 0xd2}}
// Vendor GUID of the shell's aliases.
#define SHELL_ALIAS_VARIABLE_GUID \
  {0x0053d9d6, 0x2659, 0x4599, {0xa2, 0x6b, 0xef, 0x45, 0x36, 0xe6, 0x31, 0xa9}}

// An opaque handle: hand it back to the file functions of the shell protocol instead of calling
// through it as an EFI_FILE_PROTOCOL.
typedef VOID *SHELL_FILE_HANDLE;

// Exit status of a shell command (an application's return value).
typedef UINTN SHELL_STATUS;
// Up to SHELL_SECURITY_VIOLATION the numbers match the EFI error codes without their high bit,
// which explains the gaps. EFI_NOT_FOUND, for example, is 14 with the top bit set, and
// SHELL_NOT_FOUND is plain 14. An EFI_STATUS therefore cannot be returned unchanged as one of
// these values.
#define SHELL_SUCCESS 0
#define SHELL_LOAD_ERROR 1
#define SHELL_INVALID_PARAMETER 2
#define SHELL_UNSUPPORTED 3
#define SHELL_BAD_BUFFER_SIZE 4
#define SHELL_BUFFER_TOO_SMALL 5
#define SHELL_NOT_READY 6
#define SHELL_DEVICE_ERROR 7
#define SHELL_WRITE_PROTECTED 8
#define SHELL_OUT_OF_RESOURCES 9
#define SHELL_VOLUME_CORRUPTED 10
#define SHELL_VOLUME_FULL 11
#define SHELL_NO_MEDIA 12
#define SHELL_MEDIA_CHANGED 13
#define SHELL_NOT_FOUND 14
#define SHELL_ACCESS_DENIED 15
#define SHELL_TIMEOUT 18
#define SHELL_NOT_STARTED 19
#define SHELL_ALREADY_STARTED 20
#define SHELL_ABORTED 21
#define SHELL_INCOMPATIBLE_VERSION 25
#define SHELL_SECURITY_VIOLATION 26
// Breaks the pattern of the codes above: 27 as an EFI error is EFI_CRC_ERROR, so do not convert
// this one mechanically.
#define SHELL_NOT_EQUAL 27

// Doubly linked list link (circular, with a list head).
struct EFI_LIST_ENTRY {
  // In a circular list a walk ends when it comes back to the head, not at a null pointer; an empty
  // head points to itself in both directions.
  EFI_LIST_ENTRY *ForwardLink;
  EFI_LIST_ENTRY *BackLink;
};

// One entry of a file list (OpenFileList, FindFiles, FindFilesInDir). The
// list and every entry belong to the caller and are released with
// FreeFileList, which also closes Handle and frees the strings and Info.
struct EFI_SHELL_FILE_INFO {
  // As the first member it lies at offset zero, so a link pointer and its entry have the same
  // address. Moving it would break code that casts between them.
  EFI_LIST_ENTRY Link;
  // Holds the result for this one file, so a list can mix usable entries with failed ones; check
  // it before using Handle.
  EFI_STATUS Status;
  CONST CHAR16 *FullName;
  CONST CHAR16 *FileName;
  // Can be null when the file was found but not opened, as with entries from FindFiles.
  SHELL_FILE_HANDLE Handle;
  EFI_FILE_INFO *Info;
};

// The flags are bits and may be combined: 0x3 allows either a component name or a device path as
// the result.
typedef UINT32 EFI_SHELL_DEVICE_NAME_FLAGS;
#define EFI_DEVICE_NAME_USE_COMPONENT_NAME 0x00000001U
#define EFI_DEVICE_NAME_USE_DEVICE_PATH 0x00000002U

// Ownership: strings returned as CONST (GetEnv, GetEnvEx, GetAlias,
// GetMapFromDevicePath, GetCurDir, GetGuidName) stay owned by the shell;
// non-const returns (GetHelpText's HelpText, GetDevicePathFromFilePath,
// GetFilePathFromDevicePath, GetDeviceName's BestDeviceName, GetFileInfo)
// belong to the caller and are freed with FreePool.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_EXECUTE)(EFI_HANDLE *ParentImageHandle, CHAR16 *CommandLine,
                                              CHAR16 **Environment, EFI_STATUS *StatusCode);
// A null Name asks for the list of variable names instead of one value; the names are separated by
// nulls and the list ends with a double null.
typedef CONST CHAR16 *(EFIAPI *EFI_SHELL_GET_ENV)(CONST CHAR16 *Name);
// A null or empty Value deletes the variable. Volatile true keeps it only until the next reset.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_ENV)(CONST CHAR16 *Name, CONST CHAR16 *Value,
                                              BOOLEAN Volatile);
// Looks up the command behind an alias, and reports through Volatile whether the alias is lost at
// reset.
typedef CONST CHAR16 *(EFIAPI *EFI_SHELL_GET_ALIAS)(CONST CHAR16 *Alias, BOOLEAN *Volatile);
// With Replace false an existing alias is left alone and the call fails. A null Alias deletes the
// alias that Command names.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_ALIAS)(CONST CHAR16 *Command, CONST CHAR16 *Alias,
                                                BOOLEAN Replace, BOOLEAN Volatile);
// Sections is a comma-separated list of the help section names wanted.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_GET_HELP_TEXT)(CONST CHAR16 *Command, CONST CHAR16 *Sections,
                                                    CHAR16 **HelpText);
typedef CONST EFI_DEVICE_PATH_PROTOCOL *(EFIAPI *EFI_SHELL_GET_DEVICE_PATH_FROM_MAP)(
    CONST CHAR16 *Mapping);
// DevicePath is in and out: on success it is moved past the part that the mapping covers. Pass a
// copy of the pointer, or the start of the path, which is needed to free it, is lost.
typedef CONST CHAR16 *(EFIAPI *EFI_SHELL_GET_MAP_FROM_DEVICE_PATH)(
    EFI_DEVICE_PATH_PROTOCOL **DevicePath);
typedef EFI_DEVICE_PATH_PROTOCOL *(EFIAPI *EFI_SHELL_GET_DEVICE_PATH_FROM_FILE_PATH)(
    CONST CHAR16 *Path);
typedef CHAR16 *(EFIAPI *EFI_SHELL_GET_FILE_PATH_FROM_DEVICE_PATH)(
    CONST EFI_DEVICE_PATH_PROTOCOL *Path);
// A null DevicePath removes the mapping instead of creating one.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_MAP)(CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                              CONST CHAR16 *Mapping);
// A null FileSystemMapping means the current file system.
typedef CONST CHAR16 *(EFIAPI *EFI_SHELL_GET_CUR_DIR)(CONST CHAR16 *FileSystemMapping);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_CUR_DIR)(CONST CHAR16 *FileSystem, CONST CHAR16 *Dir);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_OPEN_FILE_LIST)(CHAR16 *Path, UINT64 OpenMode,
                                                     EFI_SHELL_FILE_INFO **FileList);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_FREE_FILE_LIST)(EFI_SHELL_FILE_INFO **FileList);
// Edits the list in place, so pointers to entries that were kept from before the call may no
// longer be valid.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_REMOVE_DUP_IN_FILE_LIST)(EFI_SHELL_FILE_INFO **FileList);
typedef BOOLEAN(EFIAPI *EFI_SHELL_BATCH_IS_ACTIVE)(VOID);
typedef BOOLEAN(EFIAPI *EFI_SHELL_IS_ROOT_SHELL)(VOID);
typedef VOID(EFIAPI *EFI_SHELL_ENABLE_PAGE_BREAK)(VOID);
typedef VOID(EFIAPI *EFI_SHELL_DISABLE_PAGE_BREAK)(VOID);
typedef BOOLEAN(EFIAPI *EFI_SHELL_GET_PAGE_BREAK)(VOID);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_GET_DEVICE_NAME)(EFI_HANDLE DeviceHandle,
                                                      EFI_SHELL_DEVICE_NAME_FLAGS Flags,
                                                      CHAR8 *Language, CHAR16 **BestDeviceName);
typedef EFI_FILE_INFO *(EFIAPI *EFI_SHELL_GET_FILE_INFO)(SHELL_FILE_HANDLE FileHandle);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_FILE_INFO)(SHELL_FILE_HANDLE FileHandle,
                                                    CONST EFI_FILE_INFO *FileInfo);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_OPEN_FILE_BY_NAME)(CONST CHAR16 *FileName,
                                                        SHELL_FILE_HANDLE *FileHandle,
                                                        UINT64 OpenMode);
// Ends the use of the handle; it must not be passed to another file function afterwards.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_CLOSE_FILE)(SHELL_FILE_HANDLE FileHandle);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_CREATE_FILE)(CONST CHAR16 *FileName, UINT64 FileAttribs,
                                                  SHELL_FILE_HANDLE *FileHandle);
// ReadSize goes in as the capacity of Buffer and comes back as the bytes read. For a file, success
// with a size of zero means the end was reached, so a read loop must test the size as well as the
// status.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_READ_FILE)(SHELL_FILE_HANDLE FileHandle, UINTN *ReadSize,
                                                VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_WRITE_FILE)(SHELL_FILE_HANDLE FileHandle, UINTN *BufferSize,
                                                 VOID *Buffer);
// Closes the handle even when the file could not be deleted, so do not call CloseFile after it.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_DELETE_FILE)(SHELL_FILE_HANDLE FileHandle);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_DELETE_FILE_BY_NAME)(CONST CHAR16 *FileName);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_GET_FILE_POSITION)(SHELL_FILE_HANDLE FileHandle,
                                                        UINT64 *Position);
// A Position of 0xFFFFFFFFFFFFFFFF moves to the end of the file, which is how a caller prepares to
// append.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_FILE_POSITION)(SHELL_FILE_HANDLE FileHandle,
                                                        UINT64 Position);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_FLUSH_FILE)(SHELL_FILE_HANDLE FileHandle);
// FilePattern may hold wildcards, so one call can yield several entries.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_FIND_FILES)(CONST CHAR16 *FilePattern,
                                                 EFI_SHELL_FILE_INFO **FileList);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_FIND_FILES_IN_DIR)(SHELL_FILE_HANDLE FileDirHandle,
                                                        EFI_SHELL_FILE_INFO **FileList);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_GET_FILE_SIZE)(SHELL_FILE_HANDLE FileHandle, UINT64 *Size);
// Finds the volume by device path; the next type does the same from a device handle. In both cases
// the caller closes the returned root handle.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_OPEN_ROOT)(EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                SHELL_FILE_HANDLE *FileHandle);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_OPEN_ROOT_BY_HANDLE)(EFI_HANDLE DeviceHandle,
                                                          SHELL_FILE_HANDLE *FileHandle);
// Adds a pair to the table that the next two types search, one from GUID to name and the other
// from name to GUID.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_REGISTER_GUID_NAME)(CONST EFI_GUID *Guid,
                                                         CONST CHAR16 *GuidName);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_GET_GUID_NAME)(CONST EFI_GUID *Guid,
                                                    CONST CHAR16 **GuidName);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_GET_GUID_FROM_NAME)(CONST CHAR16 *GuidName, EFI_GUID *Guid);
// Works as GetEnv does, and also reports the variable's attribute bits through Attributes.
typedef CONST CHAR16 *(EFIAPI *EFI_SHELL_GET_ENV_EX)(CONST CHAR16 *Name, UINT32 *Attributes);

// The functions take no This pointer, unlike those of most UEFI protocols, so they act on the
// shell's own state. The table is a binary interface: keep the order, and add nothing in the
// middle.
struct EFI_SHELL_PROTOCOL {
  // Two results come back: the return value tells whether the command line could be run, and
  // StatusCode carries the status of the command itself. A null Environment passes on the current
  // variables.
  EFI_SHELL_EXECUTE Execute;
  EFI_SHELL_GET_ENV GetEnv;
  EFI_SHELL_SET_ENV SetEnv;
  EFI_SHELL_GET_ALIAS GetAlias;
  EFI_SHELL_SET_ALIAS SetAlias;
  EFI_SHELL_GET_HELP_TEXT GetHelpText;
  EFI_SHELL_GET_DEVICE_PATH_FROM_MAP GetDevicePathFromMap;
  EFI_SHELL_GET_MAP_FROM_DEVICE_PATH GetMapFromDevicePath;
  EFI_SHELL_GET_DEVICE_PATH_FROM_FILE_PATH GetDevicePathFromFilePath;
  EFI_SHELL_GET_FILE_PATH_FROM_DEVICE_PATH GetFilePathFromDevicePath;
  EFI_SHELL_SET_MAP SetMap;
  EFI_SHELL_GET_CUR_DIR GetCurDir;
  EFI_SHELL_SET_CUR_DIR SetCurDir;
  EFI_SHELL_OPEN_FILE_LIST OpenFileList;
  EFI_SHELL_FREE_FILE_LIST FreeFileList;
  EFI_SHELL_REMOVE_DUP_IN_FILE_LIST RemoveDupInFileList;
  EFI_SHELL_BATCH_IS_ACTIVE BatchIsActive;
  EFI_SHELL_IS_ROOT_SHELL IsRootShell;
  EFI_SHELL_ENABLE_PAGE_BREAK EnablePageBreak;
  EFI_SHELL_DISABLE_PAGE_BREAK DisablePageBreak;
  EFI_SHELL_GET_PAGE_BREAK GetPageBreak;
  EFI_SHELL_GET_DEVICE_NAME GetDeviceName;
  EFI_SHELL_GET_FILE_INFO GetFileInfo;
  EFI_SHELL_SET_FILE_INFO SetFileInfo;
  EFI_SHELL_OPEN_FILE_BY_NAME OpenFileByName;
  EFI_SHELL_CLOSE_FILE CloseFile;
  EFI_SHELL_CREATE_FILE CreateFile;
  EFI_SHELL_READ_FILE ReadFile;
  EFI_SHELL_WRITE_FILE WriteFile;
  EFI_SHELL_DELETE_FILE DeleteFile;
  EFI_SHELL_DELETE_FILE_BY_NAME DeleteFileByName;
  EFI_SHELL_GET_FILE_POSITION GetFilePosition;
  EFI_SHELL_SET_FILE_POSITION SetFilePosition;
  EFI_SHELL_FLUSH_FILE FlushFile;
  EFI_SHELL_FIND_FILES FindFiles;
  EFI_SHELL_FIND_FILES_IN_DIR FindFilesInDir;
  EFI_SHELL_GET_FILE_SIZE GetFileSize;
  EFI_SHELL_OPEN_ROOT OpenRoot;
  EFI_SHELL_OPEN_ROOT_BY_HANDLE OpenRootByHandle;
  // Signalled when the user asks to stop execution; a long-running command should check it
  // regularly and return SHELL_ABORTED.
  EFI_EVENT ExecutionBreak;
  // Read the version before calling anything from RegisterGuidName on, since a 2.0 shell's table
  // ends after MinorVersion.
  UINT32 MajorVersion;
  UINT32 MinorVersion;
  // Shell 2.1 and later
  EFI_SHELL_REGISTER_GUID_NAME RegisterGuidName;
  EFI_SHELL_GET_GUID_NAME GetGuidName;
  EFI_SHELL_GET_GUID_FROM_NAME GetGuidFromName;
  EFI_SHELL_GET_ENV_EX GetEnvEx;
};
// Checks the layout for 8-byte pointers. The 39 functions from Execute to OpenRootByHandle put
// ExecutionBreak at 312. The event fills one slot and the two UINT32 versions share the next, so
// RegisterGuidName lands at 41 * 8 = 328, and four more pointers end the table at 360.
static_assert(__builtin_offsetof(EFI_SHELL_PROTOCOL, ExecutionBreak) == 39 * 8 &&
              __builtin_offsetof(EFI_SHELL_PROTOCOL, RegisterGuidName) == 41 * 8 &&
              sizeof(EFI_SHELL_PROTOCOL) == 45 * 8);
