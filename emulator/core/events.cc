// Events, task priority, timers, the two clocks, Stall, WaitForEvent, the
// watchdog and the monotonic count. One thread: everything is driven from
// the services an image calls (Pump).
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <set>

#include "emulator/core/core_state.h"

namespace emu::core {
namespace {

constexpr uint32_t kEventMagic = 0x746e7665;  // "evnt"
constexpr uint64_t kTick = 100000;            // 10 ms in 100 ns units
constexpr uint64_t kCheckEventStep = 100;     // virtual time a failed CheckEvent costs (10 us)
// Stalls of at most about one scheduler tick spin, as firmware's Stall does:
// a thread that sleeps so briefly resumes on a CPU that went idle or ran
// other work, and the first steps after every short wait run cold
// (iputils ping spins between requests less than a tick apart for the same
// reason).
constexpr uint64_t kSpinStallUs = 4000;
constexpr uint32_t kKnownTypes = EVT_TIMER | EVT_RUNTIME | EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL |
                                 EVT_SIGNAL_EXIT_BOOT_SERVICES | EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE;

struct Event {
  uint32_t Magic;
  UINT32 Type;
  EFI_TPL Tpl;
  EFI_EVENT_NOTIFY Fn;
  const void *Ctx;
  bool Signaled = false;
  bool Queued = false;
  bool HasGroup = false;
  bool IsKey = false;
  uint64_t Serial = 0;
  EFI_GUID Group{};
  // Timer
  bool Armed = false;
  uint64_t Deadline = 0, Period = 0, Seq = 0;
  Event *NextFree = nullptr;
};

// Events live in one array of slots the core reserves at start (address
// space only: pages are touched as slots come into use). An EFI_EVENT is
// checked by one range test and its magic (no lookup in a set), and closing
// one frees nothing. A closed slot is reused only after kReuseDelay others
// have closed, oldest first: a stale EFI_EVENT stays invalid for that long
// instead of naming the next event created.
constexpr size_t kMaxEvents = size_t(1) << 20;
constexpr size_t kReuseDelay = 64;

struct PollSource {
  int Id, Fd;
  std::function<void()> OnReadable;
};

struct EventState {
  Event *Slots = nullptr;
  size_t SlotsUsed = 0;  // high-water mark
  Event *FreeHead = nullptr, *FreeTail = nullptr;
  size_t FreeCount = 0;
  std::vector<Event *> Queue[TPL_HIGH_LEVEL + 1];
  uint32_t PendingMask = 0;
  EFI_TPL Tpl = TPL_APPLICATION;
  std::set<std::pair<std::pair<uint64_t, uint64_t>, Event *>> Timers;
  uint64_t TimerSeq = 0;
  bool Virtual = false;
  uint64_t VirtualNow = 0;
  uint64_t WatchdogDeadline = 0;  // 0: off
  uint64_t WatchdogCode = 0;
  uint64_t Monotonic = 0;
  std::vector<PollSource> Sources;
  std::vector<pollfd> PollSet;  // PollSources' descriptor list, kept between calls
  int NextSourceId = 1;
  uint64_t EventSerial = 0;
  uint64_t CoarseLag = ~0ULL;
};
EventState *E;

Event *ToEvent(EFI_EVENT e) {
  if (!E) return nullptr;
  uintptr_t at = reinterpret_cast<uintptr_t>(e), base = reinterpret_cast<uintptr_t>(E->Slots);
  if (at < base || at >= base + E->SlotsUsed * sizeof(Event) || (at - base) % sizeof(Event)) return nullptr;
  auto *ev = static_cast<Event *>(e);
  return ev->Magic == kEventMagic ? ev : nullptr;
}

// Calls f on every open event (f may close any of them).
template <class F> void ForEachEvent(F f) {
  for (size_t i = 0; i < E->SlotsUsed; ++i)
    if (E->Slots[i].Magic == kEventMagic) f(&E->Slots[i]);
}

// Null when every slot is open.
Event *TakeSlot() {
  Event *e;
  if (E->FreeCount > kReuseDelay || (E->FreeHead && E->SlotsUsed == kMaxEvents)) {
    e = E->FreeHead;
    E->FreeHead = e->NextFree;
    if (!E->FreeHead) E->FreeTail = nullptr;
    --E->FreeCount;
  } else if (E->SlotsUsed < kMaxEvents) {
    e = &E->Slots[E->SlotsUsed++];
  } else {
    return nullptr;
  }
  return new (e) Event{};
}

void ReturnSlot(Event *e) {
  e->Magic = 0;
  e->NextFree = nullptr;
  if (E->FreeTail) E->FreeTail->NextFree = e;
  else E->FreeHead = e;
  E->FreeTail = e;
  ++E->FreeCount;
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return b > ~0ULL - a ? ~0ULL : a + b; }

uint64_t RealNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 10000000ULL + uint64_t(ts.tv_nsec) / 100;
}

// The same clock as of the kernel's last tick: a few times cheaper to read,
// and behind RealNow by at most about one tick.
uint64_t CoarseNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return uint64_t(ts.tv_sec) * 10000000ULL + uint64_t(ts.tv_nsec) / 100;
}

