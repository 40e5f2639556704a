// Registry-form GUID text.
#include "shell/services/guid_text.h"
#include "shell/services/text_util.h"

BOOLEAN ParseGuidText(const CHAR16 *Text, EFI_GUID *Guid) {
  static const UINT8 kGroups[] = {8, 4, 4, 4, 12};
  if (!Text) return FALSE;
  const CHAR16 *t = Text;
  UINT8 raw[16];
  UINTN byte = 0;
  for (UINTN group = 0; group < 5; ++group) {
    for (UINTN i = 0; i < kGroups[group]; i += 2) {
      INTN hi = HexDigitValue(t[0]), lo = hi >= 0 ? HexDigitValue(t[1]) : -1;
      if (hi < 0 || lo < 0) return FALSE;
      raw[byte++] = (UINT8)(hi << 4 | lo);
      t += 2;
    }
    if (group < 4 && *t++ != u'-') return FALSE;
  }
  if (*t != 0) return FALSE;
  Guid->Data1 = (UINT32)raw[0] << 24 | (UINT32)raw[1] << 16 | (UINT32)raw[2] << 8 | raw[3];
  Guid->Data2 = (UINT16)(raw[4] << 8 | raw[5]);
  Guid->Data3 = (UINT16)(raw[6] << 8 | raw[7]);
  for (UINTN i = 0; i < 8; ++i) Guid->Data4[i] = raw[8 + i];
  return TRUE;
}
