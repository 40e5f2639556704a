// The shell's formatter and its output path: FormatText and friends, colour
// markers (%N %H %E %B %V) over console attributes, writing to the running
// command's standard output, the hex dump, the response prompts and the
// standard-format output (-sfo) helpers.
#pragma once
#include <stdarg.h>
#include "firmware/uefi_base.h"

// Most characters one print call handles (the rest is cut).
constexpr UINTN kPrintMaxChars = 8000;

// ---- Formatter (no colour processing) ---------------------------------------------
// Expands Format into Buffer (BufferSize in bytes); the result is always
// terminated when BufferSize >= 2 and cut at the buffer's end. Directives:
// flags - + space , 0; width and .precision (digits or *); l/L for 64-bit;
// d u x X p s S a c g t r %. Line ends are normalised to CR LF. Returns the
// characters written, terminator excluded.
UINTN FormatText(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, ...);
UINTN FormatTextV(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, va_list Args);
// New formatted string (caller frees), at most kPrintMaxChars; null on
// allocation failure.
CHAR16 *FormatTextNew(const CHAR16 *Format, ...);
CHAR16 *FormatTextNewV(const CHAR16 *Format, va_list Args);
// The text of %r for Status: a pointer into a constant table, or the
// "%08X" form written into Scratch (at least 9 characters).
const CHAR16 *StatusText(EFI_STATUS Status, CHAR16 *Scratch);

// ---- Output -------------------------------------------------------------------------
// Writes Text (without its terminator) to the running command's standard
// output: the shell's WriteFile on ShellState.ShellParameters->StdOut, or
// the console while the shell protocol or the parameters are not set up.
// An empty or null text writes nothing and succeeds.
EFI_STATUS WriteToStdOut(const CHAR16 *Text);
EFI_STATUS WriteToStdOutN(const CHAR16 *Text, UINTN Chars);

// Formats and prints with colour markers; at (Column, Row) unless either is
// -1. A null Format: EFI_INVALID_PARAMETER.
EFI_STATUS PrintFormatAt(INTN Column, INTN Row, const CHAR16 *Format, ...);
EFI_STATUS PrintFormatAtV(INTN Column, INTN Row, const CHAR16 *Format, va_list Args);
// Prints an already expanded text: writes the text, acting on the colour
// markers and "^%" (the last steps of PrintFormatAt).
EFI_STATUS PrintMarkedText(INTN Column, INTN Row, const CHAR16 *Text);

// ---- Hex dump ---------------------------------------------------------------------
// Lines of up to 16 bytes: "%*a%08X: %-48a *%a*\r\n". Nothing for Size 0.
EFI_STATUS PrintHexDump(UINTN Indent, UINTN Offset, UINTN Size, const void *Bytes);
// The same lines, indent 7 and offsets from 0, appended to Out.
class TextBuilder;
void AppendHexDump(TextBuilder &Out, UINTN DataSize, const void *Bytes);

// ---- Prompts ----------------------------------------------------------------------
enum ShellPromptType : UINT32 {
  PromptYesNo = 0,
  PromptYesNoCancel = 1,
  PromptFreeText = 2,
  PromptQuitContinue = 3,
  PromptYesNoAllCancel = 4,
  PromptEnterContinue = 5,
  PromptAnyKeyContinue = 6,
};
enum ShellPromptResponse : UINT32 {
  ResponseYes = 0,
  ResponseNo = 1,
  ResponseCancel = 2,
  ResponseQuit = 3,
  ResponseContinue = 4,
  ResponseAll = 5,
  ResponseNone = 6,
};
// Prints Prompt (colour markers; may be null) and reads keys until one of
// the type's keys arrives. *Response is new (caller frees): a
// ShellPromptResponse cell, or for PromptFreeText the typed CHAR16 text.
// A break (ExecutionBreak) gives EFI_ABORTED; a type above 6 EFI_UNSUPPORTED.
enum class MessagePackage : UINT8;
EFI_STATUS PromptTextForResponse(ShellPromptType Type, const CHAR16 *Prompt, void **Response);
EFI_STATUS PromptMessageForResponse(ShellPromptType Type, UINT16 Token, MessagePackage Package,
                                    void **Response);

// ---- Standard-format output (-sfo) ----------------------------------------------
// One record line: RecordName then each field in double quotes, separated by
// commas, ended by CR LF ("Name,"a","b"\r\n"). Null fields print as "".
EFI_STATUS PrintSfoRecord(const CHAR16 *RecordName, UINTN FieldCount,
                          const CHAR16 *const *Fields);
