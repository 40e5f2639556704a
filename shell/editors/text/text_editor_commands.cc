// The text editor's commands that ask on the status bar's row: go to line,
// save, exit, open, search and replace; and the plain ones of the menu.
#include "firmware/runtime/image.h"
#include "firmware/simple_file_system.h"
#include "shell/editors/screen/help_screen.h"
#include "shell/editors/screen/prompt.h"
#include "shell/editors/text/file_names.h"
#include "shell/editors/text/text_editor.h"
#include "shell/messages/message_tokens.h"
#include "shell/services/format.h"
#include "shell/services/owned_file_handle.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {

// Each command here asks its question on the status bar's row, then hands the answer to the buffer
// functions, whose status it returns. Esc arrives as EFI_ABORTED from a line prompt, which
// Cancelled turns into success, and as choice 0 from a question. Exit and open first go through
// SettledChanges, so a changed document is saved or knowingly dropped before it is left. Search
// and replace loop over the matches, redrawing the editor before each question so that the user
// sees the match being asked about.
constexpr UINTN kFileNameChars = 100;
constexpr UINTN kLineNumberChars = 6;
constexpr UINTN kSearchChars = 40;
constexpr UINTN kSavePromptLongest = 49;
// A prompt of 60 characters becomes its first 46 followed by the four of "...]", 50 in all.
constexpr UINTN kSavePromptKept = 46;

// ShowTextEditorHelp takes the row count from the size of this array, so a row added here needs no
// other change.
const UINT16 kHelpRows[] = {
    Debug1Msg::STR_EDIT_HELP_TITLE,        Debug1Msg::STR_EDIT_HELP_BLANK,
    Debug1Msg::STR_EDIT_HELP_HEADER,       Debug1Msg::STR_EDIT_HELP_DIVIDER,
    Debug1Msg::STR_EDIT_HELP_GO_TO_LINE,   Debug1Msg::STR_EDIT_HELP_SAVE_FILE,
    Debug1Msg::STR_EDIT_HELP_EXIT,         Debug1Msg::STR_EDIT_HELP_SEARCH,
    Debug1Msg::STR_EDIT_HELP_SEARCH_REPLACE, Debug1Msg::STR_EDIT_HELP_CUT_LINE,
    Debug1Msg::STR_EDIT_HELP_PASTE_LINE,   Debug1Msg::STR_EDIT_HELP_OPEN_FILE,
    Debug1Msg::STR_EDIT_HELP_FILE_TYPE,    Debug1Msg::STR_EDIT_HELP_EXIT_HELP,
};

// A line answer to a prompt message; EFI_ABORTED for Esc.
EFI_STATUS AskLine(TextEditor *Editor, UINT16 Prompt, UINTN MaxLength, OwnedPool<CHAR16> *Answer) {
  return PromptLine(&Editor->Screen, EditorMessage(static_cast<Debug1Msg::Token>(Prompt)), MaxLength, Answer);
}

// One letter of Choices for a question message; 0 for Esc.
EFI_STATUS AskChoice(TextEditor *Editor, UINT16 Prompt, const CHAR16 *Choices, CHAR16 *Choice) {
  return PromptChoice(&Editor->Screen, EditorMessage(static_cast<Debug1Msg::Token>(Prompt)), Choices, Choice);
}

// A prompt's Esc is the user's choice, not a failure.
EFI_STATUS Cancelled(EFI_STATUS Status) { return Status == EFI_ABORTED ? EFI_SUCCESS : Status; }

// Ignores case, so on a document named "A.txt" the answer "a.TXT" saves in place instead of asking
// to overwrite. False while the document has no name.
bool IsOwnName(const FileBuffer &Buffer, const CHAR16 *Name) {
  return Buffer.FileName && StriCmp(Buffer.FileName, Name) == 0;
}

// Saves under Name; TRUE when the document is on disk afterwards.
bool Saved(TextEditor *Editor, const CHAR16 *Name, EFI_STATUS *Status) {
  *Status = WriteBufferToFile(&Editor->Buffer, Name);
  // A status without an error is not enough: if the write leaves Modified set, the changes are
  // still only in memory and the caller must not go on.
  return !EFI_ERROR(*Status) && !Editor->Buffer.Modified;
}