// How far CoarseNow may lag RealNow: two ticks, to be safe. ~0 when the kernel has no
// coarse clock (RealNow is then read every time).
uint64_t CoarseLag() {
  timespec res;
  if (clock_getres(CLOCK_MONOTONIC_COARSE, &res) != 0 || res.tv_sec) return ~0ULL;
  return 2 * (uint64_t(res.tv_nsec) / 100 + 1);
}

void QueueNotify(Event *e) {
  if (e->Queued) return;
  e->Queued = true;
  E->Queue[e->Tpl].push_back(e);
  E->PendingMask |= 1u << e->Tpl;
}

void Unqueue(Event *e) {
  if (!e->Queued) return;
  auto &q = E->Queue[e->Tpl];
  for (size_t i = 0; i < q.size(); ++i)
    if (q[i] == e) {
      q.erase(q.begin() + long(i));
      break;
    }
  if (q.empty()) E->PendingMask &= ~(1u << e->Tpl);
  e->Queued = false;
}

void SignalOne(Event *e) {
  if (e->Signaled) return;
  e->Signaled = true;
  if (e->Type & EVT_NOTIFY_SIGNAL) QueueNotify(e);
}

// Runs queued notifications whose TPL is above the current one, highest first.
void DispatchAbove(EFI_TPL floor) {
  while (floor < TPL_HIGH_LEVEL && (E->PendingMask >> (floor + 1))) {
    int level = 31 - __builtin_clz(E->PendingMask);
    auto &q = E->Queue[level];
    Event *e = q.front();
    q.erase(q.begin());
    if (q.empty()) E->PendingMask &= ~(1u << level);
    e->Queued = false;
    if (e->Type & EVT_NOTIFY_SIGNAL) e->Signaled = false;
    EFI_TPL saved = E->Tpl;
    E->Tpl = EFI_TPL(level);
    e->Fn(e, const_cast<void *>(e->Ctx));  // e may be closed by now
    E->Tpl = saved;
  }
}

void Disarm(Event *e) {
  if (!e->Armed) return;
  E->Timers.erase({{e->Deadline, e->Seq}, e});
  e->Armed = false;
}

void Arm(Event *e, uint64_t deadline, uint64_t period) {
  Disarm(e);
  e->Armed = true;
  e->Deadline = deadline;
  e->Period = period;
  e->Seq = ++E->TimerSeq;
  E->Timers.insert({{deadline, e->Seq}, e});
}

void EndIfWatchdogExpired(uint64_t now) {
  if (E->WatchdogDeadline && now >= E->WatchdogDeadline) {
    FlushConsole();
    RestoreTerminal();
    fprintf(stderr, "uefi-emu: watchdog timer expired (watchdog code 0x%llx)\n",
            (unsigned long long)E->WatchdogCode);
    EndEmulator(kExitWatchdog);
  }
}

