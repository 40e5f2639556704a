// The redirection operator search and its text-only checks.
#include <gtest/gtest.h>

#include <string>

#include "shell/core/line_scratch.h"
#include "shell/core/redirection.h"
#include "unit/common/pool_fixture.h"

namespace {

// A null field becomes the text "(null)", so one string comparison covers a set field, an unset
// one and a mix of the two without dereferencing null.
std::u16string Text(const CHAR16 *s) { return s ? std::u16string(s) : u"(null)"; }

// One input line and the whole plan expected from it. Fields the line does not touch are compared
// too, so an operator that spills into another stream's slot fails its row.
struct Case {
  const char16_t *Line;
  EFI_STATUS Status;
  const char16_t *Command;  // text before the first operator
  const char16_t *OutFile, *OutVar, *ErrFile, *ErrVar, *InFile, *InVar;
  // The Unicode flags are true unless an "a" operator clears them, even for a stream that is not
  // redirected: "type < i" still expects true for both outputs. InAscii works the other way round
  // and is set only by "<a".
  bool OutAppend, OutUnicode, ErrAppend, ErrUnicode, InAscii;
};

// Must stay the same text that Text() returns for null, or the rows for unset fields stop
// matching.
constexpr const char16_t *N = u"(null)";

TEST(CoreRedirection, FindsEveryOperator) {
  // A leading 1 belongs to the operator and not to the command, so "echo a 1> f" leaves "echo a".
  // Percent signs around a variable target are dropped (%x% gives x), and a > inside quotes is
  // plain text.
  const Case cases[] = {
      {u"echo a > f", EFI_SUCCESS, u"echo a", u"f", N, N, N, N, N, false, true, false, true, false},
      {u"echo a 1> f", EFI_SUCCESS, u"echo a", u"f", N, N, N, N, N, false, true, false, true, false},
      {u"echo a >> f", EFI_SUCCESS, u"echo a", u"f", N, N, N, N, N, true, true, false, true, false},
      {u"echo a 1>> f", EFI_SUCCESS, u"echo a", u"f", N, N, N, N, N, true, true, false, true, false},
      {u"echo a >a f", EFI_SUCCESS, u"echo a", u"f", N, N, N, N, N, false, false, false, true, false},
      {u"echo a 1>a f", EFI_SUCCESS, u"echo a", u"f", N, N, N, N, N, false, false, false, true, false},
      {u"echo a >>a f", EFI_SUCCESS, u"echo a", u"f", N, N, N, N, N, true, false, false, true, false},
      {u"echo a 1>>a f", EFI_SUCCESS, u"echo a", u"f", N, N, N, N, N, true, false, false, true, false},
      {u"echo a >v x", EFI_SUCCESS, u"echo a", N, u"x", N, N, N, N, false, true, false, true, false},
      {u"echo a 1>v x", EFI_SUCCESS, u"echo a", N, u"x", N, N, N, N, false, true, false, true, false},
      {u"echo a >>v %x%", EFI_SUCCESS, u"echo a", N, u"x", N, N, N, N, true, true, false, true, false},
      {u"echo a 1>>v x", EFI_SUCCESS, u"echo a", N, u"x", N, N, N, N, true, true, false, true, false},
      {u"ls 2> e", EFI_SUCCESS, u"ls", N, N, u"e", N, N, N, false, true, false, true, false},
      {u"ls 2>> e", EFI_SUCCESS, u"ls", N, N, u"e", N, N, N, false, true, true, true, false},
      {u"ls 2>a e", EFI_SUCCESS, u"ls", N, N, u"e", N, N, N, false, true, false, false, false},
      {u"ls 2>v e", EFI_SUCCESS, u"ls", N, N, N, u"e", N, N, false, true, false, true, false},
      {u"ls 2>>v e", EFI_SUCCESS, u"ls", N, N, N, u"e", N, N, false, true, true, true, false},
      {u"type < i", EFI_SUCCESS, u"type", N, N, N, N, u"i", N, false, true, false, true, false},
      {u"type <a i", EFI_SUCCESS, u"type", N, N, N, N, u"i", N, false, true, false, true, true},
      {u"type <v i", EFI_SUCCESS, u"type", N, N, N, N, N, u"i", false, true, false, true, false},
      {u"echo \"a > b\" > \"my file\"", EFI_SUCCESS, u"echo \"a > b\"", u"my file", N, N, N, N, N, false, true, false,
       true, false},
      {u"x < i > o 2> e", EFI_SUCCESS, u"x", u"o", N, u"e", N, u"i", N, false, true, false, true, false},
      {u"echo a", EFI_SUCCESS, u"echo a", N, N, N, N, N, N, false, true, false, true, false},
  };
  for (const Case &c : cases) {
    pool_fixture::Scope pool;
    RedirectionPlan plan;
    EFI_STATUS status = ParseRedirections(c.Line, &plan);
    std::string label(c.Line, c.Line + std::char_traits<char16_t>::length(c.Line));
    ASSERT_EQ(status, c.Status) << label;
    // CommandEnd is an index into the original line and leaves out the blank before the operator:
    // for "echo a > f" the prefix is the 6 characters "echo a".
    EXPECT_EQ(std::u16string(c.Line).substr(0, plan.CommandEnd), c.Command) << label;
    EXPECT_EQ(Text(plan.StdOutFile), c.OutFile) << label;
    EXPECT_EQ(Text(plan.StdOutVariable), c.OutVar) << label;
    EXPECT_EQ(Text(plan.StdErrFile), c.ErrFile) << label;
    EXPECT_EQ(Text(plan.StdErrVariable), c.ErrVar) << label;
    EXPECT_EQ(Text(plan.StdInFile), c.InFile) << label;
    EXPECT_EQ(Text(plan.StdInVariable), c.InVar) << label;
    EXPECT_EQ(bool(plan.StdOutAppend), c.OutAppend) << label;
    EXPECT_EQ(bool(plan.StdOutUnicode), c.OutUnicode) << label;
    EXPECT_EQ(bool(plan.StdErrAppend), c.ErrAppend) << label;
    EXPECT_EQ(bool(plan.StdErrUnicode), c.ErrUnicode) << label;
    EXPECT_EQ(bool(plan.StdInAscii), c.InAscii) << label;
    // The order matters: the plan gives its strings back first, then the scratch store is emptied,
    // and only then does the leak count mean anything.
    FreeRedirectionPlan(&plan);
    FreeLineScratch();  // given-back buffers wait for the next line
    EXPECT_EQ(pool.Leaked(), 0) << label;
  }
}

// Repeating the very same operator gives EFI_NOT_FOUND, while the other refusals give
// EFI_INVALID_PARAMETER. Targets are compared without regard to case, so f and F, or x and X,
// count as one target.
TEST(CoreRedirection, RefusesBadCombinations) {
  const struct {
    const char16_t *Line;
    EFI_STATUS Status;
  } cases[] = {
      {u"echo a > f > g", EFI_NOT_FOUND},          // the same operator twice
      {u"echo a >> f >> g", EFI_NOT_FOUND},
      {u"echo a > f >> g", EFI_INVALID_PARAMETER},  // two operators, one slot
      {u"echo a > f >v g", EFI_INVALID_PARAMETER},  // file and variable for one stream
      {u"echo a 1>>v x >v y", EFI_INVALID_PARAMETER},
      {u"echo a > f 2> F", EFI_INVALID_PARAMETER},  // one file for two streams
      {u"type < f > f", EFI_INVALID_PARAMETER},
      {u"echo a >v x 2>v X", EFI_INVALID_PARAMETER},
      {u"connect -r > f", EFI_INVALID_PARAMETER},
      {u"echo a > ", EFI_INVALID_PARAMETER},        // empty target
      {u"echo a >v %% x", EFI_INVALID_PARAMETER},
      {u"echo a > \"\" x", EFI_INVALID_PARAMETER},
  };
  for (const auto &c : cases) {
    pool_fixture::Scope pool;
    RedirectionPlan plan;
    std::string label(c.Line, c.Line + std::char_traits<char16_t>::length(c.Line));
    EXPECT_EQ(ParseRedirections(c.Line, &plan), c.Status) << label;
    // Holds even for "echo a > f 2> F", where the first target is well formed: a refused line must
    // not leave a half-filled output slot behind.
    EXPECT_EQ(plan.StdOutFile, nullptr);
    // The plan is released after a refusal too, so FreeRedirectionPlan has to accept whatever
    // state a failed parse leaves.
    FreeRedirectionPlan(&plan);
    FreeLineScratch();  // given-back buffers wait for the next line
    EXPECT_EQ(pool.Leaked(), 0) << label;
  }
}

// The line has three targets, so a failing allocation can fall before, between or after them, with
// some targets already stored.
TEST(CoreRedirection, OutOfMemoryLeaksNothing) {
  for (long n = 0; n < 6; ++n) {
    pool_fixture::Scope pool;
    pool.FailAfter(n);
    RedirectionPlan plan;
    EFI_STATUS status = ParseRedirections(u"x < i > o 2> e", &plan);
    // Success is allowed because a later n may lie beyond the last allocation the parse makes;
    // only the error code is fixed.
    if (EFI_ERROR(status)) EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);
    FreeRedirectionPlan(&plan);
    FreeLineScratch();  // given-back buffers wait for the next line
    EXPECT_EQ(pool.Leaked(), 0) << n;
  }
}

}  // namespace
