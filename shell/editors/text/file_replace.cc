// Saving a file through a complete copy beside it.
#include "shell/editors/text/file_replace.h"

#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/simple_file_system.h"
#include "shell/messages/message_tokens.h"
#include "shell/services/owned_file_handle.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {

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

// A failure: out of memory as it is, anything else as Token.
EFI_STATUS Refuse(EFI_STATUS Status, UINT16 Token, UINT16 *FailureToken) {
  if (Status == EFI_OUT_OF_RESOURCES) return Status;
  *FailureToken = Token;
  return EFI_LOAD_ERROR;
}

// The contents into File (new and empty), flushed.
EFI_STATUS WriteContents(FileContentsWriter Write, void *Context, SHELL_FILE_HANDLE File) {
  EFI_STATUS status = Write(Context, File);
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
EFI_STATUS SaveAsNewFile(const CHAR16 *Name, FileContentsWriter Write, void *Context, UINT16 *FailureToken) {
  OwnedFileHandle file;
  EFI_STATUS status = CreateFile(Name, 0, file.Out());
  if (EFI_ERROR(status) || !file) return Refuse(status, Debug1Msg::STR_EDIT_CREATE_FAILED, FailureToken);
  if (EFI_ERROR(WriteContents(Write, Context, file.get()))) {
    DeleteFile(file.release());
    return Refuse(EFI_LOAD_ERROR, Debug1Msg::STR_EDIT_WRITE_FAILED, FailureToken);
  }
  return EFI_SUCCESS;
}

// Replaces the file open as Old (taken over) by the contents.
EFI_STATUS ReplaceExistingFile(const CHAR16 *Name, SHELL_FILE_HANDLE Old, FileContentsWriter Write,
                               void *Context, UINT16 *FailureToken) {
  OwnedFileHandle old(Old);
  OwnedPool<EFI_FILE_INFO> info(GetFileInfo(old.get()));
  if (!info) return Refuse(EFI_LOAD_ERROR, Debug1Msg::STR_EDIT_WRITE_FAILED, FailureToken);
  if (info->Attribute & EFI_FILE_DIRECTORY)
    return Refuse(EFI_LOAD_ERROR, Debug1Msg::STR_EDIT_DIRECTORY_NOT_SAVED, FailureToken);
  const UINT64 attributes = info->Attribute & EFI_FILE_VALID_ATTR & ~(EFI_FILE_READ_ONLY | EFI_FILE_DIRECTORY);

  OwnedPool<CHAR16> siblingName;
  EFI_STATUS status = FindFreeSiblingName(Name, &siblingName);
  if (EFI_ERROR(status)) return Refuse(status, Debug1Msg::STR_EDIT_CREATE_FAILED, FailureToken);
  const CHAR16 *finalName = LastComponent(Name);
  UINTN longest = StrSize(LastComponent(siblingName.get()));
  if (StrSize(finalName) > longest) longest = StrSize(finalName);
  const UINTN renameInfoSize = SIZE_OF_EFI_FILE_INFO + longest;
  OwnedPool<EFI_FILE_INFO> renameInfo(static_cast<EFI_FILE_INFO *>(rt::Allocate(renameInfoSize)));
  if (!renameInfo) return EFI_OUT_OF_RESOURCES;

  OwnedFileHandle sibling;
  status = CreateFile(siblingName.get(), attributes, sibling.Out());
  if (EFI_ERROR(status) || !sibling) return Refuse(status, Debug1Msg::STR_EDIT_CREATE_FAILED, FailureToken);
  if (EFI_ERROR(WriteContents(Write, Context, sibling.get()))) {
    DeleteFile(sibling.release());
    return Refuse(EFI_LOAD_ERROR, Debug1Msg::STR_EDIT_WRITE_FAILED, FailureToken);
  }
  // The new copy is complete: only now does the old file go.
  if (DeleteFile(old.release()) != EFI_SUCCESS) {
    DeleteFile(sibling.release());
    return Refuse(EFI_LOAD_ERROR, Debug1Msg::STR_EDIT_WRITE_FAILED, FailureToken);
  }
  if (RenameOpenFile(sibling.get(), finalName, renameInfo.get(), renameInfoSize) == EFI_SUCCESS)
    return EFI_SUCCESS;
  // A file system that cannot rename: the contents again under the name;
  // should that fail too, the copy beside it keeps them.
  OwnedFileHandle file;
  status = CreateFile(Name, attributes, file.Out());
  if (!EFI_ERROR(status) && file) status = WriteContents(Write, Context, file.get());
  if (EFI_ERROR(status) || !file) {
    if (file) DeleteFile(file.release());
    return Refuse(EFI_LOAD_ERROR, Debug1Msg::STR_EDIT_WRITE_FAILED, FailureToken);
  }
  DeleteFile(sibling.release());
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS SaveFileReplacing(const CHAR16 *Name, FileContentsWriter Write, void *Context,
                             UINT16 *FailureToken) {
  if (!Name || !Write || !FailureToken) return EFI_INVALID_PARAMETER;
  OwnedFileHandle old;
  EFI_STATUS status = OpenFileByName(Name, old.Out(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  if (status == EFI_NOT_FOUND) return SaveAsNewFile(Name, Write, Context, FailureToken);
  if (EFI_ERROR(status) || !old) return Refuse(status, Debug1Msg::STR_EDIT_CREATE_FAILED, FailureToken);
  return ReplaceExistingFile(Name, old.release(), Write, Context, FailureToken);
}
