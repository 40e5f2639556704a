// Command-line text rules: splitting with quotes and carets, comments, pipe
// detection, expansion of aliases and variables, the help rewrite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/runtime/image.h"
#include "shell/core/command_line.h"
#include "shell/core/line_scratch.h"
#include "shell/core/command_line_block.h"
#include "unit/common/pool_fixture.h"

namespace {

using Words = std::vector<std::u16string>;

struct SplitCase {
  const char16_t *Line;
  EFI_STATUS Status;
  Words Argv;
};

TEST(CoreCommandLine, SplitsArgumentsWithQuotesAndCarets) {
  const SplitCase cases[] = {
      {u"a b", EFI_SUCCESS, {u"a", u"b"}},
      {u"  a   b  ", EFI_SUCCESS, {u"a", u"b"}},
      {u"\"a b\" c", EFI_SUCCESS, {u"a b", u"c"}},
      {u"a\"b c\"d", EFI_SUCCESS, {u"ab cd"}},
      {u"a^ b", EFI_SUCCESS, {u"a b"}},
      {u"^\"x y", EFI_SUCCESS, {u"\"x", u"y"}},
      {u"a^^b", EFI_SUCCESS, {u"a^b"}},
      {u"a^", EFI_SUCCESS, {u"a"}},
      {u"a\tb", EFI_SUCCESS, {u"a\tb"}},
      {u"\"\"", EFI_SUCCESS, {u""}},
      {u"", EFI_SUCCESS, {}},
      {u"a \"b", EFI_NOT_FOUND, {}},  // an unclosed quote is refused, not dropped
  };
  for (const SplitCase &c : cases) {
    pool_fixture::Scope pool;
    CHAR16 **argv = nullptr;
    UINTN argc = 0;
    EFI_STATUS status = SplitCommandLine(c.Line, TRUE, &argv, &argc);
    Words got;
    for (UINTN i = 0; i < argc; ++i) got.push_back(argv[i]);
    FreeArgv(argv, argc);
    // The one-block split used for built-in commands gives the same words.
    CHAR16 **block = nullptr;
    UINTN blockCount = 0;
    EFI_STATUS blockStatus = SplitCommandLineBlock(c.Line, TRUE, &block, &blockCount);
    Words gotBlock;
    for (UINTN i = 0; i < blockCount; ++i) gotBlock.push_back(block[i]);
    rt::Free(block);
    EXPECT_EQ(blockStatus, status);
    if (c.Status == EFI_SUCCESS) {
      EXPECT_EQ(status, EFI_SUCCESS) << std::string(c.Line, c.Line + std::char_traits<char16_t>::length(c.Line));
      EXPECT_EQ(got, c.Argv);
      EXPECT_EQ(gotBlock, c.Argv);
    } else {
      EXPECT_EQ(status, c.Status);
    }
    FreeLineScratch();  // given-back buffers wait for the next line
    EXPECT_EQ(pool.Leaked(), 0);
  }
}

TEST(CoreCommandLine, KeepsQuotesWhenAsked) {
  pool_fixture::Scope pool;
  CHAR16 **argv = nullptr;
  UINTN argc = 0;
  ASSERT_EQ(SplitCommandLine(u"x \"a b\" ^\"c", FALSE, &argv, &argc), EFI_SUCCESS);
  ASSERT_EQ(argc, 3u);
  EXPECT_EQ(std::u16string(argv[1]), u"\"a b\"");
  EXPECT_EQ(std::u16string(argv[2]), u"\"c");
  FreeArgv(argv, argc);
  FreeLineScratch();  // given-back buffers wait for the next line
  EXPECT_EQ(pool.Leaked(), 0);
}

TEST(CoreCommandLine, UnclosedQuoteOfFirstArgumentIsNotFound) {
  CHAR16 buffer[32];
  const CHAR16 *walker = u"\"abc def";
  EXPECT_EQ(GetNextArgument(&walker, buffer, sizeof(buffer), TRUE), EFI_NOT_FOUND);
  walker = u"   ";
  EXPECT_EQ(GetNextArgument(&walker, buffer, sizeof(buffer), TRUE), EFI_INVALID_PARAMETER);
  // A small buffer cuts the argument and still terminates it.
  walker = u"abcdefgh rest";
  CHAR16 small[4];
  EXPECT_EQ(GetNextArgument(&walker, small, sizeof(small), TRUE), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(small), u"abc");
  EXPECT_EQ(std::u16string(walker), u" rest");
}

TEST(CoreCommandLine, CommentsEndTheLineUnlessEscaped) {
  struct {
    const char16_t *In, *Out;
  } cases[] = {{u"echo a#b", u"echo a"}, {u"echo a^#b # c", u"echo a^#b "}, {u"#", u""}, {u"a^", u"a^"}};
  for (auto &c : cases) {
    std::u16string text = c.In;
    RemoveLineComment(text.data());
    EXPECT_EQ(std::u16string(text.c_str()), c.Out);
  }
}

TEST(CoreCommandLine, FindsPipesOutsideQuotesOnly) {
  EXPECT_TRUE(LineHasPipe(u"a | b"));
  EXPECT_FALSE(LineHasPipe(u"a \"|\" b"));
  EXPECT_FALSE(LineHasPipe(u"a ^| b"));
  EXPECT_TRUE(LineHasPipe(u"a ^\"|\" b"));  // an escaped quote does not open quotes
  EXPECT_FALSE(LineHasPipe(u"a^"));
}

// A fixed environment for expansion.
struct Pair {
  const char16_t *Name, *Value;
};
struct Environment {
  std::vector<Pair> Variables;
  std::vector<Pair> Aliases;
  std::vector<Pair> ScriptVariables;
  std::vector<const char16_t *> Commands;
};

const CHAR16 *AliasOf(VOID *Context, const CHAR16 *Name) {
  for (const Pair &p : static_cast<Environment *>(Context)->Aliases)
    if (std::u16string(p.Name) == Name) return p.Value;
  return nullptr;
}
BOOLEAN IsCommand(VOID *Context, const CHAR16 *Name) {
  for (const char16_t *c : static_cast<Environment *>(Context)->Commands)
    if (std::u16string(c) == Name) return TRUE;
  return FALSE;
}
BOOLEAN NextVariable(VOID *Context, VOID **Cursor, const CHAR16 **Name, const CHAR16 **Value) {
  auto &list = static_cast<Environment *>(Context)->Variables;
  UINTN index = reinterpret_cast<UINTN>(*Cursor);
  if (index >= list.size()) return FALSE;
  *Name = list[index].Name;
  *Value = list[index].Value;
  *Cursor = reinterpret_cast<VOID *>(index + 1);
  return TRUE;
}
BOOLEAN ScriptVariable(VOID *Context, UINTN Index, const CHAR16 **Name, const CHAR16 **Value) {
  auto &list = static_cast<Environment *>(Context)->ScriptVariables;
  if (Index >= list.size()) return FALSE;
  *Name = list[Index].Name;
  *Value = list[Index].Value;
  return TRUE;
}

// The lookup over the same list; it cannot answer for a name with a %.
BOOLEAN LookUpVariable(VOID *Context, const CHAR16 *Name, UINTN NameLength, const CHAR16 **Value) {
  auto &list = static_cast<Environment *>(Context)->Variables;
  *Value = nullptr;
  for (const Pair &p : list)
    if (std::u16string(p.Name).find(u'%') != std::u16string::npos) return FALSE;
  for (const Pair &p : list)
    if (std::u16string(p.Name) == std::u16string(Name, NameLength)) *Value = *Value ? *Value : p.Value;
  return TRUE;
}

std::u16string ExpandWith(Environment &Env, const char16_t *Line, bool Lookup, EFI_STATUS *Status = nullptr) {
  ExpansionSource source = {&Env, AliasOf, IsCommand, NextVariable, ScriptVariable,
                            Lookup ? LookUpVariable : nullptr};
  pool_fixture::Scope pool;
  CHAR16 *text = nullptr;
  std::u16string in = Line;
  UINTN size = (in.size() + 1) * 2;
  pool_fixture::Allocate(EfiBootServicesData, size, reinterpret_cast<VOID **>(&text));
  memcpy(text, in.c_str(), size);
  EFI_STATUS status = ExpandCommandLineWith(&source, &text);
  if (Status) *Status = status;
  std::u16string out = text;
  pool_fixture::Free(text);
  FreeLineScratch();  // given-back buffers wait for the next line
  EXPECT_EQ(pool.Leaked(), 0);
  return out;
}

// The expansion with the variable lookup, which must give what the walk of
// every variable in list order gives.
std::u16string Expand(Environment &Env, const char16_t *Line, EFI_STATUS *Status = nullptr) {
  std::u16string walked = ExpandWith(Env, Line, false);
  std::u16string looked = ExpandWith(Env, Line, true, Status);
  EXPECT_EQ(walked, looked) << std::string(Line, Line + std::u16string(Line).size());
  return looked;
}

TEST(CoreCommandLine, ExpandsVariablesAndRemovesUndefinedReferences) {
  Environment env;
  env.Variables = {{u"x", u"1"}, {u"name", u"%x%!"}, {u"later", u"L"}};
  struct {
    const char16_t *In, *Out;
  } cases[] = {
      {u"echo %x%", u"echo 1"},
      {u"echo a%x%b%x%", u"echo a1b1"},
      {u"echo %X%", u"echo"},                       // names are case-sensitive; undefined vanishes
      {u"echo a%undefined%b", u"echo ab"},
      {u"if \"%undefined%\" == \"\" then", u"if \"\" == \"\" then"},
      {u"echo ^%x^%", u"echo %x%"},                 // escaped: printed with its two %
      {u"echo %%", u"echo %%"},
      {u"echo 100% done", u"echo 100% done"},
      {u"echo \"%\" %x%", u"echo \"%\" 1"},         // a % in quotes is not paired outside
      {u"echo %1abc%", u"echo %1abc%"},             // not a name
      {u"echo %name%", u"echo !"},  // x comes before name: its reference in the value is not replaced but removed
      {u"echo \"50%\" %later%", u"echo \"50%\" L"},
      {u"   echo   %x%   ", u"echo   1"},
      {u"\t echo %x% \t", u"echo 1"},  // tabs are blanks at both ends
      {u" \t ", u""},
  };
  for (auto &c : cases) EXPECT_EQ(Expand(env, c.In), c.Out) << std::string(c.In, c.In + 20);
}

TEST(CoreCommandLine, ReferencesWhoseResultDependsOnTheStoreOrder) {
  struct {
    std::vector<Pair> Variables;
    const char16_t *In, *Out;
  } cases[] = {
      // A closing % that also opens a defined name: the earlier variable wins.
      {{{u"b", u"B"}, {u"a", u"A"}}, u"echo %a%b%", u"echo %aB"},
      {{{u"a", u"A"}, {u"b", u"B"}}, u"echo %a%b%", u"echo Ab%"},
      {{{u"a", u"A"}}, u"echo %a%a%a%", u"echo AaA"},
      // A value with a % is searched by the later names only.
      {{{u"a", u"%b%"}, {u"b", u"B"}}, u"echo %a% %b%", u"echo B B"},
      {{{u"b", u"B"}, {u"a", u"%b%"}}, u"echo %a% %b%", u"echo  B"},
      {{{u"a", u"%"}, {u"b", u"B"}}, u"echo %a%b%", u"echo B"},
      {{{u"b", u"B"}, {u"a", u"%"}}, u"echo %a%b%", u"echo %aB"},
      // A value ending in ^ escapes the % behind it.
      {{{u"a", u"x^"}, {u"b", u"B"}}, u"echo %a%%b%", u"echo x%b%"},
      {{{u"b", u"B"}, {u"a", u"x^"}}, u"echo %a%%b%", u"echo x^B"},
      // Names with unusual characters, and one with a %.
      {{{u"a b", u"1"}, {u"x^", u"2"}}, u"echo %a b% %x^%", u"echo 1 2"},
      {{{u"a%b", u"1"}, {u"a", u"2"}}, u"echo %a%b% %a%", u"echo 1 2"},
      // Escaped openings, empty names, undefined neighbours.
      {{{u"a", u"A"}}, u"echo ^%a%a% %%a% %u%a%", u"echo %aA %A %uA"},
      {{{u"a", u"A"}, {u"c", u"C"}}, u"echo %a%b%c%", u"echo AbC"},
  };
  for (auto &c : cases) {
    Environment env;
    env.Variables = c.Variables;
    EXPECT_EQ(Expand(env, c.In), c.Out) << std::string(c.In, c.In + std::u16string(c.In).size());
  }
}

TEST(CoreCommandLine, ExpandsManyReferencesInOneLine) {
  Environment env;
  std::vector<std::u16string> names, values;
  for (int i = 0; i < 100; ++i) {
    names.push_back(u"v" + std::u16string(1, u'a' + i % 26) + std::u16string(i / 26 + 1, u'x'));
    values.push_back(u"value" + std::u16string(i % 7 + 1, u'0' + i % 10));
  }
  for (int i = 0; i < 100; ++i) env.Variables.push_back({names[i].c_str(), values[i].c_str()});
  std::u16string in = u"echo", out = u"echo";
  for (int i = 99; i >= 0; i -= 2) in += u" \"%" + names[i] + u"%\"", out += u" \"" + values[i] + u"\"";
  for (int i = 0; i < 60; ++i) in += u" %undefined" + std::u16string(1, u'a' + i % 26) + u"%-";
  for (int i = 0; i < 60; ++i) out += u" -";
  EXPECT_EQ(Expand(env, in.c_str()), out);
}

TEST(CoreCommandLine, ExpandsTheAliasOfTheFirstWordOnce) {
  Environment env;
  env.Variables = {{u"v", u"value"}};
  env.Aliases = {{u"ll", u"ls -l %v%"}, {u"loop", u"loop again"}, {u"ls", u"never"}, {u"sp", u"  echo \t"}};
  env.Commands = {u"ls"};
  EXPECT_EQ(Expand(env, u"ll fs0:"), u"ls -l value fs0:");
  EXPECT_EQ(Expand(env, u"loop x"), u"loop again x");
  EXPECT_EQ(Expand(env, u"ls"), u"ls");  // a registered command is not aliased
  EXPECT_EQ(Expand(env, u"x ll"), u"x ll");
  EXPECT_EQ(Expand(env, u"  sp  "), u"echo");  // the aliased text is trimmed again
}

TEST(CoreCommandLine, ReplacesScriptVariables) {
  Environment env;
  env.ScriptVariables = {{u"%a", u"first"}};
  EXPECT_EQ(Expand(env, u"echo %a ^%a"), u"echo first %a");
  // Adjacent and escaped occurrences; a value that names a later variable
  // is replaced again; more %s than the marks hold take the full scan.
  env.ScriptVariables = {{u"%a", u"%b"}, {u"%b", u"y"}};
  EXPECT_EQ(Expand(env, u"echo %a%a ^%a%a"), u"echo yy %ay");
  std::u16string many = u"echo", manyOut = u"echo";
  for (int i = 0; i < 40; ++i) many += u" %b", manyOut += u" y";
  EXPECT_EQ(Expand(env, many.c_str()), manyOut);
}

TEST(CoreCommandLine, RewritesDashQuestionIntoHelp) {
  Environment env;
  EXPECT_EQ(Expand(env, u"ls -?"), u"help ls -?");
  EXPECT_EQ(Expand(env, u"set -? -v"), u"help set -? -v");
  EXPECT_EQ(Expand(env, u"echo what?"), u"echo what?");
  EXPECT_EQ(Expand(env, u"echo \"-?\""), u"help echo \"-?\"");
  EXPECT_EQ(Expand(env, u"echo \"-? x"), u"echo \"-? x");  // unsplittable: no rewrite
}

TEST(CoreCommandLine, ExpansionOutOfMemoryLeavesTheLine) {
  Environment env;
  env.Variables = {{u"x", u"1"}};
  for (long n = 0; n < 8; ++n) {
    ExpansionSource source = {&env, AliasOf, IsCommand, NextVariable, ScriptVariable, LookUpVariable};
    pool_fixture::Scope pool;
    CHAR16 *text = nullptr;
    pool_fixture::Allocate(EfiBootServicesData, 32, reinterpret_cast<VOID **>(&text));
    memcpy(text, u"echo %x% -?", 24);
    pool.FailAfter(n);
    EFI_STATUS status = ExpandCommandLineWith(&source, &text);
    if (EFI_ERROR(status)) {
      EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);
      EXPECT_EQ(std::u16string(text), u"echo %x% -?");
    }
    pool_fixture::Free(text);
    FreeLineScratch();  // given-back buffers wait for the next line
    EXPECT_EQ(pool.Leaked(), 0) << n;
  }
}

}  // namespace
