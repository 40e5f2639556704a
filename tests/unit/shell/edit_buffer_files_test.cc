// The text editor's document over a real emulator volume: files read and
// written back byte for byte in both encodings and every line ending, new
// files, directories, read-only files and volumes, a volume that fills or
// fails while saving, untrusted contents, and every allocation failing in
// turn during load and save. Every byte is checked on the host.
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "shell/editors/text/file_buffer.h"
#include "shell/messages/message_tokens.h"
#include "shell/services/file_handles.h"
#include "shell/services/shell_protocol.h"
#include "volume_fixture.h"

namespace {

using Lines = std::vector<std::pair<std::u16string, LineEnding>>;

// Builds the expected bytes of a Unicode file: the mark FF FE, then the low byte of each character
// before the high one, so u"z" becomes FF FE 7A 00.
std::string Ucs2(const std::u16string &Text, bool Mark = true) {
  std::string bytes = Mark ? std::string("\xFF\xFE", 2) : std::string();
  for (char16_t c : Text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// Ties one document to one booted volume. Tests place files on the host, load and edit them
// through the document, save, then read the host again, so the bytes are judged without the code
// under test. The document lives in the firmware's pool, which is why it is set up after the base
// class and released before it.
class EditFiles : public voltest::ShellOverVolume {
 protected:
  void SetUp() override {
    ShellOverVolume::SetUp();
    ASSERT_EQ(InitializeFileBuffer(&doc), EFI_SUCCESS);
  }
  void TearDown() override {
    FreeTextLine(clipboard);
    ReleaseFileBuffer(&doc);
    ShellOverVolume::TearDown();
  }
  // A new boot: the document goes with the old firmware's pool.
  void Reboot(voltest::VolumeOptions Options) {
    // Host files outlive the boot but the document does not: it comes back empty and unnamed, so a
    // test has to load its file again after this call.
    ReleaseFileBuffer(&doc);
    Boot(Options);
    ASSERT_EQ(InitializeFileBuffer(&doc), EFI_SUCCESS);
  }
  EFI_STATUS Load(const char16_t *Name, BOOLEAN Quiet = FALSE) {
    return LoadFileIntoBuffer(&doc, reinterpret_cast<const CHAR16 *>(Name), Quiet);
  }
  EFI_STATUS Save(const char16_t *Name) { return WriteBufferToFile(&doc, reinterpret_cast<const CHAR16 *>(Name)); }
  // Copies the lines out as values, so a snapshot can still be compared after the document has
  // changed. Each text is taken by its Length rather than up to a terminator, which keeps NUL
  // characters inside a line.
  Lines Content() const {
    Lines out;
    LIST_FOR_EACH(link, &doc.Lines) {
      const TextLine *l = TextLineOf(link);
      out.push_back({std::u16string(reinterpret_cast<const char16_t *>(l->Text), l->Length), l->Ending});
    }
    return out;
  }
  // Building a string from a null pointer is undefined, so a document without a name yields a
  // marker that simply fails the comparison.
  std::u16string Name() const { return doc.FileName ? std::u16string(doc.FileName) : u"<null>"; }
  // Sets or clears a file's read-only attribute through the file layer.
  void SetReadOnly(const char16_t *File, bool On) {
    SHELL_FILE_HANDLE h = nullptr;
    ASSERT_EQ(OpenFileByName(File, &h, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE), EFI_SUCCESS);
    EFI_FILE_INFO *info = GetFileInfo(h);
    ASSERT_NE(info, nullptr);
    // Only this one bit changes; the rest of the record goes back as it was read.
    info->Attribute = On ? info->Attribute | EFI_FILE_READ_ONLY : info->Attribute & ~EFI_FILE_READ_ONLY;
    EXPECT_EQ(SetFileInfo(h, info), EFI_SUCCESS);
    rt::Free(info);
    CloseFile(h);
  }

  FileBuffer doc{};
  TextLine *clipboard = nullptr;
};

TEST_F(EditFiles, EveryFileSavedUnchangedKeepsEveryByte) {
  const struct {
    const char *What;
    // A std::string rather than a char pointer, so cases with NUL bytes can give their length and
    // are not cut at the first NUL.
    std::string Bytes;
    EditFileType Type;
    // The number of line ends plus one, since text after the last end counts as a line even when
    // it is empty: "one\r\ntwo\r\n" has 3. Two-byte ends are matched first, from left to right, so
    // "\r\n\n\r\r\r\n\n" splits into CR LF, LF CR, CR, CR LF, LF: five ends, 6 lines.
    size_t LineCount;
  } cases[] = {
      {"empty", "", EditFileType::Ascii, 1},
      {"one byte", "x", EditFileType::Ascii, 1},
      {"CR LF", "one\r\ntwo\r\nthree", EditFileType::Ascii, 3},
      {"CR LF, last line ended", "one\r\ntwo\r\n", EditFileType::Ascii, 3},
      {"LF", "one\ntwo\nthree\n", EditFileType::Ascii, 4},
      {"CR", "one\rtwo\rthree", EditFileType::Ascii, 3},
      {"LF CR", "one\n\rtwo\n\r", EditFileType::Ascii, 3},
      {"mixed", "a\r\nb\nc\rd\n\re\r\n\nf\r\r\ng", EditFileType::Ascii, 9},
      {"only line ends", "\r\n\n\r\r\r\n\n", EditFileType::Ascii, 6},
      {"high bytes and NULs", std::string("\x80\xFF\0a\x01\x1B\x7F\xFE", 8), EditFileType::Ascii, 1},
      {"UCS-2 mark alone", "\xFF\xFE", EditFileType::Unicode, 1},
      {"UCS-2 CR LF", Ucs2(u"one\r\ntwo\r\n"), EditFileType::Unicode, 3},
      {"UCS-2 LF", Ucs2(u"one\ntwo"), EditFileType::Unicode, 2},
      {"UCS-2 CR", Ucs2(u"one\rtwo\r"), EditFileType::Unicode, 3},
      {"UCS-2 mixed", Ucs2(u"\u263A\r\n\u00E9\n\rx\ry\nz"), EditFileType::Unicode, 5},
      {"UCS-2 NULs and 0xFEFF inside", Ucs2(std::u16string(u"a\0b\uFEFF\uFFFF", 5)), EditFileType::Unicode, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    WriteHost("file.txt", c.Bytes);
    ASSERT_EQ(Load(u"file.txt"), EFI_SUCCESS);
    EXPECT_EQ(doc.FileType, c.Type);
    EXPECT_EQ(doc.LineCount, c.LineCount);
    EXPECT_EQ(Content().size(), c.LineCount);
    EXPECT_FALSE(doc.Modified);
    // Saved under its own name: the editor marks it modified first.
    doc.Modified = TRUE;
    // Without the flag set above, a save under the document's own name writes nothing, and the
    // byte comparison below would pass on the untouched file.
    ASSERT_EQ(Save(u"file.txt"), EFI_SUCCESS);
    EXPECT_EQ(ReadHost("file.txt"), c.Bytes);
    // Saving goes through a temporary file beside the target, so the directory listing shows
    // whether one was left behind.
    EXPECT_EQ(HostNames(), std::set<std::string>{"file.txt"});
    EXPECT_EQ(doc.StatusToken, Debug1Msg::STR_EDIT_LINES_WROTE);
    EXPECT_EQ(doc.StatusNumber, c.LineCount);
    EXPECT_FALSE(doc.Modified);
  }
}

TEST_F(EditFiles, LinesKeepTheirEndings) {
  WriteHost("a.txt", "a\r\nb\n");
  ASSERT_EQ(Load(u"a.txt"), EFI_SUCCESS);
  // Default marks a line that has no ending in the file, here the empty text after the final LF.
  EXPECT_EQ(Content(), (Lines{{u"a", LineEnding::CrLf}, {u"b", LineEnding::Lf}, {u"", LineEnding::Default}}));
  EXPECT_EQ(doc.StatusToken, Debug1Msg::STR_EDIT_LINES_READ);
  EXPECT_EQ(doc.StatusNumber, 3u);
  EXPECT_EQ(Name(), u"a.txt");
  EXPECT_EQ(doc.CursorPos.Row, 1u);
  EXPECT_EQ(doc.CursorPos.Column, 1u);
  // The cursor counts from 1 within the document, while the first text row on the screen is 2,
  // below the title bar.
  EXPECT_EQ(doc.ScreenPosition.Row, 2u);

  WriteHost("b.txt", "\n\r");
  // The new file has 2 lines, so a StatusNumber still at 3 below proves that the quiet load did
  // not touch the message.
  ASSERT_EQ(Load(u"b.txt", TRUE), EFI_SUCCESS);
  EXPECT_EQ(Content(), (Lines{{u"", LineEnding::LfCr}, {u"", LineEnding::Default}}));
  EXPECT_EQ(doc.StatusToken, Debug1Msg::STR_EDIT_LINES_READ) << "quiet leaves the earlier message";
  EXPECT_EQ(doc.StatusNumber, 3u);

  doc.StatusToken = 0;
  WriteHost("empty.txt", "");
  ASSERT_EQ(Load(u"empty.txt"), EFI_SUCCESS);
  EXPECT_EQ(doc.StatusNumber, 0u) << "0 Lines Read, then the empty document gets its line";
  EXPECT_EQ(Content(), (Lines{{u"", LineEnding::Default}}));
  EXPECT_EQ(doc.LineCount, 1u);
}

TEST_F(EditFiles, NewLinesTakeTheEndingBeforeThem) {
  const struct {
    const char *What, *Before, *After;
  } cases[] = {
      {"after CR LF", "a\r\nb", "a\r\nb\r\nc"},
      {"after LF", "a\nb", "a\nb\nc"},
      {"after CR", "a\rb", "a\rb\rc"},
      {"after LF CR", "a\n\rb", "a\n\rb\n\rc"},
      {"none before: CR LF", "b", "b\r\nc"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    WriteHost("f.txt", c.Before);
    ASSERT_EQ(Load(u"f.txt"), EFI_SUCCESS);
    // Column 100 lies beyond these short lines; the test relies on the move stopping at the end of
    // the last line, where the new text is expected.
    MoveCursorTo(&doc, doc.LineCount, 100);
    // Typing CR splits the line. In "a\r\nb" the line b has no ending of its own, so it takes CR
    // LF from the line above; with no line above, CR LF is the fallback.
    ASSERT_EQ(TypeCharacter(&doc, u'\r'), EFI_SUCCESS);
    ASSERT_EQ(TypeCharacter(&doc, u'c'), EFI_SUCCESS);
    ASSERT_EQ(Save(u"f.txt"), EFI_SUCCESS);
    EXPECT_EQ(ReadHost("f.txt"), c.After);
  }
}

TEST_F(EditFiles, SwitchingTheTypeRewritesTheEncoding) {
  WriteHost("t.txt", "hi\r\n");
  ASSERT_EQ(Load(u"t.txt"), EFI_SUCCESS);
  // The switch changes how the next save encodes the text. It has to mark the document modified,
  // or the save under the same name would be skipped.
  ASSERT_EQ(SwitchFileType(&doc), EFI_SUCCESS);
  EXPECT_TRUE(doc.Modified);
  ASSERT_EQ(Save(u"t.txt"), EFI_SUCCESS);
  EXPECT_EQ(ReadHost("t.txt"), Ucs2(u"hi\r\n"));

  // U+0141 does not fit in one byte. Saved as ASCII it loses its high byte 01 and leaves 41, the
  // letter A.
  WriteHost("u.txt", Ucs2(u"\u0141x\n"));
  ASSERT_EQ(Load(u"u.txt"), EFI_SUCCESS);
  ASSERT_EQ(SwitchFileType(&doc), EFI_SUCCESS);
  ASSERT_EQ(Save(u"u.txt"), EFI_SUCCESS);
  EXPECT_EQ(ReadHost("u.txt"), "\x41x\n") << "ASCII keeps the low byte";
}

TEST_F(EditFiles, UnmodifiedSaveUnderItsOwnNameWritesNothing) {
  WriteHost("f.txt", "old");
  ASSERT_EQ(Load(u"f.txt"), EFI_SUCCESS);
  // Changes the file behind the editor's back: had the save below written anything, "old" would be
  // on the disk again.
  WriteHost("f.txt", "changed on disk");
  ASSERT_EQ(Save(u"F.TXT"), EFI_SUCCESS) << "names compare ignoring case";
  EXPECT_EQ(ReadHost("f.txt"), "changed on disk");
}

TEST_F(EditFiles, SavingUnderAnotherNameRenamesTheDocument) {
  WriteHost("f.txt", "text\n");
  WriteHost("other.txt", "to be replaced, longer than the new text");
  ASSERT_EQ(Load(u"f.txt"), EFI_SUCCESS);
  // The unmodified shortcut holds only for the document's own name. This save renames the document
  // to copy.txt, so the next one, to other.txt, is again a save under another name.
  ASSERT_EQ(Save(u"copy.txt"), EFI_SUCCESS) << "saved even unmodified";
  EXPECT_EQ(ReadHost("copy.txt"), "text\n");
  EXPECT_EQ(Name(), u"copy.txt");
  ASSERT_EQ(Save(u"other.txt"), EFI_SUCCESS);
  // The old contents were longer, so any tail left from them would show here.
  EXPECT_EQ(ReadHost("other.txt"), "text\n");
  EXPECT_EQ(ReadHost("f.txt"), "text\n");
  EXPECT_EQ(HostNames(), (std::set<std::string>{"copy.txt", "f.txt", "other.txt"}));
}

TEST_F(EditFiles, ASavedFileKeepsItsAttributesButNotReadOnly) {
  WriteHost("f.txt", "x");
  SHELL_FILE_HANDLE h = nullptr;
  ASSERT_EQ(OpenFileByName(u"f.txt", &h, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE), EFI_SUCCESS);
  EFI_FILE_INFO *info = GetFileInfo(h);
  ASSERT_NE(info, nullptr);
  // A save replaces the file with a newly written one, so an attribute such as hidden survives
  // only if it is carried over.
  info->Attribute |= EFI_FILE_HIDDEN;
  ASSERT_EQ(SetFileInfo(h, info), EFI_SUCCESS);
  rt::Free(info);
  CloseFile(h);
  ASSERT_EQ(Load(u"f.txt"), EFI_SUCCESS);
  ASSERT_EQ(TypeCharacter(&doc, u'y'), EFI_SUCCESS);
  ASSERT_EQ(Save(u"f.txt"), EFI_SUCCESS);
  // Loading puts the cursor at row 1, column 1, so the typed character lands in front of the old
  // text.
  EXPECT_EQ(ReadHost("f.txt"), "yx");
  ASSERT_EQ(OpenFileByName(u"f.txt", &h, EFI_FILE_MODE_READ), EFI_SUCCESS);
  info = GetFileInfo(h);
  ASSERT_NE(info, nullptr);
  // The mask compares just these two bits: hidden must be set and read-only clear, whatever other
  // attributes the volume reports.
  EXPECT_EQ(info->Attribute & (EFI_FILE_HIDDEN | EFI_FILE_READ_ONLY), EFI_FILE_HIDDEN);
  rt::Free(info);
  CloseFile(h);
}

TEST_F(EditFiles, ANameThatDoesNotExistStaysOffTheDiskUntilSaved) {
  WriteHost("keep.txt", "a\nb");
  ASSERT_EQ(Load(u"keep.txt"), EFI_SUCCESS);
  // Leaves the document modified and of type Unicode. The next load drops the modification but
  // keeps the type, as a file that does not exist has no mark to decide it.
  ASSERT_EQ(SwitchFileType(&doc), EFI_SUCCESS);
  ASSERT_EQ(Load(u"new.txt"), EFI_SUCCESS);
  EXPECT_EQ(HostNames(), std::set<std::string>{"keep.txt"});
  EXPECT_EQ(Content(), (Lines{{u"", LineEnding::Default}}));
  EXPECT_EQ(doc.StatusNumber, 0u);
  EXPECT_EQ(Name(), u"new.txt");
  EXPECT_FALSE(doc.Modified);
  EXPECT_FALSE(doc.ReadOnly);
  EXPECT_EQ(doc.FileType, EditFileType::Unicode) << "a new file keeps the type it had";
  ASSERT_EQ(TypeCharacter(&doc, u'z'), EFI_SUCCESS);
  ASSERT_EQ(Save(u"new.txt"), EFI_SUCCESS);
  EXPECT_EQ(ReadHost("new.txt"), Ucs2(u"z"));
}

TEST_F(EditFiles, FilesThatCannotBeReadLeaveTheDocumentAsItWas) {
  WriteHost("good.txt", "kept\n");
  ASSERT_EQ(mkdir(HostPath("dir").c_str(), 0755), 0);
  // The literal is split because a hex escape would take the following a as another digit. The
  // three bytes are the mark and half a character.
  WriteHost("odd.txt", "\xFF\xFE" "a");
  // Seven bytes: the mark, two whole characters and one stray byte, so the odd length shows only
  // after valid text.
  WriteHost("odd5.txt", Ucs2(u"ab") + "c");
  const struct {
    const char16_t *Name;
    // EFI_NOT_FOUND is for a name whose volume or directory does not exist. A missing file in an
    // existing directory loads successfully as a new document.
    EFI_STATUS Status;
    UINT16 Message;
  } cases[] = {
      {u"dir", EFI_INVALID_PARAMETER, Debug1Msg::STR_EDIT_DIRECTORY_NOT_EDITED},
      {u"odd.txt", EFI_LOAD_ERROR, Debug1Msg::STR_EDIT_FORMAT_WRONG},
      {u"odd5.txt", EFI_LOAD_ERROR, Debug1Msg::STR_EDIT_FORMAT_WRONG},
      {u"nomap:\\x.txt", EFI_NOT_FOUND, Debug1Msg::STR_EDIT_INVALID_NAME_OR_CWD},
      {u"missing\\x.txt", EFI_NOT_FOUND, Debug1Msg::STR_EDIT_INVALID_NAME_OR_CWD},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.Name, c.Name + std::char_traits<char16_t>::length(c.Name)));
    ASSERT_EQ(Load(u"good.txt"), EFI_SUCCESS);
    // Gives the document an unsaved edit before each failing load, so the checks below can tell an
    // untouched document from one reloaded from the disk.
    ASSERT_EQ(TypeCharacter(&doc, u'!'), EFI_SUCCESS);
    EXPECT_EQ(Load(c.Name), c.Status);
    EXPECT_EQ(doc.StatusToken, c.Message);
    EXPECT_EQ(Name(), u"good.txt");
    EXPECT_EQ(Content(), (Lines{{u"!kept", LineEnding::Lf}, {u"", LineEnding::Default}}));
    EXPECT_TRUE(doc.Modified);
  }
  EXPECT_EQ(HostNames(), (std::set<std::string>{"dir", "good.txt", "odd.txt", "odd5.txt"}));
}

TEST_F(EditFiles, ADirectoryIsNotOverwritten) {
  ASSERT_EQ(mkdir(HostPath("dir").c_str(), 0755), 0);
  ASSERT_EQ(TypeCharacter(&doc, u'x'), EFI_SUCCESS);
  EXPECT_EQ(Save(u"dir"), EFI_LOAD_ERROR);
  EXPECT_EQ(doc.StatusToken, Debug1Msg::STR_EDIT_DIRECTORY_NOT_SAVED);
  EXPECT_TRUE(doc.Modified);
  EXPECT_EQ(HostNames(), std::set<std::string>{"dir"});
}

TEST_F(EditFiles, AReadOnlyFileIsNeitherChangedNorSavedButMaySaveElsewhere) {
  WriteHost("ro.txt", "line\r\n");
  SetReadOnly(u"ro.txt", true);
  ASSERT_EQ(Load(u"ro.txt"), EFI_SUCCESS);
  EXPECT_TRUE(doc.ReadOnly);
  EXPECT_EQ(TypeCharacter(&doc, u'x'), EFI_WRITE_PROTECTED);
  EXPECT_EQ(doc.StatusToken, Debug1Msg::STR_EDIT_READ_ONLY_NOT_MODIFIED);
  // Typing was refused, so the flag is set by hand to get the save past the unmodified shortcut
  // and to the read-only check.
  doc.Modified = TRUE;
  // Refusing to save a read-only document returns EFI_SUCCESS; only the status message says that
  // nothing was written.
  EXPECT_EQ(Save(u"ro.txt"), EFI_SUCCESS);
  EXPECT_EQ(doc.StatusToken, Debug1Msg::STR_EDIT_READ_ONLY_NOT_SAVED);
  EXPECT_EQ(ReadHost("ro.txt"), "line\r\n");
  ASSERT_EQ(Save(u"rw.txt"), EFI_SUCCESS);
  EXPECT_FALSE(doc.ReadOnly);
  EXPECT_EQ(Name(), u"rw.txt");
  EXPECT_EQ(ReadHost("rw.txt"), "line\r\n");
  // Another file that is read-only cannot be replaced.
  ASSERT_EQ(TypeCharacter(&doc, u'x'), EFI_SUCCESS);
  // The document is now the writable rw.txt, so the refusal comes from the target file, and this
  // time as an error status.
  EXPECT_EQ(Save(u"ro.txt"), EFI_LOAD_ERROR);
  EXPECT_EQ(doc.StatusToken, Debug1Msg::STR_EDIT_CREATE_FAILED);
  EXPECT_EQ(ReadHost("ro.txt"), "line\r\n");
  EXPECT_EQ(HostNames(), (std::set<std::string>{"ro.txt", "rw.txt"}));
}

TEST_F(EditFiles, AReadOnlyVolume) {
  WriteHost("f.txt", "abc");
  Reboot({.ReadOnly = true});
  ASSERT_EQ(Load(u"f.txt"), EFI_SUCCESS);
  EXPECT_TRUE(doc.ReadOnly);
  doc.ReadOnly = FALSE;  // as if it had been read elsewhere
  ASSERT_EQ(TypeCharacter(&doc, u'x'), EFI_SUCCESS);
  EXPECT_EQ(Save(u"f.txt"), EFI_LOAD_ERROR);
  EXPECT_EQ(doc.StatusToken, Debug1Msg::STR_EDIT_CREATE_FAILED);
  EXPECT_EQ(Save(u"g.txt"), EFI_LOAD_ERROR);
  EXPECT_EQ(doc.StatusToken, Debug1Msg::STR_EDIT_CREATE_FAILED);
  // On a writable volume a missing name opens as a new document. Here it could not be created
  // later, so the load itself is refused.
  EXPECT_EQ(Load(u"new.txt"), EFI_WRITE_PROTECTED);
  EXPECT_EQ(doc.StatusToken, Debug1Msg::STR_EDIT_ACCESS_DENIED);
  EXPECT_EQ(ReadHost("f.txt"), "abc");
  EXPECT_EQ(HostNames(), std::set<std::string>{"f.txt"});
}

TEST_F(EditFiles, AVolumeThatFillsOrFailsWhileSavingKeepsTheOldFile) {
  const std::string old(1000, 'o');
  WriteHost("f.txt", old);
  const struct {
    const char *What;
    voltest::VolumeOptions Volume;
  } cases[] = {
      {"full", {.FreeBytes = 1500}},
      {"failing writes", {.FailWrites = true}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    Reboot(c.Volume);
    ASSERT_EQ(Load(u"f.txt"), EFI_SUCCESS);
    MoveCursorEnd(&doc);
    // The 1000 bytes grow to 1600, more than the 1500 that are free, so the new copy cannot be
    // completed beside the old file.
    for (int i = 0; i < 600; ++i) ASSERT_EQ(TypeCharacter(&doc, u'n'), EFI_SUCCESS);
    EXPECT_EQ(Save(u"f.txt"), EFI_LOAD_ERROR);
    EXPECT_EQ(doc.StatusToken, Debug1Msg::STR_EDIT_WRITE_FAILED);
    EXPECT_TRUE(doc.Modified);
    // A save that wrote over the file in place would already have destroyed the old text by the
    // time the volume failed.
    EXPECT_EQ(ReadHost("f.txt"), old);
    EXPECT_EQ(HostNames(), std::set<std::string>{"f.txt"});
    // A new file that does not fit leaves nothing behind.
    EXPECT_EQ(Save(u"g.txt"), EFI_LOAD_ERROR);
    EXPECT_EQ(HostNames(), std::set<std::string>{"f.txt"});
  }
  // With room the same save goes through.
  Reboot({.FreeBytes = 1700});
  ASSERT_EQ(Load(u"f.txt"), EFI_SUCCESS);
  ASSERT_EQ(TypeCharacter(&doc, u'n'), EFI_SUCCESS);
  ASSERT_EQ(Save(u"f.txt"), EFI_SUCCESS);
  EXPECT_EQ(ReadHost("f.txt"), "n" + old);
}

// A file system that cannot rename (U-Boot's FAT): the document is written
// a second time under the name. When that copy does not fit, the text stays
// in the complete copy beside it.
TEST_F(EditFiles, AVolumeThatCannotRenameStillGetsTheFileReplaced) {
  WriteHost("f.txt", "0123456789");
  Reboot({.NoRename = true});
  ASSERT_EQ(Load(u"f.txt"), EFI_SUCCESS);
  ASSERT_EQ(TypeCharacter(&doc, u'x'), EFI_SUCCESS);
  ASSERT_EQ(Save(u"f.txt"), EFI_SUCCESS);
  EXPECT_EQ(ReadHost("f.txt"), "x0123456789");
  EXPECT_EQ(HostNames(), std::set<std::string>{"f.txt"});

  WriteHost("f.txt", "0123456789");
  // The document grows to 11 bytes, so the first copy just fits and uses up the space. The second,
  // under the real name, does not fit, even if the 10 bytes of the old file were given back.
  Reboot({.FreeBytes = 11, .NoRename = true});
  ASSERT_EQ(Load(u"f.txt"), EFI_SUCCESS);
  ASSERT_EQ(TypeCharacter(&doc, u'x'), EFI_SUCCESS);
  EXPECT_EQ(Save(u"f.txt"), EFI_LOAD_ERROR);
  EXPECT_EQ(doc.StatusToken, Debug1Msg::STR_EDIT_WRITE_FAILED);
  EXPECT_TRUE(doc.Modified);
  // f.txt is gone at this point, so the temporary file holds the only copy on the disk and must
  // not be cleaned up after the failure.
  EXPECT_EQ(HostNames(), std::set<std::string>{"EditSave0.tmp"});
  EXPECT_EQ(ReadHost("EditSave0.tmp"), "x0123456789");
}

TEST_F(EditFiles, UntrustedContents) {
  // Every byte value, twice, with the line ends among them.
  std::string junk;
  for (int round = 0; round < 2; ++round)
    for (int b = 0; b < 256; ++b) junk += static_cast<char>(b);
  WriteHost("junk.bin", junk);
  ASSERT_EQ(Load(u"junk.bin"), EFI_SUCCESS);
  EXPECT_EQ(doc.FileType, EditFileType::Ascii);
  // Each round holds one LF (0A) and one CR (0D), with two bytes between them so they do not pair
  // up: four ends, five lines.
  EXPECT_EQ(doc.LineCount, 5u);
  // Finds byte FF as U+00FF, which would fail if bytes were widened with their sign and became
  // U+FFFF.
  ASSERT_EQ(SearchFromCursor(&doc, u"\xFF", 0), EFI_SUCCESS) << "characters of 128 to 255 stay";
  doc.Modified = TRUE;
  ASSERT_EQ(Save(u"junk.bin"), EFI_SUCCESS);
  EXPECT_EQ(ReadHost("junk.bin"), junk);

  // A 4 MiB line, one with no line end at all.
  std::string huge(4u << 20, 'q');
  // Offset 2^21 + 1 counts from 0, so Z is in column 2^21 + 2 and the match "qZq" starts in column
  // 2^21 + 1.
  huge[(2u << 20) + 1] = 'Z';
  WriteHost("huge.txt", huge + "\r\nend");
  ASSERT_EQ(Load(u"huge.txt"), EFI_SUCCESS);
  ASSERT_EQ(doc.LineCount, 2u);
  EXPECT_EQ(doc.ActiveLine->Length, 4u << 20);
  ASSERT_EQ(SearchFromCursor(&doc, u"qZq", 0), EFI_SUCCESS);
  EXPECT_EQ(doc.CursorPos.Column, (2u << 20) + 1);
  ASSERT_EQ(TypeCharacter(&doc, u'!'), EFI_SUCCESS);
  ASSERT_EQ(Save(u"huge.txt"), EFI_SUCCESS);
  // The search left the cursor on the first q of the match, so the typed character goes in at
  // offset 2^21, ahead of that q.
  huge.insert((2u << 20), "!");
  EXPECT_EQ(ReadHost("huge.txt"), huge + "\r\nend");
  ASSERT_EQ(SwitchFileType(&doc), EFI_SUCCESS);
  ASSERT_EQ(Save(u"huge.txt"), EFI_SUCCESS);
  // Two bytes for the mark and two for each character; the 5 are the CR, the LF and "end".
  EXPECT_EQ(ReadHost("huge.txt").size(), 2 + 2 * (huge.size() + 5));
}

// Load and save with each of their allocations failing in turn: nothing
// leaks; a failure leaves the document and the disk as they were, and what
// succeeds (an allocation that was not needed failed) did the whole job.
TEST_F(EditFiles, EveryAllocationFailingInTurn) {
  WriteHost("before.txt", "before\n");
  WriteHost("src.txt", "one\r\ntwo\nthree");
  WriteHost("dst.txt", "destination");
  const Lines loaded{{u"one", LineEnding::CrLf}, {u"two", LineEnding::Lf}, {u"three", LineEnding::Default}};
  ASSERT_EQ(Load(u"before.txt"), EFI_SUCCESS);
  const Lines before = Content();
  int failed = 0;
  // Each round lets the load get one allocation further before the failure. The loop ends at the
  // first k the load does not reach, when it has run without any failure.
  for (long k = 0;; ++k) {
    uint64_t live = LivePool();
    FailAllocationAfter(k);
    EFI_STATUS status = Load(u"src.txt");
    bool reached = !FailureUnused();
    DisarmFailure();
    if (!EFI_ERROR(status)) {
      EXPECT_EQ(Content(), loaded) << "failing allocation " << k;
      EXPECT_EQ(Name(), u"src.txt");
      if (!reached) break;
      // The load succeeded despite the failure, so the starting document is put back for the next
      // round.
      ASSERT_EQ(Load(u"before.txt"), EFI_SUCCESS);
      continue;
    }
    ++failed;
    EXPECT_EQ(LivePool(), live) << "failing allocation " << k;
    EXPECT_EQ(Content(), before) << "failing allocation " << k;
    EXPECT_EQ(Name(), u"before.txt");
    // An error without a failed allocation would repeat for each larger k, and the loop would not
    // end.
    ASSERT_TRUE(reached);
  }
  // Guards against a loop that proves nothing because the failures did not reach the load.
  EXPECT_GT(failed, 2);

  const std::set<std::string> names{"before.txt", "dst.txt", "src.txt"};
  // Covers both paths of a save: replacing an existing file and creating a new one.
  for (const char16_t *target : {u"dst.txt", u"fresh.txt"}) {
    const std::string host(target, target + std::char_traits<char16_t>::length(target));
    // The last round for the previous target ends with the document saved in dst.txt, so its
    // contents are restored first.
    WriteHost("dst.txt", "destination");
    failed = 0;
    for (long k = 0;; ++k) {
      // A failed save keeps the edit in memory. Without a fresh load the next round would type a
      // second plus sign.
      ASSERT_EQ(Load(u"src.txt"), EFI_SUCCESS);
      ASSERT_EQ(TypeCharacter(&doc, u'+'), EFI_SUCCESS);
      uint64_t live = LivePool();
      FailAllocationAfter(k);
      EFI_STATUS status = Save(target);
      bool reached = !FailureUnused();
      DisarmFailure();
      if (!EFI_ERROR(status)) {
        EXPECT_EQ(ReadHost(host), "+one\r\ntwo\nthree") << "failing allocation " << k;
        EXPECT_FALSE(doc.Modified);
        std::set<std::string> after = names;
        // Adds fresh.txt to the expected names; for dst.txt, already in the set, it changes
        // nothing.
        after.insert(host);
        EXPECT_EQ(HostNames(), after) << "failing allocation " << k;
        if (!reached) break;
        WriteHost("dst.txt", "destination");
        // Undoes a successful save so the next round starts from the same disk. While the target
        // is dst.txt there is no fresh.txt, and the failed unlink does not matter.
        unlink(HostPath("fresh.txt").c_str());
        continue;
      }
      ++failed;
      EXPECT_EQ(LivePool(), live) << "failing allocation " << k;
      EXPECT_TRUE(doc.Modified);
      EXPECT_EQ(Name(), u"src.txt");
      EXPECT_EQ(ReadHost("dst.txt"), "destination") << "failing allocation " << k;
      EXPECT_EQ(HostNames(), names) << "failing allocation " << k;
      ASSERT_TRUE(reached);
    }
    EXPECT_GT(failed, 2);
  }
}

// Opening an existing file while memory runs out must never report it
// missing: a caller would then create it anew, or delete it.
TEST_F(EditFiles, AnExistingFileIsNeverMissingForLackOfMemory) {
  WriteHost("there.txt", "x");
  for (long k = 0;; ++k) {
    SHELL_FILE_HANDLE h = nullptr;
    FailAllocationAfter(k);
    EFI_STATUS status = OpenFileByName(u"there.txt", &h, EFI_FILE_MODE_READ);
    bool reached = !FailureUnused();
    DisarmFailure();
    if (h) CloseFile(h);
    if (!reached) {
      EXPECT_EQ(status, EFI_SUCCESS);
      break;
    }
    // Other errors are accepted, and so is success when the allocation that failed was not needed.
    EXPECT_NE(status, EFI_NOT_FOUND) << "failing allocation " << k;
  }
}

}  // namespace
