// app_probe: exercises the image runtime and the firmware services and
// prints what it did, one line per check, for the emulator's system test.
// Load options select a mode: none (the full probe, ending in ResetSystem),
// "child" (nested run: Exit with exit data from a nested call), "leak"
// (returns leaving one pool block allocated), "quick" (prints and returns),
// "keys" (prints each key read through the extended input, in colour, until
// 'q'), "crash" (writes through a null pointer).
#include "firmware/device_path.h"
#include "firmware/loaded_image.h"
#include "firmware/runtime/image.h"
#include "firmware/simple_text.h"

namespace {

EFI_GUID gProbeProtocolGuid = {0x5e1f0a7c, 0x3b2d, 0x4c61, {0x9a, 0x10, 0x7e, 0x44, 0x02, 0xd3, 0x6b, 0x91}};
EFI_GUID gLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
// drv_probe's child protocol, present when the driver was loaded.
EFI_GUID gDriverChildGuid = {0x7d1c55e0, 0x8f1a, 0x4b6e, {0x93, 0x2d, 0x11, 0x5a, 0xc4, 0x0e, 0x77, 0x02}};
EFI_GUID gLoadedImageDevicePathGuid = EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID;

// ProbeHandles recognises its protocol by the address of this structure; Magic is not read back.
struct ProbeProtocol {
  UINT32 Magic;
};

void Print(const CHAR16 *s) { rt::gST->ConOut->OutputString(rt::gST->ConOut, const_cast<CHAR16 *>(s)); }

// Digits are collected lowest first, padded with zeros up to width, then reversed: 7 in base 10
// with width 2 becomes "07". Base 10 needs at most 20 digits; a width above 23 would overrun the
// buffers.
void PrintNumber(UINT64 v, unsigned base, int width = 0) {
  CHAR16 buf[24];
  int n = 0;
  do {
    buf[n++] = u"0123456789ABCDEF"[v % base];
    v /= base;
  } while (v);
  while (n < width) buf[n++] = u'0';
  CHAR16 out[24];
  for (int i = 0; i < n; ++i) out[i] = buf[n - 1 - i];
  out[n] = 0;
  Print(out);
}
void Dec(UINT64 v, int width = 0) { PrintNumber(v, 10, width); }
void Hex(UINT64 v) {
  Print(u"0x");
  PrintNumber(v, 16);
}

void Check(const CHAR16 *what, bool ok) {
  Print(what);
  Print(ok ? u": ok\r\n" : u": FAILED\r\n");
}

// Finds word anywhere in the options, but only as a whole word, bounded by blanks, a zero or the
// ends of the text. li must not be null; ModeOf tests that first.
bool HasOption(EFI_LOADED_IMAGE_PROTOCOL *li, const CHAR16 *word) {
  if (!li->LoadOptions || li->LoadOptionsSize < 2) return false;
  auto *s = static_cast<const CHAR16 *>(li->LoadOptions);
  // The size is in bytes: "app_probe.efi child" with its terminator takes 40, so n is 20 and
  // "child" matches at i = 14.
  UINTN n = li->LoadOptionsSize / 2;
  UINTN wl = 0;
  while (word[wl]) ++wl;
  for (UINTN i = 0; i + wl <= n; ++i) {
    UINTN k = 0;
    while (k < wl && s[i + k] == word[k]) ++k;
    if (k == wl && (i == 0 || s[i - 1] == u' ') && (i + wl == n || s[i + wl] == u' ' || s[i + wl] == 0)) return true;
  }
  return false;
}

// ---- Child mode: Exit from a nested call with exit data ---------------------------
void ExitFromDepth(int depth) {
  // Recursion puts several frames on the stack, so that Exit has to unwind from inside nested
  // calls and not just from ImageMain.
  if (depth > 0) {
    ExitFromDepth(depth - 1);
    return;
  }
  static const CHAR16 kText[] = u"child exit data";
  // Exit data has to be a pool block, because it outlives this image and the parent frees it. The
  // size counts the terminator: 16 characters, 32 bytes.
  CHAR16 *data = static_cast<CHAR16 *>(rt::Allocate(sizeof kText));
  for (UINTN i = 0; i < sizeof kText / 2; ++i) data[i] = kText[i];
  rt::gBS->Exit(rt::gImageHandle, EFI_ABORTED, sizeof kText, data);
}

// ---- The checks ----------------------------------------------------------------------
UINTN gOrder[4];
UINTN gOrderCount;
// The context is not a pointer but the event's TPL, cast; storing it records the order in which
// the notifications ran. Calls beyond the fourth are dropped.
VOID EFIAPI RecordTpl(EFI_EVENT, VOID *ctx) {
  if (gOrderCount < 4) gOrder[gOrderCount++] = reinterpret_cast<UINTN>(ctx);
}

// Changed by the timer's notification while ProbeTimers is inside a boot service such as
// WaitForEvent or Stall.
UINTN gTicks;
VOID EFIAPI CountTick(EFI_EVENT, VOID *) { ++gTicks; }

UINTN gNotified;
VOID EFIAPI CountNotify(EFI_EVENT, VOID *) { ++gNotified; }

// Tests pool memory, then follows three pages through allocation, the memory map and release.
void ProbePool() {
  void *p = rt::Allocate(100);
  bool ok = p != nullptr && (reinterpret_cast<UINTN>(p) & 7) == 0;
  if (p) {
    // Touches the last byte asked for, not just the first.
    static_cast<UINT8 *>(p)[99] = 1;
    ok = ok && rt::gBS->FreePool(p) == EFI_SUCCESS;
  }
  Check(u"pool allocate and free", ok);
  EFI_PHYSICAL_ADDRESS pages = 0;
  ok = rt::gBS->AllocatePages(AllocateAnyPages, EfiLoaderData, 3, &pages) == EFI_SUCCESS && pages % 4096 == 0;
  // The memory map shows the pages as loader data.
  UINTN size = 0, key = 0, descSize = 0;
  UINT32 version = 0;
  bool shown = false;
  // A call with size 0 must fail, and in failing reports the size needed and the descriptor size.
  if (rt::gBS->GetMemoryMap(&size, nullptr, &key, &descSize, &version) == EFI_BUFFER_TOO_SMALL) {
    // Allocating the buffer can itself split entries and lengthen the map, so there is room for
    // four more descriptors.
    size += 4 * descSize;
    auto *map = static_cast<UINT8 *>(rt::Allocate(size));
    if (map && rt::gBS->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(map), &key, &descSize,
                                     &version) == EFI_SUCCESS) {
      // The step is the size the firmware reported, which may be larger than the structure
      // declared here.
      for (UINTN at = 0; at + descSize <= size; at += descSize) {
        auto *d = reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(map + at);
        // The firmware may merge neighbouring pages of one type, so the descriptor has to contain
        // the three pages, not match them exactly.
        if (d->Type == EfiLoaderData && d->PhysicalStart <= pages &&
            pages + 3 * 4096 <= d->PhysicalStart + d->NumberOfPages * 4096)
          shown = true;
      }
    }
    rt::Free(map);
  }
  Check(u"pages in the memory map", ok && shown);
  // The left side runs first: the second release of the same pages must then find nothing to free.
  Check(u"pages freed", rt::gBS->FreePages(pages, 3) == EFI_SUCCESS &&
                            rt::gBS->FreePages(pages, 3) == EFI_NOT_FOUND);
}

