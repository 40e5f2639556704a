// Opening the targets of a command line's redirections over the shell's
// standard handles and the System Table's consoles, and putting everything
// back after the command.
#include "firmware/runtime/image.h"
#include "firmware/shell.h"
#include "shell/core/command_line.h"
#include "shell/core/environment.h"
#include "shell/core/redirection.h"
#include "shell/core/shell_state.h"
#include "shell/services/file_handles.h"
#include "shell/services/guids.h"
#include "shell/services/text_util.h"

// Points the shell's standard handles and the System Table consoles at files or variables for one
// command line, then puts them back. SaveStandardHandles must run first, then ApplyRedirections;
// after the command, GetLostOutputStatus has to come before RestoreStandardHandles, which closes
// the handles it asks. ApplyRedirections does not undo its earlier steps when a later one fails,
// so the restore is needed then too. AsciiInput is TRUE only while standard input is a file read
// through the ASCII wrapper.
BOOLEAN AsciiInput;

namespace {
bool IsNulName(const CHAR16 *Name) { return StriEqual(Name, u"NUL") || StriEqual(Name, u"NULL"); }

// An existing non-volatile variable cannot take output.
bool IsNonVolatileVariable(const CHAR16 *Name) {
  BOOLEAN isVolatile = TRUE;
  // A query that fails counts as no obstacle; only a variable known to be non-volatile is refused.
  return !EFI_ERROR(IsVolatileVariable(Name, &isVolatile)) && !isVolatile;
}

// Appending keeps the encoding of an existing file.
bool AppendEncodingFits(const CHAR16 *Name, BOOLEAN Unicode) {
  if (IsNulName(Name)) return true;
  EFI_STATUS status = IsUnicodeFile(Name);
  // A file recognised as Unicode accepts only Unicode output, so one file never mixes the two.
  if (status == EFI_SUCCESS) return Unicode;
  if (status == EFI_BUFFER_TOO_SMALL) {
    // Too short to tell: an empty file takes either encoding.
    EFI_FILE_PROTOCOL *file = nullptr;
    SHELL_FILE_HANDLE handle = nullptr;
    if (EFI_ERROR(ShellState.ShellProtocol->OpenFileByName(Name, &handle, EFI_FILE_MODE_READ))) return true;
    file = static_cast<EFI_FILE_PROTOCOL *>(handle);
    UINT64 size = 0;
    bool empty = GetFileHandleSize(file, &size) == EFI_SUCCESS && size == 0;
    CloseFileHandle(file);
    // A file that has content but is too short for the check takes ASCII only. A failed size query
    // counts as not empty.
    return empty || !Unicode;
  }
  return true;  // does not exist yet
}

// An output target kept as an output record, which remembers a failed write
// for the line to report. Takes over File (closed when out of memory).
EFI_STATUS RecordOutput(EFI_FILE_PROTOCOL **File) {
  // On success the caller holds the record in place of the file; on failure *File is already
  // closed and null, so the caller has nothing to release.
  EFI_FILE_PROTOCOL *record = CreateOutputRecord(*File);
  if (!record) {
    CloseFileHandle(*File);
    *File = nullptr;
    return EFI_OUT_OF_RESOURCES;
  }
  *File = record;
  return EFI_SUCCESS;
}

// Opens a file target for output; *File is the handle to use (wrapped for
// ASCII, then as an output record). *OpenFailed tells a failed open from a
// failure after it (the byte-order mark not written, say).
EFI_STATUS OpenOutputFile(const CHAR16 *Name, BOOLEAN Append, BOOLEAN Unicode, EFI_FILE_PROTOCOL **File,
                          bool *OpenFailed) {
  EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
  *File = nullptr;
  bool nul = IsNulName(Name);
  // The result is ignored: the file may not exist, and if it could not be deleted, TruncateFile
  // below still empties it.
  if (!Append && !nul) shell->DeleteFileByName(Name);
  SHELL_FILE_HANDLE handle = nullptr;
  EFI_STATUS status =
      shell->OpenFileByName(Name, &handle, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE);
  *OpenFailed = EFI_ERROR(status) || !handle;
  if (*OpenFailed) return EFI_ERROR(status) ? status : EFI_INVALID_PARAMETER;
  EFI_FILE_PROTOCOL *file = static_cast<EFI_FILE_PROTOCOL *>(handle);
  if (!nul) {
    if (!Append) {
      status = TruncateFile(file);
      if (!EFI_ERROR(status) && Unicode) status = WriteUnicodeMarker(file);
    } else {
      UINT64 size = 0;
      status = GetFileHandleSize(file, &size);
      if (!EFI_ERROR(status)) status = file->SetPosition(file, size);
      // The marker belongs only at the start of a file, so appending writes it just when the file
      // is empty.
      if (!EFI_ERROR(status) && size == 0 && Unicode) status = WriteUnicodeMarker(file);
    }
    if (EFI_ERROR(status)) {
      CloseFileHandle(file);
      return status;
    }
  }
  // The wrapper goes on before the output record, so the record sees the writes first and the
  // wrapper stands between it and the file.
  if (!Unicode && !nul) {
    EFI_FILE_PROTOCOL *wrapper = CreateAsciiFileWrapper(file);
    if (!wrapper) {
      CloseFileHandle(file);
      return EFI_OUT_OF_RESOURCES;
    }
    file = wrapper;
  }
  *File = file;
  return RecordOutput(File);
}

EFI_STATUS OpenOutputVariable(const CHAR16 *Name, BOOLEAN Append, EFI_FILE_PROTOCOL **File) {
  // Deletes the old value so that the output replaces it. The result is ignored, as the variable
  // may not exist.
  if (!Append) SetEnvVariable(Name, nullptr, TRUE);
  *File = CreateEnvVarFile(Name, TRUE);
  return *File ? RecordOutput(File) : EFI_OUT_OF_RESOURCES;
}

// Sets the System Table output member over File.
EFI_STATUS RedirectConsoleOutput(EFI_FILE_PROTOCOL *File, bool Error) {
  EFI_SYSTEM_TABLE *st = rt::gST;
  EFI_HANDLE handle = nullptr;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *previous = Error ? st->StdErr : st->ConOut;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *wrapper = WrapFileAsTextOutput(File, previous, &handle);
  if (!wrapper) return EFI_OUT_OF_RESOURCES;
  if (Error) {
    st->StdErr = wrapper;
    st->StandardErrorHandle = handle;
  } else {
    st->ConOut = wrapper;
    st->ConsoleOutHandle = handle;
  }
  return EFI_SUCCESS;
}

// Table equals Saved in every byte but the header's CRC (compared a word at
// a time; the CRC is the low half of the third word).
typedef UINT64 __attribute__((may_alias)) TableWord;
// SameButCrc reads the table as whole 64-bit words, so its size must be a multiple of eight and
// its alignment sufficient. The may_alias type is what allows the compiler to read the structure
// this way.
static_assert(sizeof(EFI_SYSTEM_TABLE) % sizeof(TableWord) == 0 && alignof(EFI_SYSTEM_TABLE) >= sizeof(TableWord));
static_assert(__builtin_offsetof(EFI_TABLE_HEADER, CRC32) == 2 * sizeof(TableWord));
bool SameButCrc(const EFI_SYSTEM_TABLE *Table, const EFI_SYSTEM_TABLE *Saved) {
  // The CRC covers HeaderSize bytes, so comparing the structure says enough only when both sizes
  // agree.
  if (Table->Hdr.HeaderSize != sizeof(EFI_SYSTEM_TABLE)) return false;
  const TableWord *a = reinterpret_cast<const TableWord *>(Table);
  const TableWord *b = reinterpret_cast<const TableWord *>(Saved);
  for (UINTN i = 0; i < sizeof(EFI_SYSTEM_TABLE) / sizeof(TableWord); ++i) {
    // For word 2 the mask is 0xFFFFFFFF00000000: the CRC in the low half is ignored, while the
    // reserved field above it is still compared.
    UINT64 keep = i == 2 ? ~static_cast<UINT64>(0xFFFFFFFFu) : ~static_cast<UINT64>(0);
    if ((a[i] ^ b[i]) & keep) return false;
  }
  return true;
}

EFI_STATUS RedirectConsoleInput(EFI_FILE_PROTOCOL *File) {
  EFI_HANDLE handle = nullptr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *wrapper = WrapFileAsTextInput(File, &handle);
  if (!wrapper) return EFI_OUT_OF_RESOURCES;
  rt::gST->ConIn = wrapper;
  rt::gST->ConsoleInHandle = handle;
  return EFI_SUCCESS;
}

}  // namespace

