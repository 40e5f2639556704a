// The response prompts: key filtering, echo, free text and the break.
#include <deque>

#include "lib_fixture.h"
#include "shell/services/format.h"

namespace {

std::deque<CHAR16> gKeys;
bool gBreak;
int gBreakEvent;  // its address is the break event

EFI_STATUS EFIAPI ReadKey(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *, EFI_INPUT_KEY *Key) {
  if (gKeys.empty()) return EFI_NOT_READY;
  Key->ScanCode = 0;
  Key->UnicodeChar = gKeys.front();
  gKeys.pop_front();
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI WaitForEvent(UINTN, EFI_EVENT *, UINTN *Index) {
  if (gKeys.empty() && !gBreak) gBreak = true;  // nothing more will come: break
  *Index = gBreak && gKeys.empty() ? 1 : 0;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI CheckEvent(EFI_EVENT Event) {
  return Event == &gBreakEvent && gBreak ? EFI_SUCCESS : EFI_NOT_READY;
}

class Prompt : public libtest::LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    conIn.ReadKeyStroke = ReadKey;
    st.ConIn = &conIn;
    bs.WaitForEvent = WaitForEvent;
    bs.CheckEvent = CheckEvent;
    shell.ExecutionBreak = &gBreakEvent;
    gKeys.clear();
    gBreak = false;
  }
  UINT32 Ask(ShellPromptType type, const std::u16string &keys, EFI_STATUS expect = EFI_SUCCESS) {
    gKeys.assign(keys.begin(), keys.end());
    void *response = nullptr;
    EXPECT_EQ(PromptTextForResponse(type, u"%EQ?%N ", &response), expect);
    if (response == nullptr) return ~0u;
    UINT32 value = *static_cast<ShellPromptResponse *>(response);
    rt::Free(response);
    return value;
  }
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL conIn{};
};

TEST_F(Prompt, KeysPerType) {
  EXPECT_EQ(Ask(PromptYesNo, u"xcY"), (UINT32)ResponseYes);  // c is no key of yes/no
  EXPECT_EQ(Ask(PromptYesNo, u"n"), (UINT32)ResponseNo);
  EXPECT_EQ(Ask(PromptYesNoCancel, u"ac"), (UINT32)ResponseCancel);
  EXPECT_EQ(Ask(PromptQuitContinue, u"z"), (UINT32)ResponseContinue);
  EXPECT_EQ(Ask(PromptQuitContinue, u"Q"), (UINT32)ResponseQuit);
  EXPECT_EQ(Ask(PromptEnterContinue, u"ab\r"), (UINT32)ResponseContinue);
  EXPECT_EQ(Ask(PromptAnyKeyContinue, u"?"), (UINT32)ResponseContinue);
  world.StdOut.clear();
  EXPECT_EQ(Ask(PromptYesNoAllCancel, u"xA"), (UINT32)ResponseAll);
  EXPECT_EQ(world.StdOut, u"Q? xA");  // the prompt, then each printable key echoed
  EXPECT_EQ(Ask((ShellPromptType)7, u"y", EFI_UNSUPPORTED), ~0u);
}

TEST_F(Prompt, FreeTextAndBreak) {
  gKeys.assign({u'a', u'b', 8, u'c', u'\r'});
  void *response = nullptr;
  ASSERT_EQ(PromptTextForResponse(PromptFreeText, nullptr, &response), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(static_cast<CHAR16 *>(response)), u"ac");
  rt::Free(response);
  EXPECT_EQ(Ask(PromptYesNo, u"xz", EFI_ABORTED), ~0u);
}
}  // namespace
