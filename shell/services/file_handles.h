// The shell's file objects: everything a command reads or writes answers the
// ten EFI_FILE_PROTOCOL operations (Open ... Flush; the revision-2 members
// are null): the null device, the console streams, an environment variable,
// an in-memory pipe file, an ASCII wrapper over a volume file, and console
// text objects over a file. Also the line reader and the list of handles the
// shell opened on volumes.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/simple_file_system.h"
#include "firmware/simple_text.h"

struct EFI_DEVICE_PATH_PROTOCOL;

// Static singletons; Close frees nothing.
extern EFI_FILE_PROTOCOL NulFile;
extern EFI_FILE_PROTOCOL ConsoleInFile;   // Read: one edited line from the console
extern EFI_FILE_PROTOCOL ConsoleOutFile;  // Write: to ST->ConOut (BOM skipped)
extern EFI_FILE_PROTOCOL ConsoleErrFile;  // Write: to ST->StdErr

// New objects, freed by their own Close (or Delete); null when out of memory.
// The variable is a shell environment variable; Volatile picks the
// attributes written.
EFI_FILE_PROTOCOL *CreateEnvVarFile(const CHAR16 *Name, BOOLEAN Volatile);
// A Unicode memory file starts holding the byte-order mark at position 0
// (FileSize 2, Position 2); an ASCII one starts empty.
EFI_FILE_PROTOCOL *CreateMemoryFile(BOOLEAN Unicode);
// Takes over Wrapped: closing the wrapper closes it.
EFI_FILE_PROTOCOL *CreateAsciiFileWrapper(EFI_FILE_PROTOCOL *Wrapped);
// Takes over Wrapped (closed with CloseFileHandle when the record is) and
// passes every operation to it, keeping the status of the first Write or
// Flush that failed: GetOutputRecordFailure tells it (EFI_SUCCESS for no
// failure and for a file that is no output record).
EFI_FILE_PROTOCOL *CreateOutputRecord(EFI_FILE_PROTOCOL *Wrapped);
EFI_STATUS GetOutputRecordFailure(const EFI_FILE_PROTOCOL *File);

// Which of our object kinds a handle is (volume files are Other).
enum FileObjectKind : UINT32 {
  FileObjectOther,
  FileObjectNul,
  FileObjectConsoleIn,
  FileObjectConsoleOut,
  FileObjectConsoleErr,
  FileObjectEnvVar,
  FileObjectMemory,
  FileObjectAscii,
};
FileObjectKind GetFileObjectKind(const EFI_FILE_PROTOCOL *File);

// Special names of OpenFileByName (">i", ">o", "NUL"/"NULL", ">e", ">v<name>").
// TRUE when Name is one of them: *Status is the result and, on success,
// *File the object (the caller closes it). FALSE for a volume file name.
// StdIn is the running command's standard input (for ">i").
BOOLEAN OpenSpecialFileByName(const CHAR16 *Name, UINT64 OpenMode, EFI_FILE_PROTOCOL *StdIn,
                              EFI_FILE_PROTOCOL **File, EFI_STATUS *Status);
// CreateFile's rule for ">v" names: only a volatile (or missing) variable.
// Returns FALSE for other names.
BOOLEAN CreateSpecialFileByName(const CHAR16 *Name, EFI_FILE_PROTOCOL **File, EFI_STATUS *Status);

// Opens a volume file by device path: the simple-file-system volume the path
// leads to, then each file-path node in turn. The handle is recorded in the
// open-handle list with the text of its volume (caller closes it with
// CloseFileHandle). OpenRoot (optional) opens and records the root.
EFI_STATUS OpenVolumeFileByDevicePath(EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINT64 OpenMode,
                                      UINT64 Attributes, EFI_FILE_PROTOCOL **File);

// Open-handle list (handle -> path text of what it was opened under).
// Path is copied. Lookup returns the list's text or null.
EFI_STATUS AddFileHandlePath(EFI_FILE_PROTOCOL *File, const CHAR16 *Path);
const CHAR16 *LookUpFileHandlePath(const EFI_FILE_PROTOCOL *File);
void RemoveFileHandlePath(const EFI_FILE_PROTOCOL *File);
void FreeFileHandlePathList();

// Shell protocol handle operations (null handle: EFI_INVALID_PARAMETER).
// CloseFileHandle removes the list entry and calls Close.
EFI_STATUS CloseFileHandle(EFI_FILE_PROTOCOL *File);
// New EFI_FILE_INFO (the caller frees it), or null.
EFI_FILE_INFO *GetFileHandleInfo(EFI_FILE_PROTOCOL *File);
EFI_STATUS GetFileHandleSize(EFI_FILE_PROTOCOL *File, UINT64 *Size);

