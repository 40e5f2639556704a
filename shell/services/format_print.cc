// The output path: WriteToStdOut, colour-marker printing, the hex dump, the
// response prompts and -sfo records.
#include "firmware/runtime/image.h"
#include "firmware/shell.h"
#include "firmware/shell_parameters.h"
#include "firmware/simple_text.h"
#include "firmware/system_table.h"
#include "shell/core/shell_state.h"
#include "shell/services/format.h"
#include "shell/services/messages.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {

// Carries text to standard output and reads the answers to prompts. PrintFormatAt works in three
// steps: EscapeMarkers protects the colour markers, FormatTextV expands the directives, and
// PrintMarkedText writes the result in stretches, changing the console attribute between them. The
// text ends up in WriteToStdOutN, which picks the shell's WriteFile or, while that is not set up,
// the console. Hex dumps and -sfo records skip the marker step, so percent signs in their data
// come out unchanged. Prompts print through the marker path, then loop over ReadOneKey until a key
// settles the answer.
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console() {
  return rt::gST != nullptr ? rt::gST->ConOut : nullptr;
}

// The console directly, in terminated pieces.
EFI_STATUS WriteToConsole(const CHAR16 *Text, UINTN Chars) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *con = Console();
  if (con == nullptr) return EFI_NOT_READY;
  // OutputString needs a terminator, which Text need not have after Chars characters, so the text
  // is copied out in pieces of up to 255: 600 characters go out as 255, 255 and 90.
  CHAR16 piece[256];
  while (Chars > 0) {
    UINTN n = Chars < 255 ? Chars : 255;
    for (UINTN i = 0; i < n; ++i) piece[i] = Text[i];
    piece[n] = 0;
    EFI_STATUS status = con->OutputString(con, piece);
    if (EFI_ERROR(status)) return status;
    Text += n;
    Chars -= n;
  }
  return EFI_SUCCESS;
}

// Marker letter -> foreground; 0xFF for the call's normal attribute.
BOOLEAN MarkerForeground(CHAR16 c, UINT8 *Foreground) {
  // The letters are case-sensitive, and none of them is a directive of FormatTextV. A new marker
  // must keep to that, or EscapeMarkers would disable the directive. 0xFF cannot clash with a
  // colour here, as the foregrounds fit in the low four bits.
  switch (c) {
    case u'N': *Foreground = 0xFF; return TRUE;
    case u'H': *Foreground = 0x0F; return TRUE;
    case u'E': *Foreground = 0x0E; return TRUE;
    case u'B': *Foreground = 0x01; return TRUE;
    case u'V': *Foreground = 0x02; return TRUE;
    default: return FALSE;
  }
}

// Doubles the '%' of every colour marker so the formatter passes markers
// through (equivalent to one ReplaceAllInCopy pass per marker letter).
// Returns FALSE when the result would not fit.
BOOLEAN EscapeMarkers(const CHAR16 *Format, CHAR16 *Out, UINTN OutChars) {
  UINTN n = 0;
  UINT8 ignored;
  for (const CHAR16 *f = Format; *f != 0; ++f) {
    BOOLEAN marker = *f == u'%' && MarkerForeground(f[1], &ignored);
    // Keeps room for the terminator: an Out of 256 takes at most 255 characters. The two
    // characters of a doubled '%' go in together or not at all.
    if (n + (marker ? 2 : 1) >= OutChars) {
      Out[n] = 0;
      return FALSE;
    }
    // "%Hhi %d" becomes "%%Hhi %d"; with the argument 5 the formatter gives "%Hhi 5", leaving the
    // marker for PrintMarkedText.
    if (marker) Out[n++] = u'%';
    Out[n++] = *f;
  }
  Out[n] = 0;
  return TRUE;
}

}  // namespace

EFI_STATUS WriteToStdOutN(const CHAR16 *Text, UINTN Chars) {
  if (Text == nullptr || Chars == 0) return EFI_SUCCESS;
  EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
  EFI_SHELL_PARAMETERS_PROTOCOL *params = ShellState.ShellParameters;
  if (shell != nullptr && shell->WriteFile != nullptr && params != nullptr &&
      params->StdOut != nullptr) {
    UINTN size = Chars * sizeof(CHAR16);
    return shell->WriteFile(params->StdOut, &size, const_cast<CHAR16 *>(Text));
  }
  return WriteToConsole(Text, Chars);
}

