// The formatter: FormatText, its argument-list and growing forms, and the
// status texts of %r.
#include "firmware/runtime/image.h"
#include "firmware/system_table.h"
#include "shell/services/format.h"
#include "shell/services/text_util.h"

namespace {

// Output cursor over the caller's buffer; normalises line ends on the fly
// (lone LF, LF CR and CR LF become CR LF; a lone CR stays).
struct Sink {
  // The caller's memory, borrowed; whoever sets up a Sink also writes the terminator at Length
  // when done.
  CHAR16 *Buffer;
  UINTN Capacity;  // characters, terminator excluded
  UINTN Length;
  // What the last Put left open, so that a line end split between two calls, or between the format
  // and an argument, is still seen as one.
  enum : UINT8 { None, AfterCr, AfterLf } Line;

  void Raw(CHAR16 c) {
    // Characters past the capacity are dropped silently, so Length stays within Capacity and the
    // terminator's place remains free.
    if (Length < Capacity) Buffer[Length++] = c;
  }
  void Put(CHAR16 c) {
    if (c == u'\r') {
      if (Line == AfterLf) {  // LF CR: the CR was already written
        Line = None;
        return;
      }
      Raw(c);
      Line = AfterCr;
    } else if (c == u'\n') {
      if (Line != AfterCr) Raw(u'\r');
      Raw(c);
      // After CR LF the state is None, not AfterLf; otherwise the second CR of "\r\n\r\n" would be
      // swallowed as part of an LF CR pair. After a lone LF it is AfterLf, so "\n\r" comes out as
      // one CR LF.
      Line = Line == AfterCr ? None : AfterLf;
    } else {
      Raw(c);
      Line = None;
    }
  }
  BOOLEAN Full() const { return Length >= Capacity; }
};

struct FieldFormat {
  BOOLEAN Left, Plus, Space, Comma, Zero;
  UINTN Width;
  UINTN Precision;
  // Tells "%.0s", which prints no characters, from "%s", which prints them all; Precision is 0 in
  // both.
  BOOLEAN HasPrecision;
};

void PutPadding(Sink &out, UINTN count, CHAR16 c) {
  for (; count > 0 && !out.Full(); --count) out.Put(c);
}

// Writes a wide or 8-bit string with precision, width and justification.
template <typename Ch>
void PutString(Sink &out, const FieldFormat &field, const Ch *text) {
  UINTN len = 0;
  while (text[len] != 0 && (!field.HasPrecision || len < field.Precision)) ++len;
  // Precision cuts first, then width pads: "%6.3s" of "abcdef" gives three blanks and "abc". The
  // padding is blanks even with the 0 flag.
  UINTN pad = field.Width > len ? field.Width - len : 0;
  if (!field.Left) PutPadding(out, pad, u' ');
  for (UINTN i = 0; i < len && !out.Full(); ++i) out.Put((CHAR16)text[i]);
  if (field.Left) PutPadding(out, pad, u' ');
}

// Number with sign handling, grouping, zero or space padding.
void PutNumber(Sink &out, FieldFormat field, UINT64 magnitude, BOOLEAN negative, UINT32 base,
               BOOLEAN forceZero) {
  // Filled from the last digit backwards and written out in reverse. The longest decimal value has
  // 20 digits and 6 commas, 26 characters.
  CHAR16 digits[32];
  UINTN n = 0;
  static const char kHex[] = "0123456789ABCDEF";
  UINTN grouped = 0;
  do {
    // The comma is added only when another digit follows, so 123 stays "123" while 1234567 is
    // stored as "765,432,1" and printed as "1,234,567".
    if (field.Comma && base == 10 && grouped == 3) {
      digits[n++] = u',';
      grouped = 0;
    }
    digits[n++] = (CHAR16)kHex[magnitude % base];
    magnitude /= base;
    ++grouped;
  } while (magnitude != 0 && n < 31);
  CHAR16 sign = 0;
  if (negative) sign = u'-';
  else if (base == 10 && field.Plus) sign = u'+';
  else if (base == 10 && field.Space) sign = u' ';
  UINTN total = n + (sign ? 1 : 0);
  UINTN pad = field.Width > total ? field.Width - total : 0;
  // Zeros go between sign and digits: "%06d" of -42 gives "-00042". Left justification or grouping
  // turns them off; with grouping alone, blanks go in front of the sign.
  BOOLEAN zeros = (field.Zero || forceZero) && !field.Left && !field.Comma;
  if (!zeros && !field.Left) PutPadding(out, pad, u' ');
  if (sign && !out.Full()) out.Put(sign);
  if (zeros) PutPadding(out, pad, u'0');
  while (n > 0 && !out.Full()) out.Put(digits[--n]);
  if (field.Left) PutPadding(out, pad, u' ');
}

void PutHexFixed(Sink &out, UINT64 value, UINTN digits) {
  static const char kHex[] = "0123456789ABCDEF";
  // Takes the digits from the top down and drops bits above them: 0x1A in 4 digits is "001A",
  // 0x12345 is "2345".
  for (UINTN i = digits; i > 0 && !out.Full(); --i) out.Put((CHAR16)kHex[(value >> ((i - 1) * 4)) & 0xF]);
}

void PutDecimalFixed(Sink &out, UINT64 value, UINTN digits) {
  CHAR16 tmp[24];
  UINTN n = 0;
  do {
    tmp[n++] = (CHAR16)(u'0' + value % 10);
    value /= 10;
  } while (value != 0 && n < 20);
  // The digit count is a minimum: 7 in 2 digits is "07", but 123 is still written in full.
  for (UINTN i = n; i < digits && !out.Full(); ++i) out.Put(u'0');
  while (n > 0 && !out.Full()) out.Put(tmp[--n]);
}

void PutGuid(Sink &out, const FieldFormat &field, const EFI_GUID *guid) {
  if (guid == nullptr) {
    PutString(out, field, u"<null guid>");
    return;
  }
  // The byte copy avoids reading the fields through a pointer that might not be aligned.
  EFI_GUID g;
  __builtin_memcpy(&g, guid, sizeof g);
  CHAR16 text[37];
  // 32 hex digits and 4 dashes make 36. The text is built here first, so that width and precision
  // apply to the GUID as a whole.
  Sink s{text, 36, 0, Sink::None};
  PutHexFixed(s, g.Data1, 8);
  s.Put(u'-');
  PutHexFixed(s, g.Data2, 4);
  s.Put(u'-');
  PutHexFixed(s, g.Data3, 4);
  s.Put(u'-');
  for (UINTN i = 0; i < 8; ++i) {
    if (i == 2) s.Put(u'-');
    PutHexFixed(s, g.Data4[i], 2);
  }
  text[s.Length] = 0;
  PutString(out, field, text);
}

void PutTime(Sink &out, const FieldFormat &field, const EFI_TIME *time) {
  if (time == nullptr) {
    PutString(out, field, u"<null time>");
    return;
  }
  EFI_TIME t;
  __builtin_memcpy(&t, time, sizeof t);
  // The usual form, such as "03/07/2024  09:05", takes 17 characters. Out-of-range fields still
  // fit: three digits for each byte field and five for the year make 22.
  CHAR16 text[32];
  Sink s{text, 31, 0, Sink::None};
  PutDecimalFixed(s, t.Month, 2);
  s.Put(u'/');
  PutDecimalFixed(s, t.Day, 2);
  s.Put(u'/');
  PutDecimalFixed(s, t.Year, 4);
  s.Put(u' ');
  s.Put(u' ');
  PutDecimalFixed(s, t.Hour, 2);
  s.Put(u':');
  PutDecimalFixed(s, t.Minute, 2);
  text[s.Length] = 0;
  PutString(out, field, text);
}

// Indexed by the status value itself, so the order is fixed.
const CHAR16 *const kWarningTexts[] = {
    u"Success",
    u"Warning Unknown Glyph",
    u"Warning Delete Failure",
    u"Warning Write Failure",
    u"Warning Buffer Too Small",
    u"Warning Stale Data",
};

// Indexed by the error code without its top bit, so the order is fixed: code 14 gives "Not Found".
// Entry 0 only holds the place; StatusText does not return it.
const CHAR16 *const kErrorTexts[] = {
    nullptr,
    u"Load Error",
    u"Invalid Parameter",
    u"Unsupported",
    u"Bad Buffer Size",
    u"Buffer Too Small",
    u"Not Ready",
    u"Device Error",
    u"Write Protected",
    u"Out of Resources",
    u"Volume Corrupt",
    u"Volume Full",
    u"No Media",
    u"Media changed",
    u"Not Found",
    u"Access Denied",
    u"No Response",
    u"No mapping",
    u"Time out",
    u"Not started",
    u"Already started",
    u"Aborted",
    u"ICMP Error",
    u"TFTP Error",
    u"Protocol Error",
    u"Incompatible Version",
    u"Security Violation",
    u"CRC Error",
    u"End of Media",
    u"Reserved (29)",
    u"Reserved (30)",
    u"End of File",
    u"Invalid Language",
    u"Compromised Data",
};

}  // namespace