void FireDueTimers(uint64_t now) {
  while (!E->Timers.empty() && E->Timers.begin()->first.first <= now) {
    Event *e = E->Timers.begin()->second;
    uint64_t deadline = e->Deadline;
    Disarm(e);
    if (e->Period) {
      uint64_t next = SaturatingAdd(deadline, e->Period);
      if (next <= now) next = SaturatingAdd(now, e->Period);
      Arm(e, next, e->Period);
    }
    SignalEventInternal(e);
  }
  EndIfWatchdogExpired(now);
}

// Waits up to timeoutUs microseconds (-1: no limit) for input or a source.
void PollSources(int64_t timeoutUs) {
  std::vector<pollfd> &fds = E->PollSet;
  fds.clear();
  int in = InputFd();
  if (in >= 0) fds.push_back({in, POLLIN, 0});
  for (auto &s : E->Sources) fds.push_back({s.Fd, POLLIN, 0});
  timespec ts{time_t(timeoutUs / 1000000), long(timeoutUs % 1000000) * 1000L};
  if (fds.empty()) {
    if (timeoutUs > 0) nanosleep(&ts, nullptr);
    return;
  }
  int n = ppoll(fds.data(), fds.size(), timeoutUs < 0 ? nullptr : &ts, nullptr);
  if (n <= 0) return;
  size_t i = 0;
  if (in >= 0) {
    if (fds[0].revents) PollInput(false);
    i = 1;
  }
  // Callbacks may unregister sources: take a copy of the ids first.
  std::vector<int> ready;
  for (size_t k = 0; i < fds.size(); ++i, ++k)
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ready.push_back(E->Sources[k].Id);
  for (int id : ready)
    for (auto &s : E->Sources)
      if (s.Id == id) {
        auto cb = s.OnReadable;
        cb();
        break;
      }
}

int64_t InputWakeUs() {
  int ms = InputWakeMs();
  return ms < 0 ? -1 : int64_t(ms) * 1000;
}

uint64_t NextDeadline() { return E->Timers.empty() ? 0 : E->Timers.begin()->first.first; }

// Whether a timer or the watchdog may be due: the clock is read only then.
// On the virtual clock, no system call at all; on the real one, the coarse
// clock rules out a deadline that cannot have passed.
bool SomethingMayBeDue() {
  uint64_t due = NextDeadline();
  if (E->WatchdogDeadline && (!due || E->WatchdogDeadline < due)) due = E->WatchdogDeadline;
  if (!due) return false;
  if (E->Virtual) return E->VirtualNow >= due;
  return E->CoarseLag == ~0ULL || SaturatingAdd(CoarseNow(), E->CoarseLag) >= due;
}

// Virtual clock: time moves only once no key can still arrive unread, so a
// run depends on the input bytes alone and not on when they arrive.
void SettleInputBeforeTimeMoves() {
  if (InputMayArrive()) PollInput(true);
}

EFI_STATUS CheckEventInternal(Event *e) {
  if (e->Type & EVT_NOTIFY_SIGNAL) return EFI_INVALID_PARAMETER;
  if (!e->Signaled && (e->Type & EVT_NOTIFY_WAIT)) {
    QueueNotify(e);
    DispatchAbove(E->Tpl);
  }
  if (e->Signaled) {
    e->Signaled = false;
    return EFI_SUCCESS;
  }
  return EFI_NOT_READY;
}

// ---- Services ------------------------------------------------------------------------
EFI_TPL EFIAPI RaiseTplService(EFI_TPL newTpl) {
  EFI_TPL old = E->Tpl;
  if (newTpl < old || newTpl > TPL_HIGH_LEVEL) {
    Diag("RaiseTPL(%llu) at TPL %llu: not a raise", (unsigned long long)newTpl, (unsigned long long)old);
    return old;
  }
  E->Tpl = newTpl;
  return old;
}