EFI_STATUS WriteToStdOut(const CHAR16 *Text) { return WriteToStdOutN(Text, StrLen(Text)); }

EFI_STATUS PrintMarkedText(INTN Column, INTN Row, const CHAR16 *Text) {
  if (Text == nullptr) return EFI_INVALID_PARAMETER;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *con = Console();
  // The attribute found on entry is what %N and the end of the print go back to; 0x07 is used when
  // there is no console mode to ask.
  const INT32 normal = (con != nullptr && con->Mode != nullptr) ? con->Mode->Attribute : 0x07;
  if (Column != -1 && Row != -1 && con != nullptr)
    con->SetCursorPosition(con, (UINTN)Column, (UINTN)Row);
  EFI_STATUS status = EFI_SUCCESS;
  BOOLEAN changed = FALSE;
  const CHAR16 *p = Text;
  while (*p != 0) {
    const CHAR16 *stretch = p;
    while (*p != 0 && *p != u'%') ++p;
    if (p > stretch) {
      status = WriteToStdOutN(stretch, (UINTN)(p - stretch));
      if (EFI_ERROR(status)) break;
    }
    if (*p == 0) break;
    UINT8 fg;
    // The '^' went out with the stretch before, so on the console the cursor steps back one column
    // and '%' lands on it. The letter that follows is then plain text: "^%N" shows as "%N" without
    // a colour change.
    if (p > Text && p[-1] == u'^') {
      if (con != nullptr && con->Mode != nullptr && con->Mode->CursorColumn > 0)
        con->SetCursorPosition(con, (UINTN)con->Mode->CursorColumn - 1,
                               (UINTN)con->Mode->CursorRow);
      status = WriteToStdOutN(u"%", 1);
      if (EFI_ERROR(status)) break;
      ++p;
    } else if (MarkerForeground(p[1], &fg)) {
      if (con != nullptr) {
        // Keeps the background bits of the normal attribute: if that is 0x17, %E gives 0x10 | 0x0E
        // = 0x1E and %N returns to 0x17.
        UINTN attribute = fg == 0xFF ? (UINTN)normal : (UINTN)((normal & 0x70) | fg);
        con->SetAttribute(con, attribute);
        changed = TRUE;
      }
      p += 2;
    } else {
      // Not a marker, for instance the result of "%%" in the format: the '%' is plain text and the
      // next stretch starts after it.
      status = WriteToStdOutN(u"%", 1);
      if (EFI_ERROR(status)) break;
      ++p;
    }
  }
  // Write errors leave the loop by break, not return, so the colour is restored after them too.
  // changed is set only when con is not null.
  if (changed) con->SetAttribute(con, (UINTN)normal);
  return status;
}

EFI_STATUS PrintFormatAtV(INTN Column, INTN Row, const CHAR16 *Format, va_list Args) {
  if (Format == nullptr) return EFI_INVALID_PARAMETER;
  // Most prints are short: try stack buffers first. The formatter fills its
  // buffer to the end only when it cuts, so a shorter result is the whole
  // text and equals what the full-size buffers below would hold.
  {
    constexpr UINTN kShortChars = 1024;
    CHAR16 escaped[kShortChars], expanded[kShortChars];
    if (EscapeMarkers(Format, escaped, kShortChars)) {
      va_list args;
      va_copy(args, Args);
      UINTN n = FormatTextV(expanded, sizeof(expanded), escaped, args);
      va_end(args);
      if (n + 1 < kShortChars) return PrintMarkedText(Column, Row, expanded);
    }
  }
  constexpr UINTN kChars = kPrintMaxChars;
  auto *work = static_cast<CHAR16 *>(rt::Allocate(2 * kChars * sizeof(CHAR16)));
  if (work == nullptr) return EFI_OUT_OF_RESOURCES;
  CHAR16 *escaped = work, *expanded = work + kChars;
  EscapeMarkers(Format, escaped, kChars);  // cut when too long
  FormatTextV(expanded, kChars * sizeof(CHAR16), escaped, Args);
  EFI_STATUS status = PrintMarkedText(Column, Row, expanded);
  rt::Free(work);
  return status;
}

EFI_STATUS PrintFormatAt(INTN Column, INTN Row, const CHAR16 *Format, ...) {
  va_list ap;
  va_start(ap, Format);
  EFI_STATUS status = PrintFormatAtV(Column, Row, Format, ap);
  va_end(ap);
  return status;
}

