// Saving the text editor's document, through a complete copy beside an
// existing file (file_replace.h). The staging block is allocated before the
// disk is touched, so that running out of memory leaves the disk as it was.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/editors/text/file_buffer.h"
#include "shell/editors/text/file_contents.h"
#include "shell/editors/text/file_replace.h"
#include "shell/messages/message_tokens.h"
#include "shell/services/text_util.h"

namespace {

constexpr UINTN kStagingSize = 0x200000;

struct DocumentWriter {
  const FileBuffer *Buffer;
  UINT8 *Staging;
};

// The document's bytes into File.
EFI_STATUS WriteDocument(void *Context, SHELL_FILE_HANDLE File) {
  auto *writer = static_cast<DocumentWriter *>(Context);
  return EncodeFileContents(&writer->Buffer->Lines, writer->Buffer->FileType,
                            static_cast<EFI_FILE_PROTOCOL *>(File), writer->Staging, kStagingSize, nullptr);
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

  DocumentWriter writer{Buffer, staging.get()};
  UINT16 failure = 0;
  EFI_STATUS status = SaveFileReplacing(Name, WriteDocument, &writer, &failure);
  if (status == EFI_LOAD_ERROR) return RefuseWith(Buffer, failure, status);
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