// The runtime's memory primitives against a byte-at-a-time model, over
// every alignment of both ends, short and long counts, and overlaps in
// both directions.
extern "C" void *memcpy(void *, const void *, UINTN);
extern "C" void *memmove(void *, const void *, UINTN);
extern "C" void *memset(void *, int, UINTN);

// Each round computes the expected buffer in model with plain loops, then compares all 160 bytes,
// so that a write outside the target range shows too.
void ProbeMemory() {
  static UINT8 a[160], b[160], model[160];
  // Through pointers, so that the calls reach the runtime's functions.
  void *(*volatile copy)(void *, const void *, UINTN) = memcpy;
  void *(*volatile move)(void *, const void *, UINTN) = memmove;
  void *(*volatile set)(void *, int, UINTN) = memset;
  auto same = [](UINT8 *to, const UINT8 *from) {
    for (UINTN i = 0; i < sizeof a; ++i) to[i] = from[i];
  };
  bool ok = true;
  // Steps of 7 repeat only after 256 bytes, so within a buffer of 160 no two bytes are equal and a
  // misplaced one is noticed.
  auto fill = [](UINT8 *p, UINTN n, UINT8 seed) {
    for (UINTN i = 0; i < n; ++i) p[i] = static_cast<UINT8>(seed + i * 7);
  };
  for (UINTN da = 0; da < 8 && ok; ++da)
    for (UINTN sa = 0; sa < 8 && ok; ++sa)
      for (UINTN n = 0; n <= 40 && ok; n += (n < 20 ? 1 : 7)) {
        // Counts run from 0 to 20 and then take 27 and 34. The furthest access below ends at 16 +
        // 7 + 34 = 57, well inside the buffers.
        fill(a, sizeof a, 1);
        fill(b, sizeof b, 9);
        same(model, a);
        for (UINTN i = 0; i < n; ++i) model[da + i] = b[sa + i];
        copy(a + da, b + sa, n);
        for (UINTN i = 0; i < sizeof a; ++i) ok = ok && a[i] == model[i];
        // Overlapping moves inside one buffer, both ways.
        fill(a, sizeof a, 3);
        same(model, a);
        // The target lies 9 to 23 bytes above the source, so the model copies from the end down;
        // going up would read bytes already overwritten once n exceeds that distance.
        for (UINTN i = n; i-- > 0;) model[16 + da + i] = model[sa + i];
        move(a + 16 + da, a + sa, n);
        for (UINTN i = 0; i < sizeof a; ++i) ok = ok && a[i] == model[i];
        fill(a, sizeof a, 5);
        same(model, a);
        // Here the target lies below the source, so the safe order for the model is upwards.
        for (UINTN i = 0; i < n; ++i) model[da + i] = model[16 + sa + i];
        move(a + da, a + 16 + sa, n);
        for (UINTN i = 0; i < sizeof a; ++i) ok = ok && a[i] == model[i];
        fill(a, sizeof a, 7);
        same(model, a);
        // For memset sa varies the fill value, 0xA0 to 0xA7, and only da the alignment.
        for (UINTN i = 0; i < n; ++i) model[da + i] = static_cast<UINT8>(0xA0 + sa);
        set(a + da, 0xA0 + static_cast<int>(sa), n);
        for (UINTN i = 0; i < sizeof a; ++i) ok = ok && a[i] == model[i];
      }
  Check(u"memory primitives", ok);
}