// ---- Hex dump ---------------------------------------------------------------------

namespace {
// One dump line into Line (at least 100 characters).
void FormatHexLine(CHAR16 *Line, UINTN LineChars, UINTN Indent, UINTN Offset, const UINT8 *Bytes,
                   UINTN Count) {
  static const char kHex[] = "0123456789ABCDEF";
  // Sized for Count up to 16: three characters a byte make 48, plus the terminator; the text
  // column takes 16 plus its own.
  CHAR8 hex[49], chars[17];
  UINTN h = 0;
  for (UINTN i = 0; i < Count; ++i) {
    hex[h++] = kHex[Bytes[i] >> 4];
    hex[h++] = kHex[Bytes[i] & 0xF];
    // A dash after the eighth byte marks the middle of the line.
    hex[h++] = i == 7 ? '-' : ' ';
    chars[i] = (Bytes[i] >= 0x20 && Bytes[i] <= 0x7A) ? (CHAR8)Bytes[i] : '.';
  }
  hex[h] = 0;
  chars[Count] = 0;
  // "%*a" with an empty string yields Indent blanks. "%-48a" fills up a short last line so that
  // its text column lines up with the others. The offset shows its low 32 bits.
  FormatText(Line, LineChars * sizeof(CHAR16), u"%*a%08X: %-48a *%a*\r\n", (int)Indent, "",
             (UINT32)Offset, hex, chars);
}
}  // namespace

EFI_STATUS PrintHexDump(UINTN Indent, UINTN Offset, UINTN Size, const void *Bytes) {
  if (Size == 0) return EFI_SUCCESS;
  if (Bytes == nullptr) return EFI_INVALID_PARAMETER;
  // Keeps the line within its buffer: 64 for the indent and 79 for the rest make 143 characters,
  // plus the terminator, out of 160.
  if (Indent > 64) Indent = 64;
  const auto *data = static_cast<const UINT8 *>(Bytes);
  CHAR16 line[160];
  for (UINTN done = 0; done < Size; done += 16) {
    UINTN count = Size - done < 16 ? Size - done : 16;
    FormatHexLine(line, 160, Indent, Offset + done, data + done, count);
    // Written as is: bytes that look like colour markers stay visible.
    EFI_STATUS status = WriteToStdOut(line);
    if (EFI_ERROR(status)) return status;
  }
  return EFI_SUCCESS;
}

void AppendHexDump(TextBuilder &Out, UINTN DataSize, const void *Bytes) {
  if (DataSize == 0 || Bytes == nullptr) return;
  const auto *data = static_cast<const UINT8 *>(Bytes);
  CHAR16 line[160];
  for (UINTN done = 0; done < DataSize && !Out.Failed(); done += 16) {
    UINTN count = DataSize - done < 16 ? DataSize - done : 16;
    FormatHexLine(line, 160, 7, done, data + done, count);
    Out.Append(line);
  }
}

// ---- Prompts ----------------------------------------------------------------------

namespace {
// Waits for a key or the break. EFI_ABORTED on break.
EFI_STATUS ReadOneKey(EFI_INPUT_KEY *Key) {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = rt::gST != nullptr ? rt::gST->ConIn : nullptr;
  if (in == nullptr) return EFI_NOT_READY;
  EFI_EVENT events[2] = {in->WaitForKey, nullptr};
  UINTN count = 1;
  if (ShellState.ShellProtocol != nullptr && ShellState.ShellProtocol->ExecutionBreak != nullptr) {
    events[1] = ShellState.ShellProtocol->ExecutionBreak;
    count = 2;
  }
  for (;;) {
    // The break is checked before the key, so a run of waiting keys cannot hide it. This check
    // also catches the break when WaitForEvent refuses the event.
    if (count == 2 && rt::gBS->CheckEvent(events[1]) == EFI_SUCCESS) return EFI_ABORTED;
    EFI_STATUS status = in->ReadKeyStroke(in, Key);
    if (status == EFI_SUCCESS) return EFI_SUCCESS;
    // EFI_NOT_READY alone means "wait". Other errors end the prompt, such as the EFI_DEVICE_ERROR
    // that InReadKey gives at the end of its file.
    if (status != EFI_NOT_READY) return status;
    UINTN index = 0;
    status = rt::gBS->WaitForEvent(count, events, &index);
    if (status == EFI_INVALID_PARAMETER && count == 2) {
      // Some firmware refuses to wait on the break event (it has no
      // notification type): poll it between short waits instead.
      rt::gBS->Stall(10000);
      continue;
    }
    if (EFI_ERROR(status)) return status;
    // Index 0 says only that a key may have come; the next round tries to read it and waits again
    // if there is none.
    if (index == 1) return EFI_ABORTED;
  }
}

EFI_STATUS NewResponse(ShellPromptResponse Value, void **Response) {
  auto *cell = static_cast<ShellPromptResponse *>(rt::Allocate(sizeof(ShellPromptResponse)));
  if (cell == nullptr) return EFI_OUT_OF_RESOURCES;
  *cell = Value;
  *Response = cell;
  return EFI_SUCCESS;
}

void EchoChar(CHAR16 c) {
  CHAR16 s[2] = {c, 0};
  WriteToStdOutN(s, 1);
}
}  // namespace

