// Console output of app_pcismbios.
#include "output.h"

namespace app {

// Writes text, numbers and check results to the UEFI console, with Number turning a value into
// digits for Hex and Dec and Print sending the result out.
void Print(const CHAR16 *s) { rt::gST->ConOut->OutputString(rt::gST->ConOut, const_cast<CHAR16 *>(s)); }

namespace {
void Number(UINT64 v, unsigned base, int width) {
  // UINT64 needs at most 20 decimal digits, so 24 units leave room for the terminator.
  CHAR16 buf[24], out[24];
  int n = 0;
  do {
    buf[n++] = u"0123456789abcdef"[v % base];
    v /= base;
  } while (v);
  while (n < width && n < 20) buf[n++] = u'0';
  for (int i = 0; i < n; ++i) out[i] = buf[n - 1 - i];
  out[n] = 0;
  Print(out);
}
} // namespace

void Hex(UINT64 v, int width) { Number(v, 16, width); }
void Dec(UINT64 v) { Number(v, 10, 0); }

void Check(const CHAR16 *what, bool ok) {
  Print(what);
  Print(ok ? u": ok\r\n" : u": FAILED\r\n");
}

void Status(EFI_STATUS s) {
  if (s == EFI_SUCCESS) return Print(u"EFI_SUCCESS");
  Print(EFI_ERROR(s) ? u"error 0x" : u"warning 0x");
  // Bit 63 only marks an error: 0x8000000000000003 prints as error 0x3.
  Hex(s & ~(1ULL << 63));
}

} // namespace app
