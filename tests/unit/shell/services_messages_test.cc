// Message packages: the HII package lists they build, registration, lookup
// by token and language, and PrintMessageAt.
#include "lib_fixture.h"
#include "shell/services/messages.h"

namespace {

// Reduces a message row to its text and a comma, which turns the included header into the
// initializers of the array below.
#define MSG(Name, Text) Text,
// The leading null takes index 0, so an index equals its token number: kLevel3[1] is the text of
// token 1.
const CHAR16 *const kLevel3[] = {nullptr,
#include "shell/messages/level3_messages.h"
};
#undef MSG

// Adds the release of the message packages to the library fixture. It must precede
// LibTest::TearDown, while the base fixture's world is still in place.
class Messages : public libtest::LibTest {
 protected:
  void TearDown() override {
    UnregisterMessagePackages();
    LibTest::TearDown();
  }
};

TEST_F(Messages, EveryPackageBuildsAValidListAndReadsBack) {
  // Count is the number of packages, not a package itself, so it bounds the loop.
  for (UINTN p = 0; p < (UINTN)MessagePackage::Count; ++p) {
    UINTN size = 0;
    void *list = BuildMessagePackageList((MessagePackage)p, &size);
    ASSERT_NE(list, nullptr);
    auto *header = static_cast<EFI_HII_PACKAGE_LIST_HEADER *>(list);
    // The length stored in the header must agree with the size handed back, because the checks
    // below use that size to find the end of the list.
    EXPECT_EQ(header->PackageLength, size);
    EXPECT_EQ(std::memcmp(&header->PackageListGuid, MessagePackageGuid((MessagePackage)p), sizeof(EFI_GUID)), 0);
    // The list ends with an end package.
    auto *bytes = static_cast<UINT8 *>(list);
    // A package header is four bytes, a 24-bit length followed by the type, so the last byte of
    // the list is the type of its closing package.
    EXPECT_EQ(bytes[size - 1], EFI_HII_PACKAGE_END);
    rt::Free(list);
  }
  ASSERT_EQ(RegisterAllMessagePackages(), EFI_SUCCESS);
  // The list count on the next line shows that this second registration added nothing.
  ASSERT_EQ(RegisterMessagePackage(MessagePackage::Level3), EFI_SUCCESS);  // idempotent
  EXPECT_EQ(world.Lists.size(), (size_t)MessagePackage::Count);
  // Starts at 1 because index 0 is the null placeholder. Reading the texts back shows that
  // building and registering the package kept their order and contents.
  for (UINTN t = 1; t < sizeof kLevel3 / sizeof kLevel3[0]; ++t)
    EXPECT_EQ(libtest::Str(PeekMessageText(MessagePackage::Level3, (UINT16)t)), std::u16string(kLevel3[t]));
  // Token 1 holds the package's language tag; a package's own messages come after it.
  EXPECT_EQ(libtest::Str(PeekMessageText(MessagePackage::Tftp, 1)), u"en-US");
  // TokenEnd lies one past the last message. Null here and for token 0 marks both ends of the
  // valid range, and a scan over tokens can stop on it.
  EXPECT_EQ(PeekMessageText(MessagePackage::Level3, Level3Msg::TokenEnd), nullptr);
  EXPECT_EQ(PeekMessageText(MessagePackage::Level3, 0), nullptr);
}

TEST_F(Messages, CoreListHasItsGuid) {
  // Written out here rather than taken from the shell's headers, so a change to the package's GUID
  // fails the test.
  const EFI_GUID core = {0x7C04A583, 0x9E3E, 0x4F1C, {0xAD, 0x65, 0xE0, 0x52, 0x68, 0xD0, 0xB4, 0xD1}};
  EXPECT_EQ(std::memcmp(MessagePackageGuid(MessagePackage::ShellCore), &core, sizeof core), 0);
}

TEST_F(Messages, LanguageChoice) {
  // Level2 is the only package registered in this test, which the Bcfg check at the end depends
  // on.
  ASSERT_EQ(RegisterMessagePackage(MessagePackage::Level2), EFI_SUCCESS);
  // PlatformLang "en" matches the longer supported tag "en-US".
  const EFI_GUID global = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
  // PlatformLang holds 8-bit characters with a closing zero, not CHAR16 text.
  world.Vars[{u"PlatformLang", global}] = {6, {'e', 'n', 0}};
  // The requested tag is longer than the package's "en-US" and still has to yield its text.
  CHAR16 *text = GetMessageText(MessagePackage::Level2, Level2Msg::STR_GEN_TOO_FEW, "en-US-x-custom");
  EXPECT_EQ(libtest::Str(text), u"%H%s%N: Too few arguments.\r\n");
  // GetMessageText returns a buffer the caller frees, unlike the text from PeekMessageText, which
  // these tests only read.
  rt::Free(text);
  // A language nothing matches falls back to the package's own.
  text = GetMessageText(MessagePackage::Level2, Level2Msg::STR_GEN_TOO_FEW, "fr-FR");
  EXPECT_NE(text, nullptr);
  rt::Free(text);
  // Without a requested language a text is still found.
  text = GetMessageText(MessagePackage::Level2, Level2Msg::STR_GEN_TOO_FEW, nullptr);
  EXPECT_NE(text, nullptr);
  rt::Free(text);
  // Not registered: nothing.
  EXPECT_EQ(GetMessageText(MessagePackage::Bcfg, 1, nullptr), nullptr);
}

TEST_F(Messages, PrintMessageAt) {
  ASSERT_EQ(RegisterMessagePackage(MessagePackage::Level2), EFI_SUCCESS);
  // The name fills %s, while the %H and %N markers of the template leave no characters in the
  // output.
  EXPECT_EQ(PrintMessageAt(-1, -1, nullptr, Level2Msg::STR_GEN_TOO_MANY, MessagePackage::Level2, u"ls"), EFI_SUCCESS);
  EXPECT_EQ(world.StdOut, u"ls: Too many arguments.\r\n");
  // The template opens with %H, so the first attribute recorded comes from that marker and not
  // from the plain text after it.
  EXPECT_EQ(world.Attributes.front(), 0x1Fu);
  // Cleared so that the empty check below speaks for the second call alone.
  world.StdOut.clear();
  // Debug1 is not registered here, so there is no text to format and the call reports an error.
  EXPECT_EQ(PrintMessageAt(-1, -1, nullptr, Level2Msg::STR_GEN_TOO_MANY, MessagePackage::Debug1, u"x"), EFI_DEVICE_ERROR);
  EXPECT_EQ(world.StdOut, u"");
}

// Print takes the package from the token's type: the same token number
// reads "Too many arguments." in Level2 and "Too many arguments" in Level3.
TEST_F(Messages, PrintPicksThePackageOfTheToken) {
  // Both packages are registered, so picking the wrong one would still print something; only the
  // full stop after "arguments" tells the two apart.
  ASSERT_EQ(RegisterMessagePackage(MessagePackage::Level2), EFI_SUCCESS);
  ASSERT_EQ(RegisterMessagePackage(MessagePackage::Level3), EFI_SUCCESS);
  EXPECT_EQ(Print(Level2Msg::STR_GEN_TOO_MANY, u"ls"), EFI_SUCCESS);
  EXPECT_EQ(Print(Level3Msg::STR_GEN_TOO_MANY, u"cls"), EFI_SUCCESS);
  EXPECT_EQ(world.StdOut, u"ls: Too many arguments.\r\ncls: Too many arguments\r\n");
  world.StdOut.clear();
  // Not registered: nothing printed.
  EXPECT_EQ(Print(Debug1Msg::STR_GEN_TOO_MANY, u"x"), EFI_DEVICE_ERROR);
  EXPECT_EQ(world.StdOut, u"");
}
}  // namespace

