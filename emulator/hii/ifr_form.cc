// IFR walker and condition evaluation.
#include "emulator/hii/ifr_form.h"

#include <cstring>

namespace emu {
namespace {

// Turns a forms package into form sets, forms and statements, and later evaluates the conditions
// found on the way. ParseFormPackage walks the opcodes once, while Walker's stack of open scopes
// decides which form or question an opcode belongs to. A condition's expression is saved as raw
// opcodes, and each statement keeps the indexes of the conditions around it. The opcode test here
// decides where such an expression ends. EvaluateIfrCondition runs the saved bytes on a value
// stack, asking a callback for question values, and gives nullopt when it cannot decide.
bool IsExpressionOp(uint8_t op) {
  return (op >= EFI_IFR_EQ_ID_VAL_OP && op <= EFI_IFR_NOT_OP) || (op >= EFI_IFR_TO_LOWER_OP && op <= EFI_IFR_MAP_OP) ||
         op == EFI_IFR_MATCH_OP || op == EFI_IFR_GET_OP || (op >= EFI_IFR_EQUAL_OP && op <= EFI_IFR_SPAN_OP) ||
         op == EFI_IFR_CATENATE_OP || op == EFI_IFR_SECURITY_OP || op == EFI_IFR_MATCH2_OP;
}

uint16_t U16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
// Little-endian value of n bytes, built from the last byte down: 34 12 (hex) gives 0x1234. Callers
// pass at most 8 bytes, which fills the result.
uint64_t Le(const uint8_t *p, size_t n) {
  uint64_t v = 0;
  for (size_t i = n; i-- > 0;) v = v << 8 | p[i];
  return v;
}

// Bytes of a value of an IFR value type; 0 for types not handled.
size_t TypeBytes(uint8_t type) {
  switch (type) {
  case EFI_IFR_TYPE_NUM_SIZE_8:
  case EFI_IFR_TYPE_BOOLEAN: return 1;
  case EFI_IFR_TYPE_NUM_SIZE_16: return 2;
  case EFI_IFR_TYPE_NUM_SIZE_32: return 4;
  case EFI_IFR_TYPE_NUM_SIZE_64: return 8;
  default: return 0;
  }
}

// Other marks scopes that matter only because their END has to be matched.
enum class ScopeKind { FormSet, Form, Question, Condition, Other };
struct Scope {
  ScopeKind Kind;
  // For a question, its place in the form's Statements; for a condition, its place in the form
  // set's Conditions. Indexes stay right when those vectors grow, where pointers would not.
  size_t Index;  // statement or condition index
  bool Suppress;  // condition scopes: suppress-if or disable-if (else gray-out-if)
};

struct Walker {
  std::vector<IfrFormSet> &Out;
  std::vector<Scope> Stack;
  // The condition whose expression is being read (SIZE_MAX: none); an
  // expression of an opcode the browser ignores goes to Ignored.
  size_t Collecting = SIZE_MAX;
  // Not empty means that an ignored opcode's expression is being read; its contents are never
  // evaluated.
  std::vector<uint8_t> Ignored;

  IfrFormSet *Set() { return Out.empty() ? nullptr : &Out.back(); }
  // Looks outward through the open scopes, so a statement nested in conditions or in another
  // question still finds its form. The form being filled is always the last one of the last set.
  IfrForm *Form() {
    for (auto it = Stack.rbegin(); it != Stack.rend(); ++it)
      if (it->Kind == ScopeKind::Form) return Set() && !Set()->Forms.empty() ? &Set()->Forms.back() : nullptr;
    return nullptr;
  }
  // Gives a question only if its scope is the innermost one, so options and defaults attach to the
  // question that directly encloses them.
  IfrStatement *Question() {
    if (Stack.empty() || Stack.back().Kind != ScopeKind::Question) return nullptr;
    IfrForm *f = Form();
    return f && Stack.back().Index < f->Statements.size() ? &f->Statements[Stack.back().Index] : nullptr;
  }

  // Always returns false, so a caller can report and leave in one statement.
  bool Fail(std::string *error, const char *what, size_t at) {
    if (error) *error = std::string(what) + " at byte " + std::to_string(at);
    return false;
  }

  // Adds a statement of the current form, with the conditions around it.
  IfrStatement *AddStatement(IfrKind kind, const uint8_t *op) {
    IfrForm *f = Form();
    if (!f) return nullptr;
    IfrStatement st;
    st.Kind = kind;
    st.Prompt = U16(op + 2);
    st.Help = U16(op + 4);
    // The stack runs from outermost to innermost, so the indexes are stored in that order. A
    // statement inside a suppress-if within a gray-out-if gets one entry in each list.
    for (const Scope &s : Stack)
      if (s.Kind == ScopeKind::Condition) (s.Suppress ? st.SuppressIf : st.GrayOutIf).push_back(s.Index);
    f->Statements.push_back(st);
    return &f->Statements.back();
  }