EFI_STATUS PromptTextForResponse(ShellPromptType Type, const CHAR16 *Prompt, void **Response) {
  if ((UINT32)Type > PromptAnyKeyContinue) return EFI_UNSUPPORTED;
  if (Response != nullptr) *Response = nullptr;
  if (Prompt != nullptr) PrintFormatAt(-1, -1, u"%s", Prompt);
  TextBuilder text;
  for (;;) {
    EFI_INPUT_KEY key;
    EFI_STATUS status = ReadOneKey(&key);
    if (EFI_ERROR(status)) return status;
    CHAR16 c = key.UnicodeChar;
    ShellPromptResponse r = ResponseNone;
    switch (Type) {
      case PromptYesNo:
      case PromptYesNoCancel:
      case PromptYesNoAllCancel:
        if (Type == PromptYesNoAllCancel && c >= 32 && c <= 127) EchoChar(c);
        if (c == u'Y' || c == u'y') r = ResponseYes;
        else if (c == u'N' || c == u'n') r = ResponseNo;
        else if (Type != PromptYesNo && (c == u'C' || c == u'c')) r = ResponseCancel;
        else if (Type == PromptYesNoAllCancel && (c == u'A' || c == u'a')) r = ResponseAll;
        break;
      case PromptFreeText:
        if (c == u'\r' || c == u'\n') {
          CHAR16 *typed = text.Take();
          if (typed == nullptr) return EFI_OUT_OF_RESOURCES;
          if (Response != nullptr) *Response = typed;
          else rt::Free(typed);
          return EFI_SUCCESS;
        }
        if (c == 8) {  // backspace
          if (text.Length() > 0) {
            text.Truncate(text.Length() - 1);
            WriteToStdOutN(u"\b \b", 3);
          }
        } else if (c >= 32) {
          text.AppendChar(c);
          if (text.Failed()) return EFI_OUT_OF_RESOURCES;
          EchoChar(c);
        }
        continue;
      case PromptQuitContinue:
        r = (c == u'Q' || c == u'q') ? ResponseQuit : ResponseContinue;
        break;
      case PromptEnterContinue:
        if (c == u'\r' || c == u'\n') r = ResponseContinue;
        break;
      case PromptAnyKeyContinue:
        r = ResponseContinue;
        break;
    }
    if (r == ResponseNone) continue;
    if (Response == nullptr) return EFI_SUCCESS;
    return NewResponse(r, Response);
  }
}

EFI_STATUS PromptMessageForResponse(ShellPromptType Type, UINT16 Token, MessagePackage Package,
                                    void **Response) {
  const CHAR16 *prompt = PeekMessageText(Package, Token);
  return PromptTextForResponse(Type, prompt, Response);
}

// ---- -sfo ---------------------------------------------------------------------------

EFI_STATUS PrintSfoRecord(const CHAR16 *RecordName, UINTN FieldCount,
                          const CHAR16 *const *Fields) {
  TextBuilder line;
  line.Append(RecordName);
  for (UINTN i = 0; i < FieldCount; ++i) {
    line.Append(u",\"");
    line.Append(Fields != nullptr ? Fields[i] : nullptr);
    line.Append(u"\"");
  }
  line.Append(u"\r\n");
  if (line.Failed()) return EFI_OUT_OF_RESOURCES;
  return WriteToStdOut(line.Text());
}