// "File modified. Save (Yes/No/Cancel) ?" when the document changed. TRUE
// when the caller may go on (saved, discarded or unchanged).
bool SettledChanges(TextEditor *Editor, EFI_STATUS *Status) {
  *Status = EFI_SUCCESS;
  if (!Editor->Buffer.Modified) return true;
  CHAR16 choice = 0;
  *Status = AskChoice(Editor, Debug1Msg::STR_EDIT_PROMPT_SAVE_MODIFIED, u"ync", &choice);
  if (EFI_ERROR(*Status)) return false;
  // Modified stays set here; the caller drops the changes by leaving or loading.
  if (choice == u'n') return true;
  // Both 'c' and the 0 of Esc end here with a success status, so the caller stops without
  // reporting a failure.
  if (choice != u'y') return false;
  return Saved(Editor, Editor->Buffer.FileName, Status);
}

// The save prompt's text: the current name in brackets, cut when long.
CHAR16 *SavePromptText(const FileBuffer &Buffer) {
  // The text is allocated and passes to the caller; null tells SaveFilePrompted that memory ran
  // out.
  CHAR16 *text = FormatTextNew(EditorMessage(Debug1Msg::STR_EDIT_PROMPT_SAVE_AS),
                               Buffer.FileName ? Buffer.FileName : u"");
  if (text && StrLen(text) > kSavePromptLongest) {
    text[kSavePromptKept] = 0;
    TextBuilder cut;
    cut.Append(text);
    cut.Append(u"...]");
    // Freed only after the builder has received its characters.
    rt::Free(text);
    text = cut.Take();
  }
  return text;
}

// Saving under the name of another existing file (open as Existing):
// refused for a read-only one, else asked.
EFI_STATUS SaveOverExisting(TextEditor *Editor, const CHAR16 *Name, SHELL_FILE_HANDLE Existing) {
  FileBuffer *buffer = &Editor->Buffer;
  // Takes over the handle that SaveFilePrompted released, so the early returns below need no close
  // of their own.
  OwnedFileHandle existing(Existing);
  OwnedPool<EFI_FILE_INFO> info(GetFileInfo(existing.get()));
  // Without the file's information its read-only attribute cannot be checked, so the save is
  // refused.
  if (!info) return RefuseWith(buffer, Debug1Msg::STR_EDIT_ACCESS_DENIED, EFI_ACCESS_DENIED);
  if (info->Attribute & EFI_FILE_READ_ONLY)
    return RefuseWith(buffer, Debug1Msg::STR_EDIT_ACCESS_DENIED_READ_ONLY, EFI_ACCESS_DENIED);
  // Closed before the question and the write, so that no read handle is held while
  // WriteBufferToFile works on the same name.
  existing.reset();
  CHAR16 choice = 0;
  EFI_STATUS status = AskChoice(Editor, Debug1Msg::STR_EDIT_PROMPT_OVERWRITE, u"ync", &choice);
  // 'n', 'c' and Esc all leave the existing file as it was.
  if (EFI_ERROR(status) || choice != u'y') return status;
  return WriteBufferToFile(buffer, Name);
}

// Searches from the cursor; after each match shows it and asks whether to
// go on.
EFI_STATUS FindMatches(TextEditor *Editor, const CHAR16 *Pattern) {
  // The first search may match right at the cursor; later ones must start beyond the match that
  // the cursor stands on.
  UINTN offset = 0;
  for (;;) {
    EFI_STATUS status = SearchFromCursor(&Editor->Buffer, Pattern, offset);
    // This is also how the loop ends when nothing more matches: an EFI_NOT_FOUND goes up to Told
    // in the key map, which makes it a success.
    if (EFI_ERROR(status)) return status;
    RefreshTextEditor(Editor);
    CHAR16 choice = 0;
    status = AskChoice(Editor, Debug1Msg::STR_EDIT_PROMPT_FIND_NEXT, u"yn", &choice);
    if (EFI_ERROR(status) || choice != u'y') return status;
    // Steps over the whole match, so matches do not overlap: "aa" in "aaaa" is shown at index 0
    // and then at index 2.
    offset = StrLen(Pattern);
  }
}