VOID EFIAPI RestoreTplService(EFI_TPL oldTpl) {
  if (oldTpl > E->Tpl) {
    Diag("RestoreTPL(%llu) at TPL %llu: not a restore", (unsigned long long)oldTpl,
         (unsigned long long)E->Tpl);
    return;
  }
  // Back to the level it is at: nothing waits above it (notifications above
  // the current level run as they are signalled), and a timer falling due
  // now is noticed at the next restore that lowers the level, as a tick
  // would be.
  if (oldTpl == E->Tpl) return;
  if (oldTpl < TPL_HIGH_LEVEL && SomethingMayBeDue()) FireDueTimers(Now100ns());
  DispatchAbove(oldTpl);
  E->Tpl = oldTpl;
}

EFI_STATUS EFIAPI CreateEventService(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY fn, VOID *ctx,
                                     EFI_EVENT *event) {
  return CreateEventInternal(type, tpl, fn, ctx, nullptr, event);
}

EFI_STATUS EFIAPI CreateEventExService(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY fn, const VOID *ctx,
                                       const EFI_GUID *group, EFI_EVENT *event) {
  return CreateEventInternal(type, tpl, fn, ctx, group, event);
}

EFI_STATUS EFIAPI SetTimerService(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 trigger) {
  Event *e = ToEvent(event);
  if (!e || !(e->Type & EVT_TIMER) || type > TimerRelative) return EFI_INVALID_PARAMETER;
  if (type == TimerCancel) {
    Disarm(e);
    return EFI_SUCCESS;
  }
  uint64_t now = Now100ns();
  if (type == TimerPeriodic) {
    uint64_t period = trigger ? trigger : kTick;
    Arm(e, SaturatingAdd(now, period), period);
  } else {
    Arm(e, SaturatingAdd(now, trigger), 0);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SignalEventService(EFI_EVENT event) { return SignalEventInternal(event); }

EFI_STATUS EFIAPI CloseEventService(EFI_EVENT event) {
  Event *e = ToEvent(event);
  if (!e) return EFI_INVALID_PARAMETER;
  Disarm(e);
  Unqueue(e);
  RemoveNotifiesForEvent(e);
  ReturnSlot(e);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CheckEventService(EFI_EVENT event) {
  Event *e = ToEvent(event);
  if (!e) return EFI_INVALID_PARAMETER;
  if (e->Type & EVT_NOTIFY_SIGNAL) return EFI_INVALID_PARAMETER;
  if (e->IsKey) NoteKeyPoll();
  Pump();
  if (!ToEvent(event)) return EFI_INVALID_PARAMETER;  // closed by a notification
  EFI_STATUS s = CheckEventInternal(e);
  if (s == EFI_NOT_READY && E->Virtual) AdvanceVirtualClock(kCheckEventStep);
  return s;
}

[[noreturn]] void EndWait(bool onlyKeys) {
  FlushConsole();
  RestoreTerminal();
  if (onlyKeys) {
    fprintf(stderr, "uefi-emu: input exhausted\n");
    EndEmulator(kExitInputExhausted);
  }
  fprintf(stderr, "uefi-emu: wait can never end: no timer, input or device can signal the events\n");
  EndEmulator(kExitStuck);
}

EFI_STATUS EFIAPI WaitForEventService(UINTN count, EFI_EVENT *events, UINTN *index) {
  if (!count || !events || !index) return EFI_INVALID_PARAMETER;
  if (E->Tpl != TPL_APPLICATION) return EFI_UNSUPPORTED;
  bool forKey = false;
  for (UINTN i = 0; i < count; ++i)
    if (Event *e = ToEvent(events[i]); e && e->IsKey) forKey = true;
  if (forKey) NoteKeyWait();
  else NoteTimeWait();
  for (;;) {
    Pump();
    bool onlyKeys = true;
    for (UINTN i = 0; i < count; ++i) {
      Event *e = ToEvent(events[i]);
      if (!e) {
        *index = i;
        return EFI_INVALID_PARAMETER;
      }
      EFI_STATUS s = CheckEventInternal(e);
      if (s != EFI_NOT_READY) {
        *index = i;
        return s;
      }
      if (!e->IsKey) onlyKeys = false;
    }
    // Nothing ready: idle until something can change.
    if (onlyKeys && InputAtEof() && !KeyAvailable()) EndWait(true);
    uint64_t nextTimer = NextDeadline();
    if (KeysHeld() && !nextTimer && E->Sources.empty()) {
      NoteKeyWait();  // only input can end this wait: it is a wait for a key
      continue;
    }
    if (!nextTimer && E->Sources.empty() && InputFd() < 0) EndWait(onlyKeys);
    FlushConsole();
    if (E->Virtual) {
      if (InputMayArrive()) {
        PollInput(true);
        continue;
      }
      if (!E->Sources.empty() || InputFd() >= 0) PollSources(nextTimer ? 0 : InputWakeUs());
      if (nextTimer > E->VirtualNow) AdvanceVirtualClock(nextTimer - E->VirtualNow);
      else if (nextTimer) FireDueTimers(E->VirtualNow);
      continue;
    }
    uint64_t wake = nextTimer;
    if (E->WatchdogDeadline && (!wake || E->WatchdogDeadline < wake)) wake = E->WatchdogDeadline;
    int64_t timeout = -1;
    if (wake) {
      uint64_t now = RealNow();
      timeout = wake <= now ? 0 : int64_t((wake - now + 9) / 10);
    }
    int64_t esc = InputWakeUs();
    if (esc >= 0 && (timeout < 0 || esc < timeout)) timeout = esc;
    PollSources(timeout);
  }
}

EFI_STATUS EFIAPI StallService(UINTN microseconds) {
  NoteTimeWait();
  uint64_t span = microseconds > ~0ULL / 10 ? ~0ULL : uint64_t(microseconds) * 10;
  if (E->Virtual) {
    Pump();
    AdvanceVirtualClock(span);
    return EFI_SUCCESS;
  }
  uint64_t end = SaturatingAdd(RealNow(), span);
  if (microseconds <= kSpinStallUs) {
    // Polled without sleeping; the CPU is yielded between polls.
    for (;;) {
      Pump();
      if (RealNow() >= end) return EFI_SUCCESS;
      sched_yield();
    }
  }
  if (microseconds >= 10000) FlushConsole();  // what was printed shows during a long wait
  for (;;) {
    Pump();
    uint64_t now = RealNow();
    if (now >= end) break;
    uint64_t wake = end;
    uint64_t next = NextDeadline();
    if (next && next < wake) wake = next;
    uint64_t waitUs = (wake > now ? wake - now : 0) / 10;
    if (waitUs > 10000) waitUs = 10000;
    PollSources(int64_t(waitUs));
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetWatchdogTimerService(UINTN timeout, UINT64 code, UINTN dataSize, CHAR16 *data) {
  SetWatchdog(timeout > ~0ULL / 10000000ULL ? ~0ULL : uint64_t(timeout) * 10000000ULL, code);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetNextMonotonicCountService(UINT64 *count) {
  if (!count) return EFI_INVALID_PARAMETER;
  *count = E->Monotonic++;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS CreateEventInternal(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY fn, const void *ctx,
                               const EFI_GUID *group, EFI_EVENT *event) {
  if (!event) return EFI_INVALID_PARAMETER;
  if (type & ~kKnownTypes) return EFI_INVALID_PARAMETER;
  if ((type & EVT_NOTIFY_WAIT) && (type & EVT_NOTIFY_SIGNAL)) return EFI_INVALID_PARAMETER;
  if (type == EVT_SIGNAL_EXIT_BOOT_SERVICES || type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
    if (group) return EFI_INVALID_PARAMETER;
  }
  if (type & (EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL)) {
    if (!fn || tpl <= TPL_APPLICATION || tpl >= TPL_HIGH_LEVEL) return EFI_INVALID_PARAMETER;
  }
  Event *e = TakeSlot();
  if (!e) return EFI_OUT_OF_RESOURCES;
  e->Magic = kEventMagic;
  e->Type = type;
  e->Tpl = tpl;
  e->Fn = fn;
  e->Ctx = ctx;
  e->Serial = ++E->EventSerial;
  if (group) {
    e->HasGroup = true;
    e->Group = *group;
  }
  *event = e;
  return EFI_SUCCESS;
}

EFI_STATUS SignalEventInternal(EFI_EVENT event) {
  Event *e = ToEvent(event);
  if (!e) return EFI_INVALID_PARAMETER;
  if (!e->Signaled) {
    if (e->HasGroup) {
      std::vector<Event *> members;
      ForEachEvent([&](Event *o) {
        if (o->HasGroup && o->Group == e->Group) members.push_back(o);
      });
      std::sort(members.begin(), members.end(), [](Event *a, Event *b) { return a->Serial < b->Serial; });
      for (Event *o : members) SignalOne(o);
    } else {
      SignalOne(e);
    }
  }
  DispatchAbove(E->Tpl);
  return EFI_SUCCESS;
}

bool IsEvent(EFI_EVENT event) { return ToEvent(event) != nullptr; }

size_t CloseEventsInto(const uint8_t *lo, const uint8_t *hi) {
  std::vector<Event *> gone;
  ForEachEvent([&](Event *e) {
    auto *fn = reinterpret_cast<const uint8_t *>(e->Fn);
    if (e->Fn && fn >= lo && fn < hi) gone.push_back(e);
  });
  for (Event *e : gone) gBootServices.CloseEvent(e);
  return gone.size();
}

void MarkKeyEvent(EFI_EVENT event) {
  if (Event *e = ToEvent(event)) e->IsKey = true;
}

void SetWatchdog(uint64_t timeout100ns, uint64_t code) {
  E->WatchdogDeadline = timeout100ns ? SaturatingAdd(Now100ns(), timeout100ns) : 0;
  E->WatchdogCode = code;
}

void InitEvents() {
  E = new EventState;
  void *slots = mmap(nullptr, kMaxEvents * sizeof(Event), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (slots == MAP_FAILED) {
    fprintf(stderr, "uefi-emu: cannot reserve the event table\n");
    EndEmulator(kExitInternal);
  }
  E->Slots = static_cast<Event *>(slots);
  E->Virtual = gMachine.VirtualClock;
  E->CoarseLag = CoarseLag();
}

void ShutdownEvents() {
  if (!E) return;
  munmap(E->Slots, kMaxEvents * sizeof(Event));
  delete E;
  E = nullptr;
}

void FillEventServices(EFI_BOOT_SERVICES &bs) {
  bs.RaiseTPL = RaiseTplService;
  bs.RestoreTPL = RestoreTplService;
  bs.CreateEvent = CreateEventService;
  bs.SetTimer = SetTimerService;
  bs.WaitForEvent = WaitForEventService;
  bs.SignalEvent = SignalEventService;
  bs.CloseEvent = CloseEventService;
  bs.CheckEvent = CheckEventService;
  bs.GetNextMonotonicCount = GetNextMonotonicCountService;
  bs.Stall = StallService;
  bs.SetWatchdogTimer = SetWatchdogTimerService;
  bs.CreateEventEx = CreateEventExService;
}

uint32_t NextHighMonotonic() {
  E->Monotonic = ((E->Monotonic >> 32) + 1) << 32;
  return uint32_t(E->Monotonic >> 32);
}

}  // namespace emu::core

namespace emu {

void Pump() {
  using namespace core;
  if (!E) return;
  PollInput(false);
  if (!E->Sources.empty()) PollSources(0);
  if (E->Tpl < TPL_HIGH_LEVEL && SomethingMayBeDue()) FireDueTimers(Now100ns());
  DispatchAbove(E->Tpl);
}

void HaltUntilInterrupt() {
  using namespace core;
  if (!E) return;
  if (E->Tpl >= TPL_HIGH_LEVEL) {
    FlushConsole();
    RestoreTerminal();
    fprintf(stderr, "uefi-emu: the processor halted at TPL %llu, with interrupts off: nothing can wake it\n",
            (unsigned long long)E->Tpl);
    EndEmulator(kExitStuck);
  }
  Pump();
  // The next interrupt: the timer tick, or a timer or the watchdog due
  // before it; input and the network cards interrupt too.
  uint64_t now = Now100ns();
  uint64_t wake = SaturatingAdd(now, kTick);
  uint64_t next = NextDeadline();
  if (next && next < wake) wake = next;
  if (E->WatchdogDeadline && E->WatchdogDeadline < wake) wake = E->WatchdogDeadline;
  FlushConsole();
  if (E->Virtual) {
    if (!E->Sources.empty()) PollSources(0);
    if (wake > E->VirtualNow) AdvanceVirtualClock(wake - E->VirtualNow);
  } else {
    int64_t timeout = wake <= now ? 0 : int64_t((wake - now + 9) / 10);
    int64_t esc = InputWakeUs();
    if (esc >= 0 && esc < timeout) timeout = esc;
    PollSources(timeout);
  }
  Pump();
}

uint64_t Now100ns() {
  using namespace core;
  if (!E) return 0;
  return E->Virtual ? E->VirtualNow : RealNow();
}

bool HasPassed(uint64_t deadline) {
  using namespace core;
  if (!E) return false;
  if (E->Virtual) return E->VirtualNow >= deadline;
  if (E->CoarseLag != ~0ULL && SaturatingAdd(CoarseNow(), E->CoarseLag) < deadline) return false;
  return RealNow() >= deadline;
}

void AdvanceVirtualClock(uint64_t delta) {
  using namespace core;
  if (!E || !E->Virtual) return;
  SettleInputBeforeTimeMoves();
  uint64_t target = SaturatingAdd(E->VirtualNow, delta);
  for (;;) {
    uint64_t next = NextDeadline();
    if (E->WatchdogDeadline && (!next || E->WatchdogDeadline < next)) next = E->WatchdogDeadline;
    if (!next || next > target) break;
    if (next > E->VirtualNow) E->VirtualNow = next;
    if (E->Tpl < TPL_HIGH_LEVEL) FireDueTimers(E->VirtualNow);
    else break;
    DispatchAbove(E->Tpl);
  }
  E->VirtualNow = target;
  if (E->Tpl < TPL_HIGH_LEVEL) FireDueTimers(target);
  DispatchAbove(E->Tpl);
}

void NudgeVirtualClock(uint64_t delta) {
  using namespace core;
  if (!E || !E->Virtual) return;
  E->VirtualNow = SaturatingAdd(E->VirtualNow, delta);
  EndIfWatchdogExpired(E->VirtualNow);
}

EFI_TPL CurrentTpl() { return core::E ? core::E->Tpl : TPL_APPLICATION; }

int RegisterPollSource(int fd, std::function<void()> onReadable) {
  using namespace core;
  int id = E->NextSourceId++;
  E->Sources.push_back({id, fd, std::move(onReadable)});
  return id;
}

void UnregisterPollSource(int id) {
  using namespace core;
  if (!E) return;
  for (size_t i = 0; i < E->Sources.size(); ++i)
    if (E->Sources[i].Id == id) {
      E->Sources.erase(E->Sources.begin() + long(i));
      return;
    }
}

}  // namespace emu

namespace emu::core {
void ForceTpl(EFI_TPL tpl) { E->Tpl = tpl; }
}  // namespace emu::core
