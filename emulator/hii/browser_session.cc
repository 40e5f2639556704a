// The browser's form model: visibility, values, keys and the screen lines.
#include "emulator/hii/browser_session.h"

#include <cstdio>
#include <cstring>

#include "firmware/simple_text.h"

namespace emu {
namespace {

// Models one form as a keyboard-driven state machine. HandleKey changes the selection, the edit
// text or the store bytes, and returns an event when the caller has to act; Render turns the same
// state into lines without changing it. Values are read from and written to the byte copies in
// stores_ through StoreOf, with no second copy per question. Conditions are evaluated against
// those bytes on each call, so one change can hide or gray other statements; Toggle, Commit and
// LoadDefaults therefore repair the selection after a change.
constexpr uint8_t kTitleAttribute = 0x1F;     // white on blue
constexpr uint8_t kNormalAttribute = 0x07;    // light grey on black
constexpr uint8_t kSubtitleAttribute = 0x0F;  // white
constexpr uint8_t kSelectedAttribute = 0x70;  // black on light grey
constexpr uint8_t kGrayAttribute = 0x08;      // dark grey
constexpr uint8_t kMessageAttribute = 0x0E;   // yellow
// Column where values start, counting the selection marker in front of the prompt.
constexpr size_t kPromptColumns = 40;

// Widens byte by byte, so it suits plain ASCII text only.
std::u16string Ascii(const char *s) {
  std::u16string out;
  while (*s) out.push_back(char16_t(*s++));
  return out;
}

// The largest 64-bit value has 20 digits, so 24 bytes hold it with its terminator.
std::u16string Decimal(uint64_t v) {
  char buf[24];
  snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v));
  return Ascii(buf);
}

std::u16string Hex(uint64_t v) {
  char buf[24];
  snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return Ascii(buf);
}

// Counts UTF-16 units, not display width.
std::u16string Fit(std::u16string s, size_t columns) {
  if (s.size() > columns) s.resize(columns);
  return s;
}

std::u16string PadTo(std::u16string s, size_t columns) {
  if (s.size() < columns) s.append(columns - s.size(), u' ');
  return s;
}

// Statements that can take the selection; Subtitle and Text are display only.
bool IsQuestion(IfrKind k) {
  return k == IfrKind::Checkbox || k == IfrKind::Numeric || k == IfrKind::OneOf || k == IfrKind::String ||
         k == IfrKind::Action || k == IfrKind::Ref;
}

bool HexDisplay(const IfrStatement &st) { return (st.KindFlags & EFI_IFR_DISPLAY) == EFI_IFR_DISPLAY_UINT_HEX; }

} // namespace

// set is kept by reference and must outlive the session, and form must be a valid index, as Form()
// does not check it. The selection starts at SIZE_MAX, so FixSelection picks the first selectable
// statement.
BrowserSession::BrowserSession(const IfrFormSet &set, size_t form, std::map<EFI_VARSTORE_ID, BrowserStore> stores)
    : set_(set), form_(form), stores_(std::move(stores)) {
  FixSelection();
}

// Null means the question has no usable bytes: no store, a store not read from the driver, or a
// field outside it. Callers rely on this as their bounds check.
const BrowserStore *BrowserSession::StoreOf(const IfrStatement &st, size_t bytes) const {
  auto it = stores_.find(st.VarStore);
  if (st.VarStore == 0 || it == stores_.end() || !it->second.Available) return nullptr;
  // Testing Offset first keeps the subtraction from wrapping. In an 8-byte store, offset 6 with 4
  // bytes fails because only 2 remain.
  if (st.Offset > it->second.Bytes.size() || bytes > it->second.Bytes.size() - st.Offset) return nullptr;
  return &it->second;
}

BrowserStore *BrowserSession::StoreOf(const IfrStatement &st, size_t bytes) {
  return const_cast<BrowserStore *>(static_cast<const BrowserSession *>(this)->StoreOf(st, bytes));
}

std::optional<uint64_t> BrowserSession::Value(const IfrStatement &st) const {
  if (st.Kind != IfrKind::Checkbox && st.Kind != IfrKind::Numeric && st.Kind != IfrKind::OneOf) return std::nullopt;
  const BrowserStore *s = StoreOf(st, st.Width);
  if (!s || st.Width > 8) return std::nullopt;
  uint64_t v = 0;
  // Little-endian, read from the top byte down: bytes 34 12 give 0x12, then 0x1234.
  for (size_t i = st.Width; i-- > 0;) v = v << 8 | s->Bytes[st.Offset + i];
  return v;
}

