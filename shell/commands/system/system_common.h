// Helpers shared by the system commands: the clock commands' reading of the
// real-time clock, their bounded decimal fields and the offset text of a
// time zone.
#pragma once
#include "firmware/system_table.h"
#include "firmware/uefi_base.h"

// Reads the real-time clock into Time. On failure prints "UEFI function
// 'gRT->GetTime' returned: <status>" for Command and returns the status.
EFI_STATUS ReadClock(const CHAR16 *Command, EFI_TIME *Time);

// Takes the decimal digits at *Cursor, moving it behind them. FALSE when
// there is no digit or the number is above Max (however many digits follow;
// nothing wraps). Max is below 400000000.
BOOLEAN TakeDecimalField(const CHAR16 **Cursor, UINT32 Max, UINT32 *Value);

// The parts of the offset text "UTC<sign><hours>:<minutes>" of a TimeZone
// other than EFI_UNSPECIFIED_TIMEZONE: local time is UTC - TimeZone, so the
// sign is "+" for zero and below, "-" above.
struct ZoneOffset {
  const CHAR16 *Sign;  // static text
  UINT32 Hours;
  UINT32 Minutes;
};
ZoneOffset OffsetOfTimeZone(INT16 TimeZone);
