// The text editor's document operations: typing, Enter, Backspace, Delete,
// cut and paste of lines, go to line, cursor moves and the view, search and
// replace (replace-all with a replacement that holds the pattern), read-only
// refusals, new-file names and name checks, and editing out of memory.
#include <string>
#include <utility>
#include <vector>

#include "shell/editors/text/file_buffer.h"
#include "shell/editors/text/file_names.h"
#include "shell/messages/message_tokens.h"
#include "volume_fixture.h"

namespace {

using Lines = std::vector<std::pair<std::u16string, LineEnding>>;

class EditOps : public voltest::ShellOverVolume {
 protected:
  // Both are released before the base class takes down the environment they were allocated in.
  // Either may be untouched at this point, so FreeTextLine has to accept null and
  // ReleaseFileBuffer a zeroed document.
  void TearDown() override {
    FreeTextLine(clipboard);
    ReleaseFileBuffer(&doc);
    ShellOverVolume::TearDown();
  }
  // A document of Texts, each line ended with CR LF but the last.
  void Make(const std::vector<std::u16string> &Texts) {
    // Make() may run several times in one test. The first time it releases the zeroed member,
    // later the previous document; the clipboard is left alone.
    ReleaseFileBuffer(&doc);
    ASSERT_EQ(InitializeFileBuffer(&doc), EFI_SUCCESS);
    // Drops any line that initialization put in the list. LineCount and ActiveLine are out of date
    // from here until they are set by hand below.
    FreeTextLines(&doc.Lines);
    for (size_t i = 0; i < Texts.size(); ++i) {
      // Capacity equals length, so each line starts full and the first character inserted has to
      // allocate. The growth check and the out-of-memory test depend on this.
      TextLine *l = CreateTextLine(reinterpret_cast<const CHAR16 *>(Texts[i].data()), Texts[i].size(),
                                   Texts[i].size(), i + 1 < Texts.size() ? LineEnding::CrLf : LineEnding::Default);
      ASSERT_NE(l, nullptr);
      InsertTail(&doc.Lines, &l->Link);
    }
    doc.LineCount = Texts.size();
    // Needs at least one text: with an empty list, Next is the list head itself and not a line.
    doc.ActiveLine = TextLineOf(doc.Lines.Next);
  }
  // Doubles as a consistency check of the document: line tags, the terminator behind each text,
  // and LineCount against the real list length. Texts are copied by length, so a NUL inside a line
  // survives.
  std::vector<std::u16string> Texts() const {
    std::vector<std::u16string> out;
    LIST_FOR_EACH(link, &doc.Lines) {
      const TextLine *l = TextLineOf(link);
      out.emplace_back(reinterpret_cast<const char16_t *>(l->Text), l->Length);
      EXPECT_EQ(l->Tag, kTextLineTag);
      EXPECT_EQ(l->Text[l->Length], 0);
    }
    EXPECT_EQ(out.size(), doc.LineCount);
    return out;
  }
  // Like Texts() but with the line endings, and without the consistency checks.
  Lines Content() const {
    Lines out;
    LIST_FOR_EACH(link, &doc.Lines) {
      const TextLine *l = TextLineOf(link);
      out.push_back({std::u16string(reinterpret_cast<const char16_t *>(l->Text), l->Length), l->Ending});
    }
    return out;
  }
  // The cursor as (row, column), checked against the active line.
  std::pair<UINTN, UINTN> At() const {
    // The row number and the ActiveLine pointer describe the same line twice, so an operation that
    // updates only one of them is caught here. The cast is needed because this method is const and
    // LineAtRow takes a mutable document.
    EXPECT_EQ(LineAtRow(const_cast<FileBuffer *>(&doc), doc.CursorPos.Row), doc.ActiveLine);
    // Columns count from 1, and Length + 1 is the place just behind the last character.
    EXPECT_LE(doc.CursorPos.Column, doc.ActiveLine->Length + 1);
    return {doc.CursorPos.Row, doc.CursorPos.Column};
  }
  // A failed assertion leaves only this helper; the calling test goes on.
  void Type(const std::u16string &Text) {
    for (char16_t c : Text) ASSERT_EQ(TypeCharacter(&doc, c), EFI_SUCCESS) << int(c);
  }
  // Only the pointer type changes and nothing is copied, so the text must live as long as it is
  // used.
  static const CHAR16 *W(const char16_t *s) { return reinterpret_cast<const CHAR16 *>(s); }

