// The form browser's model: the IFR walker (statements, storage, defaults,
// conditions; malformed packages refused), suppress-if, and what each key
// does to the selection and the values.
#include <gtest/gtest.h>

#include "emulator/hii/browser_session.h"
#include "emulator/hii/ifr_form.h"
#include "firmware/simple_text.h"

namespace emu::test {
namespace {

// Tests the path from form package bytes to browser events. FormPackage builds one package that
// most tests share; ParseFormPackage turns it into form sets, and a BrowserSession built from such
// a set and the bytes of its store takes keys and answers with events. The session itself only
// reports Save, Discard or Action, so the tests can go on sending keys after one of these.
// Statement indices, string ids and byte offsets in the tests all depend on the layout in
// FormPackage.
#define W16(x) uint8_t((x) & 0xFF), uint8_t(((x) >> 8) & 0xFF)
#define GUID_BYTES 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16

// Form set: store 1 of 8 bytes; checkbox 1 (offset 0, callback, default on);
// suppress-if 1 == 0 around numeric 2 (offset 2, 16 bits, 1..10, default 5);
// string 3 (offset 4, 1..2 characters); one-of 4 (offset 1: A=0, B=1
// default); action 5 (callback); text; a read-only checkbox 6.
std::vector<uint8_t> FormPackage() {
  // The second byte of an opcode is its length in the low seven bits, with 0x80 set when it opens
  // a scope. Five opcodes open one here (form set, form, suppress-if, numeric, one-of), so there
  // must be five END opcodes. RefusesMalformedPackages changes bytes at fixed offsets and has to
  // follow if the form set or the store changes length.
  std::vector<uint8_t> ifr = {
      EFI_IFR_FORM_SET_OP, 0x80 | 23, GUID_BYTES, W16(1), W16(2), 0,
      EFI_IFR_VARSTORE_OP, 24, GUID_BYTES, W16(1), W16(8), 'S', 0,
      EFI_IFR_FORM_OP, 0x80 | 6, W16(7), W16(3),
      EFI_IFR_CHECKBOX_OP, 14, W16(10), W16(0), W16(1), W16(1), W16(0), EFI_IFR_FLAG_CALLBACK, EFI_IFR_CHECKBOX_DEFAULT,
      EFI_IFR_SUPPRESS_IF_OP, 0x80 | 2,
      EFI_IFR_EQ_ID_VAL_OP, 6, W16(1), W16(0),
      EFI_IFR_NUMERIC_OP, 0x80 | 20, W16(11), W16(0), W16(2), W16(1), W16(2), 0, EFI_IFR_NUMERIC_SIZE_2, W16(1),
      W16(10), W16(1),
      EFI_IFR_DEFAULT_OP, 7, W16(0), EFI_IFR_TYPE_NUM_SIZE_16, W16(5),
      EFI_IFR_END_OP, 2,
      EFI_IFR_END_OP, 2,
      EFI_IFR_STRING_OP, 16, W16(12), W16(0), W16(3), W16(1), W16(4), 0, 1, 2, 0,
      EFI_IFR_ONE_OF_OP, 0x80 | 17, W16(13), W16(0), W16(4), W16(1), W16(1), 0, EFI_IFR_NUMERIC_SIZE_1, 0, 1, 0,
      EFI_IFR_ONE_OF_OPTION_OP, 7, W16(20), 0, EFI_IFR_TYPE_NUM_SIZE_8, 0,
      EFI_IFR_ONE_OF_OPTION_OP, 7, W16(21), EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 1,
      EFI_IFR_END_OP, 2,
      EFI_IFR_ACTION_OP, 15, W16(14), W16(0), W16(5), W16(0), W16(0xFFFF), EFI_IFR_FLAG_CALLBACK, W16(0),
      EFI_IFR_TEXT_OP, 8, W16(15), W16(0), W16(16),
      EFI_IFR_CHECKBOX_OP, 14, W16(17), W16(0), W16(6), W16(1), W16(6), EFI_IFR_FLAG_READ_ONLY, 0,
      EFI_IFR_END_OP, 2,
      EFI_IFR_END_OP, 2,
  };
  std::vector<uint8_t> p = {0, 0, 0, EFI_HII_PACKAGE_FORMS};
  p.insert(p.end(), ifr.begin(), ifr.end());
  // The length is known only now and includes the four header bytes. It is a 24-bit little-endian
  // field whose third byte stays 0, which is enough below 65536 bytes.
  p[0] = uint8_t(p.size());
  p[1] = uint8_t(p.size() >> 8);
  return p;
}

TEST(IfrWalker, ReadsStatementsStorageDefaultsAndConditions) {
  std::vector<uint8_t> pkg = FormPackage();
  std::vector<IfrFormSet> sets;
  std::string error;
  ASSERT_TRUE(ParseFormPackage(pkg.data(), pkg.size(), sets, &error)) << error;
  ASSERT_EQ(sets.size(), 1u);
  const IfrFormSet &fs = sets[0];
  ASSERT_EQ(fs.VarStores.size(), 1u);
  EXPECT_EQ(fs.VarStores[0].Name, u"S");
  EXPECT_EQ(fs.VarStores[0].Size, 8);
  ASSERT_EQ(fs.Forms.size(), 1u);
  const auto &st = fs.Forms[0].Statements;
  // Suppress-if, default, option and END opcodes add no statement of their own. The indices are 0
  // checkbox, 1 numeric, 2 string, 3 one-of, 4 action, 5 text, 6 read-only checkbox; the key tests
  // rely on them.
  ASSERT_EQ(st.size(), 7u);
  EXPECT_EQ(st[1].Kind, IfrKind::Numeric);
  EXPECT_EQ(st[1].Width, 2);
  EXPECT_EQ(st[1].Max, 10u);
  ASSERT_EQ(st[1].SuppressIf.size(), 1u);
  // Pairs of default id and value: id 0 is the standard default, given by the DEFAULT opcode
  // inside the numeric's scope. The one-of below gets its pair from the flag on option B instead.
  EXPECT_EQ(st[1].Defaults, (std::vector<std::pair<uint16_t, uint64_t>>{{0, 5}}));
  EXPECT_TRUE(st[2].SuppressIf.empty());  // the scope ended before it
  // Width is in bytes: at most 2 characters of 2 bytes.
  EXPECT_EQ(st[2].Width, 4);
  EXPECT_EQ(st[3].Options.size(), 2u);
  EXPECT_EQ(st[3].Defaults, (std::vector<std::pair<uint16_t, uint64_t>>{{0, 1}}));
}

TEST(IfrWalker, RefusesMalformedPackages) {
  std::vector<uint8_t> good = FormPackage();
  // Cut shortens the package; when it is 0, the one byte at At is overwritten. The offsets count
  // the 4-byte package header: the form set takes 23 bytes, and the store's name ends 23 bytes
  // into the next opcode, at 4 + 23 + 23 = 50.
  struct Case {
    const char *What;
    size_t At;       // byte changed
    uint8_t Value;
    size_t Cut;      // bytes left (0: all)
  } cases[] = {
      {"opcode length 0", 4 + 1, 0, 0},
      {"opcode longer than the package", 4 + 1, 0x80 | 0x7F, 0},
      {"truncated after a header byte", 0, 0, good.size() - 1},
      {"scope never closed", 0, 0, good.size() - 2},
      {"END without scope", 4, EFI_IFR_END_OP, 0},
      {"VARSTORE name without terminator", 4 + 23 + 23, 'x', 0},
      {"not a forms package", 3, EFI_HII_PACKAGE_STRINGS, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<uint8_t> bad = good;
    if (c.Cut) bad.resize(c.Cut);
    else bad[c.At] = c.Value;
    // The END replaces the form set opcode and needs its own length of 2, so that the missing
    // scope is what is wrong and not the length. The test is on Value, so any other case with this
    // byte value would get the length too.
    if (c.Value == EFI_IFR_END_OP) bad[5] = 2;
    std::vector<IfrFormSet> sets;
    std::string error;
    EXPECT_FALSE(ParseFormPackage(bad.data(), bad.size(), sets, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(IfrWalker, EvaluatesConditions) {
  // Question 1 has the value 3; any other id is unknown.
  auto value = [](EFI_QUESTION_ID id) -> std::optional<uint64_t> {
    if (id == 1) return 3;
    return std::nullopt;
  };
  // Ops is in postfix order. An empty Want means that the condition cannot be evaluated, which is
  // different from false. In the GREATER_THAN case the question pushes 3 and the constant 2, and 3
  // > 2 shows that the first value pushed is the left operand.
  struct Case {
    std::vector<uint8_t> Ops;
    std::optional<bool> Want;
  } cases[] = {
      {{EFI_IFR_EQ_ID_VAL_OP, 6, W16(1), W16(3)}, true},
      {{EFI_IFR_EQ_ID_VAL_OP, 6, W16(1), W16(4), EFI_IFR_NOT_OP, 2}, true},
      {{EFI_IFR_TRUE_OP, 2, EFI_IFR_FALSE_OP, 2, EFI_IFR_AND_OP, 2}, false},
      {{EFI_IFR_QUESTION_REF1_OP, 4, W16(1), EFI_IFR_UINT8_OP, 3, 2, EFI_IFR_GREATER_THAN_OP, 2}, true},
      {{EFI_IFR_EQ_ID_VAL_LIST_OP, 10, W16(1), W16(2), W16(7), W16(3)}, true},
      {{EFI_IFR_EQ_ID_VAL_OP, 6, W16(9), W16(3)}, std::nullopt},  // unknown question
      {{EFI_IFR_AND_OP, 2}, std::nullopt},                      // stack underflow
      {{EFI_IFR_TRUE_OP, 2, EFI_IFR_TRUE_OP, 2}, std::nullopt},  // two results
      {{EFI_IFR_UINT16_OP, 3, 1}, std::nullopt},                // short constant
  };
  for (const Case &c : cases) EXPECT_EQ(EvaluateIfrCondition(c.Ops, value), c.Want);
}

class BrowserKeys : public ::testing::Test {
protected:
  void SetUp() override {
    pkg = FormPackage();
    ASSERT_TRUE(ParseFormPackage(pkg.data(), pkg.size(), sets, nullptr));
    std::map<EFI_VARSTORE_ID, BrowserStore> stores;
    // By offset: the checkbox is 1, the one-of 0 (option A), the numeric 3 in two little-endian
    // bytes, the string "a" with its terminator.
    stores[1] = {{1, 0, 3, 0, u'a', 0, 0, 0}, true, false};
    session = std::make_unique<BrowserSession>(sets[0], 0, stores);
  }
  BrowserEvent Key(uint16_t scan, char16_t c = 0) { return session->HandleKey({scan, c}); }
  BrowserEvent Char(char16_t c) { return session->HandleKey({0, c}); }
  // Gives the event of the last character only; earlier ones are dropped.
  BrowserEvent Type(const std::u16string &s) {
    BrowserEvent e;
    for (char16_t c : s) e = Char(c);
    return e;
  }
  const IfrStatement &St(size_t i) { return session->Form().Statements[i]; }
  std::vector<std::u16string> Screen() {
    std::vector<std::u16string> out;
    // Stands in for the string package: the name is the id's last digit, with a plus from 10 up.
    // So 14 reads "s4+", while 11 and 21 both read "s1+".
    for (const BrowserLine &l : session->Render(60, [](EFI_STRING_ID id) {
           return u"s" + std::u16string(1, char16_t(u'0' + id % 10)) + (id >= 10 ? u"+" : u"");
         }))
      out.push_back(l.Text);
    return out;
  }
  std::vector<uint8_t> pkg;
  std::vector<IfrFormSet> sets;
  // Declared last and so destroyed first, before the form sets it was built from.
  std::unique_ptr<BrowserSession> session;
};

TEST_F(BrowserKeys, MovesOverWhatCanChangeAndHidesSuppressed) {
  EXPECT_EQ(session->Selected(), 0u);
  Key(SCAN_DOWN);
  EXPECT_EQ(session->Selected(), 1u);  // the numeric, shown while 1 is set
  Key(SCAN_UP);
  // Unchecking hides the numeric: Down goes to the string.
  BrowserEvent e = Char(u' ');
  EXPECT_EQ(e.What, BrowserEvent::Changed);  // a callback question
  EXPECT_EQ(session->Value(St(0)), 0u);
  EXPECT_FALSE(session->Visible(St(1)));
  Key(SCAN_DOWN);
  EXPECT_EQ(session->Selected(), 2u);
  // The read-only checkbox and the text are never selected.
  for (int i = 0; i < 10; ++i) Key(SCAN_DOWN);
  // Down stops at the action, the last statement that can be selected, and does not wrap to the
  // top.
  EXPECT_EQ(session->Selected(), 4u);
  std::vector<std::u16string> screen = Screen();
  // Option B's string 21 would also read "s1+", so this search relies on the one-of still being at
  // A.
  for (const std::u16string &line : screen) EXPECT_EQ(line.find(u"s1+"), std::u16string::npos);  // numeric hidden
  EXPECT_EQ(screen[5].substr(0, 4), u">s4+");  // the action, selected
}

TEST_F(BrowserKeys, NumbersAreEditedWithinTheirLimits) {
  Key(SCAN_DOWN);
  Char(CHAR_CARRIAGE_RETURN);
  EXPECT_TRUE(session->Editing());
  // The edit starts with the stored 3 as text, which has to go before 11 is typed.
  Char(CHAR_BACKSPACE);
  Type(u"11");
  EXPECT_EQ(Char(CHAR_CARRIAGE_RETURN).What, BrowserEvent::None);
  EXPECT_EQ(session->Value(St(1)), 3u);  // refused: above 10
  bool message = false;
  for (const std::u16string &l : Screen()) message |= l.find(u"between 1 and 10") != std::u16string::npos;
  EXPECT_TRUE(message);
  Char(CHAR_CARRIAGE_RETURN);
  Char(CHAR_BACKSPACE);
  // Two backspaces are enough to empty the field, whether it holds the stored 3 or the refused 11.
  Char(CHAR_BACKSPACE);
  Type(u"7");
  EXPECT_EQ(Char(CHAR_CARRIAGE_RETURN).What, BrowserEvent::None);  // no callback flag
  EXPECT_EQ(session->Value(St(1)), 7u);
  // Five steps from 7 would give 12; the value stops at 10.
  for (int i = 0; i < 5; ++i) Char(u'+');
  EXPECT_EQ(session->Value(St(1)), 10u);  // stepped up to the maximum
  Char(CHAR_CARRIAGE_RETURN);
  Type(u"x");
  Key(SCAN_ESC);  // cancels the edit only
  EXPECT_FALSE(session->Editing());
  EXPECT_EQ(session->Value(St(1)), 10u);
}

TEST_F(BrowserKeys, StringsKeepTheirLengthLimits) {
  Key(SCAN_DOWN);
  Key(SCAN_DOWN);
  Char(CHAR_CARRIAGE_RETURN);
  Char(CHAR_BACKSPACE);
  Char(CHAR_CARRIAGE_RETURN);  // empty: below the minimum of 1
  EXPECT_EQ(session->StringValue(St(2)), u"a");
  Char(CHAR_CARRIAGE_RETURN);
  // The new edit starts from the stored "a", not from the emptied text: b fills it to "ab", then c
  // and d are ignored.
  Type(u"bcd");  // only two characters fit
  Char(CHAR_CARRIAGE_RETURN);
  EXPECT_EQ(session->StringValue(St(2)), u"ab");
  EXPECT_TRUE(session->Dirty());
}

TEST_F(BrowserKeys, OptionsActionsDefaultsAndLeaving) {
  Key(SCAN_DOWN);
  Key(SCAN_DOWN);
  Key(SCAN_DOWN);
  EXPECT_EQ(session->Selected(), 3u);
  // Enter moves the one-of to its next option, from A to B; minus goes back.
  Char(CHAR_CARRIAGE_RETURN);
  EXPECT_EQ(session->Value(St(3)), 1u);
  Char(u'-');
  EXPECT_EQ(session->Value(St(3)), 0u);
  Key(SCAN_DOWN);
  BrowserEvent e = Char(CHAR_CARRIAGE_RETURN);
  EXPECT_EQ(e.What, BrowserEvent::Action);
  // The event carries the index of the statement, not the question id, which is 5.
  EXPECT_EQ(e.Statement, 4u);
  Key(SCAN_F9);  // standard defaults: checkbox on, numeric 5, option B
  EXPECT_EQ(session->Value(St(0)), 1u);
  EXPECT_EQ(session->Value(St(1)), 5u);
  EXPECT_EQ(session->Value(St(3)), 1u);
  // Esc with changes asks first; Esc goes back, N leaves without saving.
  EXPECT_EQ(Key(SCAN_ESC).What, BrowserEvent::None);
  // The first Esc put the question, this one returns to the form, and the next asks again so that
  // N can answer.
  EXPECT_EQ(Key(SCAN_ESC).What, BrowserEvent::None);
  EXPECT_EQ(Key(SCAN_ESC).What, BrowserEvent::None);
  EXPECT_EQ(Char(u'n').What, BrowserEvent::Discard);
  EXPECT_EQ(Key(SCAN_F10).What, BrowserEvent::Save);
}

TEST_F(BrowserKeys, EscWithoutChangesLeavesAtOnceAndARevertUndoes) {
  // Only an event comes back: the session stays usable, and the rest of the test goes on with it.
  EXPECT_EQ(Key(SCAN_ESC).What, BrowserEvent::Discard);
  Char(u' ');
  EXPECT_TRUE(session->Dirty());
  session->RevertLastChange();
  EXPECT_EQ(session->Value(St(0)), 1u);
  EXPECT_FALSE(session->Dirty());
}

TEST_F(BrowserKeys, AStoreTooSmallMakesItsQuestionsReadOnly) {
  std::map<EFI_VARSTORE_ID, BrowserStore> stores;
  stores[1] = {{1, 0, 3}, true, false};  // 3 bytes: the numeric and the string do not fit
  BrowserSession small(sets[0], 0, stores);
  // The numeric takes bytes 2 and 3, so it needs a store of 4 bytes. Its value is then absent
  // altogether, not made from the one byte that is there.
  EXPECT_FALSE(small.Selectable(St(1)));
  EXPECT_FALSE(small.Selectable(St(2)));
  EXPECT_TRUE(small.Selectable(St(0)));
  EXPECT_EQ(small.Value(St(1)), std::nullopt);
}

} // namespace
} // namespace emu::test
