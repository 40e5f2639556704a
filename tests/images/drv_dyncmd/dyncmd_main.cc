// drv_dyncmd: a boot-service driver that publishes one dynamic shell command,
// "dynhello", which prints its arguments and returns SHELL_NOT_READY, so a
// test can see dispatch, argument passing and lasterror of dynamic commands.
#include "firmware/runtime/image.h"
#include "firmware/shell_dynamic_command.h"
#include "firmware/simple_text.h"

namespace {

EFI_GUID gDynamicCommandGuid = EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL_GUID;

void Print(EFI_SYSTEM_TABLE *St, const CHAR16 *s) { St->ConOut->OutputString(St->ConOut, const_cast<CHAR16 *>(s)); }

SHELL_STATUS EFIAPI Hello(EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *, EFI_SYSTEM_TABLE *SystemTable,
                          EFI_SHELL_PARAMETERS_PROTOCOL *Parameters, EFI_SHELL_PROTOCOL *) {
  Print(SystemTable, u"dynhello:");
  for (UINTN i = 0; Parameters && i < Parameters->Argc; ++i) {
    Print(SystemTable, u" [");
    Print(SystemTable, Parameters->Argv[i]);
    Print(SystemTable, u"]");
  }
  Print(SystemTable, u"\r\n");
  return SHELL_NOT_READY;
}

CHAR16 *EFIAPI Help(EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *, CONST CHAR8 *) { return nullptr; }

EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL gCommand = {u"dynhello", Hello, Help};

}  // namespace

EFI_STATUS ImageMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  EFI_HANDLE handle = nullptr;
  return rt::gBS->InstallProtocolInterface(&handle, &gDynamicCommandGuid, EFI_NATIVE_INTERFACE, &gCommand);
}