  // Zeroed so that the first Make() can release it before it was ever initialized.
  FileBuffer doc{};
  // Owned by the fixture and kept across Make(), so a line cut from one document is still there
  // when the next one is built.
  TextLine *clipboard = nullptr;
};

using P = std::pair<UINTN, UINTN>;

TEST_F(EditOps, TypingInsertsOrOverwrites) {
  Make({u"ac"});
  MoveCursorTo(&doc, 1, 2);
  Type(u"b");
  EXPECT_EQ(Texts()[0], u"abc");
  EXPECT_EQ(At(), P(1, 3));
  EXPECT_TRUE(doc.Modified);
  EXPECT_EQ(doc.ActiveLine->Capacity, 2u + 8) << "a full line grows by 8";
  doc.InsertMode = FALSE;
  MoveCursorHome(&doc);
  // From column 1 this replaces a and b. Column 4, behind the c, has nothing to overwrite, so the
  // characters typed there are added.
  Type(u"XY");
  EXPECT_EQ(Texts()[0], u"XYc");
  MoveCursorEnd(&doc);
  Type(u"d\x7F");
  EXPECT_EQ(Texts()[0], u"XYcd\x7F") << "overwrite at the end appends; 127 is a character";
  // Ignored, and refused as no command.
  doc.Modified = FALSE;
  EXPECT_EQ(TypeCharacter(&doc, 0), EFI_SUCCESS);
  EXPECT_EQ(TypeCharacter(&doc, u'\t'), EFI_SUCCESS);
  // Samples both edges of the accepted range: 0x1F is just below the space, and 0x80 is just above
  // 0x7F, which was accepted before.
  for (char16_t c : {u'\x01', u'\x1B', u'\x1F', u'\x80', u'\u263A'}) {
    // Cleared each round, so that every refusal has to set the message itself.
    doc.StatusToken = 0;
    EXPECT_EQ(TypeCharacter(&doc, c), EFI_UNSUPPORTED) << int(c);
    EXPECT_EQ(doc.StatusToken, Debug1Msg::STR_EDIT_UNKNOWN_COMMAND);
  }
  EXPECT_EQ(Texts()[0], u"XYcd\x7F");
  EXPECT_FALSE(doc.Modified);
}

TEST_F(EditOps, EnterSplitsAndBackspaceAndDeleteJoin) {
  Make({u"abcd", u"ef"});
  // Gives the upper line an ending unlike the others, so the checks can tell which half of a split
  // keeps it: the upper half stays Lf and the new lower half gets Default.
  doc.ActiveLine->Ending = LineEnding::Lf;
  TextLineOf(doc.Lines.Prev)->Ending = LineEnding::Default;
  MoveCursorTo(&doc, 1, 3);
  ASSERT_EQ(TypeCharacter(&doc, u'\n'), EFI_SUCCESS);
  EXPECT_EQ(Content(), (Lines{{u"ab", LineEnding::Lf}, {u"cd", LineEnding::Default}, {u"ef", LineEnding::Default}}));
  EXPECT_EQ(At(), P(2, 1));
  ASSERT_EQ(TypeCharacter(&doc, u'\r'), EFI_SUCCESS) << "at the start: an empty line above";
  EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"ab", u"", u"cd", u"ef"}));
  EXPECT_EQ(At(), P(3, 1));
  // Backspace at column 1 joins with the line above, at its end.
  ASSERT_EQ(TypeCharacter(&doc, 8), EFI_SUCCESS);
  ASSERT_EQ(DeleteBeforeCursor(&doc), EFI_SUCCESS);
  EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"abcd", u"ef"}));
  EXPECT_EQ(At(), P(1, 3));
  EXPECT_EQ(Content()[0].second, LineEnding::Default) << "the joined line ends as the lower one did";
  ASSERT_EQ(DeleteBeforeCursor(&doc), EFI_SUCCESS);
  EXPECT_EQ(Texts()[0], u"acd");
  EXPECT_EQ(At(), P(1, 2));
  // Delete: the character at the cursor, at the end the next line.
  ASSERT_EQ(DeleteAtCursor(&doc), EFI_SUCCESS);
  EXPECT_EQ(Texts()[0], u"ad");
  MoveCursorEnd(&doc);
  ASSERT_EQ(DeleteAtCursor(&doc), EFI_SUCCESS);
  EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"adef"}));
  // Joining from above leaves the cursor where it was, now on the e that came up from the next
  // line.
  EXPECT_EQ(At(), P(1, 3));
  // Nothing to join at either end of the document.
  MoveCursorEnd(&doc);
  // Having nothing to delete counts as success and not as an error, at the end of the document as
  // well as at its start.
  ASSERT_EQ(DeleteAtCursor(&doc), EFI_SUCCESS);
  MoveCursorHome(&doc);
  ASSERT_EQ(DeleteBeforeCursor(&doc), EFI_SUCCESS);
  EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"adef"}));
  EXPECT_EQ(At(), P(1, 1));
}

