// The condition evaluator of `if` over a table of conditions.
#include <string>
#include <vector>

#include "lib_fixture.h"
#include "shell/commands/script/condition.h"

namespace {

struct Case {
  const char16_t *Line;  // the words after "if", space-separated
  SHELL_STATUS Status;
  // Compared only when Status is SHELL_SUCCESS; the error rows just fill it with false.
  bool Value;
};

// Exact, case-sensitive match: this is the one path that exists for the conditions.
BOOLEAN Exists(VOID *, const CHAR16 *Name) { return std::u16string(Name) == u"fs0:\\here"; }
BOOLEAN Available(VOID *, const CHAR16 *Name) { return std::u16string(Name) == u"tool.efi"; }
// Each name stands between semicolons, so a whole entry can be told from a part of one: Debug1 is
// found, while Debug and debug1 are not.
const CHAR16 *Profiles(VOID *) { return u";Driver1;Debug1;network1;tftp;"; }
// Report has no other way to reach the current case's list, because the context passed to it is
// null. It must point to a live vector before EvaluateCondition runs.
std::vector<ConditionMessage> *gReports;
void Report(VOID *, ConditionMessage m, const CHAR16 *) { gReports->push_back(m); }

class ConditionTest : public libtest::LibTest {};

TEST_F(ConditionTest, EveryFormEvaluatesAsWritten) {
  // Some results turn on the kind of comparison. 10 gt 9 holds for numbers, but with /s the texts
  // are compared and '1' sorts before '9'. -1 is below 0 when signed, yet the unsigned ugt takes
  // it as a very large number. In "1 eq 2 and 1 eq 1 or 1 eq 1" the false left side of "and"
  // settles the result, so the last comparison cannot make it true.
  const Case cases[] = {
      {u"10 gt 9 then", SHELL_SUCCESS, true},
      {u"/s 10 gt 9 then", SHELL_SUCCESS, false},
      {u"0x10 eq 16 then", SHELL_SUCCESS, true},
      {u"1F eq 31 then", SHELL_SUCCESS, true},
      {u"-1 lt 0 then", SHELL_SUCCESS, true},
      {u"-1 ult 0 then", SHELL_SUCCESS, false},
      {u"-1 ugt 0 then", SHELL_SUCCESS, true},
      {u"5 == 5 then", SHELL_SUCCESS, true},
      {u"5 ne 5 then", SHELL_SUCCESS, false},
      {u"3 ge 3 then", SHELL_SUCCESS, true},
      {u"3 le 2 then", SHELL_SUCCESS, false},
      {u"XYZ eq xyz then", SHELL_SUCCESS, false},
      {u"/i XYZ eq xyz then", SHELL_SUCCESS, true},
      {u"/i xyz gt XYA then", SHELL_SUCCESS, true},
      {u"/i XYA lt xyz then", SHELL_SUCCESS, true},
      {u"XYZ lt xya then", SHELL_SUCCESS, true},
      {u"ABC eq abc then", SHELL_SUCCESS, true},  // both hexadecimal numbers
      {u"0xE == efierror(0xE) then", SHELL_SUCCESS, true},
      {u"efierror(14) eq 0xE then", SHELL_SUCCESS, true},
      {u"pierror(1) eq 0x1 then", SHELL_SUCCESS, true},
      {u"not 1 eq 2 then", SHELL_SUCCESS, true},
      {u"exist(fs0:\\here) then", SHELL_SUCCESS, true},
      {u"exist fs0:\\here then", SHELL_SUCCESS, true},
      {u"exists(fs0:\\gone) then", SHELL_SUCCESS, false},
      {u"not exist(fs0:\\gone) then", SHELL_SUCCESS, true},
      {u"isint(0x1F) then", SHELL_SUCCESS, true},
      {u"isint(zz) then", SHELL_SUCCESS, false},
      {u"available(tool.efi) then", SHELL_SUCCESS, true},
      {u"available(other.efi) then", SHELL_SUCCESS, false},
      {u"profile(Debug1) then", SHELL_SUCCESS, true},
      {u"profile(debug1) then", SHELL_SUCCESS, false},
      {u"profile(Debug) then", SHELL_SUCCESS, false},
      // Left to right without precedence; or/and short-circuit.
      {u"1 eq 1 or 1 eq 2 then", SHELL_SUCCESS, true},
      {u"1 eq 2 or 1 eq 1 then", SHELL_SUCCESS, true},
      {u"1 eq 2 and 1 eq 1 or 1 eq 1 then", SHELL_SUCCESS, false},
      {u"1 eq 1 and 2 eq 2 then", SHELL_SUCCESS, true},
      {u"1 eq 1 or bad syntax here then", SHELL_SUCCESS, true},
      // Errors.
      {u"1 eq 1 then extra", SHELL_INVALID_PARAMETER, false},
      {u"1 eq 1", SHELL_INVALID_PARAMETER, false},
      {u"1 zz 1 then", SHELL_INVALID_PARAMETER, false},
      {u"1 eq then", SHELL_INVALID_PARAMETER, false},
      {u"1 eq 1 1 then", SHELL_INVALID_PARAMETER, false},
      {u"isint(5 then", SHELL_INVALID_PARAMETER, false},
      {u"efierror(x) eq 1 then", SHELL_INVALID_PARAMETER, false},
      {u"exist a b then", SHELL_INVALID_PARAMETER, false},
      {u"not then", SHELL_INVALID_PARAMETER, false},
  };
  for (const Case &c : cases) {
    // The command name takes index 0, as in a real argument list, so the condition starts at index
    // 1.
    std::vector<std::u16string> words{u"if"};
    std::u16string line = c.Line, w;
    // The added space flushes the last word. Empty words are skipped, so an empty argument cannot
    // be written in this table.
    for (char16_t ch : line + u" ") {
      if (ch == u' ') {
        if (!w.empty()) words.push_back(w);
        w.clear();
      } else {
        w += ch;
      }
    }
    std::vector<CHAR16 *> argv;
    // Taken only once words is complete: a later push_back could move the strings and leave these
    // pointers dangling. words must also outlive the call.
    for (auto &x : words) argv.push_back(reinterpret_cast<CHAR16 *>(x.data()));
    std::vector<ConditionMessage> reports;
    // Aimed at a fresh list for each case, so messages of an earlier condition are not counted
    // again.
    gReports = &reports;
    const ConditionEnvironment env = {nullptr, Exists, Available, Profiles, nullptr, Report};
    ConditionResult result{};
    SHELL_STATUS status = EvaluateCondition(argv.data(), argv.size(), &env, &result);
    std::string name(line.begin(), line.end());
    EXPECT_EQ(status, c.Status) << name;
    if (status == SHELL_SUCCESS) {
      EXPECT_EQ(result.Value, c.Value) << name;
      // Success must also be silent, including where "or" skips over words that would not parse.
      EXPECT_TRUE(reports.empty()) << name;
    } else {
      EXPECT_EQ(reports.size(), 1u) << name << ": one message per error";
    }
  }
}

}  // namespace
