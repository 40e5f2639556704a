// Writing an editor's file so that a failed save never loses the old copy:
// an existing file is replaced only by a complete new copy.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/shell.h"

// Fills File (new, empty, open for writing) with the contents to save; the
// first failure is returned. Flushing is the caller's (SaveFileReplacing).
using FileContentsWriter = EFI_STATUS (*)(void *Context, SHELL_FILE_HANDLE File);

// Saves the contents Write gives under Name. A name that does not exist is
// created and written (deleted again when the write fails). An existing
// file's contents go into a new file beside it first ("EditSave%d.tmp");
// only when that copy is complete and flushed is the old file deleted and
// the copy renamed to its name (a file system that cannot rename gets the
// contents written again under the name, the copy kept until that worked).
// Everything that allocates happens before the disk is touched.
// EFI_SUCCESS; EFI_OUT_OF_RESOURCES; any other failure is EFI_LOAD_ERROR
// with *FailureToken the Debug1 message that tells the user why ("Create
// File Failed", "Write File Failed", "Directory Can Not Be Saved").
EFI_STATUS SaveFileReplacing(const CHAR16 *Name, FileContentsWriter Write, void *Context,
                             UINT16 *FailureToken);
