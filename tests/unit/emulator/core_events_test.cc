// Task priority, notification order, timers on the virtual clock, the
// CheckEvent/WaitForEvent rules and the end of input.
#include <vector>

#include "core_fixture.h"
#include "firmware/simple_text.h"

namespace emu::test {
namespace {

// Drives the emulated boot and runtime services directly and checks the order and the moment at
// which notifications run. Most event tests create events whose notification, Record, appends its
// context string to the shared log, then signal, stall or change the TPL and compare the log with
// the expected sequence. On the virtual clock time moves only through calls such as Stall and
// WaitForEvent, so elapsed times can be compared exactly. Conditions that end the emulator arrive
// as an Ended exception, whose exit code the tests check.
std::vector<std::string> gLog;

VOID EFIAPI Record(EFI_EVENT, VOID *ctx) { gLog.push_back(static_cast<const char *>(ctx)); }

// The log is a global that outlives a test, so it is emptied before each one.
class EventsTest : public FirmwareTest {
protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    gLog.clear();
  }
  // The name is handed over as the context pointer, so it must outlive the event; the callers pass
  // string literals. A failed creation is reported with EXPECT, since ASSERT cannot be used in a
  // function that returns a value.
  EFI_EVENT Make(UINT32 type, EFI_TPL tpl, const char *name) {
    EFI_EVENT e = nullptr;
    EXPECT_EQ(bs->CreateEvent(type, tpl, Record, const_cast<char *>(name), &e), EFI_SUCCESS);
    return e;
  }
};

TEST_F(EventsTest, PendingNotificationsRunHighestTplFirstThenInSignalOrder) {
  EFI_EVENT cb1 = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "cb1");
  EFI_EVENT cb2 = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "cb2");
  EFI_EVENT nt = Make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, "notify");
  // At TPL_HIGH_LEVEL no notification can run, so the four signals below only build up the queue.
  EFI_TPL old = bs->RaiseTPL(TPL_HIGH_LEVEL);
  bs->SignalEvent(cb1);
  bs->SignalEvent(nt);
  bs->SignalEvent(cb2);
  bs->SignalEvent(cb1);  // already signalled: not queued twice
  EXPECT_TRUE(gLog.empty());
  bs->RestoreTPL(TPL_CALLBACK);  // only the TPL_NOTIFY one may run
  EXPECT_EQ(gLog, (std::vector<std::string>{"notify"}));
  // Back at application level both callbacks are above the current TPL. They run in signal order,
  // and cb1 keeps the place of its first signal.
  bs->RestoreTPL(old);
  EXPECT_EQ(gLog, (std::vector<std::string>{"notify", "cb1", "cb2"}));
  EXPECT_EQ(CurrentTpl(), EFI_TPL(TPL_APPLICATION));
}

TEST_F(EventsTest, SignalAtLowerTplRunsNotificationAtOnceAtItsTpl) {
  // Static because the lambda must convert to a plain function pointer and so cannot capture a
  // local.
  static EFI_TPL seen;
  EFI_EVENT e = nullptr;
  ASSERT_EQ(bs->CreateEvent(
                EVT_NOTIFY_SIGNAL, TPL_NOTIFY, [](EFI_EVENT, VOID *) EFIAPI { seen = CurrentTpl(); }, nullptr, &e),
            EFI_SUCCESS);
  seen = 0;
  bs->SignalEvent(e);
  EXPECT_EQ(seen, EFI_TPL(TPL_NOTIFY));
  EXPECT_EQ(CurrentTpl(), EFI_TPL(TPL_APPLICATION));
}

