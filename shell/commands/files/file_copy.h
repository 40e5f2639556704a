// Copying files and directory trees for cp and mv: the list copy with its
// destination-name rules and checks, and the single-entry copy with the
// overwrite prompt, the free-space check and the data copy.
#pragma once
#include "firmware/shell.h"
#include "shell/core/shell_status.h"
#include "shell/services/format.h"

struct CopyOptions {
  const CHAR16 *Command;  // the command named in messages
  BOOLEAN Silent;         // no prompts and no progress lines
  BOOLEAN Recursive;      // directories are copied
  // The answer kept for the rest of the command: ResponseNone, ResponseAll
  // or ResponseCancel.
  ShellPromptResponse Response = ResponseNone;
};

// Copies Source (a full name) to Destination (the new full name). An
// existing Destination is replaced only once the new data is complete; a
// copy that fails leaves it as it was. Source is opened for reading only.
SHELL_STATUS CopySingleEntry(const CHAR16 *Source, const CHAR16 *Destination, CopyOptions &Options);

// Copies every entry of List (borrowed) to Destination: into it when it is
// a directory, else to that name (one entry only). TopLevel prints "- [ok]"
// when nothing failed.
SHELL_STATUS CopyFileList(EFI_SHELL_FILE_INFO *List, const CHAR16 *Destination, CopyOptions &Options,
                          BOOLEAN TopLevel);

// Renames the open File through its information record: NewName is a name
// in the file's directory, or a path from its volume's root ("\d\n").
EFI_STATUS RenameOpenFile(SHELL_FILE_HANDLE File, const CHAR16 *NewName);
