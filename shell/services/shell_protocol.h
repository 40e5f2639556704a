// The EFI_SHELL_PROTOCOL (version 2.1) instance this shell serves to its own
// commands and to the applications it starts, its publication on the handle
// database, and the shell's own EFI_SHELL_PARAMETERS_PROTOCOL instance.
//
// Members that belong to other areas are reached through their routines:
// environment and aliases (environment.h), mappings, paths and file lists
// (mapping.h), handle operations (file_handles.h), Execute (dispatch).
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/shell.h"
#include "firmware/shell_parameters.h"

// The table; zero until InitializeShellProtocol fills it. Lives as long as
// the image; ShellState.ShellProtocol points to it once published.
extern EFI_SHELL_PROTOCOL ShellProtocolInstance;

// Fills the member pointers and versions (2, 1) and creates the
// ExecutionBreak event (type 0, no notification). Idempotent.
EFI_STATUS InitializeShellProtocol();

// Start-up: replaces every older EFI_SHELL_PROTOCOL on the handle database by
// ours (remembered in ShellState.ProtocolSwapList), or, when there is none,
// installs ours on ImageHandle. EFI_OUT_OF_RESOURCES after undoing the
// replacements when a swap entry cannot be allocated. On success
// ShellState.ShellProtocol points to the table.
EFI_STATUS PublishShellProtocol(EFI_HANDLE ImageHandle);
// Clean-up: gives every remembered handle its old instance back (or
// uninstalls ours from ImageHandle), frees the swap entries and closes
// ExecutionBreak. Safe to call when nothing was published.
void UnpublishShellProtocol(EFI_HANDLE ImageHandle);

// TRUE when the break event has been signalled (it is not cleared).
BOOLEAN IsExecutionBreakPending();
// Clears a pending break (the interactive loop, before each prompt).
void ClearExecutionBreak();

// The shell's own parameters instance (start-up step 7). Argv/Argc are
// taken over (pool array of pool strings, freed by FreeShellParameters).
// A root shell (Previous null) gets the console file handles and installs
// the instance on ImageHandle; a nested shell takes Previous's handles and
// reinstalls ours in its place. *Parameters is ours; ShellState keeps it.
EFI_STATUS InstallShellParameters(EFI_HANDLE ImageHandle, EFI_SHELL_PARAMETERS_PROTOCOL *Previous,
                                  CHAR16 **Argv, UINTN Argc,
                                  EFI_SHELL_PARAMETERS_PROTOCOL **Parameters);
// Clean-up: uninstalls (or reinstalls Previous) and frees Argv and the instance.
void FreeShellParameters(EFI_HANDLE ImageHandle, EFI_SHELL_PARAMETERS_PROTOCOL *Previous,
                         EFI_SHELL_PARAMETERS_PROTOCOL *Parameters);

// ---- Members defined here (the others live with their areas) ---------------
EFI_STATUS EFIAPI FreeFileList(EFI_SHELL_FILE_INFO **FileList);
EFI_STATUS EFIAPI RemoveDupInFileList(EFI_SHELL_FILE_INFO **FileList);
BOOLEAN EFIAPI BatchIsActive();
BOOLEAN EFIAPI IsRootShell();
VOID EFIAPI EnablePageBreak();
VOID EFIAPI DisablePageBreak();
BOOLEAN EFIAPI GetPageBreak();
// *BestDeviceName is new (the caller frees it).
EFI_STATUS EFIAPI GetDeviceName(EFI_HANDLE DeviceHandle, EFI_SHELL_DEVICE_NAME_FLAGS Flags,
                                CHAR8 *Language, CHAR16 **BestDeviceName);
// New EFI_FILE_INFO (the caller frees it) or null.
EFI_FILE_INFO *EFIAPI GetFileInfo(SHELL_FILE_HANDLE FileHandle);
EFI_STATUS EFIAPI SetFileInfo(SHELL_FILE_HANDLE FileHandle, CONST EFI_FILE_INFO *FileInfo);
// *FileHandle is the caller's; close it with CloseFile.
EFI_STATUS EFIAPI OpenFileByName(CONST CHAR16 *FileName, SHELL_FILE_HANDLE *FileHandle,
                                 UINT64 OpenMode);
EFI_STATUS EFIAPI CloseFile(SHELL_FILE_HANDLE FileHandle);
EFI_STATUS EFIAPI CreateFile(CONST CHAR16 *FileName, UINT64 FileAttribs,
                             SHELL_FILE_HANDLE *FileHandle);
EFI_STATUS EFIAPI ReadFile(SHELL_FILE_HANDLE FileHandle, UINTN *ReadSize, VOID *Buffer);
EFI_STATUS EFIAPI WriteFile(SHELL_FILE_HANDLE FileHandle, UINTN *BufferSize, VOID *Buffer);
// Deletes and closes the handle.
EFI_STATUS EFIAPI DeleteFile(SHELL_FILE_HANDLE FileHandle);
EFI_STATUS EFIAPI DeleteFileByName(CONST CHAR16 *FileName);
EFI_STATUS EFIAPI GetFilePosition(SHELL_FILE_HANDLE FileHandle, UINT64 *Position);
EFI_STATUS EFIAPI SetFilePosition(SHELL_FILE_HANDLE FileHandle, UINT64 Position);
EFI_STATUS EFIAPI FlushFile(SHELL_FILE_HANDLE FileHandle);
EFI_STATUS EFIAPI GetFileSize(SHELL_FILE_HANDLE FileHandle, UINT64 *Size);
// GuidName stays the shell's (FreeLaterList).
EFI_STATUS EFIAPI RegisterGuidName(CONST EFI_GUID *Guid, CONST CHAR16 *GuidName);
EFI_STATUS EFIAPI GetGuidName(CONST EFI_GUID *Guid, CONST CHAR16 **GuidName);
EFI_STATUS EFIAPI GetGuidFromName(CONST CHAR16 *GuidName, EFI_GUID *Guid);
