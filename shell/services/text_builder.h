// TextBuilder: a growing pool text that remembers its first failure.
//
//   TextBuilder line;
//   line.Append(Name);
//   line.AppendFormat(u",\"%s\"", Field);
//   CHAR16 *text = line.Take();   // null when an allocation failed
//
// After a failed allocation every further append does nothing, Failed() is
// TRUE and Take() gives null, so a caller checks once at the end. The
// builder frees what it holds unless Take() handed it on.
#pragma once
#include <stdarg.h>
#include "firmware/uefi_base.h"

class TextBuilder {
public:
  TextBuilder() = default;
  TextBuilder(const TextBuilder &) = delete;
  TextBuilder &operator=(const TextBuilder &) = delete;
  ~TextBuilder();

  // Appends Text (null appends nothing), or at most Count of its characters.
  void Append(const CHAR16 *Text);
  void Append(const CHAR16 *Text, UINTN Count);
  void AppendChar(CHAR16 C);
  // Appends the formatted text (FormatText, at most 2048 characters).
  void AppendFormat(const CHAR16 *Format, ...);
  void AppendFormatV(const CHAR16 *Format, va_list Args);
  // Cuts the text to its first Length characters (no-op when shorter).
  void Truncate(UINTN Length);

  BOOLEAN Failed() const { return Failed_; }
  UINTN Length() const { return Length_; }
  // The text so far (terminated; valid until the next append), or u"".
  const CHAR16 *Text() const { return Text_ ? Text_ : u""; }
  // The text, new (caller frees): u"" when nothing was appended, null after
  // a failure. The builder is empty afterwards.
  CHAR16 *Take();

private:
  BOOLEAN Reserve(UINTN More);
  CHAR16 *Text_ = nullptr;
  UINTN Length_ = 0;
  UINTN Capacity_ = 0;  // characters, terminator included
  BOOLEAN Failed_ = FALSE;
};