  // All question opcodes share these first 13 bytes; fields of the particular kind start at op +
  // 13. Each caller has checked the opcode's length beforehand.
  void QuestionHeader(IfrStatement *st, const uint8_t *op) {
    st->Question = U16(op + 6);
    st->VarStore = U16(op + 8);
    st->Offset = U16(op + 10);
    st->Flags = op[12];
  }
};

} // namespace

const IfrVarStore *IfrFormSet::Store(EFI_VARSTORE_ID id) const {
  for (const IfrVarStore &v : VarStores)
    if (v.Id == id) return &v;
  return nullptr;
}

bool ParseFormPackage(const uint8_t *data, size_t size, std::vector<IfrFormSet> &out, std::string *error) {
  // After a failure out may still hold the form sets read up to that point, so its contents count
  // only when the result is true.
  out.clear();
  Walker w{out, {}, SIZE_MAX, {}};
  if (size < sizeof(EFI_HII_PACKAGE_HEADER) || data[3] != EFI_HII_PACKAGE_FORMS)
    return w.Fail(error, "not a forms package", 0);
  size_t pos = sizeof(EFI_HII_PACKAGE_HEADER);
  while (pos < size) {
    if (size - pos < 2) return w.Fail(error, "truncated opcode", pos);
    const uint8_t *op = data + pos;
    uint8_t code = op[0];
    // The second byte holds the length in its low 7 bits and the scope flag in the top bit: 0x8E
    // is a 14-byte opcode that opens a scope. Lengths below 2 are refused, which also guarantees
    // that the walk moves forward.
    size_t len = op[1] & 0x7F;
    bool scope = op[1] & 0x80;
    if (len < 2 || len > size - pos) return w.Fail(error, "bad opcode length", pos);
    const size_t at = pos;
    pos += len;

    // An expression directly follows the opcode it belongs to. Its opcodes are copied whole,
    // header included, so that EvaluateIfrCondition can walk them in the same way.
    if (w.Collecting != SIZE_MAX || !w.Ignored.empty()) {
      if (IsExpressionOp(code) && !scope) {
        std::vector<uint8_t> &dst = w.Collecting != SIZE_MAX ? w.Set()->Conditions[w.Collecting] : w.Ignored;
        dst.insert(dst.end(), op, op + len);
        continue;
      }
      // An expression opcode with a scope of its own is not evaluated.
      if (IsExpressionOp(code) && w.Collecting != SIZE_MAX) w.Set()->Conditions[w.Collecting].push_back(0xFF);
      // The first opcode that does not continue the expression ends it and is then handled
      // normally below. A 0xFF appended above is too short to be an opcode, so evaluating that
      // condition gives nullopt.
      w.Collecting = SIZE_MAX;
      w.Ignored.clear();
    }

    if (code == EFI_IFR_END_OP) {
      if (w.Stack.empty()) return w.Fail(error, "END without scope", at);
      w.Stack.pop_back();
      continue;
    }
    Scope pushed{ScopeKind::Other, 0, false};
    IfrStatement *st = nullptr;
    switch (code) {
    case EFI_IFR_FORM_SET_OP: {
      if (!w.Stack.empty()) return w.Fail(error, "nested form set", at);
      // The low two bits of op[22] count the class GUIDs of 16 bytes each that start at offset 23.
      // Two classes therefore need 23 + 32 = 55 bytes. The first test comes first so that op[22]
      // is read only when it exists.
      if (len < sizeof(EFI_IFR_FORM_SET) || len < sizeof(EFI_IFR_FORM_SET) + 16 * (op[22] & 3))
        return w.Fail(error, "short FORM_SET", at);
      IfrFormSet fs;
      memcpy(&fs.Guid, op + 2, 16);
      fs.Title = U16(op + 18);
      fs.Help = U16(op + 20);
      for (size_t i = 0; i < size_t(op[22] & 3); ++i) {
        EFI_GUID g;
        memcpy(&g, op + 23 + 16 * i, 16);
        fs.Classes.push_back(g);
      }
      out.push_back(std::move(fs));
      pushed.Kind = ScopeKind::FormSet;
      break;
    }
    case EFI_IFR_FORM_OP: {
      if (w.Stack.empty() || w.Stack.back().Kind != ScopeKind::FormSet) return w.Fail(error, "FORM outside a form set", at);
      if (len < sizeof(EFI_IFR_FORM)) return w.Fail(error, "short FORM", at);
      w.Set()->Forms.push_back({U16(op + 2), U16(op + 4), {}});
      pushed.Kind = ScopeKind::Form;
      break;
    }
    case EFI_IFR_VARSTORE_OP: {
      // Requiring a zero as the last byte makes the name loop below stop inside the opcode.
      if (!w.Set() || len < sizeof(EFI_IFR_VARSTORE) + 1 || op[len - 1] != 0) return w.Fail(error, "bad VARSTORE", at);
      IfrVarStore v;
      memcpy(&v.Guid, op + 2, 16);
      v.Id = U16(op + 18);
      v.Size = U16(op + 20);
      for (size_t i = 22; op[i]; ++i) v.Name.push_back(char16_t(op[i]));
      w.Set()->VarStores.push_back(v);
      break;
    }
    case EFI_IFR_DEFAULTSTORE_OP:
      if (!w.Set() || len < sizeof(EFI_IFR_DEFAULTSTORE)) return w.Fail(error, "bad DEFAULTSTORE", at);
      // The opcode holds the name before the id, while the record takes the id first.
      w.Set()->DefaultStores.push_back({U16(op + 4), U16(op + 2)});
      break;
    case EFI_IFR_SUPPRESS_IF_OP:
    case EFI_IFR_DISABLE_IF_OP:
    case EFI_IFR_GRAY_OUT_IF_OP:
      if (!scope || !w.Set()) return w.Fail(error, "condition without scope", at);
      w.Set()->Conditions.emplace_back();
      // Suppress-if and disable-if are treated alike; only gray-out-if leaves Suppress false. The
      // expression is collected from the next opcode on.
      pushed = {ScopeKind::Condition, w.Set()->Conditions.size() - 1, code != EFI_IFR_GRAY_OUT_IF_OP};
      w.Collecting = pushed.Index;
      break;
    case EFI_IFR_INCONSISTENT_IF_OP:
    case EFI_IFR_NO_SUBMIT_IF_OP:
    case EFI_IFR_WARNING_IF_OP:
      // The pushed byte is only a marker that makes Ignored non-empty.
      w.Ignored.push_back(0);  // reads its expression, then drops it
      break;
    case EFI_IFR_SUBTITLE_OP:
      if (len < sizeof(EFI_IFR_SUBTITLE)) return w.Fail(error, "short SUBTITLE", at);
      w.AddStatement(IfrKind::Subtitle, op);
      break;
    case EFI_IFR_TEXT_OP:
      if (len < sizeof(EFI_IFR_TEXT)) return w.Fail(error, "short TEXT", at);
      if ((st = w.AddStatement(IfrKind::Text, op))) st->TextTwo = U16(op + 6);
      break;
    case EFI_IFR_CHECKBOX_OP:
      if (len < sizeof(EFI_IFR_CHECKBOX)) return w.Fail(error, "short CHECKBOX", at);
      if ((st = w.AddStatement(IfrKind::Checkbox, op))) {
        w.QuestionHeader(st, op);
        st->KindFlags = op[13];
        st->Width = 1;
        // A checkbox records a default only when its flag is set, and the value is then 1.
        if (op[13] & EFI_IFR_CHECKBOX_DEFAULT) st->Defaults.push_back({EFI_HII_DEFAULT_CLASS_STANDARD, 1});
        if (op[13] & EFI_IFR_CHECKBOX_DEFAULT_MFG) st->Defaults.push_back({EFI_HII_DEFAULT_CLASS_MANUFACTURING, 1});
      }
      break;
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_ONE_OF_OP: {
      if (len < 14) return w.Fail(error, "short NUMERIC", at);
      // The size bits select 1, 2, 4 or 8 bytes for each of minimum, maximum and step. With size
      // bits 1, n is 2 and the opcode needs 14 + 6 = 20 bytes, with the values at offsets 14, 16
      // and 18.
      size_t n = size_t(1) << (op[13] & EFI_IFR_NUMERIC_SIZE);
      if (len < 14 + 3 * n) return w.Fail(error, "short NUMERIC", at);
      if ((st = w.AddStatement(code == EFI_IFR_NUMERIC_OP ? IfrKind::Numeric : IfrKind::OneOf, op))) {
        w.QuestionHeader(st, op);
        st->KindFlags = op[13];
        st->Width = uint16_t(n);
        st->Min = Le(op + 14, n);
        st->Max = Le(op + 14 + n, n);
        st->Step = Le(op + 14 + 2 * n, n);
      }
      break;
    }
    case EFI_IFR_STRING_OP:
      if (len < sizeof(EFI_IFR_STRING)) return w.Fail(error, "short STRING", at);
      if ((st = w.AddStatement(IfrKind::String, op))) {
        w.QuestionHeader(st, op);
        st->Min = op[13];
        st->Max = op[14];
        st->KindFlags = op[15];
        // Min and Max count characters, while Width is in bytes: a maximum of 20 characters gives
        // 40.
        st->Width = uint16_t(op[14] * 2);
      }
      break;
    case EFI_IFR_ACTION_OP:
      // The trailing 2-byte configuration string id may be left out, so an action that ends after
      // the question header is accepted.
      if (len < sizeof(EFI_IFR_ACTION) - 2) return w.Fail(error, "short ACTION", at);
      if ((st = w.AddStatement(IfrKind::Action, op))) w.QuestionHeader(st, op);
      break;
    case EFI_IFR_REF_OP:
      if (len < sizeof(EFI_IFR_REF)) return w.Fail(error, "short REF", at);
      if ((st = w.AddStatement(IfrKind::Ref, op))) {
        w.QuestionHeader(st, op);
        st->RefForm = U16(op + 13);
      }
      break;
    case EFI_IFR_ONE_OF_OPTION_OP: {
      if (len < 6 || len < 6 + TypeBytes(op[5])) return w.Fail(error, "short ONE_OF_OPTION", at);
      IfrStatement *q = w.Question();
      // TypeBytes gives 0 for value types it does not handle, and such options are skipped without
      // failing the package.
      if (q && q->Kind == IfrKind::OneOf && TypeBytes(op[5])) {
        q->Options.push_back({U16(op + 2), op[4], Le(op + 6, TypeBytes(op[5]))});
        if (op[4] & EFI_IFR_OPTION_DEFAULT) q->Defaults.push_back({EFI_HII_DEFAULT_CLASS_STANDARD, q->Options.back().Value});
        if (op[4] & EFI_IFR_OPTION_DEFAULT_MFG)
          q->Defaults.push_back({EFI_HII_DEFAULT_CLASS_MANUFACTURING, q->Options.back().Value});
      }
      break;
    }
    case EFI_IFR_DEFAULT_OP: {
      if (len < 5 || len < 5 + TypeBytes(op[4])) return w.Fail(error, "short DEFAULT", at);
      IfrStatement *q = w.Question();
      // A default that opens a scope has its value computed by the opcodes inside it, so no
      // constant is recorded.
      if (q && TypeBytes(op[4]) && !scope) q->Defaults.push_back({U16(op + 2), Le(op + 5, TypeBytes(op[4]))});
      break;
    }
    default:
      break;
    }
    if (scope) {
      // The statement was added just now, so it is the last one of the form. Its scope is marked
      // as a question so that the options and defaults that follow can find it.
      if (st && (st->Kind != IfrKind::Subtitle && st->Kind != IfrKind::Text)) {
        pushed = {ScopeKind::Question, w.Form()->Statements.size() - 1, false};
      }
      w.Stack.push_back(pushed);
    } else if (code == EFI_IFR_FORM_SET_OP || code == EFI_IFR_FORM_OP) {
      return w.Fail(error, "form set or form without scope", at);
    }
  }
  // Every scope needs its END before the package runs out.
  if (!w.Stack.empty()) return w.Fail(error, "scope not closed", size);
  return true;
}

// Evaluates a postfix expression. For "question 5 equals 1" followed by NOT, with question 5
// holding 1, the stack goes from 1 to 0 and the result is false. Nullopt covers unknown questions,
// unsupported opcodes, missing operands and malformed lengths, and callers have to tell it from
// false.
std::optional<bool> EvaluateIfrCondition(const std::vector<uint8_t> &ops, const IfrQuestionValue &value) {
  std::vector<uint64_t> st;
  auto pop = [&](uint64_t &v) {
    if (st.empty()) return false;
    v = st.back();
    st.pop_back();
    return true;
  };
  for (size_t pos = 0; pos < ops.size();) {
    if (ops.size() - pos < 2) return std::nullopt;
    const uint8_t *op = ops.data() + pos;
    size_t len = op[1] & 0x7F;
    if (len < 2 || len > ops.size() - pos) return std::nullopt;
    pos += len;
    uint64_t a = 0, b = 0;
    switch (op[0]) {
    case EFI_IFR_TRUE_OP: case EFI_IFR_ONE_OP: st.push_back(1); break;
    case EFI_IFR_FALSE_OP: case EFI_IFR_ZERO_OP: st.push_back(0); break;
    case EFI_IFR_ONES_OP: st.push_back(~0ULL); break;
    case EFI_IFR_UINT8_OP: case EFI_IFR_UINT16_OP: case EFI_IFR_UINT32_OP: case EFI_IFR_UINT64_OP: {
      // The four opcodes have consecutive numbers, so their distance from the first gives the
      // size: 0, 1, 2, 3 become 1, 2, 4, 8 bytes.
      size_t n = size_t(1) << (op[0] - EFI_IFR_UINT8_OP);
      if (len < 2 + n) return std::nullopt;
      st.push_back(Le(op + 2, n));
      break;
    }
    case EFI_IFR_EQ_ID_VAL_OP: {
      if (len < sizeof(EFI_IFR_EQ_ID_VAL)) return std::nullopt;
      std::optional<uint64_t> v = value(U16(op + 2));
      // An unknown question leaves the whole condition undecided, even where an OR with a true
      // operand would settle it.
      if (!v) return std::nullopt;
      st.push_back(*v == U16(op + 4));
      break;
    }
    case EFI_IFR_EQ_ID_ID_OP: {
      if (len < 6) return std::nullopt;
      std::optional<uint64_t> x = value(U16(op + 2)), y = value(U16(op + 4));
      if (!x || !y) return std::nullopt;
      st.push_back(*x == *y);
      break;
    }
    case EFI_IFR_EQ_ID_VAL_LIST_OP: {
      if (len < 6) return std::nullopt;
      size_t n = U16(op + 4);
      // The list length comes from the opcode itself, so it is checked against the opcode's size
      // before the values are read: 3 values need 12 bytes.
      if (len < 6 + 2 * n) return std::nullopt;
      std::optional<uint64_t> v = value(U16(op + 2));
      if (!v) return std::nullopt;
      bool any = false;
      for (size_t i = 0; i < n; ++i) any |= *v == U16(op + 6 + 2 * i);
      st.push_back(any);
      break;
    }
    case EFI_IFR_QUESTION_REF1_OP: {
      if (len < 4) return std::nullopt;
      std::optional<uint64_t> v = value(U16(op + 2));
      if (!v) return std::nullopt;
      st.push_back(*v);
      break;
    }
    case EFI_IFR_NOT_OP:
      if (!pop(a)) return std::nullopt;
      st.push_back(a == 0);
      break;
    case EFI_IFR_BITWISE_NOT_OP:
      if (!pop(a)) return std::nullopt;
      st.push_back(~a);
      break;
    case EFI_IFR_AND_OP: case EFI_IFR_OR_OP: case EFI_IFR_EQUAL_OP: case EFI_IFR_NOT_EQUAL_OP:
    case EFI_IFR_GREATER_THAN_OP: case EFI_IFR_GREATER_EQUAL_OP: case EFI_IFR_LESS_THAN_OP:
    case EFI_IFR_LESS_EQUAL_OP: case EFI_IFR_BITWISE_AND_OP: case EFI_IFR_BITWISE_OR_OP: case EFI_IFR_ADD_OP:
    case EFI_IFR_SUBTRACT_OP:
      // Postfix: the right operand is on top.
      if (!pop(b) || !pop(a)) return std::nullopt;
      // Values are unsigned 64-bit, so comparisons ignore sign and arithmetic wraps: 3 - 5 gives a
      // huge nonzero number, which counts as true.
      switch (op[0]) {
      case EFI_IFR_AND_OP: st.push_back(a && b); break;
      case EFI_IFR_OR_OP: st.push_back(a || b); break;
      case EFI_IFR_EQUAL_OP: st.push_back(a == b); break;
      case EFI_IFR_NOT_EQUAL_OP: st.push_back(a != b); break;
      case EFI_IFR_GREATER_THAN_OP: st.push_back(a > b); break;
      case EFI_IFR_GREATER_EQUAL_OP: st.push_back(a >= b); break;
      case EFI_IFR_LESS_THAN_OP: st.push_back(a < b); break;
      case EFI_IFR_LESS_EQUAL_OP: st.push_back(a <= b); break;
      case EFI_IFR_BITWISE_AND_OP: st.push_back(a & b); break;
      case EFI_IFR_BITWISE_OR_OP: st.push_back(a | b); break;
      case EFI_IFR_ADD_OP: st.push_back(a + b); break;
      default: st.push_back(a - b); break;
      }
      break;
    default:
      return std::nullopt;
    }
    // Limits how far a long run of constants can grow the stack.
    if (st.size() > 256) return std::nullopt;
  }
  // A complete expression leaves exactly one value. An empty one leaves none and is therefore
  // undecided, not false.
  if (st.size() != 1) return std::nullopt;
  return st.back() != 0;
}

} // namespace emu
