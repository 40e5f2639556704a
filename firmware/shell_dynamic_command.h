// Shell dynamic command protocol: a command supplied by a driver, one
// protocol instance per command name.
#pragma once
#include "shell_parameters.h"
#include "system_table.h"

#define EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL_GUID \
  {0x3c7200e9, 0x005f, 0x4ea4, {0x87, 0xde, 0xa3, 0xdf, 0xac, 0x8a, 0x27, 0xc3}}

struct EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL;
typedef SHELL_STATUS(EFIAPI *SHELL_COMMAND_HANDLER)(EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *This,
                                                    EFI_SYSTEM_TABLE *SystemTable,
                                                    EFI_SHELL_PARAMETERS_PROTOCOL *ShellParameters,
                                                    EFI_SHELL_PROTOCOL *Shell);
// The returned help text belongs to the caller (free with FreePool).
typedef CHAR16 *(EFIAPI *SHELL_COMMAND_GETHELP)(EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *This,
                                                CONST CHAR8 *Language);

struct EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL {
  CONST CHAR16 *CommandName;
  SHELL_COMMAND_HANDLER Handler;
  SHELL_COMMAND_GETHELP GetHelp;
};
