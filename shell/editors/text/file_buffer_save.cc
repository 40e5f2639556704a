// Saving the text editor's document. An existing file is replaced only by a
// complete copy: the document is written to a new file beside it, then the
// old file is deleted and the new one takes its name. Everything that
// allocates happens before the disk is touched, so that running out of
// memory leaves the disk as it was.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/shell.h"
#include "firmware/simple_file_system.h"
#include "shell/editors/text/file_buffer.h"
#include "shell/editors/text/file_contents.h"
#include "shell/messages/message_tokens.h"
#include "shell/services/format.h"
#include "shell/services/owned_file_handle.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {

constexpr UINTN kStagingSize = 0x200000;
constexpr UINT32 kSiblingTries = 100;
constexpr const CHAR16 *kSiblingFormat = u"EditSave%d.tmp";

EFI_GUID kFileInfoGuid = EFI_FILE_INFO_ID;

// The last path component: what follows the last backslash, slash or colon.
const CHAR16 *LastComponent(const CHAR16 *Name) {
  const CHAR16 *last = Name;
  for (const CHAR16 *c = Name; *c; ++c)
    if (*c == u'\\' || *c == u'/' || *c == u':') last = c + 1;
  return last;
}

// A name in Name's directory that does not exist yet: *Sibling is new (the
// caller's). EFI_NOT_FOUND when none of the tries is free.
EFI_STATUS FindFreeSiblingName(const CHAR16 *Name, OwnedPool<CHAR16> *Sibling) {
  const UINTN directory = static_cast<UINTN>(LastComponent(Name) - Name);
  for (UINT32 n = 0; n < kSiblingTries; ++n) {
    TextBuilder text;
    text.Append(Name, directory);
    text.AppendFormat(kSiblingFormat, n);
    CHAR16 *sibling = text.Take();
    if (!sibling) return EFI_OUT_OF_RESOURCES;
    OwnedFileHandle probe;
    EFI_STATUS status = OpenFileByName(sibling, probe.Out(), EFI_FILE_MODE_READ);
    if (status == EFI_OUT_OF_RESOURCES) {
      rt::Free(sibling);
      return status;
    }
    if (EFI_ERROR(status)) {
      Sibling->reset(sibling);
      return EFI_SUCCESS;
    }
    rt::Free(sibling);
  }
  return EFI_NOT_FOUND;
}

// A file name that cannot be opened or created: out of memory, or the
// message (Token) the user gets.
EFI_STATUS RefuseFile(FileBuffer *Buffer, EFI_STATUS Status, UINT16 Token) {
  if (Status == EFI_OUT_OF_RESOURCES) return Status;
  return RefuseWith(Buffer, Token, EFI_LOAD_ERROR);
}

// The document into File (new and empty), flushed.
EFI_STATUS WriteDocument(const FileBuffer *Buffer, SHELL_FILE_HANDLE File, UINT8 *Staging) {
  EFI_STATUS status = EncodeFileContents(&Buffer->Lines, Buffer->FileType,
                                         static_cast<EFI_FILE_PROTOCOL *>(File), Staging, kStagingSize,
                                         nullptr);
  if (!EFI_ERROR(status)) status = FlushFile(File);
  return status;
}

// Renames the open File to NewName (a name without directory) in place,
// with Info (InfoSize bytes) as the room for its file information.
EFI_STATUS RenameOpenFile(SHELL_FILE_HANDLE File, const CHAR16 *NewName, EFI_FILE_INFO *Info,
                          UINTN InfoSize) {
  auto *file = static_cast<EFI_FILE_PROTOCOL *>(File);
  UINTN size = InfoSize;
  EFI_STATUS status = file->GetInfo(file, &kFileInfoGuid, &size, Info);
  if (EFI_ERROR(status)) return status;
  UINTN nameSize = StrSize(NewName);
  if (nameSize > InfoSize - SIZE_OF_EFI_FILE_INFO) return EFI_BUFFER_TOO_SMALL;
  __builtin_memcpy(Info->FileName, NewName, nameSize);
  Info->Size = SIZE_OF_EFI_FILE_INFO + nameSize;
  return file->SetInfo(file, &kFileInfoGuid, Info->Size, Info);
}

// Nothing to keep: writes straight into a new file under Name; a failed
// write deletes it again.
EFI_STATUS SaveAsNewFile(FileBuffer *Buffer, const CHAR16 *Name, UINT8 *Staging) {
  OwnedFileHandle file;
  EFI_STATUS status = CreateFile(Name, 0, file.Out());
  if (EFI_ERROR(status) || !file) return RefuseFile(Buffer, status, Debug1Msg::STR_EDIT_CREATE_FAILED);
  if (EFI_ERROR(WriteDocument(Buffer, file.get(), Staging))) {
    DeleteFile(file.release());
    return RefuseWith(Buffer, Debug1Msg::STR_EDIT_WRITE_FAILED, EFI_LOAD_ERROR);
  }
  return EFI_SUCCESS;
}

