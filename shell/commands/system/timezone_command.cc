// timezone: shows or sets the real-time clock's time zone (-s [-]hh:mm or
// _local), lists the named zones (-l), shows the zone's names (-f).
#include "firmware/runtime/image.h"
#include "shell/commands/system/system_common.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/messages.h"
#include "shell/services/text_util.h"

namespace {
const ArgTableEntry kTimezoneFlags[] = {
    {u"-l", KindSwitch}, {u"-f", KindSwitch}, {u"-s", KindSwitchTime}, {nullptr, KindEnd}};
constexpr CommandSpec kTimezone = {.Name = u"timezone", .Flags = kTimezoneFlags, .NumbersAreValues = TRUE};

// TimeZone has the clock's sign, positive for west, so 300 pairs with the M5 text and -330 with
// P530.
struct NamedZone {
  INT16 TimeZone;
  Level2Msg::Token Text;
};

// In the order -l lists them.
constexpr NamedZone kZones[] = {
    {720, Level2Msg::STR_TIMEZONE_M12},   {660, Level2Msg::STR_TIMEZONE_M11},
    {600, Level2Msg::STR_TIMEZONE_M10},   {540, Level2Msg::STR_TIMEZONE_M9},
    {480, Level2Msg::STR_TIMEZONE_M8},    {420, Level2Msg::STR_TIMEZONE_M7},
    {360, Level2Msg::STR_TIMEZONE_M6},    {300, Level2Msg::STR_TIMEZONE_M5},
    {270, Level2Msg::STR_TIMEZONE_M430},  {240, Level2Msg::STR_TIMEZONE_M4},
    {210, Level2Msg::STR_TIMEZONE_M330},  {180, Level2Msg::STR_TIMEZONE_M3},
    {120, Level2Msg::STR_TIMEZONE_M2},    {60, Level2Msg::STR_TIMEZONE_M1},
    {0, Level2Msg::STR_TIMEZONE_0},       {-60, Level2Msg::STR_TIMEZONE_P1},
    {-120, Level2Msg::STR_TIMEZONE_P2},   {-180, Level2Msg::STR_TIMEZONE_P3},
    {-210, Level2Msg::STR_TIMEZONE_P330}, {-240, Level2Msg::STR_TIMEZONE_P4},
    {-270, Level2Msg::STR_TIMEZONE_P430}, {-300, Level2Msg::STR_TIMEZONE_P5},
    {-330, Level2Msg::STR_TIMEZONE_P530}, {-345, Level2Msg::STR_TIMEZONE_P545},
    {-360, Level2Msg::STR_TIMEZONE_P6},   {-390, Level2Msg::STR_TIMEZONE_P630},
    {-420, Level2Msg::STR_TIMEZONE_P7},   {-480, Level2Msg::STR_TIMEZONE_P8},
    {-540, Level2Msg::STR_TIMEZONE_P9},   {-570, Level2Msg::STR_TIMEZONE_P930},
    {-600, Level2Msg::STR_TIMEZONE_P10},  {-660, Level2Msg::STR_TIMEZONE_P11},
    {-720, Level2Msg::STR_TIMEZONE_P12},  {-780, Level2Msg::STR_TIMEZONE_P13},
    {-840, Level2Msg::STR_TIMEZONE_P14},  {EFI_UNSPECIFIED_TIMEZONE, Level2Msg::STR_TIMEZONE_LOCAL_ROW},
};
// 35 offsets and the unspecified row; adding or removing a zone means changing this count too.
static_assert(sizeof kZones / sizeof kZones[0] == 36);

// Returns a pointer into the static table, or null for an offset without a row. The values are all
// distinct, so row order does not affect the result. Both -s and -f depend on it: a new row widens
// what can be set and named.
const NamedZone *FindZone(INT16 TimeZone) {
  for (const NamedZone &zone : kZones)
    if (zone.TimeZone == TimeZone) return &zone;
  return nullptr;
}

// The -s value as a TimeZone of the table: a prefix of "_local", "-hh:mm"
// (west of UTC, stored positive) or "hh:mm" (east, stored negative).
BOOLEAN ParseNamedZone(const CHAR16 *Text, INT16 *TimeZone) {
  if (*Text && StriStartsWith(u"_local", Text)) {
    *TimeZone = EFI_UNSPECIFIED_TIMEZONE;
    return TRUE;
  }
  // Only "-" is a sign here: "+05:30" fails because "+" is no digit.
  BOOLEAN west = *Text == u'-';
  if (west) Text++;
  UINT32 hours, minutes;
  // The limit of 24 is only a first filter; 24:00 parses but has no row, so FindZone below refuses
  // it.
  if (!TakeDecimalField(&Text, 24, &hours) || *Text++ != u':') return FALSE;
  if (!TakeDecimalField(&Text, 59, &minutes) || *Text) return FALSE;
  // At most 1499, so INT16 holds it: "05:30" becomes -330 and "-05:00" becomes 300.
  INT32 zone = static_cast<INT32>(hours * 60 + minutes);
  *TimeZone = static_cast<INT16>(west ? zone : -zone);
  // *TimeZone is already written when this is FALSE, as for "05:15" and its -315; callers must go
  // by the result.
  return FindZone(*TimeZone) != nullptr;
}

SHELL_STATUS SetZone(const CHAR16 *Text) {
  INT16 zone;
  EFI_TIME now;
  // The text is parsed first, so a bad one never reaches the clock. A failed read takes the same
  // exit, after ReadClock has printed its own message.
  if (!ParseNamedZone(Text, &zone) || EFI_ERROR(ReadClock(kTimezone.Name, &now))) {
    Print(Level2Msg::STR_GEN_PARAM_INV, kTimezone.Name, Text);
    return SHELL_INVALID_PARAMETER;
  }
  // Only the zone changes; hour and minute go back as read, not shifted to the new offset.
  now.TimeZone = zone;
  if (EFI_ERROR(rt::gRT->SetTime(&now))) {
    Print(Level2Msg::STR_GEN_PARAM_INV, kTimezone.Name, Text);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS ShowZone(BOOLEAN Full) {
  EFI_TIME now;
  if (EFI_ERROR(ReadClock(kTimezone.Name, &now))) return SHELL_DEVICE_ERROR;
  const NamedZone *named = FindZone(now.TimeZone);
  // Tested before the unspecified case so that -f prints that zone's table row; without -f it gets
  // the local message below.
  if (Full && named) {
    Print(named->Text);
  } else if (now.TimeZone == EFI_UNSPECIFIED_TIMEZONE) {
    Print(Level2Msg::STR_TIMEZONE_LOCAL);
  } else {
    ZoneOffset offset = OffsetOfTimeZone(now.TimeZone);
    Print(Level2Msg::STR_TIMEZONE_SIMPLE, offset.Sign, offset.Hours, offset.Minutes);
    // Reached with -f for an offset that has no row, such as -315, shown first as "+", 5 and 15.
    if (Full) Print(Level2Msg::STR_TIMEZONE_NI);
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS RunTimezone(const ParsedArgs *Args) {
  if (ArgsCount(Args) > 1) {
    Print(Level2Msg::STR_GEN_TOO_MANY, kTimezone.Name);
    return SHELL_INVALID_PARAMETER;
  }
  BOOLEAN list = ArgsHasFlag(Args, u"-l");
  BOOLEAN full = ArgsHasFlag(Args, u"-f");
  if (ArgsHasFlag(Args, u"-s")) {
    if (list || full) {
      Print(Level2Msg::STR_GEN_PARAM_INV, kTimezone.Name, u"-l or -f");
      return SHELL_INVALID_PARAMETER;
    }
    const CHAR16 *text = ArgsFlagValue(Args, u"-s");
    if (!text) {
      Print(Level2Msg::STR_GEN_NO_VALUE, kTimezone.Name, u"-s");
      return SHELL_INVALID_PARAMETER;
    }
    return SetZone(text);
  }
  // Needs no clock read, and wins when -f is given too.
  if (list) {
    for (const NamedZone &zone : kZones) Print(zone.Text);
    return SHELL_SUCCESS;
  }
  return ShowZone(full);
}
}  // namespace

SHELL_STATUS ShellCommandRunTimezone(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kTimezone, Level2Msg::STR_GEN_PROBLEM, RunTimezone);
}
