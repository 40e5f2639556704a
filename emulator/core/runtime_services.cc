// Runtime services: the real-time clock (host clock plus an offset, or the
// virtual clock), ResetSystem (records what it was given and ends the
// emulator), the monotonic high count,
// and placeholders for the variable services the platform code installs.
#include <time.h>

#include <cstdio>
#include <cstring>

#include "emulator/core/core_state.h"

namespace emu::core {
namespace {

// Implements the clock, reset, monotonic count and stub variable calls of the runtime services
// table. InitRuntime loads the clock settings from the machine and clears the last reset;
// FillRuntimeServices only stores the function pointers, leaving the table header and its CRC to
// InitFirmware. The clock calls share gClock: MachineNow adds its offset to the host or virtual
// time, GetTimeService splits the sum into a date, and SetTimeService changes the offset, never
// the host clock. ResetSystemService fills gLastReset before it ends the emulator, so LastReset
// can still tell an end hook what was asked for.
struct ClockState {
  int64_t OffsetSeconds = 0;  // machine offset plus what SetTime changed
  int64_t VirtualStart = 0;   // epoch seconds of virtual time 0
  INT16 TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  UINT8 Daylight = 0;
};
ClockState gClock;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// The month must be 1 to 12, as it indexes the table; ValidTime checks that before it calls this.
int DaysIn(int y, int m) {
  static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : d[m - 1];
}

bool ValidTime(const EFI_TIME &t) {
  if (t.Year < 1900 || t.Year > 9999 || t.Month < 1 || t.Month > 12) return false;
  if (t.Day < 1 || t.Day > DaysIn(t.Year, t.Month)) return false;
  if (t.Hour > 23 || t.Minute > 59 || t.Second > 59 || t.Nanosecond > 999999999) return false;
  // The unspecified value lies outside the range of minutes, so it is let through by name.
  if (t.TimeZone != EFI_UNSPECIFIED_TIMEZONE && (t.TimeZone < -1440 || t.TimeZone > 1440)) return false;
  if (t.Daylight & ~(EFI_TIME_ADJUST_DAYLIGHT | EFI_TIME_IN_DAYLIGHT)) return false;
  return true;
}

// Seconds and nanoseconds of the machine's clock (the wall time it shows).
void MachineNow(int64_t &seconds, uint32_t &nanos) {
  if (gMachine.VirtualClock) {
    uint64_t t = Now100ns();
    // Virtual time counts units of 100 ns. A count of 25000000 gives 2 whole seconds, and the
    // remaining 5000000 units become 500000000 ns.
    seconds = gClock.VirtualStart + int64_t(t / 10000000ULL);
    nanos = uint32_t((t % 10000000ULL) * 100);
  } else {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    seconds = ts.tv_sec;
    nanos = uint32_t(ts.tv_nsec);
  }
  // Applied to both clocks, so an offset set through SetTimeService works the same way with
  // either.
  seconds += gClock.OffsetSeconds;
}

// The civil date of a day count since 1970-01-01 (proleptic Gregorian),
// without the C library's time-zone machinery (GetTime is called per packet).
void CivilFromDays(int64_t days, int64_t &year, unsigned &month, unsigned &day) {
  // Moves day 0 to 0000-03-01. With years starting in March, the leap day falls at the end of the
  // year and needs no special case below.
  days += 719468;
  // An era is 400 years, or 146097 days. The adjustment for negative counts makes the division
  // round down, keeping doe in 0 to 146096.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = unsigned(days - era * 146097);
  // Takes out the leap days before dividing by 365. For 1970-01-01, days is 719468, era 4 and doe
  // 135080, which gives yoe 369 and doy 306.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. A doy of 306 gives mp 10, so the day is 1 and the month January.
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so they add one: 369 + 1600 + 1 =
  // 1970.
  year = int64_t(yoe) + era * 400 + (month <= 2);
}

EFI_STATUS EFIAPI GetTimeService(EFI_TIME *time, EFI_TIME_CAPABILITIES *caps) {
  if (!time) return EFI_INVALID_PARAMETER;
  if (gMachine.ClockGetTimeFails) return EFI_DEVICE_ERROR;
  int64_t s;
  uint32_t ns;
  MachineNow(s, ns);
  // Rounds down for times before 1970, where plain division would round towards zero. Second -1
  // gives day -1 and second of day 86399, or 23:59:59 on 1969-12-31.
  int64_t days = s >= 0 ? s / 86400 : (s - 86399) / 86400;
  int64_t secondOfDay = s - days * 86400;
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, year, month, day);
  memset(time, 0, sizeof *time);
  time->Year = UINT16(year);
  time->Month = UINT8(month);
  time->Day = UINT8(day);
  time->Hour = UINT8(secondOfDay / 3600);
  time->Minute = UINT8(secondOfDay / 60 % 60);
  time->Second = UINT8(secondOfDay % 60);
  time->Nanosecond = ns;
  // The zone and daylight flags are only reported; they do not shift the hours above.
  time->TimeZone = gClock.TimeZone;
  time->Daylight = gClock.Daylight;
  if (caps) {
    caps->Resolution = 1;
    caps->Accuracy = 50000000;  // 50 ppm, in parts per trillion
    caps->SetsToZero = FALSE;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetTimeService(EFI_TIME *time) {
  // The check must precede the conversion, because timegm would quietly carry a date such as 30
  // February into March.
  if (!time || !ValidTime(*time)) return EFI_INVALID_PARAMETER;
  struct tm tm{};
  tm.tm_year = time->Year - 1900;
  tm.tm_mon = time->Month - 1;
  tm.tm_mday = time->Day;
  tm.tm_hour = time->Hour;
  tm.tm_min = time->Minute;
  tm.tm_sec = time->Second;
  // timegm reads the fields as UTC, matching GetTimeService, so the host's own time zone plays no
  // part.
  int64_t wanted = int64_t(timegm(&tm));
  // The old offset must be cleared before MachineNow is read, or it would be counted in now and
  // lost from the new one. With the bare clock at 1000 and 4600 wanted, the offset becomes 3600.
  gClock.OffsetSeconds = 0;
  int64_t now;
  uint32_t ns;
  MachineNow(now, ns);
  gClock.OffsetSeconds = wanted - now;
  gClock.TimeZone = time->TimeZone;
  gClock.Daylight = time->Daylight;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetWakeupTimeService(BOOLEAN *enabled, BOOLEAN *pending, EFI_TIME *time) {
  // Arguments are checked before the lack of support is reported, so a bad call gets the same
  // answer as on a machine with a wakeup timer.
  if (!enabled || !pending || !time) return EFI_INVALID_PARAMETER;
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI SetWakeupTimeService(BOOLEAN enable, EFI_TIME *time) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI SetVirtualAddressMapService(UINTN, UINTN, UINT32, EFI_MEMORY_DESCRIPTOR *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI ConvertPointerService(UINTN, VOID **address) {
  return address ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
}

// Until the platform's variable store is installed there are no variables.
EFI_STATUS EFIAPI GetVariableStub(CHAR16 *name, EFI_GUID *guid, UINT32 *, UINTN *size, VOID *) {
  if (!name || !guid || !size) return EFI_INVALID_PARAMETER;
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI GetNextVariableNameStub(UINTN *size, CHAR16 *name, EFI_GUID *guid) {
  if (!size || !name || !guid) return EFI_INVALID_PARAMETER;
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI SetVariableStub(CHAR16 *name, EFI_GUID *guid, UINT32, UINTN, VOID *) {
  if (!name || !guid) return EFI_INVALID_PARAMETER;
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI QueryVariableInfoStub(UINT32, UINT64 *a, UINT64 *b, UINT64 *c) {
  if (!a || !b || !c) return EFI_INVALID_PARAMETER;
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI GetNextHighMonotonicCountService(UINT32 *high) {
  if (!high) return EFI_INVALID_PARAMETER;
  *high = NextHighMonotonic();
  return EFI_SUCCESS;
}

ResetRecord gLastReset;

std::string ResetTypeName(EFI_RESET_TYPE t) {
  switch (t) {
  case EfiResetCold: return "cold";
  case EfiResetWarm: return "warm";
  case EfiResetShutdown: return "shutdown";
  case EfiResetPlatformSpecific: return "platform-specific";
  default: {
    char b[32];
    snprintf(b, sizeof b, "unknown type %u", unsigned(t));
    return b;
  }
  }
}

// The reset data as the line shows it: the string it starts with, the GUID
// after it (a platform-specific reset names its kind so), and how many
// bytes follow beyond those.
std::string DescribeResetData(EFI_RESET_TYPE type, const std::vector<uint8_t> &d) {
  if (d.empty()) return "";
  size_t chars = 0;
  while (2 * chars + 1 < d.size() && (d[2 * chars] || d[2 * chars + 1])) ++chars;
  // The loop stops either at a zero character or when no full 16-bit unit is left; only the first
  // leaves a whole unit at chars. Bytes 48 00 69 00 00 00 give chars 2 and terminated true.
  bool terminated = 2 * chars + 1 < d.size();
  std::u16string text;
  for (size_t i = 0; i < chars; ++i) text.push_back(char16_t(d[2 * i] | d[2 * i + 1] << 8));
  // The converter stops at a zero, so the copy needs one even when the data had none.
  text.push_back(0);
  std::string out = chars ? ": " + Ucs2ToUtf8(reinterpret_cast<const CHAR16 *>(text.data())) : "";
  if (!terminated) return out + " (no terminator in " + std::to_string(d.size()) + " bytes)";
  // Skips the terminator as well: 22 bytes holding a two-character string leave 22 - 6 = 16, just
  // enough for a GUID.
  size_t rest = d.size() - 2 * (chars + 1);
  size_t at = d.size() - rest;
  if (type == EfiResetPlatformSpecific && rest >= sizeof(EFI_GUID)) {
    EFI_GUID g;
    // Copied out because the bytes after the string need not be aligned for a GUID.
    memcpy(&g, d.data() + at, sizeof g);
    char b[48];
    snprintf(b, sizeof b, " (%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X)", g.Data1, g.Data2, g.Data3,
             g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    out += b;
    rest -= sizeof g;
  }
  if (rest) out += ", " + std::to_string(rest) + " more bytes of data";
  return out;
}

VOID EFIAPI ResetSystemService(EFI_RESET_TYPE type, EFI_STATUS status, UINTN dataSize, VOID *data) {
  constexpr UINTN kMaxData = 64 * 1024;  // what is kept of a larger (bogus) size
  // Pending console output goes out and the terminal is restored before the reset line is printed,
  // so the line follows the guest's own text.
  FlushConsole();
  RestoreTerminal();
  gLastReset.Happened = true;
  gLastReset.Type = type;
  gLastReset.Status = status;
  gLastReset.Data.clear();
  if (data && dataSize) {
    auto *p = static_cast<const uint8_t *>(data);
    // Copied because the record outlives this call. A size of 1 MiB keeps the first 65536 bytes,
    // and the printed line counts only what was kept.
    gLastReset.Data.assign(p, p + (dataSize < kMaxData ? dataSize : kMaxData));
  }
  fprintf(stderr, "uefi-emu: reset: %s, status 0x%llx%s\n", ResetTypeName(type).c_str(), (unsigned long long)status,
          DescribeResetData(type, gLastReset.Data).c_str());
  EndEmulator(ExitCodeForStatus(status));
}

EFI_STATUS EFIAPI UpdateCapsuleService(EFI_CAPSULE_HEADER **, UINTN, EFI_PHYSICAL_ADDRESS) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI QueryCapsuleCapabilitiesService(EFI_CAPSULE_HEADER **, UINTN, UINT64 *, EFI_RESET_TYPE *) {
  return EFI_UNSUPPORTED;
}

int64_t ParseStart(const std::string &s) {
  struct tm tm{};
  int y = 2026, mo = 1, d = 1, h = 0, mi = 0, se = 0;
  // Three fields are enough: a plain date such as 2026-03-05 leaves the time at midnight. Anything
  // with fewer falls back to the start of 2026.
  if (sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &se) < 3) return 1767225600;  // 2026-01-01
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  return int64_t(timegm(&tm));
}

}  // namespace

void InitRuntime(const Machine &m) {
  // Both records start afresh, so neither a time set by SetTimeService nor a reset from an earlier
  // bring-up carries over.
  gClock = ClockState{};
  gLastReset = ResetRecord{};
  gClock.OffsetSeconds = m.ClockOffsetSeconds;
  gClock.VirtualStart = ParseStart(m.VirtualClockStart);
  gClock.TimeZone = m.ClockTimeZone;
  gClock.Daylight = m.ClockDaylight;
}

void FillRuntimeServices(EFI_RUNTIME_SERVICES &rt) {
  rt.GetTime = GetTimeService;
  rt.SetTime = SetTimeService;
  rt.GetWakeupTime = GetWakeupTimeService;
  rt.SetWakeupTime = SetWakeupTimeService;
  rt.SetVirtualAddressMap = SetVirtualAddressMapService;
  rt.ConvertPointer = ConvertPointerService;
  rt.GetVariable = GetVariableStub;
  rt.GetNextVariableName = GetNextVariableNameStub;
  rt.SetVariable = SetVariableStub;
  rt.GetNextHighMonotonicCount = GetNextHighMonotonicCountService;
  rt.ResetSystem = ResetSystemService;
  rt.UpdateCapsule = UpdateCapsuleService;
  rt.QueryCapsuleCapabilities = QueryCapsuleCapabilitiesService;
  rt.QueryVariableInfo = QueryVariableInfoStub;
}

}  // namespace emu::core

namespace emu {
const ResetRecord &LastReset() { return core::gLastReset; }
}  // namespace emu
