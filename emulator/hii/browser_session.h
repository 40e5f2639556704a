// One form of a form set as the browser shows it: the statements visible
// under their suppress-if conditions, the selection, the question values in
// host copies of the buffer stores, and what each key does. No console here:
// the form browser protocol feeds keys in, draws Render's lines and makes
// the driver callbacks that HandleKey asks for.
//
// Keys: Up/Down move between the questions that can be changed; Enter or
// Space toggles a checkbox or takes the next option; Enter starts editing a
// string or number (typed characters, Backspace, Enter accepts, Esc
// cancels); '+'/'-' step a number or an option; F9 loads the standard
// defaults; F10 saves and leaves; Esc leaves, asking "Save changes?" first
// when something changed (Y saves, N discards, Esc stays).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "emulator/hii/ifr_form.h"

namespace emu {

struct BrowserKey {
  uint16_t Scan = 0;
  char16_t Char = 0;
};

struct BrowserEvent {
  enum Kind { None, Changed, Action, Save, Discard } What = None;
  size_t Statement = 0;  // Changed and Action: the statement's index in the form
};

struct BrowserLine {
  std::u16string Text;
  uint8_t Attribute = 0x07;
};

struct BrowserStore {
  std::vector<uint8_t> Bytes;
  bool Available = false;  // read from the driver: its questions can change
  bool Dirty = false;
};

class BrowserSession {
 public:
  // Strings by id (the form set's package list).
  using StringLookup = std::function<std::u16string(EFI_STRING_ID)>;

  BrowserSession(const IfrFormSet &set, size_t form, std::map<EFI_VARSTORE_ID, BrowserStore> stores);

  BrowserEvent HandleKey(BrowserKey key);
  std::vector<BrowserLine> Render(size_t columns, const StringLookup &text) const;

  // Question values as the stores hold them (checkbox, numbers, options).
  std::optional<uint64_t> Value(const IfrStatement &st) const;
  std::u16string StringValue(const IfrStatement &st) const;
  bool SetValue(const IfrStatement &st, uint64_t v);
  bool SetString(const IfrStatement &st, const std::u16string &v);
  std::optional<uint64_t> QuestionValue(EFI_QUESTION_ID id) const;

  bool Visible(const IfrStatement &st) const;
  bool Selectable(const IfrStatement &st) const;
  void LoadDefaults(uint16_t defaultId);
  void SetMessage(std::u16string m) { message_ = std::move(m); }

  const IfrFormSet &Set() const { return set_; }
  const IfrForm &Form() const { return set_.Forms[form_]; }
  std::map<EFI_VARSTORE_ID, BrowserStore> &Stores() { return stores_; }
  // The statement selected, SIZE_MAX when none can be.
  size_t Selected() const { return selected_; }
  bool Editing() const { return editing_; }
  bool Dirty() const;

  // Undo of the last change (a callback refused it).
  void RevertLastChange();

 private:
  BrowserStore *StoreOf(const IfrStatement &st, size_t bytes);
  const BrowserStore *StoreOf(const IfrStatement &st, size_t bytes) const;
  void FixSelection();
  void Move(int delta);
  BrowserEvent Changed(size_t index);
  BrowserEvent Commit();
  BrowserEvent Toggle(size_t index, int delta);

  const IfrFormSet &set_;
  size_t form_;
  std::map<EFI_VARSTORE_ID, BrowserStore> stores_;
  size_t selected_ = SIZE_MAX;
  bool editing_ = false;
  bool confirming_ = false;
  std::u16string edit_;
  std::u16string message_;
  // Before the last change: the store and its bytes.
  EFI_VARSTORE_ID undoStore_ = 0;
  std::vector<uint8_t> undoBytes_;
  bool undoDirty_ = false;
};

} // namespace emu
