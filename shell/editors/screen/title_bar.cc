// Drawing the editors' title bar.
#include "shell/editors/screen/title_bar.h"

#include "shell/messages/message_tokens.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {
// Composes row 1 from left to right in one TextBuilder and draws it at the end. The name is padded
// or shortened so that what follows it moves little from file to file.
constexpr UINTN kNameField = 20;
constexpr UINTN kNameKept = 17;
}  // namespace

// Returns a pointer into Name, not a copy: "fs0:\dir\a.txt" gives "a.txt", a name ending in a
// backslash gives an empty string, and null gives null.
const CHAR16 *FileNameComponent(const CHAR16 *Name) {
  const CHAR16 *last = Name;
  for (const CHAR16 *c = Name; c && *c; ++c)
    if (*c == u'\\' || *c == u':') last = c + 1;
  return last;
}

void DrawTitleBar(EditorScreen *Screen, const TitleBarState &State) {
  TextBuilder text;
  text.Append(State.Title);
  text.Append(u"  ");
  const CHAR16 *name = State.FileName ? FileNameComponent(State.FileName) : u"";
  const UINTN start = text.Length();
  if (StrLen(name) > kNameField) {
    text.Append(name, kNameKept);
    text.Append(u"...   ");
  } else {
    text.Append(name);
    text.Append(u"   ");
    while (text.Length() - start < kNameField) text.AppendChar(u' ');
  }
  text.Append(State.Info);
  const CHAR16 *readOnly = EditorMessage(Debug1Msg::STR_EDIT_TITLE_READ_ONLY);
  // A writable file gets as many blanks as the mark is long, so the modified mark does not shift.
  if (State.ReadOnly) text.Append(readOnly);
  else
    for (UINTN i = StrLen(readOnly); i > 0; --i) text.AppendChar(u' ');
  if (State.Modified) text.Append(EditorMessage(Debug1Msg::STR_EDIT_TITLE_MODIFIED));
  DrawScreenRow(Screen, 1, text.Text(), Screen->ReverseAttribute);
}
