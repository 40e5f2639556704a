// app_pointer: a mouse for the editors' tests. Installs a simple pointer
// protocol on a handle of its own that reports a fixed series of states
// (a move, then a press of the left button), runs its arguments as a
// command line through the shell protocol's Execute, and takes the pointer
// away again.
//   app_pointer [-zero] COMMAND...   (-zero: both resolutions 0, axes absent)
// With resolution 2 counts/mm the series moves 10 counts right and 8 down:
// on an 80x25 screen 8 columns and 2 rows.
#include "firmware/runtime/image.h"
#include "firmware/shell.h"
#include "firmware/shell_parameters.h"
#include "firmware/simple_pointer.h"
#include "firmware/simple_text.h"

namespace {

EFI_GUID gShellGuid = EFI_SHELL_PROTOCOL_GUID;
EFI_GUID gParametersGuid = EFI_SHELL_PARAMETERS_PROTOCOL_GUID;
EFI_GUID gPointerGuid = EFI_SIMPLE_POINTER_PROTOCOL_GUID;

const EFI_SIMPLE_POINTER_STATE kSeries[] = {
    {10, 8, 0, FALSE, FALSE},
    {0, 0, 0, TRUE, FALSE},
};

struct ScriptedPointer {
  EFI_SIMPLE_POINTER_PROTOCOL Protocol;
  EFI_SIMPLE_POINTER_MODE Mode;
  UINTN Next;  // the next state of kSeries to report
} gPointer;

void Print(const CHAR16 *s) { rt::gST->ConOut->OutputString(rt::gST->ConOut, const_cast<CHAR16 *>(s)); }

EFI_STATUS EFIAPI PointerReset(EFI_SIMPLE_POINTER_PROTOCOL *, BOOLEAN) { return EFI_SUCCESS; }

EFI_STATUS EFIAPI PointerGetState(EFI_SIMPLE_POINTER_PROTOCOL *, EFI_SIMPLE_POINTER_STATE *State) {
  if (!State) return EFI_INVALID_PARAMETER;
  if (gPointer.Next >= sizeof(kSeries) / sizeof(kSeries[0])) return EFI_NOT_READY;
  *State = kSeries[gPointer.Next++];
  return EFI_SUCCESS;
}

VOID EFIAPI PointerWait(EFI_EVENT Event, VOID *) {
  if (gPointer.Next < sizeof(kSeries) / sizeof(kSeries[0])) rt::gBS->SignalEvent(Event);
}

// The arguments from First on, joined by blanks, into Line (Size characters).
void JoinArguments(EFI_SHELL_PARAMETERS_PROTOCOL *Parameters, UINTN First, CHAR16 *Line, UINTN Size) {
  UINTN at = 0;
  for (UINTN i = First; i < Parameters->Argc; ++i) {
    for (const CHAR16 *c = Parameters->Argv[i]; *c && at + 2 < Size; ++c) Line[at++] = *c;
    if (i + 1 < Parameters->Argc && at + 2 < Size) Line[at++] = u' ';
  }
  Line[at] = 0;
}

}  // namespace

EFI_STATUS ImageMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  EFI_SHELL_PROTOCOL *shell = nullptr;
  EFI_SHELL_PARAMETERS_PROTOCOL *parameters = nullptr;
  if (EFI_ERROR(rt::gBS->LocateProtocol(&gShellGuid, nullptr, reinterpret_cast<VOID **>(&shell))) ||
      EFI_ERROR(rt::gBS->HandleProtocol(ImageHandle, &gParametersGuid, reinterpret_cast<VOID **>(&parameters)))) {
    Print(u"app_pointer: no shell\r\n");
    return EFI_NOT_FOUND;
  }
  UINTN first = 1;
  UINT64 resolution = 2;
  if (parameters->Argc > 1 && parameters->Argv[1][0] == u'-' && parameters->Argv[1][1] == u'z') {
    resolution = 0;
    first = 2;
  }
  CHAR16 line[256];
  JoinArguments(parameters, first, line, sizeof(line) / sizeof(line[0]));

  gPointer.Mode = {resolution, resolution, 0, TRUE, TRUE};
  gPointer.Protocol.Reset = PointerReset;
  gPointer.Protocol.GetState = PointerGetState;
  gPointer.Protocol.Mode = &gPointer.Mode;
  EFI_STATUS status = rt::gBS->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, PointerWait, nullptr,
                                           &gPointer.Protocol.WaitForInput);
  if (EFI_ERROR(status)) return status;
  EFI_HANDLE handle = nullptr;
  status = rt::gBS->InstallProtocolInterface(&handle, &gPointerGuid, EFI_NATIVE_INTERFACE, &gPointer.Protocol);
  if (EFI_ERROR(status)) {
    rt::gBS->CloseEvent(gPointer.Protocol.WaitForInput);
    return status;
  }
  EFI_STATUS code = EFI_SUCCESS;
  EFI_HANDLE parent = ImageHandle;
  status = shell->Execute(&parent, line, nullptr, &code);
  rt::gBS->UninstallProtocolInterface(handle, &gPointerGuid, &gPointer.Protocol);
  rt::gBS->CloseEvent(gPointer.Protocol.WaitForInput);
  Print(gPointer.Next == sizeof(kSeries) / sizeof(kSeries[0]) ? u"app_pointer: every state read\r\n"
                                                             : u"app_pointer: states left unread\r\n");
  return EFI_ERROR(status) ? status : code;
}