std::u16string BrowserSession::StringValue(const IfrStatement &st) const {
  const BrowserStore *s = StoreOf(st, st.Width);
  std::u16string out;
  if (!s || st.Kind != IfrKind::String) return out;
  // StoreOf checked Width bytes, so this loop relies on Width covering 2 * Max. A text of full
  // length has no terminator in the store, hence the bound on Max.
  for (size_t i = 0; i < st.Max; ++i) {
    char16_t c = char16_t(s->Bytes[st.Offset + 2 * i] | s->Bytes[st.Offset + 2 * i + 1] << 8);
    if (!c) break;
    out.push_back(c);
  }
  return out;
}

// Does not check Min and Max; Toggle and Commit do so before calling. It returns false and leaves
// the undo state alone when the bytes cannot be reached.
bool BrowserSession::SetValue(const IfrStatement &st, uint64_t v) {
  BrowserStore *s = StoreOf(st, st.Width);
  if (!s || st.Width > 8) return false;
  // Snapshots the whole store before writing. There is one level of undo: the next change replaces
  // it.
  undoStore_ = st.VarStore;
  undoBytes_ = s->Bytes;
  undoDirty_ = s->Dirty;
  for (size_t i = 0; i < st.Width; ++i) s->Bytes[st.Offset + i] = uint8_t(v >> (8 * i));
  s->Dirty = true;
  return true;
}

bool BrowserSession::SetString(const IfrStatement &st, const std::u16string &v) {
  BrowserStore *s = StoreOf(st, st.Width);
  if (!s || st.Kind != IfrKind::String || v.size() > st.Max) return false;
  undoStore_ = st.VarStore;
  undoBytes_ = s->Bytes;
  undoDirty_ = s->Dirty;
  // Clears the whole field so a shorter text leaves no tail of the old one and ends in a null.
  memset(s->Bytes.data() + st.Offset, 0, st.Width);
  for (size_t i = 0; i < v.size(); ++i) {
    s->Bytes[st.Offset + 2 * i] = uint8_t(v[i]);
    s->Bytes[st.Offset + 2 * i + 1] = uint8_t(v[i] >> 8);
  }
  s->Dirty = true;
  return true;
}

void BrowserSession::RevertLastChange() {
  auto it = stores_.find(undoStore_);
  // The size test also skips the undo when the snapshot does not belong to this store's current
  // layout.
  if (it == stores_.end() || undoBytes_.size() != it->second.Bytes.size()) return;
  it->second.Bytes = undoBytes_;
  // Restoring the flag too means a refused change alone does not bring up the save question.
  it->second.Dirty = undoDirty_;
}

// Searches the whole form set, not just the form shown, so a condition can depend on a question of
// another form. The first match decides, even if it has no value.
std::optional<uint64_t> BrowserSession::QuestionValue(EFI_QUESTION_ID id) const {
  for (const IfrForm &f : set_.Forms)
    for (const IfrStatement &st : f.Statements)
      if (IsQuestion(st.Kind) && st.Question == id) return Value(st);
  return std::nullopt;
}

// One true condition is enough to hide. A condition that cannot be evaluated counts as false, so
// the statement stays visible. Unsaved changes count, since the lookup reads the session's stores.
bool BrowserSession::Visible(const IfrStatement &st) const {
  IfrQuestionValue lookup = [this](EFI_QUESTION_ID id) { return QuestionValue(id); };
  for (size_t c : st.SuppressIf)
    if (c < set_.Conditions.size() && EvaluateIfrCondition(set_.Conditions[c], lookup).value_or(false)) return false;
  return true;
}