TEST_F(EditOps, CutAndPasteWholeLines) {
  Make({u""});
  // A lone empty line cannot be cut, and the clipboard is still null for the paste that follows.
  EXPECT_EQ(CutLine(&doc, &clipboard), EFI_NOT_FOUND);
  EXPECT_EQ(doc.StatusToken, Debug1Msg::STR_EDIT_NOTHING_TO_CUT);
  EXPECT_EQ(PasteLine(&doc, clipboard), EFI_NOT_FOUND);
  EXPECT_EQ(doc.StatusToken, Debug1Msg::STR_EDIT_NO_LINE_TO_PASTE);

  Make({u"only"});
  ASSERT_EQ(CutLine(&doc, &clipboard), EFI_SUCCESS);
  EXPECT_EQ(Texts(), (std::vector<std::u16string>{u""})) << "the document keeps one line";
  ASSERT_NE(clipboard, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(clipboard->Text)), u"only");

  Make({u"one", u"two", u"three"});
  MoveCursorTo(&doc, 2, 3);
  ASSERT_EQ(CutLine(&doc, &clipboard), EFI_SUCCESS) << "the old clipboard line is freed";
  EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"one", u"three"}));
  // The row stays and now names the line that moved up, while the column goes back to 1.
  EXPECT_EQ(At(), P(2, 1));
  ASSERT_EQ(PasteLine(&doc, clipboard), EFI_SUCCESS);
  // A second paste works because PasteLine inserts a copy and leaves the clipboard line with its
  // owner. Each copy goes in above the cursor's line and becomes the active line, so the cursor
  // stays at row 2.
  ASSERT_EQ(PasteLine(&doc, clipboard), EFI_SUCCESS);
  EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"one", u"two", u"two", u"three"}));
  EXPECT_EQ(At(), P(2, 1));
  // The pasted line brings the ending it had when it was cut.
  EXPECT_EQ(Content()[1].second, LineEnding::CrLf);
  // The last line: an empty one takes its place.
  MoveCursorTo(&doc, 4, 1);
  ASSERT_EQ(CutLine(&doc, &clipboard), EFI_SUCCESS);
  EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"one", u"two", u"two", u""}));
  EXPECT_EQ(At(), P(4, 1));
  // The empty line that took the last place has nothing to cut, just like the lone empty line
  // above.
  EXPECT_EQ(CutLine(&doc, &clipboard), EFI_NOT_FOUND);
}

TEST_F(EditOps, GoToLine) {
  Make({u"a", u"bb", u"c"});
  // Only plain decimal digits count, though leading zeros are allowed. A sign, a blank, a 0x
  // prefix or a trailing letter is refused, and so is a number too large for 64 bits, which must
  // not wrap round to a valid row.
  const struct {
    const char16_t *Answer;
    UINTN Row;  // 0: no such line
  } cases[] = {
      {u"2", 2}, {u"3", 3}, {u"1", 1}, {u"003", 3}, {u"0", 0}, {u"4", 0},
      {u"-1", 0}, {u"1a", 0}, {u"0x2", 0}, {u" 2", 0}, {u"999999", 0}, {u"99999999999999999999999", 0},
  };
  for (const auto &c : cases) {
    // Starts each round at column 2, so that a successful jump shows its return to column 1 and a
    // refused one shows that the cursor stayed.
    MoveCursorTo(&doc, 2, 2);
    doc.StatusToken = 0;
    EFI_STATUS status = GoToLine(&doc, W(c.Answer));
    if (c.Row) {
      EXPECT_EQ(status, EFI_SUCCESS);
      EXPECT_EQ(At(), P(c.Row, 1));
    } else {
      EXPECT_EQ(status, EFI_NOT_FOUND);
      EXPECT_EQ(doc.StatusToken, Debug1Msg::STR_EDIT_NO_SUCH_LINE);
      EXPECT_EQ(At(), P(2, 2));
    }
  }
  // An empty answer succeeds without moving. The cursor is still at (2, 2) because the last row of
  // the table was refused.
  EXPECT_EQ(GoToLine(&doc, W(u"")), EFI_SUCCESS);
  EXPECT_EQ(At(), P(2, 2));
}

