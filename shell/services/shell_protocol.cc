// The EFI_SHELL_PROTOCOL table, its publication over an outer shell's
// instance, the break event, the shell's own parameters instance and the
// small state members.
#include "shell/services/guids.h"
#include "shell/services/shell_protocol.h"

#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/core/dispatch.h"
#include "shell/core/environment.h"
#include "shell/core/script_runner.h"
#include "shell/core/shell_state.h"
#include "shell/services/file_handles.h"
#include "shell/services/mapping.h"
#include "shell/services/manual_page_reader.h"
#include "shell/services/protocol_names.h"
#include "shell/services/text_util.h"

// Holds the shell's one protocol table and makes it visible to other images, either on the shell's
// own image handle or in place of instances that are already installed. Each replaced instance is
// recorded in ShellState.ProtocolSwapList so that unpublishing can put it back. The table also
// carries the execution break event, which is created before publication and closed after
// withdrawal. The same replace-and-restore pattern serves the shell parameters instance, and the
// remaining members expose single state flags and GUID name lookups.
EFI_SHELL_PROTOCOL ShellProtocolInstance;

namespace {
// Tells UnpublishShellProtocol which way publication went: TRUE for an installation on the image
// handle, FALSE when existing instances were replaced.
BOOLEAN PublishedOnImage;

void FillMembers(EFI_SHELL_PROTOCOL *P) {
  P->Execute = Execute;
  P->GetEnv = GetEnv;
  P->SetEnv = SetEnv;
  P->GetAlias = GetAlias;
  P->SetAlias = SetAlias;
  P->GetHelpText = GetHelpText;
  P->GetDevicePathFromMap = GetDevicePathFromMap;
  P->GetMapFromDevicePath = GetMapFromDevicePath;
  P->GetDevicePathFromFilePath = GetDevicePathFromFilePath;
  P->GetFilePathFromDevicePath = GetFilePathFromDevicePath;
  P->SetMap = SetMap;
  P->GetCurDir = GetCurDir;
  P->SetCurDir = SetCurDir;
  P->OpenFileList = OpenFileList;
  P->FreeFileList = FreeFileList;
  P->RemoveDupInFileList = RemoveDupInFileList;
  P->BatchIsActive = BatchIsActive;
  P->IsRootShell = IsRootShell;
  P->EnablePageBreak = EnablePageBreak;
  P->DisablePageBreak = DisablePageBreak;
  P->GetPageBreak = GetPageBreak;
  P->GetDeviceName = GetDeviceName;
  P->GetFileInfo = GetFileInfo;
  P->SetFileInfo = SetFileInfo;
  P->OpenFileByName = OpenFileByName;
  P->CloseFile = CloseFile;
  P->CreateFile = CreateFile;
  P->ReadFile = ReadFile;
  P->WriteFile = WriteFile;
  P->DeleteFile = DeleteFile;
  P->DeleteFileByName = DeleteFileByName;
  P->GetFilePosition = GetFilePosition;
  P->SetFilePosition = SetFilePosition;
  P->FlushFile = FlushFile;
  P->FindFiles = FindFiles;
  P->FindFilesInDir = FindFilesInDir;
  P->GetFileSize = GetFileSize;
  P->OpenRoot = OpenRoot;
  P->OpenRootByHandle = OpenRootByHandle;
  // Version 2.1 goes with the GUID name members and GetEnvEx below, which callers may expect once
  // they have read this number.
  P->MajorVersion = 2;
  P->MinorVersion = 1;
  P->RegisterGuidName = RegisterGuidName;
  P->GetGuidName = GetGuidName;
  P->GetGuidFromName = GetGuidFromName;
  P->GetEnvEx = GetEnvEx;
}

void UndoSwaps() {
  InitListOnce(&ShellState.ProtocolSwapList);
  LIST_FOR_EACH_SAFE(Link, Next, &ShellState.ProtocolSwapList) {
    ProtocolSwapEntry *Swap = LIST_RECORD(Link, ProtocolSwapEntry, Link);
    rt::gBS->ReinstallProtocolInterface(Swap->Handle, &gShellProtocolGuid, &ShellProtocolInstance,
                                        Swap->PreviousInterface);
    RemoveEntry(&Swap->Link);
    rt::Free(Swap);
  }
}

}  // namespace

