// IFR of a forms package read into form sets the browser can show: forms,
// their statements and questions with storage, limits, options and defaults,
// the suppress-if / gray-out-if / disable-if conditions around them, buffer
// variable stores and default stores. Every opcode length and scope is
// checked against the package; an opcode the browser does not show is kept
// out, with its scope.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "firmware/hii.h"

namespace emu {

enum class IfrKind { Subtitle, Text, Checkbox, Numeric, OneOf, String, Action, Ref };

struct IfrOption {
  EFI_STRING_ID Text = 0;
  uint8_t Flags = 0;
  uint64_t Value = 0;
};

struct IfrStatement {
  IfrKind Kind = IfrKind::Text;
  EFI_STRING_ID Prompt = 0, Help = 0, TextTwo = 0;
  // Questions
  EFI_QUESTION_ID Question = 0;
  EFI_VARSTORE_ID VarStore = 0;  // 0: no storage
  uint16_t Offset = 0;
  uint16_t Width = 0;            // storage bytes
  uint8_t Flags = 0;             // EFI_IFR_FLAG_*
  uint8_t KindFlags = 0;         // checkbox, numeric or string flags
  uint64_t Min = 0, Max = 0, Step = 0;  // numeric values, string lengths
  std::vector<IfrOption> Options;
  std::vector<std::pair<uint16_t, uint64_t>> Defaults;  // (default id, value)
  EFI_FORM_ID RefForm = 0;
  // Indices into IfrFormSet::Conditions, outermost first.
  std::vector<size_t> SuppressIf, GrayOutIf;
};

struct IfrForm {
  EFI_FORM_ID Id = 0;
  EFI_STRING_ID Title = 0;
  std::vector<IfrStatement> Statements;
};

struct IfrVarStore {
  EFI_VARSTORE_ID Id = 0;
  EFI_GUID Guid{};
  std::u16string Name;
  uint16_t Size = 0;
};

struct IfrFormSet {
  EFI_GUID Guid{};
  EFI_STRING_ID Title = 0, Help = 0;
  std::vector<EFI_GUID> Classes;
  std::vector<IfrVarStore> VarStores;  // buffer stores only
  std::vector<std::pair<uint16_t, EFI_STRING_ID>> DefaultStores;
  std::vector<IfrForm> Forms;
  std::vector<std::vector<uint8_t>> Conditions;  // expression opcodes, as in the package

  const IfrVarStore *Store(EFI_VARSTORE_ID id) const;
};

// Reads the IFR of a forms package (its 4-byte header included, size its
// whole length). false and *error for a malformed opcode, length or scope.
bool ParseFormPackage(const uint8_t *data, size_t size, std::vector<IfrFormSet> &out, std::string *error);

// Value of a question by id (nullopt: unknown question).
using IfrQuestionValue = std::function<std::optional<uint64_t>(EFI_QUESTION_ID)>;
// Evaluates a condition's expression: nullopt when it uses an opcode or a
// question the browser does not know, or leaves the stack unbalanced.
std::optional<bool> EvaluateIfrCondition(const std::vector<uint8_t> &ops, const IfrQuestionValue &value);

} // namespace emu