TEST_F(EditOps, CursorMovesAndTheViewFollows) {
  Make({u"abcdef", u"ab", u"", u"abcdefgh"});
  MoveCursorTo(&doc, 1, 6);
  MoveCursorDown(&doc);
  EXPECT_EQ(At(), P(2, 3)) << "clamped to the shorter line";
  MoveCursorRight(&doc);
  EXPECT_EQ(At(), P(3, 1)) << "past the end: the next line";
  MoveCursorLeft(&doc);
  EXPECT_EQ(At(), P(2, 3));
  MoveCursorUp(&doc);
  MoveCursorUp(&doc);
  // The column stays 3 and does not return to 6: the column before clamping is not remembered. The
  // second Up finds no line above and does nothing.
  EXPECT_EQ(At(), P(1, 3));
  MoveCursorLeft(&doc);
  MoveCursorHome(&doc);
  MoveCursorLeft(&doc);
  EXPECT_EQ(At(), P(1, 1));
  MoveCursorPageDown(&doc, 2);
  EXPECT_EQ(At(), P(3, 1));
  MoveCursorPageDown(&doc, 2);
  EXPECT_EQ(At(), P(4, 1)) << "fewer left: the last line";
  MoveCursorEnd(&doc);
  MoveCursorRight(&doc);
  MoveCursorDown(&doc);
  EXPECT_EQ(At(), P(4, 9));
  MoveCursorPageUp(&doc, 10);
  EXPECT_EQ(At(), P(1, 7));
  MoveCursorTo(&doc, 99, 99);
  EXPECT_EQ(At(), P(4, 9));

  // A text area of 2 rows by 4 columns.
  doc.RefreshAll = FALSE;
  ScrollToCursor(&doc, 2, 4);
  // The view scrolls just far enough to show the cursor at (4, 9): the first row is 4 - 2 + 1 = 3
  // and the first column 9 - 4 + 1 = 6.
  EXPECT_EQ(doc.ViewOrigin.Row, 3u);
  EXPECT_EQ(doc.ViewOrigin.Column, 6u);
  // The cursor is on the second row of the view, yet the screen row is 3, because the text area
  // begins on screen row 2. The screen column is 9 - 6 + 1 = 4.
  EXPECT_EQ(doc.ScreenPosition.Row, 3u);
  EXPECT_EQ(doc.ScreenPosition.Column, 4u);
  EXPECT_TRUE(doc.RefreshAll);
  doc.RefreshAll = FALSE;
  // Column 8 is still within the visible columns 6 to 9, so no full redraw is asked for.
  MoveCursorLeft(&doc);
  ScrollToCursor(&doc, 2, 4);
  EXPECT_FALSE(doc.RefreshAll) << "still inside the view";
  MoveCursorTo(&doc, 1, 1);
  ScrollToCursor(&doc, 2, 4);
  EXPECT_EQ(doc.ViewOrigin.Row, 1u);
  EXPECT_EQ(doc.ViewOrigin.Column, 1u);
  EXPECT_EQ(doc.ScreenPosition.Row, 2u);
  EXPECT_EQ(doc.ScreenPosition.Column, 1u);
}

