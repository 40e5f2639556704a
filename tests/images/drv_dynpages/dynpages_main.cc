// drv_dynpages: a boot-service driver that publishes two dynamic shell
// commands with manual pages for help: "dynpage", whose GetHelp gives a good
// page, and "dynbad", whose page's title line has no closing quote.
#include "firmware/runtime/image.h"
#include "firmware/shell_dynamic_command.h"

namespace {

EFI_GUID gDynamicCommandGuid = EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL_GUID;

SHELL_STATUS EFIAPI Run(EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *, EFI_SYSTEM_TABLE *, EFI_SHELL_PARAMETERS_PROTOCOL *,
                        EFI_SHELL_PROTOCOL *) {
  return SHELL_SUCCESS;
}

// A pool copy of Text: the caller frees what GetHelp returns.
CHAR16 *Copy(const CHAR16 *Text) {
  UINTN n = 0;
  while (Text[n]) ++n;
  auto *copy = static_cast<CHAR16 *>(rt::Allocate((n + 1) * sizeof(CHAR16)));
  if (copy)
    for (UINTN i = 0; i <= n; ++i) copy[i] = Text[i];
  return copy;
}

CHAR16 *EFIAPI PageHelp(EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *, CONST CHAR8 *) {
  return Copy(u".TH dynpage 0 \"A dynamic command\"\r\n"
              u".SH NAME\r\n"
              u"A dynamic command with a page.\r\n"
              u".SH SYNOPSIS\r\n"
              u"DYNPAGE\r\n"
              u".SH RETURNVALUES\r\n"
              u"SHELL_SUCCESS  Always.\r\n");
}

CHAR16 *EFIAPI BadHelp(EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *, CONST CHAR8 *) {
  return Copy(u".TH dynbad 0 \"A title without its closing quote\r\n"
              u".SH NAME\r\n"
              u"Never shown.\r\n");
}

EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL gPage = {u"dynpage", Run, PageHelp};
EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL gBad = {u"dynbad", Run, BadHelp};

}  // namespace

EFI_STATUS ImageMain(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  EFI_HANDLE page = nullptr, bad = nullptr;
  EFI_STATUS status = rt::gBS->InstallProtocolInterface(&page, &gDynamicCommandGuid, EFI_NATIVE_INTERFACE, &gPage);
  if (EFI_ERROR(status)) return status;
  return rt::gBS->InstallProtocolInterface(&bad, &gDynamicCommandGuid, EFI_NATIVE_INTERFACE, &gBad);
}
