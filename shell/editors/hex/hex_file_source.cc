// The hex editor's file buffers: the whole file in, the bytes out through a
// complete copy beside the old file.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/simple_file_system.h"
#include "shell/commands/debug/debug_common.h"
#include "shell/editors/hex/hex_sources.h"
#include "shell/editors/text/file_replace.h"
#include "shell/messages/message_tokens.h"
#include "shell/services/format.h"
#include "shell/services/messages.h"
#include "shell/services/owned_file_handle.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_util.h"

namespace {

struct ByteWriter {
  const UINT8 *Bytes;
  UINTN Size;
};

EFI_STATUS WriteBytes(void *Context, SHELL_FILE_HANDLE File) {
  auto *writer = static_cast<ByteWriter *>(Context);
  if (writer->Size == 0) return EFI_SUCCESS;
  UINTN size = writer->Size;
  EFI_STATUS status = WriteFile(File, &size, const_cast<UINT8 *>(writer->Bytes));
  if (!EFI_ERROR(status) && size != writer->Size) status = EFI_DEVICE_ERROR;
  return status;
}

// "Read error on file NAME: STATUS".
EFI_STATUS RefuseRead(HexBuffer *Buffer, const CHAR16 *Name, EFI_STATUS Status) {
  const CHAR16 *format = PeekMessageText(MessagePackage::Debug1, Debug1Msg::STR_HEXEDIT_FILE_READ_ERROR);
  if (!format) return RefuseHex(Buffer, Debug1Msg::STR_HEXEDIT_FILE_READ_ERROR, EFI_LOAD_ERROR);
  CHAR16 *text = FormatTextNew(format, Name, Status);
  if (!text) return EFI_OUT_OF_RESOURCES;
  SetHexStatusText(Buffer, text);
  return EFI_LOAD_ERROR;
}

}  // namespace

EFI_STATUS LoadHexFile(HexBuffer *Buffer, const CHAR16 *Name, BOOLEAN Quiet) {
  HexSource source = {};
  source.Kind = HexSourceKind::File;
  source.FileName = StrDup(Name);
  if (!source.FileName) return EFI_OUT_OF_RESOURCES;
  OwnedPool<UINT8> data;
  UINT32 size = 0;
  OwnedFileHandle file;
  EFI_STATUS status = OpenFileByName(Name, file.Out(), EFI_FILE_MODE_READ);
  if (status == EFI_NOT_FOUND) {
    data = AllocateOwned<UINT8>(1);
    if (!data) status = EFI_OUT_OF_RESOURCES;
    else status = EFI_SUCCESS;
  } else if (!EFI_ERROR(status)) {
    OwnedPool<EFI_FILE_INFO> info(GetFileInfo(file.get()));
    if (!info) status = EFI_DEVICE_ERROR;
    else if (info->Attribute & EFI_FILE_DIRECTORY) status = EFI_ACCESS_DENIED;
    else {
      source.ReadOnly = (info->Attribute & EFI_FILE_READ_ONLY) != 0;
      status = ReadWholeFile(file.get(), &data, &size);
    }
  }
  if (EFI_ERROR(status)) {
    ReleaseHexSource(&source);
    return status == EFI_OUT_OF_RESOURCES ? status : RefuseRead(Buffer, Name, status);
  }
  TakeHexContents(Buffer, data.release(), size, size ? size : 1, &source);
  if (!Quiet) SetHexStatus(Buffer, Debug1Msg::STR_EDIT_LINES_READ, HexLineCount(Buffer));
  return EFI_SUCCESS;
}

EFI_STATUS SaveHexFile(HexBuffer *Buffer, const CHAR16 *Name) {
  if (Buffer->Source.Kind != HexSourceKind::File) return EFI_INVALID_PARAMETER;
  const bool ownName = Buffer->Source.FileName && StriCmp(Name, Buffer->Source.FileName) == 0;
  if (ownName && Buffer->Source.ReadOnly)
    return RefuseHex(Buffer, Debug1Msg::STR_EDIT_READ_ONLY_NOT_SAVED, EFI_ACCESS_DENIED);
  OwnedPool<CHAR16> newName;
  if (!ownName) {
    newName.reset(StrDup(Name));
    if (!newName) return EFI_OUT_OF_RESOURCES;
  }
  ByteWriter writer{Buffer->Bytes, Buffer->Size};
  UINT16 failure = 0;
  EFI_STATUS status = SaveFileReplacing(Name, WriteBytes, &writer, &failure);
  if (status == EFI_LOAD_ERROR) return RefuseHex(Buffer, failure, status);
  if (EFI_ERROR(status)) return status;
  Buffer->Modified = FALSE;
  SetHexStatus(Buffer, Debug1Msg::STR_EDIT_LINES_WROTE, HexLineCount(Buffer));
  if (newName) {
    rt::Free(Buffer->Source.FileName);
    Buffer->Source.FileName = newName.release();
    Buffer->Source.ReadOnly = FALSE;
  }
  return EFI_SUCCESS;
}