TEST_F(EventsTest, CreateEventRejectsBadCombinations) {
  EFI_EVENT e;
  // The rejected rows cover both notify types at once, a notify type without a function, and
  // notify levels at either end of the TPL range. A plain timer is accepted with TPL 0, as it has
  // no notification to run.
  struct Case {
    UINT32 Type;
    EFI_TPL Tpl;
    bool WithFn;
    EFI_STATUS Want;
  } cases[] = {
      {EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT, TPL_CALLBACK, true, EFI_INVALID_PARAMETER},
      {EVT_NOTIFY_SIGNAL, TPL_CALLBACK, false, EFI_INVALID_PARAMETER},
      {EVT_NOTIFY_SIGNAL, TPL_APPLICATION, true, EFI_INVALID_PARAMETER},
      {EVT_NOTIFY_WAIT, TPL_HIGH_LEVEL, true, EFI_INVALID_PARAMETER},
      {0x00000800, TPL_CALLBACK, false, EFI_INVALID_PARAMETER},
      {EVT_TIMER, 0, false, EFI_SUCCESS},
      {EVT_TIMER | EVT_NOTIFY_WAIT, TPL_NOTIFY, true, EFI_SUCCESS},
  };
  for (const Case &c : cases) {
    EFI_STATUS s = bs->CreateEvent(c.Type, c.Tpl, c.WithFn ? Record : nullptr, const_cast<char *>("x"), &e);
    EXPECT_EQ(s, c.Want) << std::hex << c.Type << " tpl " << c.Tpl;
    if (s == EFI_SUCCESS) bs->CloseEvent(e);
  }
  // Without a place to store the event the call must fail, even though the type itself is valid.
  EXPECT_EQ(bs->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(EventsTest, TimersFireInDeadlineOrderOnTheVirtualClock) {
  EFI_EVENT a = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "a@30");
  EFI_EVENT b = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "b@10");
  EFI_EVENT p = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "p");
  uint64_t t0 = Now100ns();
  // SetTimer counts in units of 100 ns and Stall in microseconds, so 300 units are the 30 in the
  // name "a@30".
  bs->SetTimer(a, TimerRelative, 300);
  bs->SetTimer(b, TimerRelative, 100);
  bs->SetTimer(p, TimerPeriodic, 120);
  bs->Stall(35);  // 350 units
  // Within 350 units b fires at 100, p at 120 and 240, and a at 300. The third period of p would
  // end at 360, just outside the stall.
  EXPECT_EQ(gLog, (std::vector<std::string>{"b@10", "p", "p", "a@30"}));
  // Running notifications costs no virtual time, so the clock has moved by the stall alone.
  EXPECT_EQ(Now100ns() - t0, 350u);
  bs->SetTimer(p, TimerCancel, 0);
  gLog.clear();
  // This covers 10000 units: enough for many periods of p if the cancel had failed, and for a
  // one-shot timer to show that it does not repeat.
  bs->Stall(1000);
  EXPECT_TRUE(gLog.empty());
}

TEST_F(EventsTest, TimerNotificationsWaitWhileTplIsRaised) {
  EFI_EVENT t = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "t");
  bs->SetTimer(t, TimerRelative, 10);
  EFI_TPL old = bs->RaiseTPL(TPL_NOTIFY);
  // 50 units pass and the deadline is at 10, so the timer has expired, but its TPL_CALLBACK
  // notification is below the current TPL_NOTIFY.
  bs->Stall(5);
  EXPECT_TRUE(gLog.empty());
  bs->RestoreTPL(old);
  EXPECT_EQ(gLog, (std::vector<std::string>{"t"}));
}

TEST_F(EventsTest, WaitForEventRules) {
  EFI_EVENT plain = nullptr, sig = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "s");
  bs->CreateEvent(0, 0, nullptr, nullptr, &plain);
  EFI_EVENT timer = nullptr;
  bs->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer);
  // A value no call here would store, so the check for 1 below proves that index was written.
  UINTN index = 99;
  EFI_EVENT withSig[] = {plain, sig};
  // An event with a signal notification cannot be waited on. The index names the offending entry,
  // here sig in slot 1.
  EXPECT_EQ(bs->WaitForEvent(2, withSig, &index), EFI_INVALID_PARAMETER);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(bs->WaitForEvent(0, withSig, &index), EFI_INVALID_PARAMETER);
  EFI_TPL old = bs->RaiseTPL(TPL_CALLBACK);
  // Waiting is allowed only at TPL_APPLICATION.
  EXPECT_EQ(bs->WaitForEvent(1, &plain, &index), EFI_UNSUPPORTED);
  bs->RestoreTPL(old);
  // The virtual clock jumps to the timer.
  uint64_t t0 = Now100ns();
  // Half a second of virtual time, which the test does not spend waiting for real.
  bs->SetTimer(timer, TimerRelative, 5000000);
  EFI_EVENT both[] = {plain, timer};
  EXPECT_EQ(bs->WaitForEvent(2, both, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(Now100ns() - t0, 5000000u);
  // The wait consumed the signal.
  EXPECT_EQ(bs->CheckEvent(timer), EFI_NOT_READY);
}

// The event has no timer and no notification, and nobody signals it. The wait has to end with an
// exception, since returning or blocking would both be wrong.
TEST_F(EventsTest, WaitThatNothingCanEndStopsTheEmulator) {
  EFI_EVENT plain = nullptr;
  bs->CreateEvent(0, 0, nullptr, nullptr, &plain);
  UINTN index;
  try {
    bs->WaitForEvent(1, &plain, &index);
    FAIL() << "returned";
  } catch (Ended &e) {
    EXPECT_EQ(e.Code, kExitStuck);
  }
}

TEST_F(EventsTest, KeysThenInputExhausted) {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = SystemTable()->ConIn;
  // Three keys: the letter a, the escape sequence for cursor up, and Ctrl-C, which arrives as
  // character 3.
  FeedInput("a\x1b[A\x03");
  EndInput();
  EFI_INPUT_KEY k;
  UINTN index;
  // Declared outside the try block so the keys collected so far survive the exception.
  std::vector<std::pair<int, int>> got;
  try {
    // The loop has no exit of its own. Once the three keys are read, the next wait finds the input
    // at its end and throws.
    for (;;) {
      ASSERT_EQ(bs->WaitForEvent(1, &in->WaitForKey, &index), EFI_SUCCESS);
      ASSERT_EQ(in->ReadKeyStroke(in, &k), EFI_SUCCESS);
      got.push_back({k.ScanCode, k.UnicodeChar});
    }
  } catch (Ended &e) {
    EXPECT_EQ(e.Code, kExitInputExhausted);
  }
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 'a'}, {SCAN_UP, 0}, {0, 3}}));
}