namespace {
// The table the CRC was computed for last, and that CRC: a redirection of
// each line of a loop usually gives the table the same contents again.
EFI_SYSTEM_TABLE LastCrcTable;
UINT32 LastCrc;
// FALSE until a CRC has been computed; before that LastCrcTable holds nothing to compare with.
bool LastCrcKnown;
}  // namespace

void UpdateSystemTableCrc() {
  EFI_SYSTEM_TABLE *st = rt::gST;
  if (LastCrcKnown && SameButCrc(st, &LastCrcTable)) {
    st->Hdr.CRC32 = LastCrc;
    return;
  }
  // The field lies inside the bytes being summed and has to be zero during the calculation. It
  // stays zero if the calculation fails.
  st->Hdr.CRC32 = 0;
  UINT32 crc = 0;
  if (!EFI_ERROR(rt::gBS->CalculateCrc32(st, st->Hdr.HeaderSize, &crc))) {
    st->Hdr.CRC32 = crc;
    // SameButCrc rejects a table of another size, so a copy of one would never be used.
    if (st->Hdr.HeaderSize == sizeof(EFI_SYSTEM_TABLE)) {
      LastCrcTable = *st;
      LastCrc = crc;
      LastCrcKnown = true;
    }
  }
}

// Copies pointers without taking ownership, plus the whole table with its CRC, which lets the
// restore put the old CRC back without computing it. Lines can nest: the inner one saves what the
// outer one redirected.
void SaveStandardHandles(RedirectionSaved *Saved) {
  EFI_SYSTEM_TABLE *st = rt::gST;
  Saved->ConsoleInHandle = st->ConsoleInHandle;
  Saved->ConIn = st->ConIn;
  Saved->ConsoleOutHandle = st->ConsoleOutHandle;
  Saved->ConOut = st->ConOut;
  Saved->StandardErrorHandle = st->StandardErrorHandle;
  Saved->StdErr = st->StdErr;
  Saved->Table = *st;
  EFI_SHELL_PARAMETERS_PROTOCOL *p = ShellState.ShellParameters;
  Saved->StdIn = p ? p->StdIn : nullptr;
  Saved->StdOut = p ? p->StdOut : nullptr;
  Saved->StdErrFile = p ? p->StdErr : nullptr;
}