bool BrowserSession::Selectable(const IfrStatement &st) const {
  if (!IsQuestion(st.Kind) || !Visible(st) || (st.Flags & EFI_IFR_FLAG_READ_ONLY)) return false;
  IfrQuestionValue lookup = [this](EFI_QUESTION_ID id) { return QuestionValue(id); };
  for (size_t c : st.GrayOutIf)
    if (c < set_.Conditions.size() && EvaluateIfrCondition(set_.Conditions[c], lookup).value_or(false)) return false;
  // These hold no value, so they need no store.
  if (st.Kind == IfrKind::Action || st.Kind == IfrKind::Ref) return true;
  // A question whose store is unavailable can still be shown, but not selected.
  return st.Kind == IfrKind::String ? StoreOf(st, st.Width) != nullptr : Value(st).has_value();
}

bool BrowserSession::Dirty() const {
  for (auto &[id, s] : stores_)
    if (s.Dirty) return true;
  return false;
}

// Keeps the selection if it still holds, otherwise looks forward and then backward. With statement
// 4 of 0 to 5 just hidden, it tries 5, 3, 2, 1, 0.
void BrowserSession::FixSelection() {
  const auto &sts = Form().Statements;
  if (selected_ < sts.size() && Selectable(sts[selected_])) return;
  size_t from = selected_ < sts.size() ? selected_ : 0;
  for (size_t i = from; i < sts.size(); ++i)
    if (Selectable(sts[i])) return void(selected_ = i);
  for (size_t i = from; i-- > 0;)
    if (Selectable(sts[i])) return void(selected_ = i);
  selected_ = SIZE_MAX;
}

// Skips statements that cannot be selected and stays put at either end rather than wrapping round.
void BrowserSession::Move(int delta) {
  const auto &sts = Form().Statements;
  if (selected_ == SIZE_MAX) return;
  for (size_t i = selected_; delta > 0 ? i + 1 < sts.size() : i > 0;) {
    i = delta > 0 ? i + 1 : i - 1;
    if (Selectable(sts[i])) {
      selected_ = i;
      return;
    }
  }
}

BrowserEvent BrowserSession::Changed(size_t index) {
  // The new value may have hidden the changed statement itself, so the selection can move here;
  // the event still carries the index of the statement that changed.
  FixSelection();
  const IfrStatement &st = Form().Statements[index];
  if (st.Flags & EFI_IFR_FLAG_CALLBACK) return {BrowserEvent::Changed, index};
  return {};
}

BrowserEvent BrowserSession::Toggle(size_t index, int delta) {
  const IfrStatement &st = Form().Statements[index];
  std::optional<uint64_t> v = Value(st);
  if (!v) return {};
  if (st.Kind == IfrKind::Checkbox) {
    SetValue(st, *v ? 0 : 1);
  } else if (st.Kind == IfrKind::OneOf) {
    if (st.Options.empty()) return {};
    // A stored value that matches no option is treated as the first option.
    size_t at = 0;
    for (size_t i = 0; i < st.Options.size(); ++i)
      if (st.Options[i].Value == *v) at = i;
    size_t n = st.Options.size();
    // A delta of -1 wraps as size_t and the sum wraps back: at = 0, n = 3 gives 2, the last
    // option.
    SetValue(st, st.Options[(at + n + size_t(delta)) % n].Value);
  } else if (st.Kind == IfrKind::Numeric) {
    uint64_t step = st.Step ? st.Step : 1;
    // Clamps instead of overshooting, and the second test catches 64-bit overflow. With Max 10 and
    // step 4, 8 goes to 10; downward with Min 2, 3 goes to 2.
    uint64_t next = delta > 0 ? (*v + step > st.Max || *v + step < *v ? st.Max : *v + step)
                              : (*v < st.Min + step ? st.Min : *v - step);
    SetValue(st, next);
  } else {
    return {};
  }
  return Changed(index);
}