// Each match asks Replace (Yes/No/All/Cancel).
EFI_STATUS ReplaceMatches(TextEditor *Editor, const CHAR16 *Pattern, const CHAR16 *Replacement) {
  FileBuffer *buffer = &Editor->Buffer;
  UINTN offset = 0;
  for (;;) {
    EFI_STATUS status = SearchFromCursor(buffer, Pattern, offset);
    if (EFI_ERROR(status)) return status;
    RefreshTextEditor(Editor);
    CHAR16 choice = 0;
    status = AskChoice(Editor, Debug1Msg::STR_EDIT_PROMPT_REPLACE, u"ynac", &choice);
    if (EFI_ERROR(status)) return status;
    switch (choice) {
      case u'y':
        // Relies on the cursor still being where SearchFromCursor left it, at the start of the
        // match.
        status = ReplaceAtCursor(buffer, Pattern, Replacement);
        if (EFI_ERROR(status)) return status;
        // On past the replacement, and at least one character further.
        offset = *Replacement ? 0 : 1;
        break;
      case u'n':
        // The cursor stays on the refused match, so the next search has to skip its length: from a
        // match of 3 characters at column 5 it goes on at column 8.
        offset = StrLen(Pattern);
        break;
      case u'a':
        return ReplaceAllFromCursor(buffer, Pattern, Replacement, nullptr);
      // 'c' and Esc stop here; the replacements already made stay in the document.
      default:
        return EFI_SUCCESS;
    }
  }
}

}  // namespace

EFI_STATUS GoToLinePrompted(TextEditor *Editor) {
  OwnedPool<CHAR16> answer;
  EFI_STATUS status = AskLine(Editor, Debug1Msg::STR_EDIT_PROMPT_GO_TO_LINE, kLineNumberChars, &answer);
  if (EFI_ERROR(status)) return Cancelled(status);
  // The answer is passed on as typed, possibly empty, so parsing and range checks are left to
  // GoToLine.
  return GoToLine(&Editor->Buffer, answer.get());
}

EFI_STATUS SaveFilePrompted(TextEditor *Editor) {
  FileBuffer *buffer = &Editor->Buffer;
  OwnedPool<CHAR16> prompt(SavePromptText(*buffer));
  if (!prompt) return EFI_OUT_OF_RESOURCES;
  OwnedPool<CHAR16> answer;
  EFI_STATUS status = PromptLine(&Editor->Screen, prompt.get(), kFileNameChars, &answer);
  if (EFI_ERROR(status)) return Cancelled(status);
  // An empty answer keeps the current name, the one the prompt shows in brackets.
  const CHAR16 *name = *answer.get() ? answer.get() : buffer->FileName;
  // The refusal is told on the status bar and returned as EFI_SUCCESS, so the editor keeps
  // running.
  if (!name || !FileNameValid(name)) return RefuseWith(buffer, Debug1Msg::STR_EDIT_INVALID_FILE_NAME, EFI_SUCCESS);
  if (IsOwnName(*buffer, name)) {
    if (buffer->ReadOnly) return RefuseWith(buffer, Debug1Msg::STR_EDIT_ACCESS_DENIED, EFI_SUCCESS);
    // Written even when unchanged.
    buffer->Modified = TRUE;
    return WriteBufferToFile(buffer, name);
  }
  // Opened for reading only to learn whether another file already has this name.
  OwnedFileHandle existing;
  status = OpenFileByName(name, existing.Out(), EFI_FILE_MODE_READ);
  if (status == EFI_NOT_FOUND) return WriteBufferToFile(buffer, name);
  if (status == EFI_OUT_OF_RESOURCES) return status;
  if (EFI_ERROR(status) || !existing) return RefuseWith(buffer, Debug1Msg::STR_EDIT_OPEN_FAILED, EFI_SUCCESS);
  // release hands the handle over; keeping it here as well would close it twice.
  return SaveOverExisting(Editor, name, existing.release());
}

// Only raises the flag and closes nothing itself. After Cancel the flag stays clear and the status
// is still success.
EFI_STATUS ExitEditorPrompted(TextEditor *Editor) {
  EFI_STATUS status = EFI_SUCCESS;
  if (SettledChanges(Editor, &status)) Editor->ExitRequested = TRUE;
  return status;
}