EFI_KEY_DATA gNotified;
int gNotifyCount;
// Keeps a copy of the key, so the test can look at it after the callback has returned.
EFI_STATUS EFIAPI OnKey(EFI_KEY_DATA *k) {
  gNotified = *k;
  ++gNotifyCount;
  return EFI_SUCCESS;
}

TEST_F(EventsTest, KeyNotificationRunsWhileTheImageStalls) {
  EFI_GUID exGuid = EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *ex = nullptr;
  ASSERT_EQ(bs->HandleProtocol(SystemTable()->ConsoleInHandle, &exGuid, reinterpret_cast<void **>(&ex)), EFI_SUCCESS);
  EFI_KEY_DATA want{};
  want.Key.UnicodeChar = 3;
  want.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED;
  void *h1 = nullptr, *h2 = nullptr;
  ASSERT_EQ(ex->RegisterKeyNotify(ex, &want, OnKey, &h1), EFI_SUCCESS);
  // The same character registered with the right Ctrl key instead. The decoded key carries the
  // left one, so this registration must not fire.
  EFI_KEY_DATA right = want;
  right.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID | EFI_RIGHT_CONTROL_PRESSED;
  ASSERT_EQ(ex->RegisterKeyNotify(ex, &right, OnKey, &h2), EFI_SUCCESS);
  gNotifyCount = 0;
  FeedInput("x");  // no match
  bs->Stall(10);
  EXPECT_EQ(gNotifyCount, 0);
  EFI_KEY_DATA k;
  // Takes the x out of the queue, so that the later read returns the Ctrl-C.
  ASSERT_EQ(ex->ReadKeyStrokeEx(ex, &k), EFI_SUCCESS);
  FeedInput("\x03");
  bs->Stall(10);
  // Two registrations exist, but only the one whose shift state matches is called.
  EXPECT_EQ(gNotifyCount, 1);
  EXPECT_EQ(gNotified.KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED);
  // The key is still delivered to the reader.
  ASSERT_EQ(ex->ReadKeyStrokeEx(ex, &k), EFI_SUCCESS);
  EXPECT_EQ(k.Key.UnicodeChar, 3);
  EXPECT_EQ(ex->UnregisterKeyNotify(ex, h1), EFI_SUCCESS);
  // The first call ended the registration, so its handle is no longer valid.
  EXPECT_EQ(ex->UnregisterKeyNotify(ex, h1), EFI_INVALID_PARAMETER);
}

