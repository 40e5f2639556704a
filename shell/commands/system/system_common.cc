/*
 * Reads the firmware clock, reporting a failure by message and status, and converts digit text and
 * zone minutes into numbers, keeping no state between calls.
 */
#include "shell/commands/system/system_common.h"

#include "firmware/runtime/image.h"
#include "shell/services/messages.h"

EFI_STATUS ReadClock(const CHAR16 *Command, EFI_TIME *Time) {
  EFI_STATUS status = rt::gRT->GetTime(Time, nullptr);
  if (EFI_ERROR(status)) Print(Level2Msg::STR_GEN_UEFI_FUNC_ERROR, Command, u"gRT->GetTime", status);
  return status;
}

BOOLEAN TakeDecimalField(const CHAR16 **Cursor, UINT32 Max, UINT32 *Value) {
  const CHAR16 *p = *Cursor;
  UINT32 value = 0;
  BOOLEAN tooBig = FALSE;
  for (; *p >= u'0' && *p <= u'9'; p++) {
    // Freezes value once it passes Max: for Max 59, "600" stops at 60 and the last digit is only
    // skipped.
    if (!tooBig) value = value * 10 + (*p - u'0');
    if (value > Max) tooBig = TRUE;
  }
  if (p == *Cursor || tooBig) return FALSE;
  *Cursor = p;
  *Value = value;
  return TRUE;
}

ZoneOffset OffsetOfTimeZone(INT16 TimeZone) {
  INT32 zone = TimeZone;
  UINT32 magnitude = static_cast<UINT32>(zone < 0 ? -zone : zone);
  return {zone > 0 ? u"-" : u"+", magnitude / 60, magnitude % 60};
}