// Each check relies on the event state left by the one before it, and gOrderCount must still be 0
// on entry.
void ProbeEvents() {
  EFI_EVENT a = nullptr, b = nullptr, c = nullptr;
  rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RecordTpl, reinterpret_cast<VOID *>(UINTN(TPL_CALLBACK)), &a);
  rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, RecordTpl, reinterpret_cast<VOID *>(UINTN(TPL_NOTIFY)), &b);
  EFI_TPL old = rt::gBS->RaiseTPL(TPL_HIGH_LEVEL);
  // The lower-priority event is signalled first, so running in signal order would fail the check
  // below.
  rt::gBS->SignalEvent(a);
  rt::gBS->SignalEvent(b);
  // Sampled while the TPL is still raised; RestoreTPL then runs both pending notifications before
  // it returns. Printing waits until the TPL is down again.
  bool none = gOrderCount == 0;
  rt::gBS->RestoreTPL(old);
  Check(u"notifications wait for RestoreTPL", none);
  Check(u"notifications run highest TPL first",
        gOrderCount == 2 && gOrder[0] == TPL_NOTIFY && gOrder[1] == TPL_CALLBACK);
  // An event without a notification, which CheckEvent and WaitForEvent accept.
  rt::gBS->CreateEvent(0, 0, nullptr, nullptr, &c);
  bool ok = rt::gBS->CheckEvent(c) == EFI_NOT_READY;
  rt::gBS->SignalEvent(c);
  // The first call consumes the signal, so the second must find the event not ready.
  ok = ok && rt::gBS->CheckEvent(c) == EFI_SUCCESS && rt::gBS->CheckEvent(c) == EFI_NOT_READY;
  Check(u"CheckEvent clears the signal", ok);
  Check(u"CheckEvent refuses a notify-signal event", rt::gBS->CheckEvent(a) == EFI_INVALID_PARAMETER);
  UINTN index = 0;
  old = rt::gBS->RaiseTPL(TPL_CALLBACK);
  // c is not signalled at this point, so the refusal has to come from the TPL and not from the
  // state of the event.
  EFI_STATUS s = rt::gBS->WaitForEvent(1, &c, &index);
  rt::gBS->RestoreTPL(old);
  Check(u"WaitForEvent refused above TPL_APPLICATION", s == EFI_UNSUPPORTED);
  rt::gBS->CloseEvent(a);
  rt::gBS->CloseEvent(b);
  rt::gBS->CloseEvent(c);
  // Only the old value of a is used, as a handle the firmware must no longer recognise.
  Check(u"closed event is invalid", rt::gBS->SignalEvent(a) == EFI_INVALID_PARAMETER);
}