TEST_F(EditOps, SearchGoesForwardFromTheCursorWithoutWrapping) {
  // The last line is built with an explicit length because a plain literal would end at its
  // leading NUL.
  Make({u"xab ab", u"no", u"ab at start", std::u16string(u"\0ab", 3)});
  // Column 3 is the b of the first ab, so that match, which starts at column 2, is already behind
  // the cursor and the next one is at column 5.
  MoveCursorTo(&doc, 1, 3);
  ASSERT_EQ(SearchFromCursor(&doc, W(u"ab"), 0), EFI_SUCCESS);
  EXPECT_EQ(At(), P(1, 5)) << "from the cursor column on";
  // Find Next: past the match.
  ASSERT_EQ(SearchFromCursor(&doc, W(u"ab"), 2), EFI_SUCCESS);
  EXPECT_EQ(At(), P(3, 1));
  ASSERT_EQ(SearchFromCursor(&doc, W(u"ab"), 2), EFI_SUCCESS);
  EXPECT_EQ(At(), P(4, 2)) << "a NUL in a line is a character like any other";
  EXPECT_EQ(SearchFromCursor(&doc, W(u"ab"), 2), EFI_NOT_FOUND);
  EXPECT_EQ(doc.StatusToken, Debug1Msg::STR_EDIT_SEARCH_NOT_FOUND);
  EXPECT_EQ(At(), P(4, 2)) << "no wrap; the cursor stays";
  MoveCursorTo(&doc, 1, 1);
  ASSERT_EQ(SearchFromCursor(&doc, W(u"ab"), 1000), EFI_SUCCESS) << "an offset past the line ends it";
  EXPECT_EQ(At(), P(3, 1));
  EXPECT_EQ(SearchFromCursor(&doc, W(u"AB"), 0), EFI_NOT_FOUND) << "case counts";
  EXPECT_EQ(SearchFromCursor(&doc, W(u"start and more"), 0), EFI_NOT_FOUND);
  EXPECT_EQ(SearchFromCursor(&doc, W(u""), 0), EFI_INVALID_PARAMETER);
}

// The prompt loop of search and replace, answering Yes to every match.
TEST_F(EditOps, ReplacingEachMatchContinuesAfterTheReplacement) {
  Make({u"aaa", u"bab"});
  int replaced = 0;
  // Searching with offset 0 is right here because ReplaceAtCursor leaves the cursor behind the new
  // text. The inserted a's are therefore not matched again: three replacements in aaa and one in
  // bab.
  for (EFI_STATUS s = SearchFromCursor(&doc, W(u"a"), 0); s == EFI_SUCCESS;
       s = SearchFromCursor(&doc, W(u"a"), 0)) {
    ASSERT_EQ(ReplaceAtCursor(&doc, W(u"a"), W(u"aa")), EFI_SUCCESS);
    // Keeps a cursor that fails to advance from turning this into an endless loop.
    ASSERT_LT(++replaced, 10);
  }
  EXPECT_EQ(replaced, 4);
  EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"aaaaaa", u"baab"}));
  // An empty replacement; No skips past a match.
  Make({u"xaaax"});
  ASSERT_EQ(SearchFromCursor(&doc, W(u"a"), 0), EFI_SUCCESS);
  ASSERT_EQ(ReplaceAtCursor(&doc, W(u"a"), W(u"")), EFI_SUCCESS);
  EXPECT_EQ(At(), P(1, 2));
  ASSERT_EQ(SearchFromCursor(&doc, W(u"a"), 0), EFI_SUCCESS);
  EXPECT_EQ(At(), P(1, 2)) << "the next original match, right there";
  // Offset 1 is the answer No: the a at column 2 is kept and the one at column 3 is found and
  // replaced.
  ASSERT_EQ(SearchFromCursor(&doc, W(u"a"), 1), EFI_SUCCESS);
  ASSERT_EQ(ReplaceAtCursor(&doc, W(u"a"), W(u"-")), EFI_SUCCESS);
  EXPECT_EQ(Texts()[0], u"xa-x");
  EXPECT_EQ(ReplaceAtCursor(&doc, W(u"a"), W(u"-")), EFI_NOT_FOUND) << "no match at the cursor";
}

