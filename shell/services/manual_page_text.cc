// Finding a page in a manual text and cutting its sections.
#include "shell/services/manual_page_text.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {

bool IsLineEnd(CHAR16 C) { return C == u'\r' || C == u'\n'; }

// Length of the line starting at Text (up to CR, LF or the end).
UINTN LineLength(const CHAR16 *Text) {
  UINTN n = 0;
  while (Text[n] != 0 && !IsLineEnd(Text[n])) ++n;
  return n;
}

bool StartsWith(const CHAR16 *Line, UINTN Length, const CHAR16 *Prefix) {
  UINTN n = StrLen(Prefix);
  return Length >= n && StrnCmp(Line, Prefix, n) == 0;
}

// First occurrence of Find (FindLength characters) in Text, or null.
const CHAR16 *FindText(const CHAR16 *Text, const CHAR16 *Find, UINTN FindLength) {
  for (; *Text != 0; ++Text)
    if (*Text == Find[0] && StrnCmp(Text, Find, FindLength) == 0) return Text;
  return nullptr;
}

}  // namespace

const CHAR16 *ManualBaseName(const CHAR16 *Command) {
  const CHAR16 *base = Command;
  for (const CHAR16 *p = Command; p && *p; ++p)
    if (*p == u'\\' || *p == u'/' || *p == u':') base = p + 1;
  return base;
}

EFI_STATUS LocateManualPage(const CHAR16 *Text, const CHAR16 *Command, const CHAR16 **Body) {
  if (!Text || !Command || !Body) return EFI_INVALID_PARAMETER;
  *Body = nullptr;
  const CHAR16 *base = ManualBaseName(Command);
  UINTN baseLength = StrLen(base);
  if (baseLength == 0) return EFI_NOT_FOUND;
  // ".TH " + base + " 0 ", matched piecewise so no copy is needed.
  const CHAR16 *end = nullptr;
  for (const CHAR16 *at = FindText(Text, u".TH ", 4); at; at = FindText(at + 1, u".TH ", 4)) {
    const CHAR16 *name = at + 4;
    if (StrnCmp(name, base, baseLength) == 0 && StrnCmp(name + baseLength, u" 0 ", 3) == 0) {
      end = name + baseLength + 3;
      break;
    }
  }
  if (!end) return EFI_NOT_FOUND;
  while (*end == u' ' || *end == u'0' || *end == u'1' || *end == u'"') ++end;
  // The title's closing quote, on the title line.
  while (*end != 0 && !IsLineEnd(*end) && *end != u'"') ++end;
  if (*end != u'"') return EFI_DEVICE_ERROR;
  end += LineLength(end);
  while (*end == u' ' || IsLineEnd(*end)) ++end;
  *Body = end;
  return EFI_SUCCESS;
}

BOOLEAN IsManualSectionSelected(const CHAR16 *Sections, const CHAR16 *Name, UINTN Length) {
  if (!Sections) return TRUE;
  if (!Name || Length == 0) return FALSE;
  for (const CHAR16 *at = FindText(Sections, Name, Length); at; at = FindText(at + 1, Name, Length))
    if (at[Length] == u',' || at[Length] == 0) return TRUE;
  return FALSE;
}

void StartManualSectionCutter(ManualSectionCutter *Cutter, const CHAR16 *Sections, TextBuilder *Out,
                              UINTN MaxLength) {
  Cutter->Sections = Sections;
  Cutter->Out = Out;
  Cutter->MaxLength = MaxLength;
  Cutter->Selected = Sections == nullptr;
  Cutter->Copied = FALSE;
  Cutter->Full = FALSE;
}

BOOLEAN CutManualLine(ManualSectionCutter *Cutter, const CHAR16 *Line, UINTN Length) {
  if (Cutter->Full) return FALSE;
  if (Length == 0 || Line[0] == u'#') return TRUE;
  if (StartsWith(Line, Length, u".TH")) return FALSE;
  if (StartsWith(Line, Length, u".SH ")) {
    const CHAR16 *name = Line + 4;
    UINTN nameLength = 0;
    while (nameLength < Length - 4 && name[nameLength] != u' ') ++nameLength;
    Cutter->Selected = IsManualSectionSelected(Cutter->Sections, name, nameLength);
    return TRUE;
  }
  if (!Cutter->Selected) return TRUE;
  if (Cutter->Out->Length() + Length + 2 > Cutter->MaxLength) {
    Cutter->Full = TRUE;
    return FALSE;
  }
  Cutter->Out->Append(Line, Length);
  Cutter->Out->Append(u"\r\n");
  Cutter->Copied = TRUE;
  return TRUE;
}

EFI_STATUS CutManualSections(const CHAR16 *Body, const CHAR16 *Sections, CHAR16 **Text) {
  if (!Body || !Text) return EFI_INVALID_PARAMETER;
  *Text = nullptr;
  TextBuilder out;
  ManualSectionCutter cutter;
  StartManualSectionCutter(&cutter, Sections, &out, kManualPageMaxLength);
  for (const CHAR16 *line = Body; *line != 0;) {
    while (IsLineEnd(*line)) ++line;
    UINTN length = LineLength(line);
    if (!CutManualLine(&cutter, line, length)) break;
    line += length;
  }
  if (out.Failed()) return EFI_OUT_OF_RESOURCES;
  if (!cutter.Copied) return EFI_NOT_FOUND;
  *Text = out.Take();
  return *Text ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS ReadManualPageFromText(const CHAR16 *Text, const CHAR16 *Command, const CHAR16 *Sections,
                                  CHAR16 **Result) {
  if (!Result) return EFI_INVALID_PARAMETER;
  *Result = nullptr;
  const CHAR16 *body = nullptr;
  EFI_STATUS status = LocateManualPage(Text, Command, &body);
  if (EFI_ERROR(status)) return status;
  return CutManualSections(body, Sections, Result);
}

BOOLEAN IsManualFileTitle(const CHAR16 *Line, UINTN Length, const CHAR16 *Command) {
  if (!Line || !Command || Length < 4 || StrnCmp(Line, u".TH", 3) != 0) return FALSE;
  if (Line[3] != u' ' && Line[3] != u'\t') return FALSE;
  UINTN i = 4;
  while (i < Length && Line[i] == u' ') ++i;
  const CHAR16 *base = ManualBaseName(Command);
  UINTN baseLength = StrLen(base);
  if (baseLength == 0 || Length - i <= baseLength) return FALSE;
  if (StrniCmp(Line + i, base, baseLength) != 0) return FALSE;
  CHAR16 after = Line[i + baseLength];
  return after == u' ' || after == u'\t';
}