void ProbeTimers() {
  EFI_EVENT periodic = nullptr, once = nullptr;
  rt::gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountTick, nullptr, &periodic);
  rt::gBS->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &once);
  // SetTimer counts in units of 100 ns.
  rt::gBS->SetTimer(periodic, TimerPeriodic, 30000);  // 3 ms
  rt::gBS->SetTimer(once, TimerRelative, 100000);     // 10 ms
  // A value WaitForEvent cannot return for one event, so that index == 0 proves it was written.
  UINTN index = 9;
  EFI_STATUS s = rt::gBS->WaitForEvent(1, &once, &index);
  // Copied at once because the periodic timer is still running. The number depends on timing, so
  // it is printed and not checked.
  UINTN ticks = gTicks;
  Check(u"relative timer ends WaitForEvent", s == EFI_SUCCESS && index == 0);
  Print(u"periodic timer ticks before it: ");
  Dec(ticks);
  Print(u"\r\n");
  rt::gBS->SetTimer(periodic, TimerCancel, 0);
  UINTN before = gTicks;
  // 20 ms would hold six periods of the timer if it were still running.
  rt::gBS->Stall(20000);
  Check(u"cancelled timer stays quiet", gTicks == before);
  rt::gBS->CloseEvent(periodic);
  rt::gBS->CloseEvent(once);
}

// Takes one protocol through its whole life: notification, installation, lookup, opening by a
// driver, and removal.
void ProbeHandles(EFI_HANDLE image) {
  EFI_EVENT notifyEvent = nullptr;
  void *registration = nullptr;
  rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, nullptr, &notifyEvent);
  // Registered before the installation below, which is what has to signal it.
  rt::gBS->RegisterProtocolNotify(&gProbeProtocolGuid, notifyEvent, &registration);
  // The handle database keeps this address and no copy, so the lookup below must return exactly
  // &proto.
  static ProbeProtocol proto = {0x50524f42};
  EFI_HANDLE h = nullptr;
  // A null handle asks the firmware to create one.
  EFI_STATUS s = rt::gBS->InstallProtocolInterface(&h, &gProbeProtocolGuid, EFI_NATIVE_INTERFACE, &proto);
  Check(u"install on a new handle", s == EFI_SUCCESS && h != nullptr);
  Check(u"protocol notify ran", gNotified == 1);
  UINTN n = 0;
  EFI_HANDLE *list = nullptr;
  // Returns the handles that gained the protocol since the registration. The list is a pool block
  // that the caller frees.
  s = rt::gBS->LocateHandleBuffer(ByRegisterNotify, nullptr, registration, &n, &list);
  Check(u"locate by register notify", s == EFI_SUCCESS && n == 1 && list[0] == h);
  rt::Free(list);
  s = rt::gBS->LocateHandleBuffer(ByProtocol, &gProbeProtocolGuid, nullptr, &n, &list);
  Check(u"locate by protocol", s == EFI_SUCCESS && n == 1 && list[0] == h);
  rt::Free(list);
  void *found = nullptr;
  Check(u"locate protocol", rt::gBS->LocateProtocol(&gProbeProtocolGuid, nullptr, &found) == EFI_SUCCESS &&
                                found == &proto);
  void *iface = nullptr;
  s = rt::gBS->OpenProtocol(h, &gProbeProtocolGuid, &iface, image, h, EFI_OPEN_PROTOCOL_BY_DRIVER);
  // The same agent and controller already hold the protocol, so the second open must be refused
  // and add nothing to the open list.
  EFI_STATUS again = rt::gBS->OpenProtocol(h, &gProbeProtocolGuid, &iface, image, h, EFI_OPEN_PROTOCOL_BY_DRIVER);
  Check(u"open by driver, then again", s == EFI_SUCCESS && again == EFI_ALREADY_STARTED);
  Check(u"uninstall refused while opened by driver",
        rt::gBS->UninstallProtocolInterface(h, &gProbeProtocolGuid, &proto) == EFI_ACCESS_DENIED);
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *info = nullptr;
  s = rt::gBS->OpenProtocolInformation(h, &gProbeProtocolGuid, &info, &n);
  Check(u"open information", s == EFI_SUCCESS && n == 1 && info[0].AgentHandle == image &&
                                 info[0].Attributes == EFI_OPEN_PROTOCOL_BY_DRIVER);
  rt::Free(info);
  // Agent and controller must be those given to OpenProtocol, or the entry would stay and block
  // the removal.
  rt::gBS->CloseProtocol(h, &gProbeProtocolGuid, image, h);
  Check(u"uninstall after close", rt::gBS->UninstallProtocolInterface(h, &gProbeProtocolGuid, &proto) == EFI_SUCCESS);
  // Removing a handle's last protocol destroys the handle, so the answer is an invalid parameter
  // and not an unsupported protocol.
  Check(u"handle gone", rt::gBS->HandleProtocol(h, &gProbeProtocolGuid, &iface) == EFI_INVALID_PARAMETER);
  rt::gBS->CloseEvent(notifyEvent);
}