// CheckEvent on an EVT_NOTIFY_WAIT event queues its notification (run at once
// below its TPL, held while the TPL is raised); the notification may signal it.
TEST_F(EventsTest, CheckEventQueuesTheWaitNotification) {
  // Static for the lambda's sake, and therefore reset by hand below.
  static int calls;
  static bool signalIt;
  calls = 0;
  signalIt = false;
  EFI_EVENT w = nullptr;
  ASSERT_EQ(bs->CreateEvent(
                EVT_NOTIFY_WAIT, TPL_CALLBACK,
                [](EFI_EVENT e, VOID *) EFIAPI {
                  ++calls;
                  if (signalIt) BootServices()->SignalEvent(e);
                },
                nullptr, &w),
            EFI_SUCCESS);
  // The notification runs during the call but does not signal, so the event is still not ready.
  EXPECT_EQ(bs->CheckEvent(w), EFI_NOT_READY);
  EXPECT_EQ(calls, 1);
  signalIt = true;
  EXPECT_EQ(bs->CheckEvent(w), EFI_SUCCESS);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(bs->CheckEvent(w), EFI_SUCCESS);  // the notification signals it again
  // The count went up again, which shows that the previous CheckEvent had consumed the signal: an
  // event still signalled would have been reported without running the notification.
  EXPECT_EQ(calls, 3);
  signalIt = false;
  // At TPL_CALLBACK the notification is queued but cannot run, so the count stays at 3 until the
  // TPL is restored.
  EFI_TPL old = bs->RaiseTPL(TPL_CALLBACK);
  EXPECT_EQ(bs->CheckEvent(w), EFI_NOT_READY);
  EXPECT_EQ(calls, 3);
  bs->RestoreTPL(old);
  EXPECT_EQ(calls, 4);
}

// Closing an event drops its queued notification and cancels its timer.
TEST_F(EventsTest, CloseEventDropsPendingNotificationAndTimer) {
  EFI_EVENT queued = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "queued");
  // The control: it is queued in the same way but not closed, and so must still run.
  EFI_EVENT kept = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "kept");
  EFI_EVENT timer = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "timer");
  EFI_EVENT periodic = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, "periodic");
  bs->SetTimer(timer, TimerRelative, 100);
  bs->SetTimer(periodic, TimerPeriodic, 50);
  EFI_TPL old = bs->RaiseTPL(TPL_HIGH_LEVEL);
  bs->SignalEvent(queued);
  bs->SignalEvent(kept);
  EXPECT_EQ(bs->CloseEvent(queued), EFI_SUCCESS);
  EXPECT_EQ(bs->CloseEvent(timer), EFI_SUCCESS);
  EXPECT_EQ(bs->CloseEvent(periodic), EFI_SUCCESS);
  bs->RestoreTPL(old);
  // 1000 units, well past the deadlines at 100 and 50, so a timer that survived its close would
  // show up in the log.
  bs->Stall(100);
  EXPECT_EQ(gLog, (std::vector<std::string>{"kept"}));
  EXPECT_EQ(bs->CloseEvent(queued), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->SignalEvent(timer), EFI_INVALID_PARAMETER);
}

// A closed event's EFI_EVENT stays invalid while events come and go (it
// does not name the next one created), and nothing but an event's own
// address passes for one.
TEST_F(EventsTest, ClosedEventStaysInvalidWhileOthersComeAndGo) {
  EFI_EVENT closed = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "closed");
  ASSERT_EQ(bs->CloseEvent(closed), EFI_SUCCESS);
  // Stays open throughout the loop, to show that closing other events leaves it alone.
  EFI_EVENT held = Make(EVT_NOTIFY_WAIT, TPL_CALLBACK, "held");
  for (int i = 0; i < 32; ++i) {
    EFI_EVENT e = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "frame");
    EXPECT_NE(e, closed);
    EXPECT_EQ(bs->CloseEvent(e), EFI_SUCCESS);
  }
  EXPECT_NE(held, closed);
  EXPECT_EQ(bs->SignalEvent(closed), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->CheckEvent(closed), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->CloseEvent(closed), EFI_INVALID_PARAMETER);
  int notAnEvent = 0;
  // An address 8 bytes past a live event's must be refused, as must the address of an unrelated
  // variable and null.
  EXPECT_EQ(bs->SignalEvent(static_cast<uint8_t *>(held) + 8), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->SignalEvent(&notAnEvent), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->SignalEvent(nullptr), EFI_INVALID_PARAMETER);
  // Has to come before the last check: CheckEvent on held runs its wait notification, which writes
  // to the log.
  EXPECT_TRUE(gLog.empty());
  EXPECT_EQ(bs->CheckEvent(held), EFI_NOT_READY);
}

// On the real clock a timer is noticed by a TPL restore once its deadline
// has passed, and not before, with no wait service called.
uint64_t gFiredAt;
// Stores the time of firing; the test reads 0 as not fired yet.
VOID EFIAPI NoteFiring(EFI_EVENT, VOID *) { gFiredAt = Now100ns(); }

