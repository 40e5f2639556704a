#include "shell/services/text_builder.h"
#include "firmware/runtime/image.h"
#include "shell/services/format.h"

TextBuilder::~TextBuilder() { rt::Free(Text_); }

BOOLEAN TextBuilder::Reserve(UINTN More) {
  if (Failed_) return FALSE;
  if (More > ~static_cast<UINTN>(0) / sizeof(CHAR16) - Length_ - 1) {
    Failed_ = TRUE;
    return FALSE;
  }
  UINTN need = Length_ + More + 1;
  if (need <= Capacity_) return TRUE;
  UINTN grown = Capacity_ * 2;
  if (grown < need) grown = need;
  if (grown < 32) grown = 32;
  auto *bigger = static_cast<CHAR16 *>(rt::Allocate(grown * sizeof(CHAR16)));
  if (!bigger) {
    rt::Free(Text_);
    Text_ = nullptr;
    Length_ = Capacity_ = 0;
    Failed_ = TRUE;
    return FALSE;
  }
  for (UINTN i = 0; i < Length_; ++i) bigger[i] = Text_[i];
  bigger[Length_] = 0;
  rt::Free(Text_);
  Text_ = bigger;
  Capacity_ = grown;
  return TRUE;
}

void TextBuilder::Append(const CHAR16 *Text, UINTN Count) {
  UINTN n = 0;
  if (Text)
    while (n < Count && Text[n]) ++n;
  if (!Reserve(n)) return;
  for (UINTN i = 0; i < n; ++i) Text_[Length_ + i] = Text[i];
  Length_ += n;
  Text_[Length_] = 0;
}

void TextBuilder::Append(const CHAR16 *Text) { Append(Text, ~static_cast<UINTN>(0)); }

void TextBuilder::AppendChar(CHAR16 C) {
  CHAR16 one[2] = {C, 0};
  Append(one, 1);
}

void TextBuilder::AppendFormatV(const CHAR16 *Format, va_list Args) {
  if (Failed_) return;
  CHAR16 scratch[2048];
  FormatTextV(scratch, sizeof scratch, Format, Args);
  Append(scratch);
}

void TextBuilder::AppendFormat(const CHAR16 *Format, ...) {
  va_list ap;
  va_start(ap, Format);
  AppendFormatV(Format, ap);
  va_end(ap);
}

void TextBuilder::Truncate(UINTN Length) {
  if (Length >= Length_) return;
  Length_ = Length;
  Text_[Length_] = 0;
}

CHAR16 *TextBuilder::Take() {
  if (!Reserve(0)) return nullptr;
  CHAR16 *text = Text_;
  Text_ = nullptr;
  Length_ = Capacity_ = 0;
  return text;
}
