// Script runner stages: positional arguments, comments, and the block
// search the control-flow commands steer by.
#include <set>
#include <string>
#include <vector>

#include "firmware/runtime/image.h"
#include "lib_fixture.h"
#include "shell/core/script_runner.h"
#include "shell/services/file_handles.h"
#include "unit/common/pool_fixture.h"

namespace {

class ScriptTest : public libtest::LibTest {
 protected:
  // Numbers the lines from 1 in the order given, which is what Line() and At() rely on. The caller
  // owns the script and ends it with FreeRunningScript.
  RunningScript *Make(const std::vector<std::u16string> &lines) {
    RunningScript *s = CreateRunningScript(u"t.nsh", nullptr, 0);
    UINT64 n = 0;
    for (const auto &text : lines) EXPECT_NE(AppendScriptLine(s, ++n, text.c_str()), nullptr);
    return s;
  }
  // Walks the list and compares stored numbers, so it also works when numbers have gaps. It gives
  // null for an unknown number, and the tests use the result unchecked, so they must ask for lines
  // they made.
  ScriptLine *Line(RunningScript *s, UINT64 number) {
    LIST_FOR_EACH(e, &s->Lines) {
      ScriptLine *l = LIST_RECORD(e, ScriptLine, Link);
      if (l->LineNumber == number) return l;
    }
    return nullptr;
  }
  // 0 stands for no current line and cannot be mistaken for a real one, since Make() starts at 1.
  UINT64 At(RunningScript *s) { return s->CurrentLine ? s->CurrentLine->LineNumber : 0; }
};

TEST_F(ScriptTest, PositionalArgumentsAndEmptyOnes) {
  CHAR16 a0[] = u"s.nsh", a1[] = u"one", a2[] = u"two";
  CHAR16 *argv[] = {a0, a1, a2};
  // With a count of 3, %3 and %9 have no argument and become a pair of quotes, which keeps an
  // empty argument in place. In %%1 the first percent sign has no digit after it and stays, then
  // %1 becomes one, giving %one. The last percent sign stays as well.
  CHAR16 *out = ReplacePositionalArguments(u"%0 %1 %2 %3 %9 %%1 x%", argv, 3);
  EXPECT_EQ(std::u16string(out), u"s.nsh one two \"\" \"\" %one x%");
  rt::Free(out);
  // Without arguments (startup.nsh): %0 stays, %1-%9 still become "".
  out = ReplacePositionalArguments(u"%0 %1", nullptr, 0);
  EXPECT_EQ(std::u16string(out), u"%0 \"\"");
  rt::Free(out);
  // A null slot (shifted past the tenth copied argument) is left as written.
  CHAR16 *holes[] = {a0, nullptr};
  // Slot 1 lies inside the count of 2 but is null, and the text expected for %1 is the same pair
  // of quotes as for an argument past the count.
  out = ReplacePositionalArguments(u"%0 %1", holes, 2);
  EXPECT_EQ(std::u16string(out), u"s.nsh \"\"");
  rt::Free(out);
}

TEST_F(ScriptTest, CommentsAndCarets) {
  // Only ^: loses its caret here. ^# keeps both characters and merely stops the # from starting a
  // comment, and a caret at the end of the line stays. Cutting a comment leaves the blank before
  // it.
  const struct {
    const char16_t *In, *Out;
  } cases[] = {
      {u"echo a # b", u"echo a "},
      {u"echo a ^# b", u"echo a ^# b"},
      {u"echo ^:label", u"echo :label"},
      {u"#all", u""},
      {u"echo ^", u"echo ^"},
  };
  for (const auto &c : cases) {
    // The text is edited in place, so each row works on a copy. The result is read through
    // c_str(), because the string object keeps its old size after the comment is cut off.
    std::u16string s = c.In;
    StripScriptComment(reinterpret_cast<CHAR16 *>(s.data()));
    EXPECT_EQ(std::u16string(s.c_str()), c.Out);
  }
}

TEST_F(ScriptTest, LinesRunWithoutTheirCommentAndLabelCarets) {
  // RunText and HasPositional are already filled in once the line has been appended; nothing is
  // run here.
  RunningScript *s = Make({u"echo a^:b", u"echo x # note", u"echo plain", u"echo %1"});
  EXPECT_EQ(libtest::Str(Line(s, 1)->RunText), u"echo a:b");
  EXPECT_EQ(libtest::Str(Line(s, 2)->RunText), u"echo x ");
  EXPECT_EQ(libtest::Str(Line(s, 3)->RunText), u"echo plain");
  EXPECT_FALSE(Line(s, 3)->HasPositional);
  EXPECT_TRUE(Line(s, 4)->HasPositional);
  FreeRunningScript(s);
}

TEST_F(ScriptTest, BlockSearchHonoursNesting) {
  RunningScript *s = Make({u"if a", u"  if b", u"  else", u"  endif", u"else", u"endif",
                           u"for %a in x", u":inner", u"goto top", u"endfor", u":top"});
  s->CurrentLine = Line(s, 1);
  EXPECT_TRUE(FindMatchingBlock(BlockForward, u"endif", u"if", nullptr, s, TRUE, TRUE, FALSE));
  EXPECT_EQ(At(s), 1u) << "DontMove";
  EXPECT_TRUE(FindMatchingBlock(BlockForward, u"endif", u"if", nullptr, s, FALSE, FALSE, FALSE));
  EXPECT_EQ(At(s), 6u) << "the outer endif, past the inner block";
  EXPECT_TRUE(FindMatchingBlock(BlockBackward, u"if", u"endif", nullptr, s, FALSE, FALSE, FALSE));
  EXPECT_EQ(At(s), 1u);
  // goto from inside the loop: a label inside the same loop earlier is not
  // found (the loop's for is met first), one at depth 0 is, after wrapping.
  s->CurrentLine = Line(s, 9);
  EXPECT_FALSE(FindMatchingBlock(BlockForward, u"endfor", u"for", u":inner", s, FALSE, FALSE, TRUE));
  EXPECT_TRUE(FindMatchingBlock(BlockForward, u"endfor", u"for", u":top", s, FALSE, FALSE, TRUE));
  EXPECT_EQ(At(s), 11u);
  s->CurrentLine = Line(s, 11);
  EXPECT_FALSE(FindMatchingBlock(BlockForward, u"endfor", u"for", u":inner", s, FALSE, FALSE, TRUE));
  FreeRunningScript(s);
}

TEST_F(ScriptTest, ScriptVariables) {
  RunningScript *s = Make({});
  EXPECT_FALSE(ScriptVariableExists(u"%a", s));
  EXPECT_EQ(SetScriptVariable(u"%a", u"1", s), EFI_SUCCESS);
  EXPECT_EQ(SetScriptVariable(u"%a", u"2", s), EFI_SUCCESS);
  EXPECT_FALSE(ScriptVariableExists(u"%A", s)) << "names are case-sensitive";
  // One delete is enough after two sets of the same name, so the second set replaced the value and
  // did not add another entry.
  EXPECT_TRUE(DeleteScriptVariable(u"%a", s));
  EXPECT_FALSE(DeleteScriptVariable(u"%a", s));
  EXPECT_EQ(SetScriptVariable(u"%b", u"x", s), EFI_SUCCESS);
  FreeRunningScript(s);  // frees the remaining variable
}

// Every allocation of a load failing in turn: the load stops with
// EFI_OUT_OF_RESOURCES at the line it could not read or keep (never as if the
// file had ended there), keeps only the lines before it, and leaks nothing.
TEST(ScriptLoad, OutOfMemoryStopsAtTheLineItCouldNotKeep) {
  std::string text = "echo 1\r\n# comment\r\n\r\n" + std::string(600, 'x') + "\r\n";
  for (int i = 0; i < 200; ++i) text += "set -v v" + std::to_string(i) + " x\r\n";
  const UINT64 lastLine = 4 + 200, longLine = 4;
  std::set<UINT64> stoppedAt;
  // Has no upper limit: it ends at the first k the load never reaches, where it succeeds. File and
  // script are rebuilt each round because a failed load leaves the script partly filled.
  for (long k = 0;; ++k) {
    pool_fixture::Scope pool;
    EFI_FILE_PROTOCOL *file = CreateMemoryFile(FALSE);
    ASSERT_NE(file, nullptr);
    std::u16string wide(text.begin(), text.end());  // the ASCII memory file narrows
    UINTN size = wide.size() * sizeof(CHAR16);
    file->Write(file, &size, wide.data());
    // Without this the load would start reading where the write ended.
    file->SetPosition(file, 0);
    RunningScript *script = CreateRunningScript(u"t.nsh", nullptr, 0);
    ASSERT_NE(script, nullptr);
    // Armed only after the file and the script exist, so k counts the load's own allocations. It
    // is disarmed before the checks and the clean-up.
    pool.FailAfter(k);
    UINT64 line = 0;
    EFI_STATUS status = LoadScriptLines(file, script, &line);
    pool_fixture::Pool().FailAt = -1;
    UINT64 kept = 0, previous = 0;
    LIST_FOR_EACH(e, &script->Lines) {
      ScriptLine *l = LIST_RECORD(e, ScriptLine, Link);
      // Strictly rising numbers allow the gaps that dropped lines leave, but no duplicate and no
      // change of order.
      EXPECT_GT(l->LineNumber, previous);
      previous = l->LineNumber;
      ++kept;
    }
    FreeRunningScript(script);
    file->Close(file);
    EXPECT_EQ(pool.Leaked(), 0) << "failing allocation " << k;
    if (status == EFI_SUCCESS) {
      EXPECT_EQ(line, lastLine);
      EXPECT_EQ(kept, lastLine - 2) << "the comment and the empty line are dropped";
      break;
    }
    ASSERT_EQ(status, EFI_OUT_OF_RESOURCES) << k;
    ASSERT_GE(line, 1u);
    ASSERT_LE(line, lastLine);
    EXPECT_LT(previous, line) << "no line at or after the failing one is kept";
    stoppedAt.insert(line);
  }
  // Shows that the loop really hit different kinds of allocation and did not just fail the same
  // one again and again.
  EXPECT_TRUE(stoppedAt.count(1)) << "the first line's buffer";
  EXPECT_TRUE(stoppedAt.count(longLine)) << "the buffer grown for the long line";
  EXPECT_GE(stoppedAt.size(), 4u) << "the store's blocks as it grows";
}

}  // namespace
