// Parsing the value of bcfg's -opt.
#include "shell/commands/boot/opt_value.h"

#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/commands/boot/load_option.h"
#include "shell/services/text_util.h"

namespace {
const CHAR16 *SkipSpaces(const CHAR16 *At) {
  while (*At == u' ') ++At;
  return At;
}

// The number at *At, which ends at the next space or the end; *At moves
// behind it. FALSE for no number, one beyond Limit or one not followed by
// a space when NeedSpace.
BOOLEAN TakeNumber(const CHAR16 **At, UINT64 Limit, BOOLEAN NeedSpace, UINT64 *Value) {
  const CHAR16 *start = *At;
  if (*start == 0 || *start == u' ') return FALSE;
  const CHAR16 *end = start;
  while (*end != 0 && *end != u' ') ++end;
  // Hexadecimal only after "0x": "B" is no number here.
  BOOLEAN hex = start[0] == u'0' && (start[1] == u'x' || start[1] == u'X');
  if (!hex && !IsNumberText(start, FALSE, TRUE, FALSE)) return FALSE;
  if (EFI_ERROR(ConvertTextToUint64(start, Value, hex, TRUE)) || *Value > Limit) return FALSE;
  if (NeedSpace && *end != u' ') return FALSE;
  *At = end;
  return TRUE;
}

void WriteLittleEndian(UINT8 *At, UINT64 Value, UINTN Bytes) {
  for (UINTN i = 0; i < Bytes; ++i) At[i] = static_cast<UINT8>(Value >> (8 * i));
}
}  // namespace

EFI_STATUS ParseOptValue(const CHAR16 *Value, OptValue *Out, const CHAR16 **BadText) {
  *BadText = nullptr;
  if (Value == nullptr) return EFI_INVALID_PARAMETER;
  const CHAR16 *at = SkipSpaces(Value);
  if (!TakeNumber(&at, 0xFFFF, TRUE, &Out->Position)) return EFI_INVALID_PARAMETER;
  at = SkipSpaces(at);
  Out->Data = at;
  if (*at == u'"') {
    UINTN quotes = 0;
    UINTN length = 0;
    for (; at[length] != 0; ++length) quotes += at[length] == u'"';
    if (quotes != 2 || length < 2 || at[length - 1] != u'"') {
      *BadText = at;
      return EFI_INVALID_PARAMETER;
    }
    Out->Form = OptDataForm::Quoted;
  } else {
    Out->Form = StrChr(at, u' ') == nullptr ? OptDataForm::File : OptDataForm::HotKey;
  }
  return EFI_SUCCESS;
}

CHAR16 *CopyQuotedOptData(const CHAR16 *Data, UINTN *Size) {
  UINTN chars = StrLen(Data) - 2;
  CHAR16 *copy = StrnDup(Data + 1, chars);
  if (copy != nullptr) *Size = (chars + 1) * sizeof(CHAR16);
  return copy;
}

EFI_STATUS ParseHotKeyText(const CHAR16 *Text, UINT8 **KeyOption, UINTN *Size, const CHAR16 **BadText) {
  const CHAR16 *at = SkipSpaces(Text);
  UINT64 keyData = 0;
  *BadText = at;
  if (!TakeNumber(&at, 0xFFFFFFFFull, TRUE, &keyData)) return EFI_INVALID_PARAMETER;
  UINTN keys = KeyDataKeyCount(static_cast<UINT32>(keyData));
  UINTN total = kKeyOptionHeaderSize + keys * kKeyOptionKeySize;
  OwnedPool<UINT8> option(static_cast<UINT8 *>(rt::AllocateZero(total)));
  if (!option) return EFI_OUT_OF_RESOURCES;
  WriteLittleEndian(option.get(), keyData, 4);
  for (UINTN k = 0; k < keys; ++k) {
    UINT64 scanCode = 0;
    UINT64 unicodeChar = 0;
    at = SkipSpaces(at);
    *BadText = at;
    if (!TakeNumber(&at, 0xFFFF, TRUE, &scanCode)) return EFI_INVALID_PARAMETER;
    at = SkipSpaces(at);
    *BadText = at;
    if (!TakeNumber(&at, 0xFFFF, FALSE, &unicodeChar)) return EFI_INVALID_PARAMETER;
    UINT8 *key = option.get() + kKeyOptionHeaderSize + k * kKeyOptionKeySize;
    WriteLittleEndian(key, scanCode, 2);
    WriteLittleEndian(key + 2, unicodeChar, 2);
  }
  at = SkipSpaces(at);
  if (*at != 0) {
    *BadText = at;
    return EFI_INVALID_PARAMETER;
  }
  *BadText = nullptr;
  *Size = total;
  *KeyOption = option.release();
  return EFI_SUCCESS;
}
