// Shell parameters protocol: installed by the shell on the image handle of
// every application it starts. Argv and the handles are owned by the shell.
#pragma once
#include "shell.h"

#define EFI_SHELL_PARAMETERS_PROTOCOL_GUID \
  {0x752f3136, 0x4e16, 0x4fdc, {0xa2, 0x2a, 0xe5, 0xf4, 0x68, 0x12, 0xf4, 0xca}}

struct EFI_SHELL_PARAMETERS_PROTOCOL {
  CHAR16 **Argv;  // Argc entries; Argv[0] is the command itself
  UINTN Argc;
  SHELL_FILE_HANDLE StdIn;
  SHELL_FILE_HANDLE StdOut;
  SHELL_FILE_HANDLE StdErr;
};
