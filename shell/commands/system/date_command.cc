// date: shows the real-time clock's date or sets it (mm/dd/yy[yy]).
#include "firmware/runtime/image.h"
#include "shell/commands/system/system_common.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/messages.h"

namespace {
const ArgTableEntry kDateFlags[] = {{u"-sfo", KindSwitch}, {nullptr, KindEnd}};
constexpr CommandSpec kDate = {.Name = u"date", .Flags = kDateFlags};

struct CivilDate {
  UINT32 Month;
  UINT32 Day;
  UINT32 Year;
};

BOOLEAN IsLeapYear(UINT32 Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

UINT32 DaysInMonth(UINT32 Year, UINT32 Month) {
  static const UINT8 kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return Month == 2 && IsLeapYear(Year) ? 29 : kDays[Month - 1];
}

// "mm/dd/yy[yy]": three decimal fields and nothing else. Years 0-97 are
// 2000-2097, 98 and 99 are 1998 and 1999. The date must be one the clock's
// fields hold and the calendar has (years 1900-9999).
BOOLEAN ParseDate(const CHAR16 *Text, CivilDate *Date) {
  const CHAR16 *p = Text;
  if (!TakeDecimalField(&p, 12, &Date->Month) || *p++ != u'/') return FALSE;
  if (!TakeDecimalField(&p, 31, &Date->Day) || *p++ != u'/') return FALSE;
  if (!TakeDecimalField(&p, 9999, &Date->Year) || *p != 0) return FALSE;
  if (Date->Year < 98)
    Date->Year += 2000;
  else if (Date->Year < 100)
    Date->Year += 1900;
  if (Date->Year < 1900 || Date->Month < 1 || Date->Day < 1) return FALSE;
  return Date->Day <= DaysInMonth(Date->Year, Date->Month);
}

SHELL_STATUS ShowDate(BOOLEAN Sfo) {
  EFI_TIME now;
  if (EFI_ERROR(ReadClock(kDate.Name, &now))) return SHELL_DEVICE_ERROR;
  if (Sfo) {
    Print(Level2Msg::STR_GEN_SFO_HEADER, kDate.Name);
    Print(Level2Msg::STR_DATE_SFO_FORMAT, now.Day, now.Month, now.Year);
  } else {
    Print(Level2Msg::STR_DATE_FORMAT, now.Month, now.Day, now.Year);
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS SetDate(const CHAR16 *Text) {
  CivilDate date;
  EFI_TIME now;
  if (!ParseDate(Text, &date) || EFI_ERROR(ReadClock(kDate.Name, &now))) {
    Print(Level2Msg::STR_GEN_PARAM_INV, kDate.Name, Text);
    return SHELL_INVALID_PARAMETER;
  }
  now.Month = static_cast<UINT8>(date.Month);
  now.Day = static_cast<UINT8>(date.Day);
  now.Year = static_cast<UINT16>(date.Year);
  if (EFI_ERROR(rt::gRT->SetTime(&now))) {
    Print(Level2Msg::STR_GEN_PARAM_INV, kDate.Name, Text);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS RunDate(const ParsedArgs *Args) {
  if (ArgsCount(Args) > 2) {
    Print(Level2Msg::STR_GEN_TOO_MANY, kDate.Name);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *text = ArgsPositional(Args, 1);
  return text ? SetDate(text) : ShowDate(ArgsHasFlag(Args, u"-sfo"));
}
}  // namespace

SHELL_STATUS ShellCommandRunDate(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kDate, Level2Msg::STR_GEN_PROBLEM, RunDate);
}