// Replaces the file open as Old (taken over) by the document.
EFI_STATUS ReplaceExistingFile(FileBuffer *Buffer, const CHAR16 *Name, SHELL_FILE_HANDLE Old,
                               UINT8 *Staging) {
  OwnedFileHandle old(Old);
  OwnedPool<EFI_FILE_INFO> info(GetFileInfo(old.get()));
  if (!info) return RefuseWith(Buffer, Debug1Msg::STR_EDIT_WRITE_FAILED, EFI_LOAD_ERROR);
  if (info->Attribute & EFI_FILE_DIRECTORY)
    return RefuseWith(Buffer, Debug1Msg::STR_EDIT_DIRECTORY_NOT_SAVED, EFI_LOAD_ERROR);
  const UINT64 attributes = info->Attribute & EFI_FILE_VALID_ATTR & ~(EFI_FILE_READ_ONLY | EFI_FILE_DIRECTORY);

  OwnedPool<CHAR16> siblingName;
  EFI_STATUS status = FindFreeSiblingName(Name, &siblingName);
  if (EFI_ERROR(status)) return RefuseFile(Buffer, status, Debug1Msg::STR_EDIT_CREATE_FAILED);
  const CHAR16 *finalName = LastComponent(Name);
  UINTN longest = StrSize(LastComponent(siblingName.get()));
  if (StrSize(finalName) > longest) longest = StrSize(finalName);
  const UINTN renameInfoSize = SIZE_OF_EFI_FILE_INFO + longest;
  OwnedPool<EFI_FILE_INFO> renameInfo(static_cast<EFI_FILE_INFO *>(rt::Allocate(renameInfoSize)));
  if (!renameInfo) return EFI_OUT_OF_RESOURCES;

  OwnedFileHandle sibling;
  status = CreateFile(siblingName.get(), attributes, sibling.Out());
  if (EFI_ERROR(status) || !sibling) return RefuseFile(Buffer, status, Debug1Msg::STR_EDIT_CREATE_FAILED);
  if (EFI_ERROR(WriteDocument(Buffer, sibling.get(), Staging))) {
    DeleteFile(sibling.release());
    return RefuseWith(Buffer, Debug1Msg::STR_EDIT_WRITE_FAILED, EFI_LOAD_ERROR);
  }
  // The new copy is complete: only now does the old file go.
  if (DeleteFile(old.release()) != EFI_SUCCESS) {
    DeleteFile(sibling.release());
    return RefuseWith(Buffer, Debug1Msg::STR_EDIT_WRITE_FAILED, EFI_LOAD_ERROR);
  }
  if (RenameOpenFile(sibling.get(), finalName, renameInfo.get(), renameInfoSize) == EFI_SUCCESS)
    return EFI_SUCCESS;
  // A file system that cannot rename: the document again under the name;
  // should that fail too, the copy beside it keeps the text.
  OwnedFileHandle file;
  status = CreateFile(Name, attributes, file.Out());
  if (!EFI_ERROR(status) && file) status = WriteDocument(Buffer, file.get(), Staging);
  if (EFI_ERROR(status) || !file) {
    if (file) DeleteFile(file.release());
    return RefuseWith(Buffer, Debug1Msg::STR_EDIT_WRITE_FAILED, EFI_LOAD_ERROR);
  }
  DeleteFile(sibling.release());
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS WriteBufferToFile(FileBuffer *Buffer, const CHAR16 *Name) {
  if (!Buffer || !Name) return EFI_INVALID_PARAMETER;
  const bool ownName = Buffer->FileName && StriCmp(Name, Buffer->FileName) == 0;
  if (ownName && !Buffer->Modified) return EFI_SUCCESS;
  if (ownName && Buffer->ReadOnly) return RefuseWith(Buffer, Debug1Msg::STR_EDIT_READ_ONLY_NOT_SAVED, EFI_SUCCESS);
  OwnedPool<CHAR16> newName;
  if (!ownName) {
    newName.reset(StrDup(Name));
    if (!newName) return EFI_OUT_OF_RESOURCES;
  }
  OwnedPool<UINT8> staging = AllocateOwned<UINT8>(kStagingSize);
  if (!staging) return EFI_OUT_OF_RESOURCES;

  OwnedFileHandle old;
  EFI_STATUS status = OpenFileByName(Name, old.Out(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  if (status == EFI_NOT_FOUND) status = SaveAsNewFile(Buffer, Name, staging.get());
  else if (EFI_ERROR(status) || !old) status = RefuseFile(Buffer, status, Debug1Msg::STR_EDIT_CREATE_FAILED);
  else status = ReplaceExistingFile(Buffer, Name, old.release(), staging.get());
  if (EFI_ERROR(status)) return status;

  Buffer->Modified = FALSE;
  SetBufferStatus(Buffer, Debug1Msg::STR_EDIT_LINES_WROTE, Buffer->LineCount);
  if (newName) {
    rt::Free(Buffer->FileName);
    Buffer->FileName = newName.release();
    Buffer->ReadOnly = FALSE;
  }
  return EFI_SUCCESS;
}