// Needs a valid selection, which holds because editing starts only on a selected statement.
BrowserEvent BrowserSession::Commit() {
  const IfrStatement &st = Form().Statements[selected_];
  // Editing ends even when the input is refused; the store then keeps its old value and message_
  // tells why.
  editing_ = false;
  if (st.Kind == IfrKind::String) {
    if (edit_.size() < st.Min || edit_.size() > st.Max) {
      message_ = u"The text must have " + Decimal(st.Min) + u" to " + Decimal(st.Max) + u" characters.";
      return {};
    }
    SetString(st, edit_);
    return Changed(selected_);
  }
  uint64_t v = 0;
  bool hex = HexDisplay(st);
  std::u16string digits = edit_;
  // The prefix is optional. A bare "0x" is left as it is and fails below, because x is not a
  // digit.
  if (hex && digits.size() > 2 && digits[0] == u'0' && (digits[1] == u'x' || digits[1] == u'X')) digits.erase(0, 2);
  // 16 hex digits fill 64 bits exactly and 19 decimal digits stay below 2^64, so an accepted v has
  // not overflowed.
  bool ok = !digits.empty() && digits.size() <= (hex ? 16 : 19);
  for (char16_t c : digits) {
    int d = c >= u'0' && c <= u'9' ? c - u'0' : hex && c >= u'a' && c <= u'f' ? c - u'a' + 10
          : hex && c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
    if (d < 0) ok = false;
    else v = v * (hex ? 16 : 10) + uint64_t(d);
  }
  if (!ok || v < st.Min || v > st.Max) {
    message_ = u"The value must be between " + (hex ? Hex(st.Min) : Decimal(st.Min)) + u" and " +
               (hex ? Hex(st.Max) : Decimal(st.Max)) + u".";
    return {};
  }
  SetValue(st, v);
  return Changed(selected_);
}

// Three modes are tried in order: the save question, text editing, then moving about the form.
// Each key first clears the message left by the one before.
BrowserEvent BrowserSession::HandleKey(BrowserKey key) {
  message_.clear();
  if (confirming_) {
    bool yes = key.Char == u'y' || key.Char == u'Y', no = key.Char == u'n' || key.Char == u'N';
    // Esc closes the question without an event, returning to the form; keys other than these leave
    // it open.
    if (yes || no || key.Scan == SCAN_ESC) confirming_ = false;
    if (yes) return {BrowserEvent::Save, 0};
    if (no) return {BrowserEvent::Discard, 0};
    return {};
  }
  if (editing_) {
    if (key.Scan == SCAN_ESC) {
      editing_ = false;
    } else if (key.Char == CHAR_CARRIAGE_RETURN) {
      return Commit();
    } else if (key.Char == CHAR_BACKSPACE) {
      if (!edit_.empty()) edit_.pop_back();
    } else if (key.Char >= 0x20 && key.Char != 0x7F) {
      const IfrStatement &st = Form().Statements[selected_];
      // Bounds the length only; Commit judges the digits and range. 20 units hold "0x" with 16 hex
      // digits.
      size_t limit = st.Kind == IfrKind::String ? size_t(st.Max) : 20;
      if (edit_.size() < limit) edit_.push_back(key.Char);
    }
    return {};
  }
  switch (key.Scan) {
  case SCAN_UP: Move(-1); return {};
  case SCAN_DOWN: Move(1); return {};
  case SCAN_F9: LoadDefaults(EFI_HII_DEFAULT_CLASS_STANDARD); return {};
  case SCAN_F10: return {BrowserEvent::Save, 0};
  case SCAN_ESC:
    if (!Dirty()) return {BrowserEvent::Discard, 0};
    confirming_ = true;
    return {};
  default: break;
  }
  if (selected_ == SIZE_MAX) return {};
  const IfrStatement &st = Form().Statements[selected_];
  if (key.Char == CHAR_CARRIAGE_RETURN || key.Char == u' ') {
    switch (st.Kind) {
    case IfrKind::Checkbox:
    case IfrKind::OneOf: return Toggle(selected_, 1);
    case IfrKind::Action: return key.Char == u' ' ? BrowserEvent{} : BrowserEvent{BrowserEvent::Action, selected_};
    case IfrKind::String:
    case IfrKind::Numeric:
      if (key.Char == u' ') return {};
      editing_ = true;
      // Editing starts from the current value, in the same format Commit parses.
      edit_ = st.Kind == IfrKind::String ? StringValue(st)
                                         : (HexDisplay(st) ? Hex(Value(st).value_or(0)) : Decimal(Value(st).value_or(0)));
      return {};
    default: return {};
    }
  }
  // Toggle ignores kinds without a numeric value, so strings and actions need no test here.
  if (key.Char == u'+' || key.Char == u'-') return Toggle(selected_, key.Char == u'+' ? 1 : -1);
  return {};
}