// Adds up the nodes, whose length is little-endian in bytes 2 and 3, including the end node: a
// 12-byte node and the 4-byte end make 16. A length under 4 cannot hold the node header and gives
// 0, which also keeps the loop from standing still.
UINTN PathSize(const EFI_DEVICE_PATH_PROTOCOL *p) {
  const UINT8 *b = reinterpret_cast<const UINT8 *>(p);
  UINTN at = 0;
  for (;;) {
    UINTN len = UINTN(b[at + 2]) | (UINTN(b[at + 3]) << 8);
    if (len < 4) return 0;
    if (b[at] == END_DEVICE_PATH_TYPE && b[at + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) return at + len;
    at += len;
  }
}

// The loaded-image device path is the device's path followed by FilePath.
void ProbeImagePaths(EFI_HANDLE image, EFI_LOADED_IMAGE_PROTOCOL *li) {
  EFI_GUID dpGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
  EFI_DEVICE_PATH_PROTOCOL *full = nullptr, *dev = nullptr;
  rt::gBS->HandleProtocol(image, &gLoadedImageDevicePathGuid, reinterpret_cast<void **>(&full));
  if (li->DeviceHandle) rt::gBS->HandleProtocol(li->DeviceHandle, &dpGuid, reinterpret_cast<void **>(&dev));
  // An image loaded without a device has no device path; then devSize is 0 and the full path must
  // equal FilePath alone.
  bool ok = full && li->FilePath && (!li->DeviceHandle || dev);
  if (ok) {
    // The device's 4-byte end node is left out, because in the full path the file's nodes follow
    // directly.
    UINTN devSize = dev ? PathSize(dev) - 4 : 0, fileSize = PathSize(li->FilePath), fullSize = PathSize(full);
    const UINT8 *f = reinterpret_cast<const UINT8 *>(full);
    ok = fullSize == devSize + fileSize;
    for (UINTN i = 0; ok && i < devSize; ++i) ok = f[i] == reinterpret_cast<const UINT8 *>(dev)[i];
    for (UINTN i = 0; ok && i < fileSize; ++i) ok = f[devSize + i] == reinterpret_cast<const UINT8 *>(li->FilePath)[i];
  }
  Check(u"image device path is device path plus file path", ok);
}

// Starts a second copy of this image in child mode and checks that Exit hands its status and data
// back.
void ProbeNested(EFI_HANDLE image) {
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  rt::gBS->HandleProtocol(image, &gLoadedImageDevicePathGuid, reinterpret_cast<void **>(&path));
  EFI_HANDLE child = nullptr;
  // With no source buffer the firmware reads the image again through the path.
  EFI_STATUS s = rt::gBS->LoadImage(FALSE, image, path, nullptr, 0, &child);
  Check(u"load a fresh copy of this image from its device path", s == EFI_SUCCESS);
  if (s != EFI_SUCCESS) return;
  EFI_LOADED_IMAGE_PROTOCOL *li = nullptr;
  rt::gBS->HandleProtocol(child, &gLoadedImageGuid, reinterpret_cast<void **>(&li));
  // The child reads these options while it runs, so they live in this image's static data. The
  // first word stands for the image name, and HasOption finds "child" after it.
  static CHAR16 options[] = u"app_probe.efi child";
  li->LoadOptions = options;
  li->LoadOptionsSize = sizeof options;
  UINTN size = 0;
  CHAR16 *data = nullptr;
  // Returns once the child has called Exit. The status is printed, not checked here.
  s = rt::gBS->StartImage(child, &size, &data);
  Print(u"child status ");
  Hex(s);
  Print(u", exit data \"");
  if (data) Print(data);
  Print(u"\"\r\n");
  // The child allocated the exit data, but releasing it falls to the caller of StartImage.
  rt::Free(data);
  // An application is unloaded when it exits, so its handle must be gone as well.
  Check(u"child handle gone after exit", rt::gBS->HandleProtocol(child, &gLoadedImageGuid, reinterpret_cast<void **>(&li)) ==
                                               EFI_INVALID_PARAMETER);
}

// Leaves the clock on the time read at the start if the new time could be set and read back.
void ProbeTime() {
  EFI_TIME t;
  EFI_STATUS s = rt::gRT->GetTime(&t, nullptr);
  bool ok = s == EFI_SUCCESS && t.Year >= 1900 && t.Month >= 1 && t.Month <= 12 && t.Day >= 1 && t.Hour < 24;
  Check(u"GetTime", ok);
  EFI_TIME bad = t;
  bad.Month = 13;
  Check(u"SetTime refuses month 13", rt::gRT->SetTime(&bad) == EFI_INVALID_PARAMETER);
  // Copying t keeps the fields not assigned below valid.
  EFI_TIME set = t;
  set.Year = 2030;
  set.Month = 2;
  set.Day = 28;
  set.Hour = 12;  // midday: the clock read back cannot have reached another day
  set.Minute = 0;
  set.Second = 0;
  set.TimeZone = 60;
  EFI_TIME back;
  s = rt::gRT->SetTime(&set);
  // Some firmware cannot set its clock, so these two statuses skip the check instead of failing
  // it.
  if (s == EFI_UNSUPPORTED || s == EFI_DEVICE_ERROR) {
    Print(u"SetTime: not available on this firmware, status ");
    Hex(s);
    Print(u"\r\n");
    return;
  }
  ok = s == EFI_SUCCESS && rt::gRT->GetTime(&back, nullptr) == EFI_SUCCESS;
  Check(u"SetTime then GetTime", ok && back.Year == 2030 && back.Month == 2 && back.Day == 28 && back.TimeZone == 60);
  if (ok) rt::gRT->SetTime(&t);  // put the clock back
}

void ProbeMisc() {
  static const char kDigits[] = "123456789";
  UINT32 crc = 0;
  // 9 leaves out the terminator; the expected number is the standard CRC-32 check value for these
  // digits.
  rt::gBS->CalculateCrc32(const_cast<char *>(kDigits), 9, &crc);
  Check(u"CRC32", crc == 0xCBF43926u);
  UINT64 a = 0, b = 0;
  rt::gBS->GetNextMonotonicCount(&a);
  rt::gBS->GetNextMonotonicCount(&b);
  // Exactly one step apart, so nothing else may draw a count between the two calls.
  Check(u"monotonic count", b == a + 1);
  // A timeout of 0 disables the watchdog.
  Check(u"watchdog off", rt::gBS->SetWatchdogTimer(0, 0, 0, nullptr) == EFI_SUCCESS);
}

// ---- Keys mode: one line per key of the extended input ----------------------------
EFI_STATUS EchoKeys() {
  EFI_GUID inExGuid = EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *in = nullptr;
  if (rt::gBS->HandleProtocol(rt::gST->ConsoleInHandle, &inExGuid, reinterpret_cast<void **>(&in)) != EFI_SUCCESS)
    return EFI_UNSUPPORTED;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = rt::gST->ConOut;
  Print(u"keys: ready\r\n");
  for (;;) {
    UINTN index = 0;
    EFI_STATUS s = rt::gBS->WaitForEvent(1, &in->WaitForKeyEx, &index);
    if (s != EFI_SUCCESS) return s;
    EFI_KEY_DATA key{};
    // The event can be signalled without a key to read; the loop then goes back to waiting.
    if (in->ReadKeyStrokeEx(in, &key) != EFI_SUCCESS) continue;
    if (key.Key.UnicodeChar == u'q') break;
    out->SetAttribute(out, EFI_YELLOW | EFI_BACKGROUND_BLUE);
    Print(u"key scan ");
    Hex(key.Key.ScanCode);
    Print(u" char ");
    Hex(key.Key.UnicodeChar);
    Print(u" shift ");
    Hex(key.KeyState.KeyShiftState);
    // The colours are restored before the line break, so that only the text of the line carries
    // them.
    out->SetAttribute(out, EFI_LIGHTGRAY | EFI_BACKGROUND_BLACK);
    Print(u"\r\n");
  }
  Print(u"keys: done\r\n");
  return EFI_SUCCESS;
}

// kFull has no word of its own and is what ModeOf returns when nothing matches.
enum Mode { kFull, kChild, kLeak, kQuick, kKeys, kCrash };

// A table of pointers: the image carries base relocations for it, which the
// emulator's relocation test checks.
struct ModeName {
  const CHAR16 *Word;
  Mode Value;
};
const ModeName kModes[] = {{u"child", kChild}, {u"leak", kLeak}, {u"quick", kQuick}, {u"keys", kKeys}, {u"crash", kCrash}};

// If the options hold several of the words, the earlier row of kModes wins, whatever their order
// in the text.
Mode ModeOf(EFI_LOADED_IMAGE_PROTOCOL *li) {
  if (!li) return kFull;
  for (const ModeName &m : kModes)
    if (HasOption(li, m.Word)) return m.Value;
  return kFull;
}

} // namespace

