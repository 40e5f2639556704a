// Every built-in command of the shell: its set, handler, name and whether
// its status goes to lasterror, in registration order within each set.
//
// The registry's table takes each handler whose definition is in shell/
// (the build lists them, cmake/linked_commands.cmake); a command without
// one has a null handler and is not registered. Define the handler in the
// command's own file, at the start of a line, including this header:
//     SHELL_STATUS ShellCommandRunEcho(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {...}
#pragma once
#include "shell/core/command_registry.h"

// X(Set, HandlerSuffix, Name, CanAffectLastError)
#define SHELL_COMMAND_LIST(X)                  \
  X(Level2, Attrib, u"attrib", TRUE)           \
  X(Level2, Cd, u"cd", TRUE)                   \
  X(Level2, Cp, u"cp", TRUE)                   \
  X(Level2, Load, u"load", TRUE)               \
  X(Level2, Map, u"map", TRUE)                 \
  X(Level2, Mkdir, u"mkdir", TRUE)             \
  X(Level2, Mv, u"mv", TRUE)                   \
  X(Level2, Parse, u"parse", TRUE)             \
  X(Level2, Reset, u"reset", TRUE)             \
  X(Level2, Set, u"set", FALSE)                \
  X(Level2, Ls, u"ls", TRUE)                   \
  X(Level2, Rm, u"rm", TRUE)                   \
  X(Level2, Vol, u"vol", TRUE)                 \
  X(Level2, Date, u"date", TRUE)               \
  X(Level2, Time, u"time", TRUE)               \
  X(Level2, Timezone, u"timezone", TRUE)       \
  X(Level1, Stall, u"stall", FALSE)            \
  X(Level1, For, u"for", FALSE)                \
  X(Level1, Goto, u"goto", FALSE)              \
  X(Level1, If, u"if", FALSE)                  \
  X(Level1, Shift, u"shift", FALSE)            \
  X(Level1, Exit, u"exit", TRUE)               \
  X(Level1, Else, u"else", FALSE)              \
  X(Level1, Endif, u"endif", FALSE)            \
  X(Level1, Endfor, u"endfor", FALSE)          \
  X(Level3, Type, u"type", TRUE)               \
  X(Level3, Touch, u"touch", TRUE)             \
  X(Level3, Ver, u"ver", TRUE)                 \
  X(Level3, Alias, u"alias", TRUE)             \
  X(Level3, Cls, u"cls", TRUE)                 \
  X(Level3, Echo, u"echo", FALSE)              \
  X(Level3, Pause, u"pause", TRUE)             \
  X(Level3, Getmtc, u"getmtc", TRUE)           \
  X(Level3, Help, u"help", TRUE)               \
  X(Driver1, Connect, u"connect", TRUE)        \
  X(Driver1, Devices, u"devices", TRUE)        \
  X(Driver1, Openinfo, u"openinfo", TRUE)      \
  X(Driver1, Disconnect, u"disconnect", TRUE)  \
  X(Driver1, Reconnect, u"reconnect", TRUE)    \
  X(Driver1, Unload, u"unload", TRUE)          \
  X(Driver1, Drvdiag, u"drvdiag", TRUE)        \
  X(Driver1, Dh, u"dh", TRUE)                  \
  X(Driver1, Drivers, u"drivers", TRUE)        \
  X(Driver1, Devtree, u"devtree", TRUE)        \
  X(Driver1, Drvcfg, u"drvcfg", TRUE)          \
  X(Debug1, Setsize, u"setsize", TRUE)         \
  X(Debug1, Comp, u"comp", TRUE)               \
  X(Debug1, Mode, u"mode", TRUE)               \
  X(Debug1, Memmap, u"memmap", TRUE)           \
  X(Debug1, Eficompress, u"eficompress", TRUE) \
  X(Debug1, Efidecompress, u"efidecompress", TRUE) \
  X(Debug1, Dmem, u"dmem", TRUE)               \
  X(Debug1, Loadpcirom, u"loadpcirom", TRUE)   \
  X(Debug1, Mm, u"mm", TRUE)                   \
  X(Debug1, Setvar, u"setvar", TRUE)           \
  X(Debug1, Sermode, u"sermode", TRUE)         \
  X(Debug1, Pci, u"pci", TRUE)                 \
  X(Debug1, Smbiosview, u"smbiosview", TRUE)   \
  X(Debug1, Dmpstore, u"dmpstore", TRUE)       \
  X(Debug1, Dblk, u"dblk", TRUE)               \
  X(Debug1, Edit, u"edit", TRUE)               \
  X(Debug1, Hexedit, u"hexedit", TRUE)         \
  X(Bcfg, Bcfg, u"bcfg", FALSE)                \
  X(Network1, Ping, u"ping", TRUE)             \
  X(Network1, Ifconfig, u"ifconfig", TRUE)     \
  X(Tftp, Tftp, u"tftp", TRUE)

#define SHELL_DECLARE_COMMAND_HANDLER(Set, Suffix, Name, Affects) \
  SHELL_STATUS ShellCommandRun##Suffix(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_COMMAND_LIST(SHELL_DECLARE_COMMAND_HANDLER)
#undef SHELL_DECLARE_COMMAND_HANDLER