EFI_STATUS OpenFilePrompted(TextEditor *Editor) {
  EFI_STATUS status = EFI_SUCCESS;
  // Must come before any load, because loading replaces the document in the buffer.
  if (!SettledChanges(Editor, &status)) return status;
  FileBuffer *buffer = &Editor->Buffer;
  OwnedPool<CHAR16> answer;
  // An empty answer asks again; Esc leaves the loop.
  do {
    status = AskLine(Editor, Debug1Msg::STR_EDIT_PROMPT_OPEN, kFileNameChars, &answer);
    if (EFI_ERROR(status)) return Cancelled(status);
  } while (!*answer.get());
  // A copy of its own, because the loads below work on the buffer that owns FileName and the name
  // is needed again to go back.
  OwnedPool<CHAR16> current(buffer->FileName ? StrDup(buffer->FileName) : nullptr);
  if (buffer->FileName && !current) return EFI_OUT_OF_RESOURCES;
  if (!FileNameValid(answer.get())) {
    // Reloading the current file also drops the changes that the user chose not to save.
    if (current) status = LoadFileIntoBuffer(buffer, current.get(), TRUE);
    if (status == EFI_OUT_OF_RESOURCES) return status;
    return RefuseWith(buffer, Debug1Msg::STR_EDIT_INVALID_FILE_NAME, EFI_SUCCESS);
  }
  status = LoadFileIntoBuffer(buffer, answer.get(), FALSE);
  if (!EFI_ERROR(status) || status == EFI_OUT_OF_RESOURCES) return status;
  // The refusal stays on the status bar; the document is the file's again.
  const UINT16 token = buffer->StatusToken;
  // This load can set a status of its own, which is why the token of the failed one was kept above
  // and is put back afterwards.
  if (current && LoadFileIntoBuffer(buffer, current.get(), TRUE) == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
  SetBufferStatus(buffer, token);
  return EFI_SUCCESS;
}

EFI_STATUS SearchPrompted(TextEditor *Editor) {
  OwnedPool<CHAR16> pattern;
  EFI_STATUS status = AskLine(Editor, Debug1Msg::STR_EDIT_PROMPT_SEARCH, kSearchChars, &pattern);
  // An empty pattern ends the command with success. Its length of 0 would keep FindMatches from
  // ever moving past a match.
  if (EFI_ERROR(status) || !*pattern.get()) return Cancelled(status);
  return FindMatches(Editor, pattern.get());
}

EFI_STATUS SearchReplacePrompted(TextEditor *Editor) {
  OwnedPool<CHAR16> pattern, replacement;
  EFI_STATUS status = AskLine(Editor, Debug1Msg::STR_EDIT_PROMPT_SEARCH, kSearchChars, &pattern);
  if (EFI_ERROR(status) || !*pattern.get()) return Cancelled(status);
  status = AskLine(Editor, Debug1Msg::STR_EDIT_PROMPT_REPLACE_WITH, kSearchChars, &replacement);
  // Only Esc stops here: an empty replacement is valid and deletes the matches.
  if (EFI_ERROR(status)) return Cancelled(status);
  return ReplaceMatches(Editor, pattern.get(), replacement.get());
}

// CutLine gets the address of the clipboard, so it can put the cut line there.
EFI_STATUS CutLineCommand(TextEditor *Editor) { return CutLine(&Editor->Buffer, &Editor->Clipboard); }

// Passed by value, so the editor's clipboard pointer stays set and the same line can be pasted
// again.
EFI_STATUS PasteLineCommand(TextEditor *Editor) { return PasteLine(&Editor->Buffer, Editor->Clipboard); }

EFI_STATUS SwitchFileTypeCommand(TextEditor *Editor) { return SwitchFileType(&Editor->Buffer); }

EFI_STATUS ShowTextEditorHelp(TextEditor *Editor) {
  EFI_STATUS status = ShowHelpScreen(&Editor->Screen, MessagePackage::Debug1, kHelpRows,
                                     sizeof(kHelpRows) / sizeof(kHelpRows[0]));
  // The help rows have overwritten the editor's screen, so it is redrawn whatever the status.
  Editor->RedrawAll = TRUE;
  return status;
}