EFI_STATUS ApplyRedirections(const RedirectionPlan *Plan) {
  EFI_SHELL_PARAMETERS_PROTOCOL *p = ShellState.ShellParameters;
  if (!Plan || !p || !ShellState.ShellProtocol) return EFI_INVALID_PARAMETER;
  AsciiInput = FALSE;
  PipeStage *stage = ActivePipeStage();
  // A pipe already occupies this side of the stage, so a redirection of the same side is a
  // conflict. Standard error has no such check and can be redirected within a pipe.
  if (stage && stage->Input && (Plan->StdInFile || Plan->StdInVariable)) return EFI_INVALID_PARAMETER;
  if (stage && stage->Output && (Plan->StdOutFile || Plan->StdOutVariable)) return EFI_INVALID_PARAMETER;
  if ((Plan->StdOutVariable && IsNonVolatileVariable(Plan->StdOutVariable)) ||
      (Plan->StdErrVariable && IsNonVolatileVariable(Plan->StdErrVariable)))
    return EFI_INVALID_PARAMETER;
  // This and the checks above come before the first open, so a plan they refuse has not yet
  // deleted or truncated a file.
  if ((Plan->StdOutFile && Plan->StdOutAppend && !AppendEncodingFits(Plan->StdOutFile, Plan->StdOutUnicode)) ||
      (Plan->StdErrFile && Plan->StdErrAppend && !AppendEncodingFits(Plan->StdErrFile, Plan->StdErrUnicode)))
    return EFI_INVALID_PARAMETER;

  EFI_STATUS status = EFI_SUCCESS;
  EFI_FILE_PROTOCOL *file = nullptr;
  bool openFailed = false;
  if (Plan->StdErrFile) {
    status = OpenOutputFile(Plan->StdErrFile, Plan->StdErrAppend, Plan->StdErrUnicode, &file, &openFailed);
    if (EFI_ERROR(status)) return status;
    // Stored before the console is redirected: if that step fails, RestoreStandardHandles finds
    // the changed handle and closes it. The other targets below follow the same order.
    p->StdErr = file;
    status = RedirectConsoleOutput(file, true);
    if (EFI_ERROR(status)) return status;
  }
  if (Plan->StdOutFile) {
    status = OpenOutputFile(Plan->StdOutFile, Plan->StdOutAppend, Plan->StdOutUnicode, &file, &openFailed);
    // A full volume is told as such however far the open got.
    if (EFI_ERROR(status)) return openFailed && status != EFI_VOLUME_FULL ? EFI_INVALID_PARAMETER : status;
    p->StdOut = file;
    status = RedirectConsoleOutput(file, false);
    if (EFI_ERROR(status)) return status;
  }
  if (Plan->StdOutVariable) {
    status = OpenOutputVariable(Plan->StdOutVariable, Plan->StdOutAppend, &file);
    if (EFI_ERROR(status)) return status;
    p->StdOut = file;
    status = RedirectConsoleOutput(file, false);
    if (EFI_ERROR(status)) return status;
  }
  if (Plan->StdErrVariable) {
    status = OpenOutputVariable(Plan->StdErrVariable, Plan->StdErrAppend, &file);
    if (EFI_ERROR(status)) return status;
    p->StdErr = file;
    status = RedirectConsoleOutput(file, true);
    if (EFI_ERROR(status)) return status;
  }
  if (Plan->StdInVariable) {
    file = CreateEnvVarFile(Plan->StdInVariable, TRUE);
    if (!file) return EFI_OUT_OF_RESOURCES;
    UINTN size = 0;
    // A read of size 0 only probes: EFI_BUFFER_TOO_SMALL means there is a value to read, and any
    // other result refuses the redirection. The file is closed here because StdIn does not hold it
    // yet.
    if (file->Read(file, &size, nullptr) != EFI_BUFFER_TOO_SMALL) {
      file->Close(file);
      return EFI_INVALID_PARAMETER;
    }
    p->StdIn = file;
    status = RedirectConsoleInput(file);
    if (EFI_ERROR(status)) return status;
  }
  if (Plan->StdInFile) {
    SHELL_FILE_HANDLE handle = nullptr;
    status = ShellState.ShellProtocol->OpenFileByName(Plan->StdInFile, &handle, EFI_FILE_MODE_READ);
    if (EFI_ERROR(status) || !handle) return EFI_ERROR(status) ? status : EFI_INVALID_PARAMETER;
    file = static_cast<EFI_FILE_PROTOCOL *>(handle);
    if (Plan->StdInAscii) {
      EFI_FILE_PROTOCOL *wrapper = CreateAsciiFileWrapper(file);
      if (!wrapper) {
        CloseFileHandle(file);
        return EFI_OUT_OF_RESOURCES;
      }
      file = wrapper;
      // Set only after the wrapper exists, so a failed wrapper leaves the flag FALSE.
      AsciiInput = TRUE;
    }
    p->StdIn = file;
    status = RedirectConsoleInput(file);
    if (EFI_ERROR(status)) return status;
  }
  // One update covers all the pointers changed above. With an empty plan the table is unchanged
  // and its CRC still holds.
  if (Plan->StdErrFile || Plan->StdOutFile || Plan->StdOutVariable || Plan->StdErrVariable || Plan->StdInVariable ||
      Plan->StdInFile)
    UpdateSystemTableCrc();
  return EFI_SUCCESS;
}

