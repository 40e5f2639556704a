// Console input: EFI_SIMPLE_TEXT_INPUT_PROTOCOL and (when the machine has it)
// EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL with key notifications, fed from stdin
// (script or terminal) or from FeedInput (tests). Also the console's
// bring-up: the one handle carrying ConIn, ConOut and StdErr.
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "emulator/core/console_state.h"
#include "emulator/machine/device_path_builder.h"

namespace emu::core {
namespace {

// Turns raw input bytes into key strokes for the text input protocols. Bytes from stdin or
// FeedInput collect in C->Bytes; PollInput has DecodeOne decode them, and Arrived queues the key
// in C->Keys for the read services and, when callbacks are registered, in C->ToNotify for
// RunKeyNotifies. This state lives in the ConsoleState C, which InitConsole creates and
// ShutdownConsole deletes. Script input is decoded one key at a time and can be held back until
// the image shows that it waits for a key.
constexpr uint32_t kKeyNotifyMagic = 0x7966746b;
constexpr size_t kTerminalQueue = 64;
constexpr uint64_t kEscWait = 300000;  // 30 ms: a lone ESC from a terminal

const EFI_GUID kTextInGuid = EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID;
const EFI_GUID kTextInExGuid = EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID;
const EFI_GUID kTextOutGuid = EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID;

// Real time in 100 ns units: a lone ESC waits in real time whatever the clock.
uint64_t WallNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The + 1 keeps the result above 0, since a NeedMoreSince of 0 means that no sequence is
  // pending.
  return uint64_t(ts.tv_sec) * 10000000ULL + uint64_t(ts.tv_nsec) / 100 + 1;
}

bool ReadsStdin() { return C->FrontEnd == ConsoleFrontEnd::Script || C->FrontEnd == ConsoleFrontEnd::Terminal; }

// A shift or toggle state of 0 in reg accepts any state, so the test is not symmetric: reg with 0
// matches a key with a shift state, but not the other way round.
bool Matches(const EFI_KEY_DATA &reg, const EFI_KEY_DATA &in) {
  if (reg.Key.ScanCode != in.Key.ScanCode || reg.Key.UnicodeChar != in.Key.UnicodeChar) return false;
  if (reg.KeyState.KeyShiftState && reg.KeyState.KeyShiftState != in.KeyState.KeyShiftState) return false;
  if (reg.KeyState.KeyToggleState && reg.KeyState.KeyToggleState != in.KeyState.KeyToggleState) return false;
  return true;
}

// Runs at TPL_CALLBACK: the notifications of keys that arrived.
VOID EFIAPI RunKeyNotifies(EFI_EVENT, VOID *) {
  while (!C->ToNotify.empty()) {
    EFI_KEY_DATA k = C->ToNotify.front();
    C->ToNotify.pop_front();
    // Collected before any is called, because a callback may register or unregister and so change
    // Notifies during the walk.
    std::vector<EFI_KEY_NOTIFY_FUNCTION> fns;
    for (KeyNotify *n : C->Notifies)
      if (Matches(n->Key, k)) fns.push_back(n->Fn);
    for (EFI_KEY_NOTIFY_FUNCTION fn : fns) {
      EFI_KEY_DATA copy = k;
      fn(&copy);
    }
  }
}

void Arrived(const EFI_KEY_DATA &k) {
  C->Keys.push_back(k);
  if (!C->Notifies.empty()) {
    C->ToNotify.push_back(k);
    SignalEventInternal(C->NotifyEvent);
  }
}

// Reads what stdin has; block: wait for at least one byte (or EOF).
void ReadBytes(bool block) {
  if (!ReadsStdin() || C->Eof) return;
  if (!block) {
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
  }
  char buf[4096];
  for (;;) {
    ssize_t n = read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) {
      C->Eof = true;
      return;
    }
    C->Bytes.append(buf, size_t(n));
    return;
  }
}

// Decodes one key from the bytes read; true when one was queued.
bool DecodeOne(bool force) {
  while (!C->Bytes.empty()) {
    EFI_KEY_DATA k{};
    DecodeResult r = C->Decoder.Decode(C->Bytes, C->Eof || force, k);
    if (r == DecodeResult::Key) {
      C->NeedMoreSince = 0;
      Arrived(k);
      return true;
    }
    if (r == DecodeResult::NeedMore) {
      // Stamped once per pending sequence, so repeated polls do not restart the wait.
      if (!C->NeedMoreSince) C->NeedMoreSince = WallNow();
      return false;
    }
  }
  return false;
}

EFI_STATUS EFIAPI ResetInput(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *, BOOLEAN) {
  // Script input is typed ahead on purpose: only a terminal's queue is dropped.
  if (!ScriptLike()) C->Keys.clear();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ResetInputEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *, BOOLEAN ext) { return ResetInput(nullptr, ext); }

bool TakeKey(EFI_KEY_DATA &k) {
  NoteKeyPoll();
  Pump();
  if (C->Keys.empty()) return false;
  k = C->Keys.front();
  C->Keys.pop_front();
  return true;
}