TEST_F(EditOps, ReplaceAllReplacesEachOriginalMatchOnce) {
  Make({u"a-a", u"aa", u"", u"bbb", u"xaax"});
  MoveCursorTo(&doc, 1, 2);
  UINTN count = 0;
  ASSERT_EQ(ReplaceAllFromCursor(&doc, W(u"a"), W(u"[a]"), &count), EFI_SUCCESS);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"a-[a]", u"[a][a]", u"", u"bbb", u"x[a][a]x"}))
      << "before the cursor nothing changes";
  EXPECT_EQ(At(), P(1, 2));
  EXPECT_TRUE(doc.Modified);
  ASSERT_EQ(ReplaceAllFromCursor(&doc, W(u"[a]"), W(u""), &count), EFI_SUCCESS);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"a-", u"", u"", u"bbb", u"xx"}));
  // In bbb the match at column 1 uses up two characters and the single b left over cannot match,
  // so the result is bbbb plus b.
  ASSERT_EQ(ReplaceAllFromCursor(&doc, W(u"bb"), W(u"bbbb"), &count), EFI_SUCCESS);
  EXPECT_EQ(count, 1u) << "matches do not overlap";
  EXPECT_EQ(Texts()[3], u"bbbbb");
  EXPECT_EQ(ReplaceAllFromCursor(&doc, W(u"zz"), W(u"y"), &count), EFI_NOT_FOUND);
  // The count is written on failure too; it held 1 from the call before.
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(doc.StatusToken, Debug1Msg::STR_EDIT_SEARCH_NOT_FOUND);
}

TEST_F(EditOps, AReadOnlyDocumentRefusesEveryChange) {
  const struct {
    const char *Name;
    EFI_STATUS (*Run)(FileBuffer *, TextLine **);
  } ops[] = {
      {"type", [](FileBuffer *b, TextLine **) { return TypeCharacter(b, u'x'); }},
      {"enter", [](FileBuffer *b, TextLine **) { return TypeCharacter(b, u'\r'); }},
      {"backspace", [](FileBuffer *b, TextLine **) { return DeleteBeforeCursor(b); }},
      {"delete", [](FileBuffer *b, TextLine **) { return DeleteAtCursor(b); }},
      {"cut", [](FileBuffer *b, TextLine **c) { return CutLine(b, c); }},
      {"paste", [](FileBuffer *b, TextLine **c) { return PasteLine(b, *c); }},
      {"type switch", [](FileBuffer *b, TextLine **) { return SwitchFileType(b); }},
      {"replace", [](FileBuffer *b, TextLine **) { return ReplaceAtCursor(b, u"b", u"x"); }},
      {"replace all", [](FileBuffer *b, TextLine **) { return ReplaceAllFromCursor(b, u"b", u"x", nullptr); }},
  };
  for (const auto &op : ops) {
    SCOPED_TRACE(op.Name);
    Make({u"abc", u"def"});
    // The cursor sits on the b, so replace and replace all do have a match and only the read-only
    // flag can stop them.
    MoveCursorTo(&doc, 1, 2);
    doc.ReadOnly = TRUE;
    // The refused cut empties the clipboard, and paste comes after it. A new line makes sure that
    // paste is refused for the flag and not for a missing line.
    if (!clipboard) clipboard = CreateTextLine(nullptr, 0, 0, LineEnding::Default);
    EXPECT_EQ(op.Run(&doc, &clipboard), EFI_WRITE_PROTECTED);
    EXPECT_EQ(doc.StatusToken, Debug1Msg::STR_EDIT_READ_ONLY_NOT_MODIFIED);
    EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"abc", u"def"}));
    EXPECT_EQ(doc.FileType, EditFileType::Ascii);
    EXPECT_FALSE(doc.Modified);
    if (std::string(op.Name) == "cut") EXPECT_EQ(clipboard, nullptr) << "a refused cut empties the clipboard";
  }
  // Moving and searching still work.
  ASSERT_EQ(SearchFromCursor(&doc, W(u"ef"), 0), EFI_SUCCESS);
  EXPECT_EQ(At(), P(2, 2));
}