TEST_F(EventsTest, RestoreTplFiresATimerOnTheRealClock) {
  Bring(false);
  gFiredAt = 0;
  EFI_EVENT t = nullptr;
  ASSERT_EQ(bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, NoteFiring, nullptr, &t), EFI_SUCCESS);
  // Read before the timer is armed, so the deadline is no earlier than start + 200000 and the
  // lower bound below holds however slow the machine is.
  uint64_t start = Now100ns();
  ASSERT_EQ(bs->SetTimer(t, TimerRelative, 200000), EFI_SUCCESS);  // 20 ms
  while (!gFiredAt && Now100ns() - start < 50000000)  // gives up after 5 s
    bs->RestoreTPL(bs->RaiseTPL(TPL_NOTIFY));
  ASSERT_NE(gFiredAt, 0u) << "the timer never fired";
  EXPECT_GE(gFiredAt - start, 200000u);
  EXPECT_EQ(bs->CloseEvent(t), EFI_SUCCESS);
}

// A notification closing its own periodic timer ends it; one closing another
// pending event keeps that one from running.
TEST_F(EventsTest, NotificationsMayCloseEvents) {
  // Static so that the lambda can reach it. It must be set before the timer is armed, because the
  // first firing closes it.
  static EFI_EVENT victim;
  EFI_EVENT self = nullptr;
  ASSERT_EQ(bs->CreateEvent(
                EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY,
                [](EFI_EVENT e, VOID *) EFIAPI {
                  gLog.push_back("self");
                  BootServices()->CloseEvent(e);
                  BootServices()->CloseEvent(victim);
                },
                nullptr, &self),
            EFI_SUCCESS);
  victim = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "victim");
  bs->SetTimer(self, TimerPeriodic, 10);
  EFI_TPL old = bs->RaiseTPL(TPL_CALLBACK);
  bs->SignalEvent(victim);
  // 50 units would allow five firings at a period of 10, but the first one closes the timer. It
  // also removes victim, which is queued and held back at TPL_CALLBACK.
  bs->Stall(5);  // the TPL_NOTIFY timer preempts TPL_CALLBACK
  bs->RestoreTPL(old);
  bs->Stall(10);
  EXPECT_EQ(gLog, (std::vector<std::string>{"self"}));
}

TEST_F(EventsTest, EventGroupSignalsEveryMember) {
  EFI_GUID group = {0x1234, 0x5678, 0x9abc, {1, 2, 3, 4, 5, 6, 7, 8}};
  EFI_EVENT a = nullptr, b = nullptr, other = nullptr;
  bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, "a", &group, &a);
  bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, "b", &group, &b);
  other = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "other");
  // Signalling one member signals the whole group. The log shows a before b, so the order is not
  // that of the event named in the call.
  bs->SignalEvent(b);
  EXPECT_EQ(gLog, (std::vector<std::string>{"a", "b"}));
  (void)other;
  // This event type already implies a group of its own, so giving another one is refused.
  EXPECT_EQ(bs->CreateEventEx(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, Record, "x", &group, &a),
            EFI_INVALID_PARAMETER);
}

