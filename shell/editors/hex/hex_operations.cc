// The hex editor's menu operations: go to, save, exit and the three opens,
// each with its prompts.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/simple_file_system.h"
#include "shell/editors/hex/hex_editor.h"
#include "shell/editors/hex/hex_sources.h"
#include "shell/editors/text/file_names.h"
#include "shell/messages/message_tokens.h"
#include "shell/services/format.h"
#include "shell/services/messages.h"
#include "shell/services/owned_file_handle.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_util.h"

namespace {

constexpr UINTN kNameLength = 100;
constexpr UINTN kOffsetLength = 8;
constexpr UINTN kBlockNumberLength = 16;
constexpr UINTN kBlockCountLength = 8;
constexpr UINTN kSavePromptLimit = 49;  // longer prompts are cut ...
constexpr UINTN kSavePromptCut = 46;    // ... to this many characters and "...]"

const CHAR16 *Message(UINT16 Token) {
  const CHAR16 *text = PeekMessageText(MessagePackage::Debug1, Token);
  return text ? text : u"";
}

// Asks Token's prompt until the answer is not empty: EFI_ABORTED after Esc.
EFI_STATUS AskText(HexEditor *Editor, UINT16 Token, UINTN MaxLength, OwnedPool<CHAR16> *Answer) {
  for (;;) {
    CHAR16 *answer = nullptr;
    EFI_STATUS status = PromptHexLine(&Editor->Screen, Message(Token), MaxLength, &answer);
    if (EFI_ERROR(status)) return status;
    Answer->reset(answer);
    if (*answer) return EFI_SUCCESS;
  }
}

// A hexadecimal answer; NonZero refuses 0. Answers that are no such number
// ask again.
EFI_STATUS AskNumber(HexEditor *Editor, UINT16 Token, UINTN MaxLength, BOOLEAN NonZero, UINT64 *Value) {
  for (;;) {
    OwnedPool<CHAR16> answer;
    EFI_STATUS status = AskText(Editor, Token, MaxLength, &answer);
    if (EFI_ERROR(status)) return status;
    if (ConvertTextToUint64(answer.get(), Value, TRUE, FALSE) == EFI_SUCCESS && (!NonZero || *Value))
      return EFI_SUCCESS;
  }
}

EFI_STATUS Ask(HexEditor *Editor, UINT16 Token, HexAnswer *Answer) {
  return PromptHexYesNoCancel(&Editor->Screen, Message(Token), Answer);
}

// Before another source replaces a modified buffer: Yes saves it (and the
// open goes on only when that worked), No drops it, Cancel keeps it.
EFI_STATUS ConfirmReplace(HexEditor *Editor) {
  if (!Editor->Buffer.Modified) return EFI_SUCCESS;
  HexAnswer answer;
  EFI_STATUS status = Ask(Editor, Debug1Msg::STR_HEXEDIT_PROMPT_MODIFIED, &answer);
  if (EFI_ERROR(status)) return status;
  if (answer == HexAnswer::Cancel) return EFI_ABORTED;
  if (answer == HexAnswer::No) return EFI_SUCCESS;
  status = SaveBufferCommand(Editor);
  if (EFI_ERROR(status)) return status;
  return Editor->Buffer.Modified ? EFI_ABORTED : EFI_SUCCESS;
}

// The file name to save under: the prompt with the current name, Esc
// cancelling and an empty answer keeping the name. *Name is new.
EFI_STATUS AskSaveName(HexEditor *Editor, OwnedPool<CHAR16> *Name) {
  const CHAR16 *current = Editor->Buffer.Source.FileName ? Editor->Buffer.Source.FileName : u"";
  OwnedPool<CHAR16> prompt(FormatTextNew(Message(Debug1Msg::STR_HEXEDIT_PROMPT_SAVE_NAME), current));
  if (!prompt) return EFI_OUT_OF_RESOURCES;
  if (StrLen(prompt.get()) > kSavePromptLimit) StrCopy(prompt.get() + kSavePromptCut, 5, u"...]");
  CHAR16 *answer = nullptr;
  EFI_STATUS status = PromptHexLine(&Editor->Screen, prompt.get(), kNameLength, &answer);
  if (EFI_ERROR(status)) return status;
  if (*answer) {
    Name->reset(answer);
    return EFI_SUCCESS;
  }
  rt::Free(answer);
  Name->reset(StrDup(current));
  return *Name ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS SaveFileBuffer(HexEditor *Editor) {
  HexBuffer *buffer = &Editor->Buffer;
  OwnedPool<CHAR16> name;
  EFI_STATUS status = AskSaveName(Editor, &name);
  if (EFI_ERROR(status)) return status;
  if (!FileNameValid(name.get()))
    return RefuseHex(buffer, Debug1Msg::STR_HEXEDIT_INVALID_FILE_NAME, EFI_INVALID_PARAMETER);
  if (buffer->Source.FileName && StriCmp(name.get(), buffer->Source.FileName) == 0) {
    if (buffer->Source.ReadOnly) return RefuseHex(buffer, Debug1Msg::STR_EDIT_ACCESS_DENIED, EFI_ACCESS_DENIED);
    return SaveHexFile(buffer, name.get());
  }
  // Another file: one that exists is only replaced when it may be and the
  // user says so.
  OwnedFileHandle existing;
  status = OpenFileByName(name.get(), existing.Out(), EFI_FILE_MODE_READ);
  if (status == EFI_OUT_OF_RESOURCES) return status;
  if (!EFI_ERROR(status)) {
    OwnedPool<EFI_FILE_INFO> info(GetFileInfo(existing.get()));
    existing.reset();
    if (!info || (info->Attribute & EFI_FILE_READ_ONLY))
      return RefuseHex(buffer, Debug1Msg::STR_EDIT_ACCESS_DENIED, EFI_ACCESS_DENIED);
    HexAnswer answer;
    status = Ask(Editor, Debug1Msg::STR_HEXEDIT_PROMPT_OVERWRITE, &answer);
    if (EFI_ERROR(status)) return status;
    if (answer != HexAnswer::Yes) return EFI_ABORTED;
  }
  Editor->RefreshAll = TRUE;  // the title shows the new name
  return SaveHexFile(buffer, name.get());
}

EFI_STATUS SaveRangeBuffer(HexEditor *Editor) {
  HexBuffer *buffer = &Editor->Buffer;
  if (buffer->Size != buffer->LoadedSize)
    return RefuseHex(buffer, Debug1Msg::STR_HEXEDIT_LENGTH_CHANGED, EFI_BAD_BUFFER_SIZE);
  if (!buffer->Modified) return EFI_SUCCESS;
  HexAnswer answer;
  EFI_STATUS status = Ask(Editor, Debug1Msg::STR_HEXEDIT_PROMPT_DANGEROUS, &answer);
  if (EFI_ERROR(status)) return status;
  if (answer != HexAnswer::Yes) return EFI_ABORTED;
  return buffer->Source.Kind == HexSourceKind::Disk ? SaveHexDisk(buffer) : SaveHexMemory(buffer);
}

}  // namespace

EFI_STATUS GoToOffsetCommand(HexEditor *Editor) {
  OwnedPool<CHAR16> answer;
  EFI_STATUS status = AskText(Editor, Debug1Msg::STR_HEXEDIT_PROMPT_GO_TO, kOffsetLength, &answer);
  if (EFI_ERROR(status)) return status;
  UINT64 offset = 0;
  if (ConvertTextToUint64(answer.get(), &offset, TRUE, FALSE) != EFI_SUCCESS)
    return RefuseHex(&Editor->Buffer, Debug1Msg::STR_HEXEDIT_INVALID_OFFSET, EFI_INVALID_PARAMETER);
  return GoToHexOffset(&Editor->Buffer, offset);
}

EFI_STATUS SaveBufferCommand(HexEditor *Editor) {
  const HexSourceKind kind = Editor->Buffer.Source.Kind;
  if (kind != HexSourceKind::File && kind != HexSourceKind::Disk && kind != HexSourceKind::Memory)
    return EFI_SUCCESS;
  EFI_STATUS status = kind == HexSourceKind::File ? SaveFileBuffer(Editor) : SaveRangeBuffer(Editor);
  // A save that ran out of memory fails like any other: the editor and the
  // unsaved bytes stay.
  if (status == EFI_OUT_OF_RESOURCES)
    status = RefuseHex(&Editor->Buffer,
                       kind == HexSourceKind::File ? Debug1Msg::STR_EDIT_WRITE_FAILED
                                                   : Debug1Msg::STR_HEXEDIT_WRITE_PROBLEMS,
                       EFI_LOAD_ERROR);
  return status;
}

EFI_STATUS ExitCommand(HexEditor *Editor) {
  if (!Editor->Buffer.Modified) {
    Editor->ExitRequested = TRUE;
    return EFI_SUCCESS;
  }
  HexAnswer answer;
  EFI_STATUS status = Ask(Editor, Debug1Msg::STR_HEXEDIT_PROMPT_MODIFIED, &answer);
  if (EFI_ERROR(status) || answer == HexAnswer::Cancel) return status;
  if (answer == HexAnswer::Yes) {
    status = SaveBufferCommand(Editor);
    if (EFI_ERROR(status) || Editor->Buffer.Modified) return status;
  }
  Editor->ExitRequested = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS OpenFileCommand(HexEditor *Editor) {
  EFI_STATUS status = ConfirmReplace(Editor);
  if (EFI_ERROR(status)) return status;
  OwnedPool<CHAR16> name;
  status = AskText(Editor, Debug1Msg::STR_HEXEDIT_PROMPT_OPEN_FILE, kNameLength, &name);
  if (EFI_ERROR(status)) return status;
  if (!FileNameValid(name.get()))
    return RefuseHex(&Editor->Buffer, Debug1Msg::STR_HEXEDIT_INVALID_FILE_NAME, EFI_INVALID_PARAMETER);
  Editor->RefreshAll = TRUE;
  return LoadHexFile(&Editor->Buffer, name.get(), FALSE);
}

EFI_STATUS OpenDiskCommand(HexEditor *Editor) {
  EFI_STATUS status = ConfirmReplace(Editor);
  if (EFI_ERROR(status)) return status;
  OwnedPool<CHAR16> device;
  UINT64 first = 0, count = 0;
  status = AskText(Editor, Debug1Msg::STR_HEXEDIT_PROMPT_DEVICE, kNameLength, &device);
  if (!EFI_ERROR(status))
    status = AskNumber(Editor, Debug1Msg::STR_HEXEDIT_PROMPT_FIRST_BLOCK, kBlockNumberLength, FALSE, &first);
  if (!EFI_ERROR(status))
    status = AskNumber(Editor, Debug1Msg::STR_HEXEDIT_PROMPT_BLOCK_COUNT, kBlockCountLength, TRUE, &count);
  if (EFI_ERROR(status)) return status;
  Editor->RefreshAll = TRUE;
  return LoadHexDisk(&Editor->Buffer, device.get(), first, count, FALSE);
}

EFI_STATUS OpenMemoryCommand(HexEditor *Editor) {
  EFI_STATUS status = ConfirmReplace(Editor);
  if (EFI_ERROR(status)) return status;
  UINT64 offset = 0, size = 0;
  status = AskNumber(Editor, Debug1Msg::STR_HEXEDIT_PROMPT_MEMORY_OFFSET, kOffsetLength, FALSE, &offset);
  if (!EFI_ERROR(status))
    status = AskNumber(Editor, Debug1Msg::STR_HEXEDIT_PROMPT_MEMORY_SIZE, kOffsetLength, TRUE, &size);
  if (EFI_ERROR(status)) return status;
  Editor->RefreshAll = TRUE;
  status = LoadHexMemory(&Editor->Buffer, offset, size, FALSE);
  if (EFI_ERROR(status) && status != EFI_OUT_OF_RESOURCES)
    SetHexStatus(&Editor->Buffer, Debug1Msg::STR_HEXEDIT_DEVICE_READ_ERROR);
  return status;
}
