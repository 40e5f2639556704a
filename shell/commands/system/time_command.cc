// time: shows the real-time clock's time, time zone and daylight flags, or
// sets them (hh:mm[:ss], -tz minutes east of UTC, -d daylight flags).
#include "firmware/runtime/image.h"
#include "shell/commands/system/system_common.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/messages.h"
#include "shell/services/text_util.h"

namespace {
const ArgTableEntry kTimeFlags[] = {{u"-d", KindSwitchValue}, {u"-tz", KindSwitchValue}, {nullptr, KindEnd}};
constexpr CommandSpec kTime = {.Name = u"time", .Flags = kTimeFlags, .NumbersAreValues = TRUE};
constexpr UINT32 kMinutesPerDay = 1440;

void PrintTimeLine(const EFI_TIME &Now) {
  // Must come before the offset arithmetic: the unspecified value is 2047, which would otherwise
  // print as a zone of -34:07.
  if (Now.TimeZone == EFI_UNSPECIFIED_TIMEZONE) {
    Print(Level2Msg::STR_TIME_FORMAT_LOCAL, Now.Hour, Now.Minute, Now.Second);
    return;
  }
  ZoneOffset offset = OffsetOfTimeZone(Now.TimeZone);
  Print(Level2Msg::STR_TIME_FORMAT, Now.Hour, Now.Minute, Now.Second, offset.Sign, offset.Hours, offset.Minutes);
}

void PrintDaylight(UINT8 Daylight) {
  static const Level2Msg::Token kDaylightTexts[] = {Level2Msg::STR_TIME_DST0, Level2Msg::STR_TIME_DST1,
                                                    Level2Msg::STR_TIME_DST2, Level2Msg::STR_TIME_DST3};
  // Daylight indexes the table directly, so the bound keeps values from 4 up from reading past the
  // four texts; they are printed raw in a warning.
  if (Daylight < sizeof kDaylightTexts / sizeof kDaylightTexts[0])
    Print(kDaylightTexts[Daylight]);
  else
    Print(Level2Msg::STR_GEN_UEFI_FUNC_WARN, kTime.Name, u"gRT->GetTime", u"TheTime.Daylight", Daylight);
}

// The -tz value as the clock's TimeZone: a prefix of "_local" is
// EFI_UNSPECIFIED_TIMEZONE; otherwise signed minutes east of UTC, -1440 to
// 1440, stored negated (local time = UTC - TimeZone).
BOOLEAN ParseZoneMinutes(const CHAR16 *Text, INT16 *TimeZone) {
  // The test for an empty text matters because an empty string is a prefix of everything; it falls
  // through and fails below for lack of digits.
  if (*Text && StriStartsWith(u"_local", Text)) {
    *TimeZone = EFI_UNSPECIFIED_TIMEZONE;
    return TRUE;
  }
  BOOLEAN west = *Text == u'-';
  if (*Text == u'-' || *Text == u'+') Text++;
  UINT32 minutes;
  if (!TakeDecimalField(&Text, kMinutesPerDay, &minutes) || *Text) return FALSE;
  // Minutes up to 1440 fit INT16 either way: "120" is stored as -120 and "-300" as 300.
  INT32 east = west ? -static_cast<INT32>(minutes) : static_cast<INT32>(minutes);
  *TimeZone = static_cast<INT16>(-east);
  return TRUE;
}

// The -d value: 0, 1 or 3 (EFI_TIME_IN_DAYLIGHT alone is no state).
BOOLEAN ParseDaylight(const CHAR16 *Text, UINT8 *Daylight) {
  UINT32 value;
  if (!TakeDecimalField(&Text, 3, &value) || *Text || value == EFI_TIME_IN_DAYLIGHT) return FALSE;
  *Daylight = static_cast<UINT8>(value);
  return TRUE;
}

struct ClockTime {
  UINT32 Hour;
  UINT32 Minute;
  UINT32 Second;
};

// "hh:mm" or "hh:mm:ss", each field in the clock's range.
BOOLEAN ParseClockTime(const CHAR16 *Text, ClockTime *Time) {
  // Set first because "hh:mm" never reaches the seconds field: "12:30" means 12:30:00.
  Time->Second = 0;
  if (!TakeDecimalField(&Text, 23, &Time->Hour) || *Text++ != u':') return FALSE;
  if (!TakeDecimalField(&Text, 59, &Time->Minute)) return FALSE;
  // The comma steps over the colon before the digits are taken, so "12:30:" fails for lack of a
  // digit instead of passing as "12:30".
  if (*Text == u':' && (++Text, !TakeDecimalField(&Text, 59, &Time->Second))) return FALSE;
  return *Text == 0;
}

SHELL_STATUS ReportBadValue(const CHAR16 *Value, const CHAR16 *Flag) {
  Print(Level2Msg::STR_GEN_PARAM_INV_VALUE, kTime.Name, Value, Flag);
  return SHELL_INVALID_PARAMETER;
}

// Parses every given value before touching the clock, so a bad one leaves the time unchanged, then
// reads, patches and writes it back. RunTime calls it only when at least one setting is present.
SHELL_STATUS SetClock(const ParsedArgs *Args) {
  const CHAR16 *text = ArgsPositional(Args, 1);
  const CHAR16 *zoneText = ArgsFlagValue(Args, u"-tz");
  const CHAR16 *daylightText = ArgsFlagValue(Args, u"-d");
  INT16 zone = 0;
  UINT8 daylight = 0;
  ClockTime clock{};
  if (ArgsHasFlag(Args, u"-tz")) {
    if (!zoneText) {
      Print(Level2Msg::STR_GEN_NO_VALUE, kTime.Name, u"-tz");
      return SHELL_INVALID_PARAMETER;
    }
    if (!ParseZoneMinutes(zoneText, &zone)) return ReportBadValue(zoneText, u"-tz");
  }
  if (daylightText && !ParseDaylight(daylightText, &daylight)) return ReportBadValue(daylightText, u"-d");
  if (text && !ParseClockTime(text, &clock)) {
    Print(Level2Msg::STR_GEN_PARAM_INV, kTime.Name, text);
    return SHELL_INVALID_PARAMETER;
  }
  EFI_TIME now;
  // SetTime takes a whole EFI_TIME, so the current one is read first; the date and whatever was
  // not given go back as read.
  if (EFI_ERROR(ReadClock(kTime.Name, &now))) return SHELL_DEVICE_ERROR;
  if (zoneText) now.TimeZone = zone;
  if (daylightText) now.Daylight = daylight;
  if (text) {
    now.Hour = static_cast<UINT8>(clock.Hour);
    now.Minute = static_cast<UINT8>(clock.Minute);
    now.Second = static_cast<UINT8>(clock.Second);
  }
  if (EFI_ERROR(rt::gRT->SetTime(&now))) {
    // Names the first value given, in this order. The last is not null when reached: RunTime needs
    // one of the three settings, and a bare -tz has returned above.
    Print(Level2Msg::STR_GEN_PARAM_INV, kTime.Name, text ? text : zoneText ? zoneText : daylightText);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS RunTime(const ParsedArgs *Args) {
  EFI_TIME now;
  if (EFI_ERROR(ReadClock(kTime.Name, &now))) return SHELL_DEVICE_ERROR;
  if (ArgsCount(Args) > 2) {
    Print(Level2Msg::STR_GEN_TOO_MANY, kTime.Name);
    return SHELL_INVALID_PARAMETER;
  }
  // A bare -tz counts as setting so that SetClock can report the missing value; a bare -d does
  // not, and shows the daylight state instead.
  BOOLEAN setting = ArgsPositional(Args, 1) || ArgsHasFlag(Args, u"-tz") || ArgsFlagValue(Args, u"-d");
  if (setting) return SetClock(Args);
  PrintTimeLine(now);
  if (ArgsHasFlag(Args, u"-d"))
    PrintDaylight(now.Daylight);
  else
    Print(Level2Msg::STR_TIME_LINE_END);
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunTime(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kTime, Level2Msg::STR_GEN_PROBLEM, RunTime);
}