EFI_STATUS IsDirectoryHandle(EFI_FILE_PROTOCOL *File);
// EFI_SUCCESS for a directory (or a bare mapping name such as "fs0:" or
// "fs0:\" that names a mapping), EFI_NOT_FOUND for a file, else the open's
// failure.
EFI_STATUS IsDirectoryPath(const CHAR16 *Name);
// EFI_SUCCESS for a file, EFI_NOT_FOUND for a directory, else the open's
// failure.
EFI_STATUS IsFilePath(const CHAR16 *Name);
// EFI_SUCCESS when the file starts with the byte-order mark,
// EFI_BUFFER_TOO_SMALL when not (or shorter than 2 bytes), else the open's
// failure.
EFI_STATUS IsUnicodeFile(const CHAR16 *Name);
// The open the commands use: creates a directory for EFI_FILE_DIRECTORY,
// else the parent directory (one level) before a create, and sets the
// attributes of what it created. *File is the caller's (CloseFileHandle).
EFI_STATUS OpenFileByNameEx(const CHAR16 *Name, EFI_FILE_PROTOCOL **File, UINT64 OpenMode,
                            UINT64 Attributes);
// Cuts a file opened for writing to size 0 (an old tail must not outlive
// new, shorter contents). EFI_SUCCESS for an object that is no volume file.
EFI_STATUS TruncateFile(EFI_FILE_PROTOCOL *File);
EFI_STATUS WriteUnicodeMarker(EFI_FILE_PROTOCOL *File);

// Reads one line (line feed consumed, trailing carriage returns removed).
// BufferSize in bytes, in/out. IsAscii is detected at position 0 from the
// byte-order mark, else taken as passed in. EFI_END_OF_FILE for a line that
// ends at the end of the file (the line is valid when not empty) and when no
// data was left; EFI_BUFFER_TOO_SMALL with the size needed when the line does
// not fit (without Truncate the position goes back to the line's start).
EFI_STATUS ReadFileLine(EFI_FILE_PROTOCOL *File, CHAR16 *Buffer, UINTN *BufferSize,
                        BOOLEAN Truncate, BOOLEAN *IsAscii);
// Reads the next line into *Buffer, a pool block of *BufferSize bytes that
// the caller owns (null and 0 at first), replacing it with a larger one when
// the line does not fit. EFI_SUCCESS: a line (the last one too);
// EFI_END_OF_FILE: no line is left; EFI_OUT_OF_RESOURCES: no room for the
// line (it stays unread when the file can be positioned); EFI_DEVICE_ERROR:
// a long line of a file that cannot be positioned, which is lost.
EFI_STATUS ReadFileLineGrow(EFI_FILE_PROTOCOL *File, CHAR16 **Buffer, UINTN *BufferSize,
                            BOOLEAN *IsAscii);
// Hands every line of File, from where it stands, to Take (Text valid for
// the call only) with its number counted from 1, as a loop of
// ReadFileLineGrow would: the same lines, numbers, ASCII detection, final
// position and failures. A file at its start is read in large blocks and
// split here; another, or after a failed read, goes on line by line. Stops at
// the first status of Take other than EFI_SUCCESS and returns it; *LineNumber
// is then the number of the last line read (the failing one on an error).
using FileLineSink = EFI_STATUS (*)(void *Context, UINT64 LineNumber, const CHAR16 *Text);
EFI_STATUS ReadFileLines(EFI_FILE_PROTOCOL *File, FileLineSink Take, void *Context,
                         UINT64 *LineNumber);
// A new line (the caller frees it), or null at the end of the file and on
// the failures of ReadFileLineGrow.
CHAR16 *ReadFileLineAlloc(EFI_FILE_PROTOCOL *File, BOOLEAN *IsAscii);

// Console objects over a file, each installed on a new handle (*Handle) with
// its protocol. The wrapper does not own File. Freed with the matching Free.
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *WrapFileAsTextOutput(EFI_FILE_PROTOCOL *File,
                                                      EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Previous,
                                                      EFI_HANDLE *Handle);
void FreeTextOutputWrapper(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Wrapper, EFI_HANDLE Handle);
EFI_SIMPLE_TEXT_INPUT_PROTOCOL *WrapFileAsTextInput(EFI_FILE_PROTOCOL *File, EFI_HANDLE *Handle);
void FreeTextInputWrapper(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Wrapper, EFI_HANDLE Handle);
