// Drawing the editors' status bar.
#include "shell/editors/screen/status_bar.h"

#include "shell/messages/message_tokens.h"
#include "shell/services/format.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {
// Builds the last row as one string and draws it in a single call: position and message first,
// brought to a fixed length, then the mode field. The fixed length keeps the mode in the same
// place whatever the message.
constexpr UINTN kModeField = 20;  // "|INS|   Help: Ctrl-E"
}

void DrawStatusBar(EditorScreen *Screen, const StatusBarState &State) {
  TextBuilder text;
  const CHAR16 *message = State.Message ? State.Message : u"";
  if (State.Row) text.AppendFormat(EditorMessage(Debug1Msg::STR_EDIT_STATUS_POSITION), static_cast<UINT32>(State.Row),
                      static_cast<UINT32>(State.Column), message);
  else {
    text.AppendChar(u' ');
    text.Append(message);
  }
  // The mode field starts at column Columns - 20 (1-based), over the message
  // when it is that long.
  const UINTN modeAt = Screen->Columns > kModeField + 1 ? Screen->Columns - kModeField - 1 : 0;
  while (text.Length() < modeAt) text.AppendChar(u' ');
  // With 80 columns modeAt is 59: a shorter text was padded to that length, a longer one is cut
  // here, and the mode starts in column 60. At 21 columns or fewer modeAt is 0 and only the mode
  // remains.
  text.Truncate(modeAt);
  text.AppendFormat(EditorMessage(Debug1Msg::STR_EDIT_STATUS_MODE),
                    EditorMessage(State.InsertMode ? Debug1Msg::STR_EDIT_STATUS_INSERT
                                                   : Debug1Msg::STR_EDIT_STATUS_OVERWRITE));
  DrawScreenRow(Screen, Screen->Rows, text.Text(), Screen->ReverseAttribute);
}

CHAR16 *FormatStatusMessage(MessagePackage Package, UINT16 Token, UINTN Number) {
  return FormatTextNew(EditorMessage(Package, Token), static_cast<UINT32>(Number));
}
