// The hex editor's key map: control keys, function keys by menu position,
// digits and the cursor keys.
#include "shell/editors/hex/hex_editor.h"
#include "shell/messages/message_tokens.h"
#include "shell/services/text_util.h"

namespace {

using Command = EFI_STATUS (*)(HexEditor *Editor);

EFI_STATUS SelectStartCommand(HexEditor *Editor) {
  Editor->RefreshAll = TRUE;
  return SelectHexStart(&Editor->Buffer);
}
EFI_STATUS SelectEndCommand(HexEditor *Editor) {
  Editor->RefreshAll = TRUE;
  return SelectHexEnd(&Editor->Buffer);
}
EFI_STATUS CutCommand(HexEditor *Editor) { return CutHexSelection(&Editor->Buffer, &Editor->Clipboard); }
EFI_STATUS PasteCommand(HexEditor *Editor) { return PasteHexClipboard(&Editor->Buffer, &Editor->Clipboard); }
EFI_STATUS HelpCommand(HexEditor *Editor) {
  Editor->RefreshAll = TRUE;
  return ShowHexHelp(&Editor->Screen);
}

// The menu in function-key order: F1 runs the first item.
const Command kMenu[] = {
    GoToOffsetCommand, SaveBufferCommand, ExitCommand,    SelectStartCommand, SelectEndCommand,
    CutCommand,        PasteCommand,      OpenFileCommand, OpenDiskCommand,   OpenMemoryCommand,
};

struct ControlKey {
  CHAR16 Char;
  Command Run;
};
const ControlKey kControlKeys[] = {
    {4, SelectEndCommand},   // Ctrl-D
    {5, HelpCommand},        // Ctrl-E
    {7, GoToOffsetCommand},  // Ctrl-G
    {9, OpenDiskCommand},    // Ctrl-I
    {13, OpenMemoryCommand}, // Ctrl-M, Enter
    {15, OpenFileCommand},   // Ctrl-O
    {17, ExitCommand},       // Ctrl-Q
    {19, SaveBufferCommand}, // Ctrl-S
    {20, SelectStartCommand},// Ctrl-T
    {22, PasteCommand},      // Ctrl-V
    {24, CutCommand},        // Ctrl-X
};

constexpr CHAR16 kBackspace = 8;
constexpr CHAR16 kLineFeed = 10;

EFI_STATUS UnknownCommand(HexEditor *Editor) {
  return RefuseHex(&Editor->Buffer, Debug1Msg::STR_EDIT_UNKNOWN_COMMAND, EFI_UNSUPPORTED);
}

EFI_STATUS HandleCharacter(HexEditor *Editor, CHAR16 Char) {
  for (const ControlKey &control : kControlKeys)
    if (control.Char == Char) return control.Run(Editor);
  HexBuffer *buffer = &Editor->Buffer;
  INTN digit = HexDigitValue(Char);
  if (digit >= 0) return TypeHexDigit(buffer, static_cast<UINT8>(digit));
  if (Char == kBackspace) return DeleteHexBeforeCursor(buffer);
  if (Char == 0 || Char == kLineFeed) return EFI_SUCCESS;
  if (Char < 32 || Char >= 128) return UnknownCommand(Editor);
  return EFI_SUCCESS;  // other printable characters are no command
}

}  // namespace

EFI_STATUS HandleHexKey(HexEditor *Editor, const EFI_INPUT_KEY &Key) {
  HexBuffer *buffer = &Editor->Buffer;
  const UINTN page = HexTextRows(&Editor->Screen);
  switch (Key.ScanCode) {
    case SCAN_NULL: return HandleCharacter(Editor, Key.UnicodeChar);
    case SCAN_UP: MoveHexCursorUp(buffer); return EFI_SUCCESS;
    case SCAN_DOWN: MoveHexCursorDown(buffer); return EFI_SUCCESS;
    case SCAN_LEFT: MoveHexCursorLeft(buffer); return EFI_SUCCESS;
    case SCAN_RIGHT: MoveHexCursorRight(buffer); return EFI_SUCCESS;
    case SCAN_HOME: MoveHexCursorHome(buffer); return EFI_SUCCESS;
    case SCAN_END: MoveHexCursorEnd(buffer); return EFI_SUCCESS;
    case SCAN_PAGE_UP: MoveHexCursorPageUp(buffer, page); return EFI_SUCCESS;
    case SCAN_PAGE_DOWN: MoveHexCursorPageDown(buffer, page); return EFI_SUCCESS;
    case SCAN_DELETE: return DeleteHexAtCursor(buffer);
    default: break;
  }
  if (Key.ScanCode >= SCAN_F1 && Key.ScanCode <= SCAN_F12) {
    UINTN item = Key.ScanCode - SCAN_F1;
    if (item < sizeof(kMenu) / sizeof(kMenu[0])) return kMenu[item](Editor);
  }
  return UnknownCommand(Editor);
}
