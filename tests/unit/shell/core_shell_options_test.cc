// The shell's own options: flags, -delay, the start-up command and the bad
// option.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/core/shell_options.h"
#include "unit/common/pool_fixture.h"

namespace {

struct Parsed {
  EFI_STATUS Status;
  ShellOptions Options;
};

// Options start zeroed, and the caller must pass them to FreeShellOptions whatever the status is.
// The argument texts are literals, so they outlive the vector that carries them.
Parsed Parse(std::vector<const char16_t *> Argv, const char16_t *Raw) {
  Parsed p{};
  p.Status = ParseShellOptions(const_cast<CHAR16 *const *>(Argv.data()), Argv.size(), Raw, &p.Options);
  return p;
}

std::u16string Text(const CHAR16 *s) { return s ? std::u16string(s) : u"(null)"; }

TEST(CoreShellOptions, SetsFlagsInAnyCase) {
  pool_fixture::Scope pool;
  Parsed p = Parse({u"Shell.efi", u"-NoMap", u"-noversion", u"-nostartup", u"-_exit", u"-nonest", u"-noconsolein",
                    u"-noconsoleout", u"-nointerrupt", u"-startup"},
                   nullptr);
  ASSERT_EQ(p.Status, EFI_SUCCESS);
  const ShellStartupFlags &f = p.Options.Flags;
  EXPECT_TRUE(f.SkipMap && f.SkipBanner && f.SkipStartup && f.ExitAfterRun && f.NestingOff && f.ConsoleInOff &&
              f.ConsoleOutOff && f.BreakKeysOff && f.ForceStartup);
  // 5 seconds is the delay when no -delay is given.
  EXPECT_EQ(p.Options.DelaySeconds, 5u);
  FreeShellOptions(&p.Options);
  EXPECT_EQ(pool.Leaked(), 0);
}

TEST(CoreShellOptions, DelayTakesANumberOrLeavesTheArgument) {
  pool_fixture::Scope pool;
  // Here the first argument is itself an option and is parsed; in the other tests a first argument
  // of Shell.efi is skipped. The colon before the number is optional, and 0x10 is 16.
  Parsed a = Parse({u"-delay", u":0x10"}, nullptr);
  EXPECT_EQ(a.Status, EFI_SUCCESS);
  EXPECT_EQ(a.Options.DelaySeconds, 16u);
  EXPECT_TRUE(a.Options.Flags.DelayGiven);
  EXPECT_EQ(a.Options.StartupFileName, nullptr);
  Parsed b = Parse({u"Shell.efi", u"-delay", u"soon"}, nullptr);
  EXPECT_EQ(b.Options.DelaySeconds, 5u);
  EXPECT_EQ(Text(b.Options.StartupFileName), u"soon");
  // No -nostartup was given: naming a start-up command is enough to set this flag.
  EXPECT_TRUE(b.Options.Flags.SkipStartup);
  FreeShellOptions(&a.Options);
  FreeShellOptions(&b.Options);
  EXPECT_EQ(pool.Leaked(), 0);
}

TEST(CoreShellOptions, DelayIsDecimalUnlessItStartsWith0x) {
  // The value must be a number as a whole: 12abc is not read as 12, and 1F without 0x is a file
  // name. A delay of 0 is a real value, distinct from the default 5.
  const struct {
    const char16_t *Value;
    UINT64 Seconds;
    const char16_t *StartupFileName;  // the value when it is no number
  } cases[] = {
      {u"12", 12, u"(null)"},    {u":3", 3, u"(null)"},    {u"0x1F", 31, u"(null)"},
      {u"0", 0, u"(null)"},      {u"abc", 5, u"abc"},      {u"1F", 5, u"1F"},
      {u"12abc", 5, u"12abc"},   {u"-1", 5, u"(null)"},  // -1 is then a bad option
  };
  for (const auto &c : cases) {
    pool_fixture::Scope pool;
    // The status is left unchecked in this loop because the -1 row ends in a refusal.
    Parsed p = Parse({u"Shell.efi", u"-delay", c.Value}, nullptr);
    std::string label(c.Value, c.Value + std::char_traits<char16_t>::length(c.Value));
    EXPECT_EQ(p.Options.DelaySeconds, c.Seconds) << label;
    EXPECT_EQ(Text(p.Options.StartupFileName), c.StartupFileName) << label;
    FreeShellOptions(&p.Options);
    EXPECT_EQ(pool.Leaked(), 0) << label;
  }
}

TEST(CoreShellOptions, StartupCommandKeepsItsArgumentsAsWritten) {
  pool_fixture::Scope pool;
  // The nested shell's line: quoted arguments reach the command whole.
  Parsed p = Parse({u"Shell.efi", u"-_exit", u"echo", u"a b", u"-on"}, u"Shell.efi -_exit echo \"a b\"   -on");
  ASSERT_EQ(p.Status, EFI_SUCCESS);
  EXPECT_EQ(Text(p.Options.StartupFileName), u"echo");
  // Taken from the raw line just after echo, so the quotes and all three spaces before -on
  // survive, although the argument array holds a b without quotes. Once the command is found, -on
  // is no longer a shell option.
  EXPECT_EQ(Text(p.Options.StartupFileOptions), u" \"a b\"   -on");
  EXPECT_TRUE(p.Options.Flags.ExitAfterRun);
  FreeShellOptions(&p.Options);
  // Without the raw text: each argument after a space.
  Parsed q = Parse({u"Shell.efi", u"script.nsh", u"x", u"-y"}, nullptr);
  EXPECT_EQ(Text(q.Options.StartupFileOptions), u" x -y");
  FreeShellOptions(&q.Options);
  EXPECT_EQ(pool.Leaked(), 0);
}

TEST(CoreShellOptions, RefusesAnUnknownOption) {
  pool_fixture::Scope pool;
  // The valid -nomap comes first, so the bad option is found part way through, and BadArgument
  // must name that one.
  Parsed p = Parse({u"Shell.efi", u"-nomap", u"-bogus", u"ls"}, nullptr);
  EXPECT_EQ(p.Status, EFI_INVALID_PARAMETER);
  EXPECT_EQ(Text(p.Options.BadArgument), u"-bogus");
  FreeShellOptions(&p.Options);
  EXPECT_EQ(pool.Leaked(), 0);
}

}  // namespace