EFI_STATUS InitializeShellProtocol() {
  FillMembers(&ShellProtocolInstance);
  // An existing event is kept, so this can run ahead of PublishShellProtocol and again inside it
  // without losing a pending break.
  if (ShellProtocolInstance.ExecutionBreak) return EFI_SUCCESS;
  // Type 0 with no notify function gives an event that is only signalled and polled; CheckEvent
  // would refuse one of the notify-signal type.
  return rt::gBS->CreateEvent(0, TPL_APPLICATION, nullptr, nullptr,
                              &ShellProtocolInstance.ExecutionBreak);
}

EFI_STATUS PublishShellProtocol(EFI_HANDLE ImageHandle) {
  EFI_STATUS Status = InitializeShellProtocol();
  if (EFI_ERROR(Status)) return Status;
  InitListOnce(&ShellState.ProtocolSwapList);
  EFI_HANDLE *Found = nullptr;
  UINTN Count = 0;
  Status = rt::gBS->LocateHandleBuffer(ByProtocol, &gShellProtocolGuid, nullptr, &Count, &Found);
  OwnedPool<EFI_HANDLE> Handles(Found);
  if (EFI_ERROR(Status) || Count == 0) {
    Status = rt::gBS->InstallProtocolInterface(&ImageHandle, &gShellProtocolGuid,
                                               EFI_NATIVE_INTERFACE, &ShellProtocolInstance);
    if (EFI_ERROR(Status)) return Status;
    PublishedOnImage = TRUE;
    ShellState.ShellProtocol = &ShellProtocolInstance;
    return EFI_SUCCESS;
  }
  for (UINTN i = 0; i < Count; ++i) {
    VOID *Old = nullptr;
    if (EFI_ERROR(rt::gBS->HandleProtocol(Handles[i], &gShellProtocolGuid, &Old))) continue;
    auto *Swap = static_cast<ProtocolSwapEntry *>(rt::AllocateZero(sizeof(ProtocolSwapEntry)));
    if (!Swap) {
      UndoSwaps();
      return EFI_OUT_OF_RESOURCES;
    }
    if (EFI_ERROR(rt::gBS->ReinstallProtocolInterface(Handles[i], &gShellProtocolGuid, Old,
                                                      &ShellProtocolInstance))) {
      rt::Free(Swap);
      continue;
    }
    Swap->Handle = Handles[i];
    Swap->PreviousInterface = Old;
    InsertTail(&ShellState.ProtocolSwapList, &Swap->Link);
  }
  ShellState.ShellProtocol = &ShellProtocolInstance;
  return EFI_SUCCESS;
}

void UnpublishShellProtocol(EFI_HANDLE ImageHandle) {
  if (PublishedOnImage) {
    rt::gBS->UninstallProtocolInterface(ImageHandle, &gShellProtocolGuid, &ShellProtocolInstance);
    PublishedOnImage = FALSE;
  }
  UndoSwaps();
  if (ShellProtocolInstance.ExecutionBreak) {
    rt::gBS->CloseEvent(ShellProtocolInstance.ExecutionBreak);
    ShellProtocolInstance.ExecutionBreak = nullptr;
  }
  ShellState.ShellProtocol = nullptr;
}

BOOLEAN IsExecutionBreakPending() {
  EFI_EVENT Break = ShellProtocolInstance.ExecutionBreak;
  // For a plain event CheckEvent returns EFI_SUCCESS when it was signalled and EFI_NOT_READY
  // otherwise, so the comparison is with EFI_SUCCESS itself.
  if (!Break || rt::gBS->CheckEvent(Break) != EFI_SUCCESS) return FALSE;
  // CheckEvent cleared it: signal it again so that it stays pending for
  // every caller up the stack until the interactive loop clears it.
  rt::gBS->SignalEvent(Break);
  return TRUE;
}

void ClearExecutionBreak() {
  // The check is made for its side effect: a successful CheckEvent resets the event, and here
  // nothing signals it again.
  if (ShellProtocolInstance.ExecutionBreak)
    rt::gBS->CheckEvent(ShellProtocolInstance.ExecutionBreak);
}

// ---- Parameters instance -------------------------------------------------------------