const CHAR16 *StatusText(EFI_STATUS Status, CHAR16 *Scratch) {
  if (EFI_ERROR(Status)) {
    UINT64 code = Status & ~EFI_MAX_BIT;
    if (code >= 1 && code < sizeof kErrorTexts / sizeof kErrorTexts[0]) return kErrorTexts[code];
  } else if (Status < sizeof kWarningTexts / sizeof kWarningTexts[0]) {
    return kWarningTexts[Status];
  }
  Sink s{Scratch, 8, 0, Sink::None};
  // Codes without a text show their low 32 bits, so a warning of 0x1234 reads "00001234". Scratch
  // must then live as long as the result is used.
  PutHexFixed(s, (UINT32)Status, 8);
  Scratch[s.Length] = 0;
  return Scratch;
}

UINTN FormatTextV(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, va_list Args) {
  if (Buffer == nullptr || BufferSize < sizeof(CHAR16)) return 0;
  Sink out{Buffer, BufferSize / sizeof(CHAR16) - 1, 0, Sink::None};
  if (Format == nullptr) {
    Buffer[0] = 0;
    return 0;
  }
  va_list ap;
  va_copy(ap, Args);
  for (const CHAR16 *f = Format; *f != 0 && !out.Full(); ++f) {
    if (*f != u'%') {
      out.Put(*f);
      continue;
    }
    FieldFormat field{};
    BOOLEAN wide = FALSE;
    ++f;
    for (;; ++f) {
      if (*f == u'-') field.Left = TRUE;
      else if (*f == u'+') field.Plus = TRUE;
      else if (*f == u' ') field.Space = TRUE;
      else if (*f == u',') field.Comma = TRUE;
      else if (*f == u'0') field.Zero = TRUE;
      else if (*f == u'l' || *f == u'L') wide = TRUE;  // the size may come before the width ("% ,L11d")
      else break;
    }
    if (*f == u'*') {
      INT64 w = va_arg(ap, int);
      if (w < 0) {
        field.Left = TRUE;
        w = -w;
      }
      field.Width = (UINTN)w;
      ++f;
    } else {
      while (*f >= u'0' && *f <= u'9') {
        if (field.Width < 100000) field.Width = field.Width * 10 + (*f - u'0');
        ++f;
      }
    }
    if (*f == u'.') {
      field.HasPrecision = TRUE;
      ++f;
      if (*f == u'*') {
        int p = va_arg(ap, int);
        field.Precision = p < 0 ? 0 : (UINTN)p;
        ++f;
      } else {
        while (*f >= u'0' && *f <= u'9') {
          if (field.Precision < 100000) field.Precision = field.Precision * 10 + (*f - u'0');
          ++f;
        }
      }
    }
    while (*f == u'l' || *f == u'L') {
      wide = TRUE;
      ++f;
    }
    if (field.Width > out.Capacity) field.Width = out.Capacity;
    switch (*f) {
      case 0:
        --f;  // format ends inside a directive
        break;
      case u'd': {
        INT64 v = wide ? va_arg(ap, INT64) : (INT64)va_arg(ap, int);
        UINT64 mag = v < 0 ? (UINT64)0 - (UINT64)v : (UINT64)v;
        PutNumber(out, field, mag, v < 0, 10, FALSE);
        break;
      }
      case u'u': {
        UINT64 v = wide ? va_arg(ap, UINT64) : (UINT64)va_arg(ap, unsigned);
        PutNumber(out, field, v, FALSE, 10, FALSE);
        break;
      }
      case u'x':
      case u'X': {
        UINT64 v = wide ? va_arg(ap, UINT64) : (UINT64)va_arg(ap, unsigned);
        field.Comma = FALSE;
        PutNumber(out, field, v, FALSE, 16, *f == u'X');
        break;
      }
      case u'p': {
        UINT64 v = (UINT64)(UINTN)va_arg(ap, void *);
        field.Comma = FALSE;
        PutNumber(out, field, v, FALSE, 16, TRUE);
        break;
      }
      case u's':
      case u'S': {
        const CHAR16 *s = va_arg(ap, const CHAR16 *);
        PutString(out, field, s != nullptr ? s : u"<null string>");
        break;
      }
      case u'a': {
        const CHAR8 *s = va_arg(ap, const CHAR8 *);
        if (s != nullptr) {
          PutString(out, field, reinterpret_cast<const UINT8 *>(s));
        } else {
          PutString(out, field, u"<null string>");
        }
        break;
      }
      case u'c': {
        CHAR16 c[2] = {(CHAR16)va_arg(ap, int), 0};
        if (c[0] != 0) PutString(out, field, c);
        break;
      }
      case u'g':
        PutGuid(out, field, va_arg(ap, const EFI_GUID *));
        break;
      case u't':
        PutTime(out, field, va_arg(ap, const EFI_TIME *));
        break;
      case u'r': {
        CHAR16 scratch[12];
        PutString(out, field, StatusText((EFI_STATUS)va_arg(ap, UINT64), scratch));
        break;
      }
      default:
        out.Put(*f);  // "%%" and any other letter: the character itself
        break;
    }
  }
  va_end(ap);
  Buffer[out.Length] = 0;
  return StrLen(Buffer);
}

UINTN FormatText(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, ...) {
  va_list ap;
  va_start(ap, Format);
  UINTN n = FormatTextV(Buffer, BufferSize, Format, ap);
  va_end(ap);
  return n;
}

CHAR16 *FormatTextNewV(const CHAR16 *Format, va_list Args) {
  // One more than the limit, for the terminator: 8001 characters, 16,002 bytes.
  auto *buffer = static_cast<CHAR16 *>(rt::Allocate((kPrintMaxChars + 1) * sizeof(CHAR16)));
  if (buffer == nullptr) return nullptr;
  UINTN n = FormatTextV(buffer, (kPrintMaxChars + 1) * sizeof(CHAR16), Format, Args);
  // The caller gets a copy of just the text's length, and the large buffer is released even when
  // the copy fails.
  CHAR16 *copy = StrnDup(buffer, n);
  rt::Free(buffer);
  return copy;
}

CHAR16 *FormatTextNew(const CHAR16 *Format, ...) {
  va_list ap;
  va_start(ap, Format);
  CHAR16 *r = FormatTextNewV(Format, ap);
  va_end(ap);
  return r;
}
