// Reading a file into the text editor's document.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/shell.h"
#include "firmware/simple_file_system.h"
#include "shell/editors/text/file_buffer.h"
#include "shell/editors/text/file_contents.h"
#include "shell/messages/message_tokens.h"
#include "shell/services/owned_file_handle.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_util.h"

namespace {

// The message for a name that cannot be created (or opened).
UINT16 CreateFailureMessage(EFI_STATUS Status) {
  switch (Status) {
    case EFI_WRITE_PROTECTED:
    case EFI_ACCESS_DENIED:
    case EFI_NO_MEDIA:
    case EFI_MEDIA_CHANGED:
      return Debug1Msg::STR_EDIT_ACCESS_DENIED;
    case EFI_DEVICE_ERROR:
    case EFI_VOLUME_CORRUPTED:
    case EFI_VOLUME_FULL:
      return Debug1Msg::STR_EDIT_DISK_ERROR;
    default:
      return Debug1Msg::STR_EDIT_INVALID_NAME_OR_CWD;
  }
}

// Refuses a name that cannot be opened or created, telling why.
EFI_STATUS RefuseName(FileBuffer *Buffer, EFI_STATUS Status) {
  if (Status == EFI_OUT_OF_RESOURCES) return Status;
  return RefuseWith(Buffer, CreateFailureMessage(Status), Status);
}

// Reads Size bytes from the start of File into a new block (*Data, the
// caller's); *Got is less when the file ends early.
EFI_STATUS ReadWholeFile(SHELL_FILE_HANDLE File, UINT64 Size, OwnedPool<UINT8> *Data, UINTN *Got) {
  *Got = 0;
  if (Size > ~static_cast<UINTN>(0) - 1) return EFI_OUT_OF_RESOURCES;
  UINTN size = static_cast<UINTN>(Size);
  *Data = AllocateOwned<UINT8>(size ? size : 1);
  if (!*Data) return EFI_OUT_OF_RESOURCES;
  while (*Got < size) {
    UINTN chunk = size - *Got;
    EFI_STATUS status = ReadFile(File, &chunk, Data->get() + *Got);
    if (EFI_ERROR(status)) return EFI_LOAD_ERROR;
    if (chunk == 0) break;
    if (chunk > size - *Got) return EFI_LOAD_ERROR;
    *Got += chunk;
  }
  return EFI_SUCCESS;
}

// Lines held until they are handed on (or freed on the way out).
struct OwnedLines {
  ListEntry Head;
  OwnedLines() { InitList(&Head); }
  OwnedLines(const OwnedLines &) = delete;
  OwnedLines &operator=(const OwnedLines &) = delete;
  ~OwnedLines() { FreeTextLines(&Head); }
};

// A name that does not exist: creating it proves that it can be saved
// later; it is deleted again at once.
EFI_STATUS ProveNewName(FileBuffer *Buffer, const CHAR16 *Name) {
  OwnedFileHandle created;
  EFI_STATUS status = CreateFile(Name, 0, created.Out());
  if (EFI_ERROR(status) || !created) return RefuseName(Buffer, EFI_ERROR(status) ? status : EFI_DEVICE_ERROR);
  if (DeleteFile(created.release()) != EFI_SUCCESS)
    return RefuseWith(Buffer, Debug1Msg::STR_EDIT_ACCESS_DENIED, EFI_ACCESS_DENIED);
  return EFI_SUCCESS;
}

// The open File's lines into Lines (empty), with its type and read-only
// attribute.
EFI_STATUS ReadLines(FileBuffer *Buffer, SHELL_FILE_HANDLE File, ListEntry *Lines, UINTN *LineCount,
                     EditFileType *Type, BOOLEAN *ReadOnly) {
  OwnedPool<EFI_FILE_INFO> info(File ? GetFileInfo(File) : nullptr);
  if (!info) return RefuseWith(Buffer, Debug1Msg::STR_EDIT_DISK_ERROR, EFI_DEVICE_ERROR);
  if (info->Attribute & EFI_FILE_DIRECTORY)
    return RefuseWith(Buffer, Debug1Msg::STR_EDIT_DIRECTORY_NOT_EDITED, EFI_INVALID_PARAMETER);
  OwnedPool<UINT8> data;
  UINTN size = 0;
  EFI_STATUS status = ReadWholeFile(File, info->FileSize, &data, &size);
  if (status == EFI_OUT_OF_RESOURCES) return status;
  if (EFI_ERROR(status)) return RefuseWith(Buffer, Debug1Msg::STR_EDIT_READ_FAILED, EFI_LOAD_ERROR);
  status = DecodeFileContents(data.get(), size, Type, Lines, LineCount);
  if (status == EFI_OUT_OF_RESOURCES) return status;
  if (EFI_ERROR(status)) return RefuseWith(Buffer, Debug1Msg::STR_EDIT_FORMAT_WRONG, EFI_LOAD_ERROR);
  *ReadOnly = (info->Attribute & EFI_FILE_READ_ONLY) != 0;
  return EFI_SUCCESS;
}

// Replaces the document by Lines (taken over; at least one) under Name
// (taken over). LineCount is what was read, for the message.
void TakeDocument(FileBuffer *Buffer, CHAR16 *Name, ListEntry *Lines, UINTN LineCount,
                  BOOLEAN Quiet) {
  FreeTextLines(&Buffer->Lines);
  MoveTextLines(&Buffer->Lines, Lines);
  rt::Free(Buffer->FileName);
  Buffer->FileName = Name;
  Buffer->Modified = FALSE;
  Buffer->CursorPos = {1, 1};
  Buffer->ScreenPosition = {2, 1};
  Buffer->ViewOrigin = {1, 1};
  Buffer->InsertMode = TRUE;
  Buffer->RefreshAll = TRUE;
  if (!Quiet) SetBufferStatus(Buffer, Debug1Msg::STR_EDIT_LINES_READ, LineCount);
  Buffer->LineCount = LineCount ? LineCount : 1;
  Buffer->ActiveLine = TextLineOf(Buffer->Lines.Next);
}

}  // namespace

EFI_STATUS LoadFileIntoBuffer(FileBuffer *Buffer, const CHAR16 *Name, BOOLEAN Quiet) {
  if (!Buffer || !Name) return EFI_INVALID_PARAMETER;
  OwnedPool<CHAR16> name(StrDup(Name));
  if (!name) return EFI_OUT_OF_RESOURCES;
  OwnedLines lines;
  UINTN lineCount = 0;
  EditFileType type = Buffer->FileType;
  BOOLEAN readOnly = FALSE;
  OwnedFileHandle file;
  EFI_STATUS status = OpenFileByName(Name, file.Out(), EFI_FILE_MODE_READ);
  if (status == EFI_NOT_FOUND) status = ProveNewName(Buffer, Name);
  else if (EFI_ERROR(status)) status = RefuseName(Buffer, status);
  else status = ReadLines(Buffer, file.get(), &lines.Head, &lineCount, &type, &readOnly);
  if (EFI_ERROR(status)) return status;
  // The document always has a line.
  if (lineCount == 0) {
    TextLine *empty = CreateTextLine(nullptr, 0, 0, LineEnding::Default);
    if (!empty) return EFI_OUT_OF_RESOURCES;
    InsertTail(&lines.Head, &empty->Link);
  }
  TakeDocument(Buffer, name.release(), &lines.Head, lineCount, Quiet);
  Buffer->FileType = type;
  Buffer->ReadOnly = readOnly;
  return EFI_SUCCESS;
}
