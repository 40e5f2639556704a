// The parameter parser: flag kinds, positions, values, errors.
#include <initializer_list>
#include <vector>

#include "lib_fixture.h"
#include "shell/services/param_parser.h"

namespace {

// Owns the result of the latest parse. Parse releases the previous package and problem text before
// starting, so a test may call it repeatedly and only look at the last outcome.
class Parser : public libtest::LibTest {
 protected:
  EFI_STATUS Parse(const ArgTableEntry *table, std::initializer_list<const CHAR16 *> args,
                   BOOLEAN numbersAreValues = FALSE) {
    // The pointers are reset after being freed, so a failed parse is seen as a null package and
    // not as the one before it.
    FreeParsedArgs(package);
    package = nullptr;
    rt::Free(problem);
    problem = nullptr;
    // Holds pointers only; the argument texts stay the caller's. The casts are needed because the
    // parser takes an array of non-const pointers.
    std::vector<CHAR16 *> argv;
    for (const CHAR16 *a : args) argv.push_back(const_cast<CHAR16 *>(a));
    return ParseArgumentVector(table, &package, &problem, argv.data(), argv.size(), numbersAreValues);
  }
  void TearDown() override {
    // Released before the base fixture is taken down.
    FreeParsedArgs(package);
    rt::Free(problem);
    LibTest::TearDown();
  }
  // A null value reads as "<null>", which keeps a flag without a value apart from one whose value
  // is empty.
  std::u16string Value(const CHAR16 *key) { return libtest::Str(ArgsFlagValue(package, key)); }
  std::u16string Pos(UINTN i) { return libtest::Str(ArgsPositional(package, i)); }
  ParsedArgs *package = nullptr;
  CHAR16 *problem = nullptr;
};

// Each of these tables ends with a {nullptr, KindEnd} row, which the parser needs because it is
// not given a length.
const ArgTableEntry kCp[] = {{u"-r", KindSwitch}, {u"-q", KindSwitch}, {nullptr, KindEnd}};
const ArgTableEntry kLs[] = {{u"-r", KindSwitch}, {u"-a", KindPrefixed}, {u"-sfo", KindSwitch}, {nullptr, KindEnd}};
const ArgTableEntry kVol[] = {{u"-d", KindSwitch}, {u"-n", KindSwitchValue}, {nullptr, KindEnd}};
const ArgTableEntry kTimezone[] = {{u"-l", KindSwitch}, {u"-f", KindSwitch}, {u"-s", KindSwitchTime}, {nullptr, KindEnd}};
const ArgTableEntry kTime[] = {{u"-d", KindSwitchValue}, {u"-tz", KindSwitchValue}, {nullptr, KindEnd}};
const ArgTableEntry kHelp[] = {{u"-usage", KindSwitch}, {u"-section", KindSwitchList}, {u"-verbose", KindSwitch}, {u"-v", KindSwitch}, {nullptr, KindEnd}};
const ArgTableEntry kTwo[] = {{u"-p", KindSwitchTwoValues}, {u"-l", KindSwitchValue}, {nullptr, KindEnd}};

TEST_F(Parser, SwitchesIgnoreCaseAndPositionsCountTheName) {
  ASSERT_EQ(Parse(kCp, {u"cp", u"-r", u"-Q", u"a", u"b"}), EFI_SUCCESS);
  EXPECT_TRUE(ArgsHasFlag(package, u"-r"));
  EXPECT_TRUE(ArgsHasFlag(package, u"-q"));
  // Position 0 is the command name itself, so ArgsCount gives 3 for cp, a and b; switches take no
  // position.
  EXPECT_EQ(Pos(0), u"cp");
  EXPECT_EQ(Pos(1), u"a");
  EXPECT_EQ(Pos(2), u"b");
  EXPECT_EQ(Pos(3), u"<null>");
  EXPECT_EQ(ArgsCount(package), 3u);
  // A plain switch is present but has no value.
  EXPECT_EQ(Value(u"-r"), u"<null>");
}

TEST_F(Parser, UnknownFlagStopsWithProblemText) {
  for (auto args : {std::initializer_list<const CHAR16 *>{u"ls", u"-x"},
                    std::initializer_list<const CHAR16 *>{u"ls", u"a", u"-x", u"b"}}) {
    EXPECT_EQ(Parse(kLs, args), EFI_VOLUME_CORRUPTED);
    EXPECT_EQ(package, nullptr);
    EXPECT_EQ(libtest::Str(problem), u"-x");
  }
  EXPECT_EQ(Parse(kCp, {u"cp", u"-B"}), EFI_VOLUME_CORRUPTED);  // -b only as typed
  // A slash also introduces a flag, and letting numbers be values does not rescue "/5" the way it
  // rescues "-5".
  EXPECT_EQ(Parse(EmptyParamTable, {u"goto", u"/5"}, TRUE), EFI_VOLUME_CORRUPTED);
  // Without a problem place nothing is returned.
  std::vector<CHAR16 *> argv = {const_cast<CHAR16 *>(u"ls"), const_cast<CHAR16 *>(u"-x")};
  ParsedArgs *p = nullptr;
  // The result code is the same when the caller passes no place for the problem text.
  EXPECT_EQ(ParseArgumentVector(kLs, &p, nullptr, argv.data(), 2, FALSE), EFI_VOLUME_CORRUPTED);
}

TEST_F(Parser, PrefixedFlag) {
  // The flag matches without regard to case and the rest of the argument becomes its value
  // unchanged: "-AHS" splits into -a and "HS".
  ASSERT_EQ(Parse(kLs, {u"ls", u"-AHS"}), EFI_SUCCESS);
  EXPECT_TRUE(ArgsHasFlag(package, u"-a"));
  EXPECT_EQ(Value(u"-a"), u"HS");
  ASSERT_EQ(Parse(kLs, {u"ls", u"-a", u"x"}), EFI_SUCCESS);
  EXPECT_EQ(Value(u"-a"), u"");  // empty, not null
  EXPECT_EQ(Pos(1), u"x");       // never takes the next argument
}

TEST_F(Parser, ValueFlags) {
  // A value flag at the end of the line is accepted; it counts as present with a null value.
  ASSERT_EQ(Parse(kVol, {u"vol", u"-n"}), EFI_SUCCESS);
  EXPECT_TRUE(ArgsHasFlag(package, u"-n"));
  EXPECT_EQ(Value(u"-n"), u"<null>");
  ASSERT_EQ(Parse(kVol, {u"vol", u"-n", u"-d"}), EFI_SUCCESS);
  EXPECT_EQ(Value(u"-n"), u"<null>");
  EXPECT_TRUE(ArgsHasFlag(package, u"-d"));
  // An argument that looks like a flag is not taken as the value of -n. It is looked up as a flag
  // of its own, and -foo is unknown.
  EXPECT_EQ(Parse(kVol, {u"vol", u"-n", u"-foo"}), EFI_VOLUME_CORRUPTED);
  EXPECT_EQ(libtest::Str(problem), u"-foo");
  ASSERT_EQ(Parse(kVol, {u"vol", u"-n", u"A", u"-n", u"B", u"c"}), EFI_SUCCESS);
  EXPECT_EQ(Value(u"-n"), u"B");  // the later occurrence wins
  EXPECT_EQ(Pos(1), u"c");
  ASSERT_EQ(Parse(kTwo, {u"x", u"-p", u"1", u"2", u"3"}), EFI_SUCCESS);
  // Two values are joined by one space into a single text, and the third argument becomes a
  // position.
  EXPECT_EQ(Value(u"-p"), u"1 2");
  EXPECT_EQ(Pos(1), u"3");
  // The next known flag ends the collection early, so one value for -p is no error.
  ASSERT_EQ(Parse(kTwo, {u"x", u"-p", u"1", u"-l", u"v"}), EFI_SUCCESS);
  EXPECT_EQ(Value(u"-p"), u"1");
  EXPECT_EQ(Value(u"-l"), u"v");
}

TEST_F(Parser, ListFlag) {
  // A list flag gathers arguments up to the next flag or the end of the line, joined by spaces.
  ASSERT_EQ(Parse(kHelp, {u"help", u"cmd", u"-section", u"NAME", u"OPTIONS"}), EFI_SUCCESS);
  EXPECT_EQ(Value(u"-section"), u"NAME OPTIONS");
  EXPECT_EQ(Pos(1), u"cmd");
  ASSERT_EQ(Parse(kHelp, {u"help", u"-section", u"A", u"-v", u"B"}), EFI_SUCCESS);
  EXPECT_EQ(Value(u"-section"), u"A");
  // The list ended at -v, so B does not rejoin it.
  EXPECT_EQ(Pos(1), u"B");
  EXPECT_EQ(Parse(kHelp, {u"help", u"-section", u"A", u"-zz"}), EFI_VOLUME_CORRUPTED);
}

TEST_F(Parser, NumbersAreValuesAndTimes) {
  // With numbers allowed as values, "-5" becomes a position; the same argument without that
  // setting is an unknown flag, as shown below.
  ASSERT_EQ(Parse(EmptyParamTable, {u"echo", u"-5"}, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Pos(1), u"-5");
  EXPECT_EQ(Parse(EmptyParamTable, {u"x", u"-5"}, FALSE), EFI_VOLUME_CORRUPTED);
  // A time value may start with a minus sign and contain a colon without being read as a flag.
  ASSERT_EQ(Parse(kTimezone, {u"timezone", u"-s", u"-08:00"}, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Value(u"-s"), u"-08:00");
  ASSERT_EQ(Parse(kTime, {u"time", u"-tz", u"-480"}, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Value(u"-tz"), u"-480");
}

TEST_F(Parser, CaretsBuiltinsAndNulls) {
  // A caret before a hyphen marks a plain argument and is dropped, so "^-q" becomes "-q". Before
  // another character it stays part of the text.
  ASSERT_EQ(Parse(kVol, {u"x", u"^-q", u"^x", u"-n", u"^-q"}), EFI_SUCCESS);
  EXPECT_EQ(Pos(1), u"-q");
  EXPECT_EQ(Pos(2), u"^x");
  EXPECT_EQ(Value(u"-n"), u"^-q");  // a value keeps its caret
  // The table is empty, so -? and -b are accepted by the parser itself for any command.
  ASSERT_EQ(Parse(EmptyParamTable, {u"getmtc", u"-?", u"-b", nullptr, u"p"}), EFI_SUCCESS);
  EXPECT_TRUE(ArgsHasFlag(package, u"-?"));
  EXPECT_TRUE(ArgsHasFlag(package, u"-b"));
  EXPECT_EQ(Pos(1), u"p");  // the null entry took no position
}

TEST_F(Parser, TextsAreCopiedWhole) {
  // Long texts would show a fixed-size buffer in the parser: 300 characters as a position and 202
  // as a prefixed flag.
  std::u16string long1(300, u'x'), long2 = u"-a" + std::u16string(200, u'y');
  std::u16string copy1 = long1, copy2 = long2;
  // -n is not in kLs, and accepting numbers does not make it a value. The next call parses the
  // same texts without it.
  ASSERT_EQ(Parse(kLs, {u"ls", u"", copy1.c_str(), copy2.c_str(), u"-n"}, TRUE), EFI_VOLUME_CORRUPTED);
  ASSERT_EQ(Parse(kLs, {u"ls", u"", copy1.c_str(), copy2.c_str()}), EFI_SUCCESS);
  // The new contents have the old length, so they overwrite the very characters the parser was
  // given.
  copy1.assign(300, u'z');  // the package keeps its own copies
  copy2.assign(202, u'z');
  EXPECT_EQ(Pos(1), u"");  // empty, not null
  EXPECT_EQ(Pos(2), long1);
  EXPECT_EQ(Value(u"-a"), std::u16string(200, u'y'));
  // The command name, the empty argument and the long one; the prefixed flag takes no position.
  EXPECT_EQ(ArgsCount(package), 3u);
}

TEST_F(Parser, ParseCommandLineUsesTheRunningParameters) {
  ShellState.ShellParameters->Argc = 0;
  // Starts as a non-null marker, so finding null afterwards proves that the parser stored it.
  ParsedArgs *p = reinterpret_cast<ParsedArgs *>(1);
  EXPECT_EQ(ParseCommandLine(kCp, &p, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ(p, nullptr);
  // With no arguments the parse succeeds without a package, so the query functions must accept
  // null: no flag, no value, no position, count 0.
  EXPECT_FALSE(ArgsHasFlag(p, u"-r"));
  EXPECT_EQ(ArgsFlagValue(p, u"-r"), nullptr);
  EXPECT_EQ(ArgsPositional(p, 0), nullptr);
  EXPECT_EQ(ArgsCount(p), 0u);
  CHAR16 *argv[] = {const_cast<CHAR16 *>(u"cp"), const_cast<CHAR16 *>(u"-r")};
  // ParseCommandLine takes its arguments from the running shell parameters, so the test swaps
  // these in place of passing a vector.
  ShellState.ShellParameters->Argv = argv;
  ShellState.ShellParameters->Argc = 2;
  ASSERT_EQ(ParseCommandLine(kCp, &p, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_TRUE(ArgsHasFlag(p, u"-r"));
  // This package is local and not the fixture's, so TearDown would not free it.
  FreeParsedArgs(p);
}
}  // namespace
