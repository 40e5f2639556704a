// Steps eficompress and efidecompress share: the argument, search and
// directory checks, and reading or replacing a whole file.
#pragma once
#include "firmware/runtime/owned_pool.h"
#include "firmware/shell.h"
#include "shell/services/param_parser.h"

// The two files of a command "NAME infile outfile".
struct CompressFileNames {
  OwnedPool<CHAR16> Input;  // the input as FindFileInPath found it (owned)
  const CHAR16 *Output;     // borrowed from the parsed arguments
};

// Exactly two positional arguments, an input that the file search finds and
// neither file a directory; each failure is reported (Too few / Too many
// arguments and Directories are not permitted: SHELL_INVALID_PARAMETER; File
// not found: SHELL_NOT_FOUND). SHELL_SUCCESS fills *Names.
SHELL_STATUS CheckCompressFileNames(const CHAR16 *Command, const ParsedArgs *Args,
                                    CompressFileNames *Names);

// Reads all of File from its start into a pool block the caller owns (never
// null on success, even for an empty file). EFI_OUT_OF_RESOURCES also for a
// file of 4 GiB or more; else the read's failure.
EFI_STATUS ReadWholeFile(SHELL_FILE_HANDLE File, OwnedPool<UINT8> *Data, UINT32 *Size);

// Makes Data the whole contents of File: cuts it to size 0, then writes.
EFI_STATUS ReplaceFileContents(SHELL_FILE_HANDLE File, const VOID *Data, UINTN Size);

// Creates or opens the file Name and makes Data its whole contents, then
// closes it. The step that failed, for the caller's message; *OpenStatus
// is the open's status.
enum class OutputFileStep { Done, OpenFailed, WriteFailed };
OutputFileStep WriteOutputFile(const CHAR16 *Name, const VOID *Data, UINTN Size, EFI_STATUS *OpenStatus);

// Between Least and Most positional arguments (the command name not
// counted); otherwise prints Too few / Too many arguments with Command and
// returns false.
bool CheckArgumentCount(const CHAR16 *Command, const ParsedArgs *Args, UINTN Least, UINTN Most);