namespace {
// The parser's standard messages in every command package, with the
// per-package wording of "Too few"/"Too many".
TEST_F(Messages, StandardParserMessagesPerPackage) {
  // All packages are needed because the table below reads from most of them in one pass.
  ASSERT_EQ(RegisterAllMessagePackages(), EFI_SUCCESS);
  // These are raw templates, compared before formatting, so the %H, %N and %s markers must match
  // too.
  const std::u16string unknown = u"%H%s%N: Unknown flag - '%H%s%N'\r\n";
  const std::u16string missing = u"%H%s%N: Missing argument for flag - '%H%s%N'\r\n";
  const std::u16string invalid = u"%H%s%N: Invalid argument - '%H%s%N'\r\n";
  // Packages differ in the closing full stop, hence two forms each of "few" and "many". Bcfg mixes
  // them: "few" has the stop and "many" does not.
  const std::u16string few = u"%H%s%N: Too few arguments\r\n", fewDot = u"%H%s%N: Too few arguments.\r\n";
  const std::u16string many = u"%H%s%N: Too many arguments\r\n", manyDot = u"%H%s%N: Too many arguments.\r\n";
  // Lists only the messages expected of a package: Level1, Level3 and Tftp have no row for a
  // missing flag value, and Network1 has none for unknown flags either.
  struct {
    MessagePackage package;
    UINT16 token;
    std::u16string text;
  } cases[] = {
      {MessagePackage::Debug1, Debug1Msg::STR_GEN_PROBLEM, unknown},
      {MessagePackage::Debug1, Debug1Msg::STR_GEN_NO_VALUE, missing},
      {MessagePackage::Debug1, Debug1Msg::STR_GEN_TOO_FEW, fewDot},
      {MessagePackage::Debug1, Debug1Msg::STR_GEN_TOO_MANY, manyDot},
      {MessagePackage::Debug1, Debug1Msg::STR_GEN_PARAM_INV, invalid},
      {MessagePackage::Driver1, Driver1Msg::STR_GEN_PROBLEM, unknown},
      {MessagePackage::Driver1, Driver1Msg::STR_GEN_NO_VALUE, missing},
      {MessagePackage::Driver1, Driver1Msg::STR_GEN_TOO_FEW, few},
      {MessagePackage::Driver1, Driver1Msg::STR_GEN_TOO_MANY, many},
      {MessagePackage::Driver1, Driver1Msg::STR_GEN_PARAM_INV, invalid},
      {MessagePackage::Level1, Level1Msg::STR_GEN_PROBLEM, unknown},
      {MessagePackage::Level1, Level1Msg::STR_GEN_TOO_FEW, few},
      {MessagePackage::Level1, Level1Msg::STR_GEN_TOO_MANY, many},
      {MessagePackage::Level1, Level1Msg::STR_GEN_PARAM_INV, invalid},
      {MessagePackage::Level2, Level2Msg::STR_GEN_PROBLEM, unknown},
      {MessagePackage::Level2, Level2Msg::STR_GEN_NO_VALUE, missing},
      {MessagePackage::Level2, Level2Msg::STR_GEN_TOO_FEW, fewDot},
      {MessagePackage::Level2, Level2Msg::STR_GEN_TOO_MANY, manyDot},
      {MessagePackage::Level2, Level2Msg::STR_GEN_PARAM_INV, invalid},
      {MessagePackage::Level3, Level3Msg::STR_GEN_PROBLEM, unknown},
      {MessagePackage::Level3, Level3Msg::STR_GEN_TOO_FEW, few},
      {MessagePackage::Level3, Level3Msg::STR_GEN_TOO_MANY, many},
      {MessagePackage::Level3, Level3Msg::STR_GEN_PARAM_INV, invalid},
      {MessagePackage::Network1, Network1Msg::STR_GEN_TOO_FEW, fewDot},
      {MessagePackage::Network1, Network1Msg::STR_GEN_TOO_MANY, manyDot},
      {MessagePackage::Network1, Network1Msg::STR_GEN_PARAM_INV, invalid},
      {MessagePackage::Tftp, TftpMsg::STR_GEN_PROBLEM, unknown},
      {MessagePackage::Tftp, TftpMsg::STR_GEN_TOO_FEW, few},
      {MessagePackage::Tftp, TftpMsg::STR_GEN_TOO_MANY, many},
      {MessagePackage::Tftp, TftpMsg::STR_GEN_PARAM_INV, invalid},
      {MessagePackage::Bcfg, BcfgMsg::STR_GEN_PROBLEM, unknown},
      {MessagePackage::Bcfg, BcfgMsg::STR_GEN_NO_VALUE, missing},
      {MessagePackage::Bcfg, BcfgMsg::STR_GEN_TOO_FEW, fewDot},
      {MessagePackage::Bcfg, BcfgMsg::STR_GEN_TOO_MANY, many},
      {MessagePackage::Bcfg, BcfgMsg::STR_GEN_PARAM_INV, invalid},
  };
  // EXPECT lets the remaining rows run after a mismatch; the package and token numbers in the
  // message tell which row failed.
  for (auto &c : cases)
    EXPECT_EQ(libtest::Str(PeekMessageText(c.package, c.token)), c.text) << (int)c.package << "/" << c.token;
}
}  // namespace