EFI_STATUS InstallShellParameters(EFI_HANDLE ImageHandle, EFI_SHELL_PARAMETERS_PROTOCOL *Previous,
                                  CHAR16 **Argv, UINTN Argc,
                                  EFI_SHELL_PARAMETERS_PROTOCOL **Parameters) {
  if (!Parameters) return EFI_INVALID_PARAMETER;
  auto *Instance = static_cast<EFI_SHELL_PARAMETERS_PROTOCOL *>(
      rt::AllocateZero(sizeof(EFI_SHELL_PARAMETERS_PROTOCOL)));
  if (!Instance) return EFI_OUT_OF_RESOURCES;
  Instance->Argv = Argv;
  Instance->Argc = Argc;
  EFI_STATUS Status;
  if (Previous) {
    Instance->StdIn = Previous->StdIn;
    Instance->StdOut = Previous->StdOut;
    Instance->StdErr = Previous->StdErr;
    Status = rt::gBS->ReinstallProtocolInterface(ImageHandle, &gShellParametersGuid, Previous,
                                                 Instance);
  } else {
    Instance->StdIn = &ConsoleInFile;
    Instance->StdOut = &ConsoleOutFile;
    Instance->StdErr = &ConsoleErrFile;
    EFI_HANDLE Handle = ImageHandle;
    Status = rt::gBS->InstallProtocolInterface(&Handle, &gShellParametersGuid,
                                               EFI_NATIVE_INTERFACE, Instance);
  }
  if (EFI_ERROR(Status)) {
    rt::Free(Instance);
    return Status;
  }
  *Parameters = Instance;
  return EFI_SUCCESS;
}

void FreeShellParameters(EFI_HANDLE ImageHandle, EFI_SHELL_PARAMETERS_PROTOCOL *Previous,
                         EFI_SHELL_PARAMETERS_PROTOCOL *Parameters) {
  if (!Parameters) return;
  if (Previous)
    rt::gBS->ReinstallProtocolInterface(ImageHandle, &gShellParametersGuid, Parameters, Previous);
  else
    rt::gBS->UninstallProtocolInterface(ImageHandle, &gShellParametersGuid, Parameters);
  if (Parameters->Argv) {
    for (UINTN i = 0; i < Parameters->Argc; ++i) rt::Free(Parameters->Argv[i]);
    rt::Free(Parameters->Argv);
  }
  rt::Free(Parameters);
}

// ---- State members --------------------------------------------------------------------

BOOLEAN EFIAPI BatchIsActive() { return IsScriptRunning(); }
BOOLEAN EFIAPI IsRootShell() { return ShellState.IsRootShell; }
// A plain flag, not a count: after two calls here a single DisablePageBreak turns it off.
VOID EFIAPI EnablePageBreak() { ShellState.PageBreakOn = TRUE; }
VOID EFIAPI DisablePageBreak() { ShellState.PageBreakOn = FALSE; }
BOOLEAN EFIAPI GetPageBreak() { return ShellState.PageBreakOn; }

// ---- GUID names -----------------------------------------------------------------------

EFI_STATUS EFIAPI RegisterGuidName(CONST EFI_GUID *Guid, CONST CHAR16 *GuidName) {
  if (!Guid || !GuidName) return EFI_INVALID_PARAMETER;
  CONST CHAR16 *Known = nullptr;
  // A GUID that already has a name cannot be given another one. Known serves only this test and is
  // not freed here, because GetGuidName has already passed the string to HandOutFreeLater.
  if (GetGuidName(Guid, &Known) == EFI_SUCCESS) return EFI_ACCESS_DENIED;
  return AddRegisteredProtocolName(Guid, GuidName);
}

EFI_STATUS EFIAPI GetGuidName(CONST EFI_GUID *Guid, CONST CHAR16 **GuidName) {
  if (!Guid || !GuidName) return EFI_INVALID_PARAMETER;
  CHAR16 *Name = FindProtocolName(Guid, nullptr);
  if (!Name) return EFI_NOT_FOUND;
  CHAR16 *Kept = HandOutFreeLater(Name);
  if (!Kept) return EFI_OUT_OF_RESOURCES;
  *GuidName = Kept;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetGuidFromName(CONST CHAR16 *GuidName, EFI_GUID *Guid) {
  if (!GuidName || !Guid) return EFI_INVALID_PARAMETER;
  // The null language leaves the choice of language to GetProtocolGuid.
  return GetProtocolGuid(GuidName, nullptr, Guid);
}
