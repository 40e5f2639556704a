// One hex editor session: start-up, the draw-and-key loop, the end.
#include "firmware/runtime/image.h"
#include "shell/core/shell_state.h"
#include "shell/editors/hex/hex_editor.h"
#include "shell/editors/hex/hex_sources.h"
#include "shell/messages/message_tokens.h"
#include "shell/services/messages.h"

namespace {

EFI_STATUS LoadStart(HexBuffer *Buffer, const HexStartRequest &Start) {
  switch (Start.Kind) {
    case HexSourceKind::File: return LoadHexFile(Buffer, Start.Name, FALSE);
    case HexSourceKind::Disk: return LoadHexDisk(Buffer, Start.Name, Start.Offset, Start.Size, FALSE);
    case HexSourceKind::Memory: return LoadHexMemory(Buffer, Start.Offset, Start.Size, FALSE);
    default: return EFI_INVALID_PARAMETER;
  }
}

// What the buffer looked like before a key, to tell what to draw after it.
struct ViewState {
  UINTN Size, TopLine, Line, SelectStart, SelectEnd;
  BOOLEAN Modified;
  explicit ViewState(const HexBuffer &B)
      : Size(B.Size), TopLine(B.TopLine), Line(HexCursorLine(&B)), SelectStart(B.SelectStart),
        SelectEnd(B.SelectEnd), Modified(B.Modified) {}
};

void Draw(HexEditor *Editor, const ViewState &Before) {
  HexScreen *screen = &Editor->Screen;
  HexBuffer *buffer = &Editor->Buffer;
  ScrollHexToCursor(buffer, HexTextRows(screen));
  const bool all = Editor->RefreshAll || Before.Size != buffer->Size || Before.TopLine != buffer->TopLine ||
                   Before.SelectStart != buffer->SelectStart || Before.SelectEnd != buffer->SelectEnd;
  screen->Out->EnableCursor(screen->Out, FALSE);
  if (all || Before.Modified != buffer->Modified) DrawHexTitleBar(screen, buffer);
  if (all) {
    DrawHexTextArea(screen, buffer);
  } else {
    DrawHexLine(screen, buffer, Before.Line);
    if (HexCursorLine(buffer) != Before.Line) DrawHexLine(screen, buffer, HexCursorLine(buffer));
  }
  DrawHexStatusBar(screen, buffer);
  PlaceHexCursor(screen, buffer);
  Editor->RefreshAll = FALSE;
}

// Keys until Exit; running out of memory or a console failure ends it
// early.
EFI_STATUS RunLoop(HexEditor *Editor) {
  Editor->RefreshAll = TRUE;
  ViewState before(Editor->Buffer);
  while (!Editor->ExitRequested) {
    Draw(Editor, before);
    EFI_INPUT_KEY key;
    EFI_STATUS status = ReadHexKey(&Editor->Screen, &key);
    if (EFI_ERROR(status)) return status;
    before = ViewState(Editor->Buffer);
    status = HandleHexKey(Editor, key);
    if (status == EFI_OUT_OF_RESOURCES) return status;
    CheckHexLength(&Editor->Buffer);
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS RunHexEditor(const HexStartRequest &Start) {
  HexEditor editor = {};
  InitializeHexBuffer(&editor.Buffer);
  EFI_STATUS status = InitializeHexScreen(&editor.Screen);
  if (EFI_ERROR(status)) {
    ReleaseHexScreen(&editor.Screen);
    Print(Debug1Msg::STR_HEXEDIT_INIT_TITLE_BAR);
    Print(Debug1Msg::STR_HEXEDIT_INIT_FAILED);
    return status;
  }
  // The editor owns the screen: no page prompts and no output pause.
  const BOOLEAN pageBreak = ShellState.PageBreakOn;
  ShellState.PageBreakOn = FALSE;
  status = LoadStart(&editor.Buffer, Start);
  const bool loaded = !EFI_ERROR(status);
  if (loaded) status = RunLoop(&editor);
  ReleaseHexScreen(&editor.Screen);
  ShellState.PageBreakOn = pageBreak;
  if (loaded && EFI_ERROR(status)) {
    Print(Debug1Msg::STR_HEXEDIT_UNKNOWN_ERROR);
  } else if (status == EFI_OUT_OF_RESOURCES) {
    Print(Debug1Msg::STR_HEXEDIT_INIT_BUFFER_IMAGE);
    Print(Debug1Msg::STR_HEXEDIT_INIT_FAILED);
  } else if (EFI_ERROR(status)) {
    // The first read failed: say why, now that the screen is the shell's.
    CHAR16 text[160];
    FormatHexStatus(&editor.Buffer, text, sizeof(text));
    if (*text) Print(Debug1Msg::STR_HEXEDIT_PENDING_STATUS, text);
    else Print(Debug1Msg::STR_HEXEDIT_UNKNOWN_ERROR);
  }
  ReleaseHexBuffer(&editor.Buffer);
  ReleaseHexClipboard(&editor.Clipboard);
  return status;
}