// Applies to the current form only, hidden statements included, and raises no Changed events.
void BrowserSession::LoadDefaults(uint16_t defaultId) {
  for (const IfrStatement &st : Form().Statements)
    for (auto &[id, v] : st.Defaults)
      if (id == defaultId) {
        // Strings keep their current text.
        if (st.Kind == IfrKind::String) continue;
        SetValue(st, v);
        break;
      }
  FixSelection();
}

std::vector<BrowserLine> BrowserSession::Render(size_t columns, const StringLookup &text) const {
  std::vector<BrowserLine> lines;
  if (columns < 20) columns = 20;
  std::u16string title = text(Form().Title);
  if (title.empty()) title = text(set_.Title);
  title = Fit(title, columns);
  // The title was cut to columns above, so this cannot go below zero.
  size_t left = (columns - title.size()) / 2;
  lines.push_back({std::u16string(left, u' ') + title, kTitleAttribute});
  lines.push_back({u"", kNormalAttribute});
  const auto &sts = Form().Statements;
  for (size_t i = 0; i < sts.size(); ++i) {
    const IfrStatement &st = sts[i];
    // Skipped statements still count in i, which keeps it comparable with selected_.
    if (!Visible(st)) continue;
    bool selected = i == selected_;
    std::u16string prompt = text(st.Prompt), value;
    uint8_t attr = kNormalAttribute;
    switch (st.Kind) {
    case IfrKind::Subtitle:
      lines.push_back({Fit(u" " + prompt, columns), kSubtitleAttribute});
      // Subtitles take the full width and skip the prompt and value layout below.
      continue;
    case IfrKind::Text: value = text(st.TextTwo); break;
    case IfrKind::Checkbox: {
      std::optional<uint64_t> v = Value(st);
      value = v ? (*v ? u"[X]" : u"[ ]") : u"[?]";
      break;
    }
    case IfrKind::Numeric: {
      std::optional<uint64_t> v = Value(st);
      value = u"[" + (v ? (HexDisplay(st) ? Hex(*v) : Decimal(*v)) : u"?") + u"]";
      break;
    }
    case IfrKind::OneOf: {
      std::optional<uint64_t> v = Value(st);
      // Stays "?" when the value is unreadable or matches no option.
      std::u16string name = u"?";
      for (const IfrOption &o : st.Options)
        if (v && o.Value == *v) name = text(o.Text);
      value = u"<" + name + u">";
      break;
    }
    case IfrKind::String: value = u"[" + StringValue(st) + u"]"; break;
    case IfrKind::Ref: prompt = u"> " + prompt; break;
    case IfrKind::Action: break;
    }
    // Shows the text being typed, with a cursor mark, in place of the stored value.
    if (selected && editing_) value = u"[" + edit_ + u"_]";
    if (IsQuestion(st.Kind) && !Selectable(st)) attr = kGrayAttribute;
    // Set last so that the selection colour wins over gray.
    if (selected) attr = kSelectedAttribute;
    // One marker, then the prompt cut to 38 and padded to 39, so at least one blank precedes the
    // value at column 40.
    std::u16string line = (selected ? u">" : u" ") + PadTo(Fit(prompt, kPromptColumns - 2), kPromptColumns - 1) + value;
    lines.push_back({Fit(line, columns), attr});
  }
  lines.push_back({u"", kNormalAttribute});
  lines.push_back({std::u16string(columns, u'-'), kNormalAttribute});
  // A message takes the place of the help text until the next key clears it.
  if (!message_.empty()) {
    lines.push_back({Fit(u" " + message_, columns), kMessageAttribute});
  } else if (selected_ != SIZE_MAX) {
    lines.push_back({Fit(u" " + text(sts[selected_].Help), columns), kNormalAttribute});
  } else {
    lines.push_back({u"", kNormalAttribute});
  }
  std::u16string keys;
  if (confirming_) keys = u" Save changes?  Y=Yes  N=No  Esc=Back to the form";
  else if (editing_) keys = u" Type the value  Enter=Accept  Esc=Cancel";
  else keys = u" Up/Down=Move  Enter=Change  F9=Defaults  F10=Save and exit  Esc=Exit";
  lines.push_back({Fit(keys, columns), kNormalAttribute});
  // Lines come out at most columns long and without trailing blanks, so their lengths differ.
  for (BrowserLine &l : lines)
    while (!l.Text.empty() && l.Text.back() == u' ') l.Text.pop_back();
  return lines;
}

} // namespace emu
