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

EFI_STATUS Refuse(FileBuffer *Buffer, UINT16 Token, EFI_STATUS Status) {
  SetBufferStatus(Buffer, Token);
  return Status;
}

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
  return Refuse(Buffer, CreateFailureMessage(Status), Status);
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

// Replaces the document by Lines (taken over) under Name (taken over).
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
  Buffer->LineCount = LineCount;
  Buffer->ActiveLine = TextLineOf(Buffer->Lines.Next);
}

}  // namespace

EFI_STATUS LoadFileIntoBuffer(FileBuffer *Buffer, const CHAR16 *Name, BOOLEAN Quiet) {
  if (!Buffer || !Name) return EFI_INVALID_PARAMETER;
  OwnedPool<CHAR16> name(StrDup(Name));
  if (!name) return EFI_OUT_OF_RESOURCES;
  // Room for the empty line a document without lines gets, so that nothing
  // can fail once the file has been read.
  TextLine *spare = CreateTextLine(nullptr, 0, 0, LineEnding::Default);
  if (!spare) return EFI_OUT_OF_RESOURCES;
  ListEntry lines;
  InitList(&lines);
  InsertTail(&lines, &spare->Link);
  ListEntry decoded;
  InitList(&decoded);
  UINTN lineCount = 0;
  EditFileType type = Buffer->FileType;
  BOOLEAN readOnly = FALSE;

  OwnedFileHandle file;
  EFI_STATUS status = OpenFileByName(Name, file.Out(), EFI_FILE_MODE_READ);
  if (status == EFI_NOT_FOUND) {
    // A new file: prove that the name can be created, and leave nothing behind.
    OwnedFileHandle created;
    status = CreateFile(Name, 0, created.Out());
    if (EFI_ERROR(status) || !created.get()) {
      FreeTextLines(&lines);
      return RefuseName(Buffer, EFI_ERROR(status) ? status : EFI_DEVICE_ERROR);
    }
    if (DeleteFile(created.release()) != EFI_SUCCESS) {
      FreeTextLines(&lines);
      return Refuse(Buffer, Debug1Msg::STR_EDIT_ACCESS_DENIED, EFI_ACCESS_DENIED);
    }
  } else {
    if (EFI_ERROR(status)) {
      FreeTextLines(&lines);
      return RefuseName(Buffer, status);
    }
    OwnedPool<EFI_FILE_INFO> info(file.get() ? GetFileInfo(file.get()) : nullptr);
    if (!info) {
      FreeTextLines(&lines);
      return Refuse(Buffer, Debug1Msg::STR_EDIT_DISK_ERROR, EFI_DEVICE_ERROR);
    }
    if (info->Attribute & EFI_FILE_DIRECTORY) {
      FreeTextLines(&lines);
      return Refuse(Buffer, Debug1Msg::STR_EDIT_DIRECTORY_NOT_EDITED, EFI_INVALID_PARAMETER);
    }
    readOnly = (info->Attribute & EFI_FILE_READ_ONLY) != 0;
    OwnedPool<UINT8> data;
    UINTN size = 0;
    UINT16 failure = Debug1Msg::STR_EDIT_READ_FAILED;
    status = ReadWholeFile(file.get(), info->FileSize, &data, &size);
    if (!EFI_ERROR(status)) {
      failure = Debug1Msg::STR_EDIT_FORMAT_WRONG;
      status = DecodeFileContents(data.get(), size, &type, &decoded, &lineCount);
    }
    if (EFI_ERROR(status)) {
      FreeTextLines(&lines);
      if (status == EFI_OUT_OF_RESOURCES) return status;
      return Refuse(Buffer, failure, EFI_LOAD_ERROR);
    }
  }
  if (lineCount == 0) {
    TakeDocument(Buffer, name.release(), &lines, 0, Quiet);
    Buffer->LineCount = 1;
  } else {
    FreeTextLines(&lines);
    TakeDocument(Buffer, name.release(), &decoded, lineCount, Quiet);
  }
  Buffer->FileType = type;
  Buffer->ReadOnly = readOnly;
  return EFI_SUCCESS;
}