EFI_STATUS ImageMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_LOADED_IMAGE_PROTOCOL *li = nullptr;
  // If this fails li stays null, which ModeOf and the checks below allow for.
  SystemTable->BootServices->HandleProtocol(ImageHandle, &gLoadedImageGuid, reinterpret_cast<void **>(&li));
  Mode mode = ModeOf(li);
  if (mode == kChild) {
    Print(u"child: running\r\n");
    ExitFromDepth(3);
    return EFI_DEVICE_ERROR;  // Exit does not return
  }
  if (mode == kLeak) {
    rt::Allocate(24);
    return EFI_SUCCESS;
  }
  if (mode == kKeys) return EchoKeys();
  if (mode == kCrash) {
    Print(u"probe: crashing\r\n");
    *static_cast<volatile UINT32 *>(nullptr) = 1;
    return EFI_DEVICE_ERROR;  // not reached
  }
  if (mode == kQuick) {
    Print(u"probe: quick\r\n");
    // A warning status, which is neither EFI_SUCCESS nor an error to EFI_ERROR.
    return EFI_WARN_STALE_DATA;
  }
  Print(u"probe: firmware ");
  Print(SystemTable->FirmwareVendor);
  Print(u", UEFI ");
  // The upper 16 bits are the major version and the lower 16 the minor one, printed with two
  // digits: 0x00020046 gives "2.70".
  Dec(SystemTable->Hdr.Revision >> 16);
  Print(u".");
  Dec(SystemTable->Hdr.Revision & 0xFFFF, 2);
  Print(u"\r\n");
  Check(u"loaded image", li && li->ImageBase && li->SystemTable == SystemTable &&
                             li->ImageCodeType == EfiLoaderCode && li->FilePath != nullptr);
  void *child = nullptr;
  // Prints nothing when the driver is not loaded, since that is no failure.
  if (rt::gBS->LocateProtocol(&gDriverChildGuid, nullptr, &child) == EFI_SUCCESS)
    Check(u"drv_probe child connected", *static_cast<UINT32 *>(child) == 0x43484c44);
  if (li) ProbeImagePaths(ImageHandle, li);
  ProbePool();
  ProbeMemory();
  ProbeEvents();
  ProbeTimers();
  ProbeHandles(ImageHandle);
  // The child is a separate copy with globals of its own, so it does not disturb the counters used
  // here.
  ProbeNested(ImageHandle);
  ProbeTime();
  ProbeMisc();
  Print(u"probe: done\r\n");
  // The full probe ends by shutting the machine down, so it must remain the last step.
  rt::gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  return EFI_DEVICE_ERROR;  // not reached
}