EFI_STATUS EFIAPI ReadKeyStrokeService(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *, EFI_INPUT_KEY *key) {
  if (!key) return EFI_INVALID_PARAMETER;
  EFI_KEY_DATA k;
  if (!TakeKey(k)) return EFI_NOT_READY;
  *key = k.Key;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ReadKeyStrokeExService(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *, EFI_KEY_DATA *data) {
  if (!data) return EFI_INVALID_PARAMETER;
  EFI_KEY_DATA k;
  if (!TakeKey(k)) return EFI_NOT_READY;
  *data = k;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetStateService(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *, EFI_KEY_TOGGLE_STATE *state) {
  if (!state) return EFI_INVALID_PARAMETER;
  if (!(*state & EFI_TOGGLE_STATE_VALID)) return EFI_UNSUPPORTED;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RegisterKeyNotifyService(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *, EFI_KEY_DATA *data,
                                           EFI_KEY_NOTIFY_FUNCTION fn, VOID **handle) {
  if (!data || !fn || !handle) return EFI_INVALID_PARAMETER;
  // Matching in both directions means equal keys and states, so a registration for any shift state
  // stays apart from one for a given state. The same function and key again get the existing
  // handle.
  for (KeyNotify *n : C->Notifies)
    if (n->Fn == fn && Matches(n->Key, *data) && Matches(*data, n->Key)) {
      *handle = n;
      return EFI_SUCCESS;
    }
  auto *n = new KeyNotify{kKeyNotifyMagic, *data, fn};
  C->Notifies.push_back(n);
  *handle = n;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UnregisterKeyNotifyService(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *, VOID *handle) {
  for (size_t i = 0; i < C->Notifies.size(); ++i)
    if (C->Notifies[i] == handle) {
      delete C->Notifies[i];
      C->Notifies.erase(C->Notifies.begin() + long(i));
      return EFI_SUCCESS;
    }
  return EFI_INVALID_PARAMETER;
}

// WaitForKey and WaitForKeyEx: signalled while a key is waiting.
VOID EFIAPI KeyWaitNotify(EFI_EVENT event, VOID *) {
  PollInput(false);
  if (!C->Keys.empty()) SignalEventInternal(event);
}

}  // namespace

bool PollInput(bool block) {
  if (!C || C->HoldKeys) return false;
  if (ScriptLike()) {
    // One key at a time: the next is read when the image took the last.
    if (!C->Keys.empty()) return true;
    for (;;) {
      if (DecodeOne(false)) return true;
      if (C->Eof || !ReadsStdin()) return false;
      size_t before = C->Bytes.size();
      ReadBytes(block);
      // Nothing new and no end of input means no key for now. When the read reached the end, the
      // loop runs once more so that DecodeOne can finish what is left in Bytes.
      if (C->Bytes.size() == before && !C->Eof) return false;
    }
  }
  ReadBytes(false);
  // Worked out after reading, so that late bytes of an escape sequence are in the buffer before it
  // is forced out as it stands.
  bool force = C->NeedMoreSince && WallNow() - C->NeedMoreSince > kEscWait;
  while (C->Keys.size() < kTerminalQueue && DecodeOne(force)) {
  }
  // Reached when the loop left the sequence pending, for instance because the queue was full.
  // Clearing the stamp keeps InputWakeMs from returning 0 again and again.
  if (force && C->NeedMoreSince) {
    DecodeOne(true);
    C->NeedMoreSince = 0;
  }
  return !C->Keys.empty();
}

int InputWakeMs() {
  if (!C || !C->NeedMoreSince) return -1;
  uint64_t waited = WallNow() - C->NeedMoreSince;
  // Rounded up to whole milliseconds: 1 unit left gives 1, not 0, so a waiter does not wake too
  // early and spin; 180000 left gives 18.
  return waited >= kEscWait ? 0 : int((kEscWait - waited + 9999) / 10000);
}

bool InputAtEof() {
  if (!C) return true;
  if (C->FrontEnd == ConsoleFrontEnd::Terminal) return false;
  return C->Eof && C->Bytes.empty();
}

bool KeyAvailable() { return C && !C->Keys.empty(); }

size_t DropKeyNotifiesInto(const uint8_t *lo, const uint8_t *hi) {
  if (!C) return 0;
  size_t n = 0;
  for (size_t i = 0; i < C->Notifies.size(); ++i) {
    auto *fn = reinterpret_cast<const uint8_t *>(C->Notifies[i]->Fn);
    if (fn >= lo && fn < hi) {
      delete C->Notifies[i];
      // i-- makes up for the erased element. At index 0 it wraps and ++i brings it back to 0,
      // which is well defined for size_t.
      C->Notifies.erase(C->Notifies.begin() + long(i--));
      ++n;
    }
  }
  return n;
}

bool InputMayArrive() { return C && ScriptLike() && ReadsStdin() && !C->HoldKeys && C->Keys.empty() && !C->Eof; }

int InputFd() {
  if (!C || !ReadsStdin() || C->Eof || C->HoldKeys) return -1;
  // PollInput reads no script input while a key waits, so a readable stdin would only wake the
  // caller for nothing.
  if (ScriptLike() && !C->Keys.empty()) return -1;
  return 0;
}

void NoteKeyWait() {
  if (C) C->HoldKeys = false;
}

void NoteKeyPoll() {
  if (!C || !C->HoldKeys) return;
  // Two polls with no NoteTimeWait between them lift the hold: the first sets PolledSinceWait, the
  // second finds it set. Poll, time wait, poll leaves the keys held, as the wait cleared the flag.
  if (C->PolledSinceWait) C->HoldKeys = false;
  C->PolledSinceWait = true;
}

void NoteTimeWait() {
  if (C) C->PolledSinceWait = false;
}

bool KeysHeld() { return C && C->HoldKeys; }

void InitInput(const Machine &m) {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL &in = C->In;
  in.Reset = ResetInput;
  in.ReadKeyStroke = ReadKeyStrokeService;
  CreateEventInternal(EVT_NOTIFY_WAIT, TPL_NOTIFY, KeyWaitNotify, nullptr, nullptr, &in.WaitForKey);
  MarkKeyEvent(in.WaitForKey);
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL &ex = C->InEx;
  ex.Reset = ResetInputEx;
  ex.ReadKeyStrokeEx = ReadKeyStrokeExService;
  CreateEventInternal(EVT_NOTIFY_WAIT, TPL_NOTIFY, KeyWaitNotify, nullptr, nullptr, &ex.WaitForKeyEx);
  MarkKeyEvent(ex.WaitForKeyEx);
  ex.SetState = SetStateService;
  ex.RegisterKeyNotify = RegisterKeyNotifyService;
  ex.UnregisterKeyNotify = UnregisterKeyNotifyService;
  CreateEventInternal(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RunKeyNotifies, nullptr, nullptr, &C->NotifyEvent);
}

void ShutdownInput() {
  for (KeyNotify *n : C->Notifies) delete n;
  C->Notifies.clear();
}

void InitConsole(const Machine &m, ConsoleFrontEnd frontEnd) {
  C = new ConsoleState;
  if (frontEnd == ConsoleFrontEnd::Auto)
    frontEnd = isatty(0) && isatty(1) ? ConsoleFrontEnd::Terminal : ConsoleFrontEnd::Script;
  C->FrontEnd = frontEnd;
  if (frontEnd == ConsoleFrontEnd::Terminal && !EnterTerminal()) C->FrontEnd = ConsoleFrontEnd::Script;
  // Set from C->FrontEnd after the fallback above, so a terminal that could not be entered holds
  // its keys like a script.
  C->HoldKeys = C->FrontEnd == ConsoleFrontEnd::Script;
  InitOutput(m);
  if (C->FrontEnd == ConsoleFrontEnd::Terminal) CheckTerminalSize(C->Cols, C->Rows);
  InitInput(m);
  EFI_HANDLE h = nullptr;
  InstallProtocol(&h, kTextOutGuid, &C->Out, true);
  InstallProtocol(&h, kTextInGuid, &C->In, true);
  if (m.HasTextInputEx) InstallProtocol(&h, kTextInExGuid, &C->InEx, true);
  // The console device's path (the console variables name it); the machine
  // file checked the text, so a fault here leaves the handle without one.
  std::string pathError;
  if (!m.ConsoleDevicePath.empty() && AppendDevicePathText(m.ConsoleDevicePath, C->DevicePath, pathError)) {
    // The end node goes in before data() is installed, because growing the vector afterwards could
    // move the path away from the installed pointer.
    AppendEndNode(C->DevicePath);
    InstallProtocol(&h, kDevicePathGuid, C->DevicePath.data(), true);
  } else {
    C->DevicePath.clear();
  }
  C->Handle = h;
  gSystemTable.ConsoleInHandle = h;
  gSystemTable.ConIn = &C->In;
  gSystemTable.ConsoleOutHandle = h;
  gSystemTable.ConOut = &C->Out;
  gSystemTable.StandardErrorHandle = h;
  gSystemTable.StdErr = &C->Out;
  UpdateTableCrc(&gSystemTable.Hdr);
  if (frontEnd != ConsoleFrontEnd::Silent) InstallCrashHandlers(C->FrontEnd == ConsoleFrontEnd::Terminal);
}

void ShutdownConsole() {
  if (!C) return;
  FlushConsole();
  ShutdownOutput();
  ShutdownInput();
  RestoreTerminal();
  // ShutdownInput still walks C->Notifies, so C is deleted after it; nulling C makes a second call
  // return at once.
  delete C;
  C = nullptr;
}

}  // namespace emu::core

namespace emu {

// Only adds to the buffer; keys come out at a later poll. Without a console the bytes are dropped.
void FeedInput(const std::string &bytes) {
  if (core::C) core::C->Bytes += bytes;
}

// Bytes already fed are still decoded, but stdin is no longer read and an unfinished sequence no
// longer waits for more.
void EndInput() {
  if (core::C) core::C->Eof = true;
}

}  // namespace emu