TEST_F(EventsTest, GetTimeFollowsVirtualClockAndSetTime) {
  EFI_TIME t;
  ASSERT_EQ(rt->GetTime(&t, nullptr), EFI_SUCCESS);
  EXPECT_EQ(t.Year, 2026);
  EXPECT_EQ(t.Month, 1);
  EXPECT_EQ(t.Second, 0);
  // 2.5 s of virtual time, which gives second 2 and 500000000 ns.
  bs->Stall(2500000);
  rt->GetTime(&t, nullptr);
  EXPECT_EQ(t.Second, 2);
  EXPECT_EQ(t.Nanosecond, 500000000u);
  EFI_TIME bad = t;
  // Each entry damages one aspect of a valid time: a day the month lacks, February 29 in a common
  // year, or a value just outside its field's range.
  struct {
    void (*Break)(EFI_TIME &);
  } cases[] = {
      {[](EFI_TIME &x) { x.Month = 2, x.Day = 30; }},
      {[](EFI_TIME &x) { x.Year = 2023, x.Month = 2, x.Day = 29; }},
      {[](EFI_TIME &x) { x.Hour = 24; }},
      {[](EFI_TIME &x) { x.TimeZone = 1441; }},
      {[](EFI_TIME &x) { x.Daylight = 4; }},
      {[](EFI_TIME &x) { x.Nanosecond = 1000000000; }},
  };
  for (auto &c : cases) {
    // Starts again from the valid time, so that a rejection can only come from the current entry.
    bad = t;
    c.Break(bad);
    EXPECT_EQ(rt->SetTime(&bad), EFI_INVALID_PARAMETER);
  }
  EFI_TIME leap = t;
  // 2024 is a leap year, so the 29th is accepted here. The zone is an offset in minutes; -300 is
  // five hours.
  leap.Year = 2024, leap.Month = 2, leap.Day = 29, leap.TimeZone = -300, leap.Daylight = EFI_TIME_ADJUST_DAYLIGHT;
  ASSERT_EQ(rt->SetTime(&leap), EFI_SUCCESS);
  rt->GetTime(&t, nullptr);
  EXPECT_EQ(t.Year, 2024);
  EXPECT_EQ(t.Day, 29);
  EXPECT_EQ(t.TimeZone, -300);
  EXPECT_EQ(t.Daylight, EFI_TIME_ADJUST_DAYLIGHT);
  // Dates set come back field for field (the virtual clock stands still),
  // over leap days, century years and the ends of days and years.
  const UINT16 dates[][6] = {{1970, 1, 1, 0, 0, 0},     {1999, 12, 31, 23, 59, 59}, {2000, 2, 29, 12, 0, 0},
                             {2000, 3, 1, 0, 0, 1},     {2100, 2, 28, 23, 59, 59},  {2100, 3, 1, 0, 0, 0},
                             {2038, 1, 19, 3, 14, 8},   {2400, 12, 31, 6, 7, 8},    {9999, 12, 31, 23, 59, 59}};
  for (const auto &d : dates) {
    // Zone and daylight setting carry over from the leap-day time, so the dates are also converted
    // with a zone other than zero.
    EFI_TIME want = t;
    want.Year = d[0], want.Month = UINT8(d[1]), want.Day = UINT8(d[2]);
    want.Hour = UINT8(d[3]), want.Minute = UINT8(d[4]), want.Second = UINT8(d[5]);
    ASSERT_EQ(rt->SetTime(&want), EFI_SUCCESS) << d[0];
    EFI_TIME got;
    rt->GetTime(&got, nullptr);
    EXPECT_EQ(got.Year, want.Year);
    EXPECT_EQ(got.Month, want.Month) << d[0];
    EXPECT_EQ(got.Day, want.Day) << d[0];
    EXPECT_EQ(got.Hour, want.Hour) << d[0];
    EXPECT_EQ(got.Minute, want.Minute) << d[0];
    EXPECT_EQ(got.Second, want.Second) << d[0];
  }
}

TEST_F(EventsTest, WatchdogEndsTheEmulatorWhenItExpires) {
  ASSERT_EQ(bs->SetWatchdogTimer(2, 0x10000, 0, nullptr), EFI_SUCCESS);
  bs->Stall(1900000);
  ASSERT_EQ(bs->SetWatchdogTimer(2, 0x10000, 0, nullptr), EFI_SUCCESS);  // rearmed: 2 s from now
  // 3.8 s have passed in all. Had the second call not replaced the first deadline, the watchdog
  // would have expired at 2 s.
  bs->Stall(1900000);
  testing::internal::CaptureStderr();
  try {
    // Brings the time since rearming to 2.1 s, past the limit of 2 s.
    bs->Stall(200000);
    FAIL() << "watchdog did not fire";
  } catch (Ended &e) {
    EXPECT_EQ(e.Code, kExitWatchdog);
  }
  EXPECT_NE(testing::internal::GetCapturedStderr().find("watchdog timer expired (watchdog code 0x10000)"),
            std::string::npos);
}

TEST_F(EventsTest, ResetSystemEndsWithTheStatusCode) {
  try {
    rt->ResetSystem(EfiResetCold, EFI_NOT_FOUND, 0, nullptr);
    FAIL();
  } catch (Ended &e) {
    // EFI_NOT_FOUND is error 14, and the number without its error bit becomes the exit code.
    EXPECT_EQ(e.Code, 14);
  }
  EXPECT_EQ(ExitCodeForStatus(EFI_SUCCESS), 0);
  EXPECT_EQ(ExitCodeForStatus(EFI_INVALID_PARAMETER), 2);
  // 0x100 does not fit in an 8-bit process exit code and would be cut to 0, which reads as
  // success, so such a status gets a shared code instead.
  EXPECT_EQ(ExitCodeForStatus(EFIERR(0x100)), kExitOtherStatus);
  EXPECT_EQ(ExitCodeForStatus(EFIERR(122)), kExitOtherStatus);
}

} // namespace
} // namespace emu::test