TEST_F(EditOps, OutOfMemoryLeavesTheDocumentAsItWas) {
  // Each operation is arranged so that it has to allocate: lines are full, the replacement text
  // outgrows the line, and the cut takes the last line, whose place a new empty line must fill.
  // Column 9 is clamped to the end of the line for the delete.
  const struct {
    const char *Name;
    EFI_STATUS (*Run)(FileBuffer *, TextLine **);
  } ops[] = {
      {"type", [](FileBuffer *b, TextLine **) { return TypeCharacter(b, u'x'); }},
      {"enter", [](FileBuffer *b, TextLine **) { return SplitLineAtCursor(b); }},
      {"backspace join", [](FileBuffer *b, TextLine **) { MoveCursorTo(b, 2, 1); return DeleteBeforeCursor(b); }},
      {"delete join", [](FileBuffer *b, TextLine **) { MoveCursorTo(b, 1, 9); return DeleteAtCursor(b); }},
      {"cut the last line", [](FileBuffer *b, TextLine **c) { MoveCursorTo(b, 2, 1); return CutLine(b, c); }},
      {"paste", [](FileBuffer *b, TextLine **c) { return PasteLine(b, *c); }},
      {"replace", [](FileBuffer *b, TextLine **) { return ReplaceAtCursor(b, u"b", u"xyzxyzxyzxyz"); }},
      {"replace all", [](FileBuffer *b, TextLine **) { return ReplaceAllFromCursor(b, u"b", u"xx", nullptr); }},
  };
  for (const auto &op : ops) {
    SCOPED_TRACE(op.Name);
    // Fails the first allocation, then the second and so on, until the operation finishes without
    // reaching the failing one. Document and clipboard are rebuilt each round because the
    // operations move the cursor and may succeed.
    for (long k = 0;; ++k) {
      Make({u"abcb", u"def"});
      FreeTextLine(clipboard);
      clipboard = CreateTextLine(W(u"clip"), 4, 4, LineEnding::Lf);
      MoveCursorTo(&doc, 1, 2);
      // Taken after the set-up and before the failure is armed, so only the operation itself can
      // change the count.
      uint64_t live = LivePool();
      FailAllocationAfter(k);
      EFI_STATUS status = op.Run(&doc, &clipboard);
      bool reached = !FailureUnused();
      DisarmFailure();
      if (!reached) {
        EXPECT_EQ(status, EFI_SUCCESS);
        // The first round has to fail, which proves that the operation allocates at all and that
        // the checks below were run.
        EXPECT_GT(k, 0);
        break;
      }
      EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);
      EXPECT_EQ(LivePool(), live);
      EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"abcb", u"def"}));
      EXPECT_FALSE(doc.Modified);
      // Unlike the read-only refusal, a cut that runs out of memory must keep the old clipboard
      // line, so it may free that line only once its allocations have succeeded.
      ASSERT_NE(clipboard, nullptr);
    }
  }
}

TEST_F(EditOps, NewFileNamesSkipTheNamesThatExist) {
  CHAR16 *name = NewFileName(W(u"txt"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(name)), u"NewFile0.txt");
  rt::Free(name);
  WriteHost("NewFile0.txt", "");
  // Names are compared without regard to case, so this takes number 1, and a directory takes
  // number 2 just as a file would. The first free number is 3.
  WriteHost("newfile1.TXT", "");
  ASSERT_EQ(mkdir(HostPath("NewFile2.txt").c_str(), 0755), 0);
  name = NewFileName(W(u"txt"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(name)), u"NewFile3.txt");
  rt::Free(name);
  ASSERT_EQ(mkdir(HostPath("sub").c_str(), 0755), 0);
  ASSERT_EQ(SetCurDir(nullptr, W(u"FS0:\\sub")), EFI_SUCCESS);
  name = NewFileName(W(u"log"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(name)), u"NewFile0.log") << "in the current directory";
  rt::Free(name);
}

// The limit of 255 characters applies to the part after the last separator and not to the whole
// path, and that part must not be empty. Forbidden characters count anywhere, also in a directory
// name, as the 0x01 row shows.
TEST_F(EditOps, FileNameChecks) {
  const std::u16string longest(255, u'n');
  // Some texts are written as two literals because a hex escape would otherwise take the following
  // b as one more digit.
  const struct {
    std::u16string Name;
    bool Valid;
  } cases[] = {
      {u"a.txt", true},
      {u"fs0:\\dir\\a b.txt", true},
      {u"fs0:a", true},
      {longest, true},
      {u"fs0:\\" + longest, true},
      {longest + u"n", false},
      {u"", false},
      {u"fs0:", false},
      {u"dir\\", false},
      {u"a\"b", false}, {u"a*b", false}, {u"a/b", false}, {u"a<b", false},
      {u"a>b", false}, {u"a?b", false}, {u"a|b", false},
      {u"a\tb", false}, {u"a\x1F" u"b", false}, {u"\x01\\a", false},
      {u"a\x7F" u"b", true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FileNameValid(W(c.Name.c_str())), c.Valid) << std::string(c.Name.begin(), c.Name.end());
  EXPECT_FALSE(FileNameValid(nullptr));
}

}  // namespace