void RestoreStandardHandles(const RedirectionSaved *Saved) {
  EFI_SHELL_PARAMETERS_PROTOCOL *p = ShellState.ShellParameters;
  PipeStage *stage = ActivePipeStage();
  // Handles that belong to the pipe stage are not closed here, even though they differ from the
  // saved ones; they remain the stage's.
  auto isStageHandle = [stage](VOID *Handle) {
    return stage && (Handle == stage->Input || Handle == stage->Output);
  };
  if (p) {
    // A handle equal to the saved one was not opened by this line and must stay open for whoever
    // set it.
    if (p->StdIn != Saved->StdIn && !isStageHandle(p->StdIn))
      CloseFileHandle(static_cast<EFI_FILE_PROTOCOL *>(p->StdIn));
    if (p->StdOut != Saved->StdOut && !isStageHandle(p->StdOut))
      CloseFileHandle(static_cast<EFI_FILE_PROTOCOL *>(p->StdOut));
    if (p->StdErr != Saved->StdErrFile) CloseFileHandle(static_cast<EFI_FILE_PROTOCOL *>(p->StdErr));
    p->StdIn = Saved->StdIn;
    p->StdOut = Saved->StdOut;
    p->StdErr = Saved->StdErrFile;
  }
  EFI_SYSTEM_TABLE *st = rt::gST;
  bool changed = false;
  // Each console is compared by itself, so only wrappers put in since the save are freed, also
  // when ApplyRedirections stopped halfway.
  if (st->ConIn != Saved->ConIn) {
    FreeTextInputWrapper(st->ConIn, st->ConsoleInHandle);
    st->ConIn = Saved->ConIn;
    st->ConsoleInHandle = Saved->ConsoleInHandle;
    changed = true;
  }
  if (st->ConOut != Saved->ConOut) {
    FreeTextOutputWrapper(st->ConOut, st->ConsoleOutHandle);
    st->ConOut = Saved->ConOut;
    st->ConsoleOutHandle = Saved->ConsoleOutHandle;
    changed = true;
  }
  if (st->StdErr != Saved->StdErr) {
    FreeTextOutputWrapper(st->StdErr, st->StandardErrorHandle);
    st->StdErr = Saved->StdErr;
    st->StandardErrorHandle = Saved->StandardErrorHandle;
    changed = true;
  }
  if (changed) {
    // With the pointers back, the table usually matches the snapshot and the old CRC is right
    // again. If the command changed another field, a configuration table count for instance, the
    // CRC is computed anew.
    if (SameButCrc(st, &Saved->Table)) st->Hdr.CRC32 = Saved->Table.Hdr.CRC32;
    else UpdateSystemTableCrc();
  }
  AsciiInput = FALSE;
}

// Tells whether output was lost although the command itself may have succeeded. Standard output is
// asked first, and a failure there is returned without asking standard error.
EFI_STATUS GetLostOutputStatus(const RedirectionSaved *Saved) {
  EFI_SHELL_PARAMETERS_PROTOCOL *p = ShellState.ShellParameters;
  if (!p || !Saved) return EFI_SUCCESS;
  // Only the targets this line opened: what an outer line opened is its own
  // to report.
  EFI_STATUS status = p->StdOut != Saved->StdOut
                          ? GetOutputRecordFailure(static_cast<EFI_FILE_PROTOCOL *>(p->StdOut))
                          : EFI_SUCCESS;
  if (!EFI_ERROR(status) && p->StdErr != Saved->StdErrFile)
    status = GetOutputRecordFailure(static_cast<EFI_FILE_PROTOCOL *>(p->StdErr));
  return status;
}
