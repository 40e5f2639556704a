// app_drivermodel: shows the driver model of the sample drivers
// (tests/images/drv_sample*) as the firmware holds it, one line per fact:
// the drivers with their versions and component names, the bus and its
// children with who has them open, diagnostics and configuration, a child
// removed and created again through RemainingDevicePath, an EXCLUSIVE open,
// UnloadImage with and without Unload; then the setup form's store through
// the configuration routing, the form itself through the form browser
// (driven by the keys typed), and the store again. Returns EFI_SUCCESS when
// everything could be run. Without the sample drivers in the firmware it
// loads them from its own volume first.
#include "firmware/driver_configuration.h"
#include "firmware/driver_diagnostics.h"
#include "firmware/hii.h"
#include "firmware/simple_text.h"
#include "firmware/system_table.h"
#include "tests/images/drv_samplebus/sample_bus.h"

namespace {

// The GUIDs are plain variables rather than constants because the boot services take non-const
// pointers to them.
EFI_GUID gBindingGuid = EFI_DRIVER_BINDING_PROTOCOL_GUID;
EFI_GUID gName2Guid = EFI_COMPONENT_NAME2_PROTOCOL_GUID;
EFI_GUID gNameGuid = EFI_COMPONENT_NAME_PROTOCOL_GUID;
EFI_GUID gDiag2Guid = EFI_DRIVER_DIAGNOSTICS2_PROTOCOL_GUID;
EFI_GUID gDiagGuid = EFI_DRIVER_DIAGNOSTICS_PROTOCOL_GUID;
EFI_GUID gConfig2Guid = EFI_DRIVER_CONFIGURATION2_PROTOCOL_GUID;
EFI_GUID gConfigGuid = EFI_DRIVER_CONFIGURATION_PROTOCOL_GUID;
EFI_GUID gBusGuid = SAMPLE_BUS_PROTOCOL_GUID;
EFI_GUID gDeviceGuid = SAMPLE_DEVICE_PROTOCOL_GUID;
EFI_GUID gDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
EFI_GUID gRoutingGuid = EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID;
EFI_GUID gBrowserGuid = EFI_FORM_BROWSER2_PROTOCOL_GUID;
EFI_GUID gDatabaseGuid = EFI_HII_DATABASE_PROTOCOL_GUID;
EFI_GUID gAccessGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
// Ties three things together: the configuration header built in StoreHeader, the defaults lookup
// in ShowStore and the form chosen in SendForm. All have to use the same value.
EFI_GUID gFormSetGuid = {0x3c1f0a52, 0x6d2e, 0x4b8f, {0x9a, 0x13, 0x5e, 0x70, 0x2b, 0xc4, 0x81, 0x20}};

// Set first thing in ImageMain. It is the agent in this application's OpenProtocol calls, so Opens
// can recognise them, and the parent image in LoadDriver.
EFI_HANDLE gImage;

void Print(const CHAR16 *s) { rt::gST->ConOut->OutputString(rt::gST->ConOut, const_cast<CHAR16 *>(s)); }
void Line(const CHAR16 *s) {
  Print(s);
  Print(u"\r\n");
}

// Collects digits lowest first and reverses them. No prefix is added here; Hex does that. A 64-bit
// value takes at most 20 decimal digits, so both buffers have room, including the terminator.
void Number(UINT64 v, unsigned base) {
  CHAR16 buf[24];
  int n = 0;
  do {
    buf[n++] = u"0123456789ABCDEF"[v % base];
    v /= base;
  } while (v);
  CHAR16 out[24];
  for (int i = 0; i < n; ++i) out[i] = buf[n - 1 - i];
  out[n] = 0;
  Print(out);
}
void Dec(UINT64 v) { Number(v, 10); }
void Hex(UINT64 v) {
  Print(u"0x");
  Number(v, 16);
}
void Status(EFI_STATUS s) {
  if (s == EFI_SUCCESS) return Print(u"Success");
  const CHAR16 *name = nullptr;
  switch (s) {
  case EFI_INVALID_PARAMETER: name = u"Invalid Parameter"; break;
  case EFI_UNSUPPORTED: name = u"Unsupported"; break;
  case EFI_DEVICE_ERROR: name = u"Device Error"; break;
  case EFI_NOT_FOUND: name = u"Not Found"; break;
  case EFI_ACCESS_DENIED: name = u"Access Denied"; break;
  case EFI_ALREADY_STARTED: name = u"Already started"; break;
  default: break;
  }
  if (name) Print(name);
  else Hex(s);
}

// The driver's name, version 2 first ("en-US"), then version 1 ("eng").
const CHAR16 *DriverName(EFI_HANDLE driver) {
  // One pointer type serves both protocol versions because their layouts agree; what differs is
  // the form of the language code. The returned string is the driver's own and must not be freed.
  // A driver without a name yields the placeholder text, never null, and ShowUnload uses that
  // placeholder to find such a driver.
  EFI_COMPONENT_NAME2_PROTOCOL *cn = nullptr;
  CHAR16 *name = nullptr;
  if (!EFI_ERROR(rt::gBS->HandleProtocol(driver, &gName2Guid, reinterpret_cast<void **>(&cn))) &&
      !EFI_ERROR(cn->GetDriverName(cn, const_cast<CHAR8 *>("en-US"), &name)))
    return name;
  if (!EFI_ERROR(rt::gBS->HandleProtocol(driver, &gNameGuid, reinterpret_cast<void **>(&cn))) &&
      !EFI_ERROR(cn->GetDriverName(cn, const_cast<CHAR8 *>("eng"), &name)))
    return name;
  return u"<no component name>";
}

bool Has(EFI_HANDLE h, EFI_GUID *guid) {
  // TEST_PROTOCOL merely asks whether the protocol is there, so no interface pointer is needed and
  // nothing has to be closed.
  return !EFI_ERROR(rt::gBS->OpenProtocol(h, guid, nullptr, gImage, nullptr, EFI_OPEN_PROTOCOL_TEST_PROTOCOL));
}

// The sample drivers, in handle order (other drivers are not listed).
UINTN SampleDrivers(EFI_HANDLE *out, UINTN max) {
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0, n = 0;
  if (EFI_ERROR(rt::gBS->LocateHandleBuffer(ByProtocol, &gBindingGuid, nullptr, &count, &handles))) return 0;
  for (UINTN i = 0; i < count && n < max; ++i) {
    EFI_DRIVER_BINDING_PROTOCOL *b = nullptr;
    rt::gBS->HandleProtocol(handles[i], &gBindingGuid, reinterpret_cast<void **>(&b));
    // The binding version is what marks a sample driver: 0x0a to 0x20, both included. A sample
    // driver given a version outside this range would vanish from every listing and lookup here.
    if (b && b->Version >= 0x0a && b->Version <= 0x20) out[n++] = handles[i];
  }
  rt::gBS->FreePool(handles);
  return n;
}

// Finds the first sample driver with exactly this name. Both strings must end together, so "Sample
// Bus" does not match "Sample Bus Driver". Null when there is none, for example after the driver
// was unloaded.
EFI_HANDLE DriverNamed(const CHAR16 *want) {
  EFI_HANDLE d[8];
  UINTN n = SampleDrivers(d, 8);
  for (UINTN i = 0; i < n; ++i) {
    const CHAR16 *a = DriverName(d[i]), *b = want;
    while (*a && *a == *b) ++a, ++b;
    if (*a == 0 && *b == 0) return d[i];
  }
  return nullptr;
}

// The child of the given slot, null when absent.
EFI_HANDLE Slot(UINT32 slot) {
  // Searches the handle database on every call rather than caching, since ShowConnect destroys and
  // recreates a child and its old handle would then be stale.
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  EFI_HANDLE found = nullptr;
  if (EFI_ERROR(rt::gBS->LocateHandleBuffer(ByProtocol, &gDeviceGuid, nullptr, &count, &handles))) return nullptr;
  for (UINTN i = 0; i < count; ++i) {
    SampleDevice *dev = nullptr;
    rt::gBS->HandleProtocol(handles[i], &gDeviceGuid, reinterpret_cast<void **>(&dev));
    if (dev && dev->Slot == slot) found = handles[i];
  }
  rt::gBS->FreePool(handles);
  return found;
}

// The bus with children (slots 5) or the empty one (slots 0).
EFI_HANDLE Root(UINT32 slots = kSampleSlots) {
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(rt::gBS->LocateHandleBuffer(ByProtocol, &gBusGuid, nullptr, &count, &handles))) return nullptr;
  EFI_HANDLE r = nullptr;
  for (UINTN i = 0; i < count; ++i) {
    SampleBus *bus = nullptr;
    rt::gBS->HandleProtocol(handles[i], &gBusGuid, reinterpret_cast<void **>(&bus));
    // The slot count tells the two buses apart. ImageMain also relies on the null result to learn
    // that the sample drivers are missing.
    if (bus && bus->Slots == slots) r = handles[i];
  }
  rt::gBS->FreePool(handles);
  return r;
}

UINT32 SlotOf(EFI_HANDLE h) {
  SampleDevice *dev = nullptr;
  // Any handle without the device protocol reports 99, so callers can print the result without a
  // check.
  if (EFI_ERROR(rt::gBS->HandleProtocol(h, &gDeviceGuid, reinterpret_cast<void **>(&dev))) || !dev) return 99;
  return dev->Slot;
}

void Attributes(UINT32 a) {
  if (a & EFI_OPEN_PROTOCOL_BY_DRIVER) Print(u"BY_DRIVER");
  if (a & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) Print(u"BY_CHILD_CONTROLLER");
  // EXCLUSIVE can come alone or with BY_DRIVER; the separator is printed only in the second case,
  // giving BY_DRIVER|EXCLUSIVE.
  if (a & EFI_OPEN_PROTOCOL_EXCLUSIVE) Print(a & EFI_OPEN_PROTOCOL_BY_DRIVER ? u"|EXCLUSIVE" : u"EXCLUSIVE");
  if (a & (EFI_OPEN_PROTOCOL_GET_PROTOCOL | EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL | EFI_OPEN_PROTOCOL_TEST_PROTOCOL))
    Print(u"GET");
}

// Who has the protocol open, driver opens only.
void Opens(EFI_HANDLE h, EFI_GUID *guid) {
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *e = nullptr;
  UINTN n = 0;
  if (EFI_ERROR(rt::gBS->OpenProtocolInformation(h, guid, &e, &n))) return;
  UINTN shown = 0;
  for (UINTN i = 0; i < n; ++i) {
    // Opens made just to get or test an interface are skipped. This application and the firmware
    // make many of them, and they would bury the ownership being shown.
    if (!(e[i].Attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER |
                             EFI_OPEN_PROTOCOL_EXCLUSIVE)))
      continue;
    Print(u"    ");
    Attributes(e[i].Attributes);
    Print(u" by ");
    Print(e[i].AgentHandle == gImage ? u"this application" : DriverName(e[i].AgentHandle));
    // For a BY_DRIVER open the controller is normally the handle itself, so nothing is added. For
    // BY_CHILD_CONTROLLER it is the child, and its slot number is printed.
    if (e[i].ControllerHandle && e[i].ControllerHandle != h) {
      Print(u" for slot ");
      Dec(SlotOf(e[i].ControllerHandle));
    }
    Print(u", count ");
    Dec(e[i].OpenCount);
    Print(u"\r\n");
    ++shown;
  }
  // Counts printed entries, not n, so a list holding just skipped opens also gets this line.
  if (!shown) Line(u"    not opened by any driver");
  rt::gBS->FreePool(e);
}

void ControllerName(EFI_HANDLE driver, EFI_HANDLE controller, EFI_HANDLE child) {
  EFI_COMPONENT_NAME2_PROTOCOL *cn = nullptr;
  CHAR16 *name = nullptr;
  // Prefers the version 2 protocol and remembers the choice, because the language code passed
  // below must match: "en-US" for version 2, "eng" for version 1.
  bool v2 = !EFI_ERROR(rt::gBS->HandleProtocol(driver, &gName2Guid, reinterpret_cast<void **>(&cn)));
  if (!v2 && EFI_ERROR(rt::gBS->HandleProtocol(driver, &gNameGuid, reinterpret_cast<void **>(&cn)))) return;
  EFI_STATUS s = cn->GetControllerName(cn, controller, child, const_cast<CHAR8 *>(v2 ? "en-US" : "eng"), &name);
  // A refusal prints nothing. ShowBus uses this as a filter: it asks every driver about every
  // slot, and just those that give a name appear.
  if (EFI_ERROR(s)) return;
  Print(u"    name from ");
  Print(DriverName(driver));
  Print(u": ");
  Line(name);
}

void ShowDrivers() {
  Line(u"== drivers");
  EFI_HANDLE d[8];
  UINTN n = SampleDrivers(d, 8);
  for (UINTN i = 0; i < n; ++i) {
    EFI_DRIVER_BINDING_PROTOCOL *b = nullptr;
    rt::gBS->HandleProtocol(d[i], &gBindingGuid, reinterpret_cast<void **>(&b));
    Print(u"driver ");
    Hex(b->Version);
    Print(u" ");
    Line(DriverName(d[i]));
    EFI_COMPONENT_NAME_PROTOCOL *cn = nullptr;
    Print(u"  protocols:");
    if (Has(d[i], &gName2Guid)) Print(u" ComponentName2");
    if (Has(d[i], &gNameGuid)) Print(u" ComponentName");
    if (Has(d[i], &gDiag2Guid)) Print(u" Diagnostics2");
    if (Has(d[i], &gDiagGuid)) Print(u" Diagnostics");
    if (Has(d[i], &gConfig2Guid)) Print(u" Configuration2");
    if (Has(d[i], &gConfigGuid)) Print(u" Configuration");
    Print(u"\r\n");
    // The three-letter code belongs to the older protocol, so French is asked for there and not
    // through version 2.
    if (!EFI_ERROR(rt::gBS->HandleProtocol(d[i], &gNameGuid, reinterpret_cast<void **>(&cn)))) {
      CHAR16 *name = nullptr;
      if (!EFI_ERROR(cn->GetDriverName(cn, const_cast<CHAR8 *>("fra"), &name))) {
        Print(u"  in French (fra): ");
        Line(name);
      }
    }
  }
}

void ShowBus() {
  Line(u"== bus");
  EFI_HANDLE root = Root();
  Line(u"root controller:");
  Opens(root, &gBusGuid);
  EFI_HANDLE bus = DriverNamed(u"Sample Bus Driver");
  ControllerName(bus, root, nullptr);
  Line(u"empty bus:");
  Opens(Root(0), &gBusGuid);
  // Asks the bus driver about a controller that has no children, the counterpart of the root
  // above.
  ControllerName(bus, Root(0), nullptr);
  for (UINT32 s = 0; s < kSampleSlots; ++s) {
    EFI_HANDLE h = Slot(s);
    Print(u"slot ");
    Dec(s);
    if (!h) {
      Line(u": absent");
      continue;
    }
    Line(u":");
    Opens(h, &gDeviceGuid);
    // The bus driver names the slot as a child of root. The other drivers, in the loop below, are
    // asked with the slot as the controller itself and no child.
    ControllerName(bus, root, h);
    EFI_HANDLE d[8];
    UINTN n = SampleDrivers(d, 8);
    for (UINTN i = 0; i < n; ++i)
      if (d[i] != bus) ControllerName(d[i], h, nullptr);
  }
}

// Serves both protocol versions through the version 1 type, which works because their layouts
// agree; lang must suit the version behind p.
void RunDiag(EFI_DRIVER_DIAGNOSTICS_PROTOCOL *p, const char *lang, EFI_HANDLE controller) {
  EFI_GUID *errorType = nullptr;
  UINTN size = 0;
  // Starts as null, like errorType, so a driver that fails before setting its outputs leads to a
  // line with the status alone.
  CHAR16 *buffer = nullptr;
  EFI_STATUS s = p->RunDiagnostics(p, controller, nullptr, EfiDriverDiagnosticTypeStandard,
                                   const_cast<CHAR8 *>(lang), &errorType, &size, &buffer);
  Print(u"  slot ");
  Dec(SlotOf(controller));
  Print(u" (");
  for (const char *c = lang; *c; ++c) {
    CHAR16 ch[2] = {CHAR16(*c), 0};
    Print(ch);
  }
  Print(u"): ");
  Status(s);
  if (errorType) Print(u", error type set");
  if (buffer) {
    Print(u", \"");
    Print(buffer);
    Print(u"\"");
    // The message buffer was allocated by the driver for its caller, so it is freed here.
    rt::gBS->FreePool(buffer);
  }
  Print(u"\r\n");
}

void ShowDiagnostics() {
  Line(u"== diagnostics");
  EFI_HANDLE drv = DriverNamed(u"Sample Diagnostics Driver");
  EFI_DRIVER_DIAGNOSTICS_PROTOCOL *v2 = nullptr, *v1 = nullptr;
  // Version 2 is fetched into a version 1 pointer; RunDiag then calls it with "en-US" and the
  // other with "eng", giving two lines per slot to compare.
  rt::gBS->HandleProtocol(drv, &gDiag2Guid, reinterpret_cast<void **>(&v2));
  rt::gBS->HandleProtocol(drv, &gDiagGuid, reinterpret_cast<void **>(&v1));
  for (UINT32 s = 0; s < 3; ++s) {
    RunDiag(v2, "en-US", Slot(s));
    RunDiag(v1, "eng", Slot(s));
  }
  // A further language on a slot that was already tested, so a difference in the result comes from
  // the language alone.
  RunDiag(v2, "de-DE", Slot(0));
}

void Action(EFI_STATUS s, EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED a) {
  Status(s);
  // The required action means something only after success, so it is left out on an error.
  if (EFI_ERROR(s)) return Print(u"\r\n");
  static const CHAR16 *const kNames[] = {u"None", u"Stop Controller", u"Restart Controller", u"Restart Platform"};
  Print(u", action required: ");
  Line(a < 4 ? kNames[a] : u"?");
}

void ShowConfiguration() {
  Line(u"== configuration");
  EFI_HANDLE drv = DriverNamed(u"Sample Configuration Driver");
  EFI_DRIVER_CONFIGURATION_PROTOCOL *c2 = nullptr, *c1 = nullptr;
  rt::gBS->HandleProtocol(drv, &gConfig2Guid, reinterpret_cast<void **>(&c2));
  rt::gBS->HandleProtocol(drv, &gConfigGuid, reinterpret_cast<void **>(&c1));
  EFI_HANDLE ctl = Slot(2);
  Print(u"  options valid: ");
  // Asked here and again at the end, so the output shows whether the calls in between changed the
  // answer.
  Status(c2->OptionsValid(c2, ctl, nullptr));
  Print(u"\r\n");
  for (UINT32 type = 0; type < 5; ++type) {
    // Declared inside the loop so that a value from the previous type cannot show up when the
    // driver leaves it unset.
    EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED a = EfiDriverConfigurationActionNone;
    Print(u"  force defaults ");
    Dec(type);
    Print(u": ");
    EFI_STATUS s = c2->ForceDefaults(c2, ctl, nullptr, type, &a);
    Action(s, a);
  }
  EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED a = EfiDriverConfigurationActionNone;
  Print(u"  set options (en-US): ");
  EFI_STATUS s = c2->SetOptions(c2, ctl, nullptr, const_cast<CHAR8 *>("en-US"), &a);
  Action(s, a);
  Print(u"  set options (eng): ");
  s = c1->SetOptions(c1, ctl, nullptr, const_cast<CHAR8 *>("eng"), &a);
  Action(s, a);
  Print(u"  set options (fra): ");
  s = c1->SetOptions(c1, ctl, nullptr, const_cast<CHAR8 *>("fra"), &a);
  Action(s, a);
  Print(u"  set options on slot 0: ");
  // Slot 0 instead of slot 2, to show how the driver answers for a different controller.
  s = c2->SetOptions(c2, Slot(0), nullptr, const_cast<CHAR8 *>("en-US"), &a);
  Action(s, a);
  Print(u"  options valid: ");
  Status(c2->OptionsValid(c2, ctl, nullptr));
  Print(u"\r\n");
}

void ShowConnect() {
  Line(u"== connect and disconnect");
  EFI_HANDLE root = Root(), bus = DriverNamed(u"Sample Bus Driver");
  Print(u"disconnect slot 1 from the bus: ");
  // Naming a child limits the disconnect to slot 1; the bus driver keeps running with its other
  // children.
  Status(rt::gBS->DisconnectController(root, bus, Slot(1)));
  Print(u"\r\n");
  Print(u"slot 1 is ");
  Line(Slot(1) ? u"present" : u"absent");
  SampleChildPath path = {};
  // Builds a one-node path, Ctrl(1) and an end node, that tells the bus driver which single child
  // to create. Lengths are two bytes, low byte first, so the node's 8 bytes are stored as 8, 0.
  path.Controller.Header = {HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, {sizeof(CONTROLLER_DEVICE_PATH), 0}};
  path.Controller.ControllerNumber = 1;
  path.End = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}};
  Print(u"connect the bus with Ctrl(1) remaining: ");
  // Not recursive, so the bus driver creates the child but no driver is started on it. That is the
  // state the Opens call below prints, before slot 1 is connected on its own.
  Status(rt::gBS->ConnectController(root, nullptr, &path.Controller.Header, FALSE));
  Print(u"\r\n");
  Print(u"slot 1 is ");
  Line(Slot(1) ? u"present" : u"absent");
  Line(u"slot 1 before connecting it:");
  Opens(Slot(1), &gDeviceGuid);
  Print(u"connect slot 1: ");
  Status(rt::gBS->ConnectController(Slot(1), nullptr, nullptr, TRUE));
  Print(u"\r\n");
  Opens(Slot(1), &gDeviceGuid);
  Print(u"connect the bus again: ");
  Status(rt::gBS->ConnectController(root, nullptr, nullptr, FALSE));
  Print(u"\r\n");

  // EXCLUSIVE: a driver holding BY_DRIVER is stopped, one holding
  // BY_DRIVER | EXCLUSIVE refuses.
  void *iface = nullptr;
  Print(u"open slot 2 EXCLUSIVE: ");
  Status(rt::gBS->OpenProtocol(Slot(2), &gDeviceGuid, &iface, gImage, nullptr, EFI_OPEN_PROTOCOL_EXCLUSIVE));
  Print(u"\r\n");
  Opens(Slot(2), &gDeviceGuid);
  // The agent and controller must be the same as in the open. It has to come before the reconnect,
  // because an exclusive open still in place would keep the driver from opening the device.
  rt::gBS->CloseProtocol(Slot(2), &gDeviceGuid, gImage, nullptr);
  Print(u"connect slot 2 again: ");
  Status(rt::gBS->ConnectController(Slot(2), nullptr, nullptr, FALSE));
  Print(u"\r\n");
  Opens(Slot(2), &gDeviceGuid);
  Print(u"open slot 4 EXCLUSIVE: ");
  Status(rt::gBS->OpenProtocol(Slot(4), &gDeviceGuid, &iface, gImage, nullptr, EFI_OPEN_PROTOCOL_EXCLUSIVE));
  Print(u"\r\n");
}

void ShowUnload() {
  Line(u"== unload");
  // Finds the nameless driver through the placeholder that DriverName returns, so the text has to
  // stay the same in both places.
  EFI_HANDLE plain = DriverNamed(u"<no component name>");
  Print(u"unload the driver without Unload: ");
  // The driver's binding handle is passed as the image handle, which works when a driver installs
  // its binding on its own image. Without an Unload function the firmware is expected to answer
  // Unsupported.
  Status(rt::gBS->UnloadImage(plain));
  Print(u"\r\n");
  EFI_HANDLE diag = DriverNamed(u"Sample Diagnostics Driver");
  Print(u"unload the diagnostics driver: ");
  Status(rt::gBS->UnloadImage(diag));
  Print(u"\r\n");
  Print(u"diagnostics driver present: ");
  Line(DriverNamed(u"Sample Diagnostics Driver") ? u"yes" : u"no");
  Line(u"slot 0:");
  // With the driver gone, its open on slot 0 should be gone too; a leftover entry would show up
  // here.
  Opens(Slot(0), &gDeviceGuid);
}

UINTN Length(const CHAR16 *s) {
  UINTN n = 0;
  while (s[n]) ++n;
  return n;
}

// Prints a configuration string in pieces of at most 76 characters.
void ConfigText(const CHAR16 *s) {
  // With the two leading blanks a line is at most 78 columns, so an 80-column console does not
  // wrap it. A string of 200 characters comes out as 76, 76 and 48.
  UINTN n = Length(s);
  CHAR16 piece[77];
  for (UINTN at = 0; at < n; at += 76) {
    UINTN k = 0;
    for (; k < 76 && at + k < n; ++k) piece[k] = s[at + k];
    piece[k] = 0;
    Print(u"  ");
    Line(piece);
  }
}

// "GUID=...&NAME=SampleSettings&PATH=..." of the form's store.
CHAR16 *StoreHeader(EFI_HANDLE controller) {
  EFI_DEVICE_PATH_PROTOCOL *dp = nullptr;
  if (EFI_ERROR(rt::gBS->HandleProtocol(controller, &gDevicePathGuid, reinterpret_cast<void **>(&dp)))) return nullptr;
  auto *p = reinterpret_cast<UINT8 *>(dp);
  // The path part covers this fixed number of bytes instead of walking the nodes, so it relies on
  // the child's device path having the layout of SampleChildPath.
  UINTN bytes = sizeof(SampleChildPath);
  const CHAR16 name[] = u"SampleSettings";
  // Room for each part in turn: "GUID=", 32 digits, "&NAME=", 4 digits for each of the 14 letters,
  // "&PATH=", 2 digits per path byte and the terminator. A name of another length needs the 14
  // changed.
  auto *out = static_cast<CHAR16 *>(rt::Allocate((5 + 32 + 6 + 14 * 4 + 6 + 2 * bytes + 1) * sizeof(CHAR16)));
  if (!out) return nullptr;
  UINTN at = 0;
  auto text = [&](const CHAR16 *t) {
    while (*t) out[at++] = *t++;
  };
  auto hex = [&](UINTN v, int digits) {
    for (int i = digits - 1; i >= 0; --i) out[at++] = u"0123456789abcdef"[(v >> (4 * i)) & 15];
  };
  text(u"GUID=");
  // Goes through the GUID in memory order, as the configuration format wants it. On a
  // little-endian machine the first field, 0x3c1f0a52, therefore appears as 520a1f3c.
  for (UINTN i = 0; i < 16; ++i) hex(reinterpret_cast<UINT8 *>(&gFormSetGuid)[i], 2);
  text(u"&NAME=");
  // Every UCS-2 character becomes four digits, so S is written as 0053.
  for (UINTN i = 0; name[i]; ++i) hex(name[i], 4);
  text(u"&PATH=");
  for (UINTN i = 0; i < bytes; ++i) hex(p[i], 2);
  out[at] = 0;
  return out;
}

void ShowStore(EFI_HII_CONFIG_ROUTING_PROTOCOL *routing, CHAR16 *header) {
  EFI_STRING progress = nullptr, results = nullptr;
  // The header carries no request elements, which asks for the whole store. On return progress
  // points into the header string, so results is the one to free.
  EFI_STATUS s = routing->ExtractConfig(routing, header, &progress, &results);
  Print(u"extract config: ");
  Status(s);
  Print(u"\r\n");
  if (EFI_ERROR(s)) return;
  ConfigText(results);
  UINT16 standard = 0;
  EFI_STRING alt = nullptr;
  Print(u"standard defaults: ");
  // Null for name and path leaves those unrestricted, and default ID 0 is the standard default. It
  // reads from results, which therefore is freed last.
  s = routing->GetAltConfig(routing, results, &gFormSetGuid, nullptr, nullptr, &standard, &alt);
  Status(s);
  Print(u"\r\n");
  if (alt) {
    ConfigText(alt);
    rt::gBS->FreePool(alt);
  }
  rt::gBS->FreePool(results);
}

bool ShowForm() {
  Line(u"== setup form");
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = nullptr;
  EFI_FORM_BROWSER2_PROTOCOL *browser = nullptr;
  EFI_HII_DATABASE_PROTOCOL *db = nullptr;
  if (EFI_ERROR(rt::gBS->LocateProtocol(&gRoutingGuid, nullptr, reinterpret_cast<void **>(&routing))) ||
      EFI_ERROR(rt::gBS->LocateProtocol(&gBrowserGuid, nullptr, reinterpret_cast<void **>(&browser))) ||
      EFI_ERROR(rt::gBS->LocateProtocol(&gDatabaseGuid, nullptr, reinterpret_cast<void **>(&db)))) {
    Line(u"no configuration routing, form browser or HII database");
    return false;
  }
  EFI_HANDLE ctl = Slot(3);
  Print(u"slot 3 has config access: ");
  Line(ctl && Has(ctl, &gAccessGuid) ? u"yes" : u"no");
  CHAR16 *header = StoreHeader(ctl);
  // Also taken when slot 3 is absent, since its device path cannot be read then.
  if (!header) return false;
  ShowStore(routing, header);
  EFI_HII_HANDLE lists[8];
  // In bytes, both going in and coming out; dividing by the handle size gives the count SendForm
  // needs, so 24 bytes of 8-byte handles are 3 lists.
  UINTN size = sizeof lists;
  EFI_STATUS s = db->ListPackageLists(db, EFI_HII_PACKAGE_FORMS, nullptr, &size, lists);
  Print(u"form package lists: ");
  Status(s);
  Print(u"\r\n");
  if (!EFI_ERROR(s)) {
    EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
    // Returns once the user has left the form. The form set GUID picks the form to show from all
    // the lists passed.
    s = browser->SendForm(browser, lists, size / sizeof lists[0], &gFormSetGuid, 0, nullptr, &request);
    Print(u"send form: ");
    Status(s);
    Print(u", action request ");
    Dec(request);
    Print(u"\r\n");
  }
  // The same header again, so this output differs from the first by what was saved in the form.
  ShowStore(routing, header);
  rt::Free(header);
  // Holds the status of SendForm, or of ListPackageLists when no form could be sent.
  return !EFI_ERROR(s);
}

// Loads and starts \NAME from the volume this application came from.
EFI_STATUS LoadDriver(EFI_HANDLE device, const CHAR16 *name) {
  // Builds a full path for LoadImage: the volume's own nodes without their end node, a file path
  // node with \NAME, and a new end node.
  EFI_DEVICE_PATH_PROTOCOL *dp = nullptr;
  if (EFI_ERROR(rt::gBS->HandleProtocol(device, &gDevicePathGuid, reinterpret_cast<void **>(&dp)))) return EFI_NOT_FOUND;
  UINTN head = 0;
  auto *p = reinterpret_cast<UINT8 *>(dp);
  while (p[head] != END_DEVICE_PATH_TYPE) head += UINTN(p[head + 2] | p[head + 3] << 8);
  UINTN chars = Length(name) + 2;  // the '\\' and the terminator
  // A 4-byte header plus the text. For drv_samplebus.efi, 17 letters, chars is 19 and the node is
  // 42 bytes.
  UINTN node = 4 + chars * sizeof(CHAR16);
  auto *path = static_cast<UINT8 *>(rt::AllocateZero(head + node + 4));
  if (!path) return EFI_OUT_OF_RESOURCES;
  __builtin_memcpy(path, p, head);
  UINT8 *f = path + head;
  f[0] = MEDIA_DEVICE_PATH;
  f[1] = MEDIA_FILEPATH_DP;
  f[2] = UINT8(node);
  f[3] = UINT8(node >> 8);
  auto *text = reinterpret_cast<CHAR16 *>(f + 4);
  text[0] = u'\\';
  // Takes the terminator along: chars - 1 is the name's length plus one.
  __builtin_memcpy(text + 1, name, (chars - 1) * sizeof(CHAR16));
  UINT8 *end = f + node;
  end[0] = END_DEVICE_PATH_TYPE;
  end[1] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  // The high length byte is left to the zeroed allocation.
  end[2] = 4;
  EFI_HANDLE image = nullptr;
  EFI_STATUS s = rt::gBS->LoadImage(FALSE, gImage, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(path), nullptr, 0,
                                    &image);
  // The path served just to locate the file, so it goes before the status is looked at and is
  // freed on failure too.
  rt::Free(path);
  if (EFI_ERROR(s)) return s;
  return rt::gBS->StartImage(image, nullptr, nullptr);
}

// Without the sample drivers in the firmware (a machine that does not load
// them, or firmware such as U-Boot), they are loaded from this
// application's volume and every controller is connected, as a boot manager
// does for its driver options.
bool LoadSampleDrivers() {
  EFI_GUID loadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
  EFI_LOADED_IMAGE_PROTOCOL *li = nullptr;
  if (EFI_ERROR(rt::gBS->HandleProtocol(gImage, &loadedImageGuid, reinterpret_cast<void **>(&li)))) return false;
  static const CHAR16 *const kDrivers[] = {u"drv_samplebus.efi", u"drv_samplediag.efi", u"drv_samplecfg.efi",
                                           u"drv_sampleform.efi", u"drv_sampleplain.efi"};
  for (const CHAR16 *name : kDrivers) {
    EFI_STATUS s = LoadDriver(li->DeviceHandle, name);
    Print(u"load ");
    Print(name);
    Print(u": ");
    Status(s);
    Print(u"\r\n");
    // The first failure ends the attempt; drivers started before it stay loaded.
    if (EFI_ERROR(s)) return false;
  }
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(rt::gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles))) return false;
  // Results are ignored because many handles have no driver that wants them, which is reported as
  // an error. Whether it worked is judged by the bus being there afterwards.
  for (UINTN i = 0; i < count; ++i) rt::gBS->ConnectController(handles[i], nullptr, nullptr, TRUE);
  rt::gBS->FreePool(handles);
  return Root() != nullptr;
}

} // namespace

EFI_STATUS ImageMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  gImage = ImageHandle;
  // Loading is tried only when the bus is missing, so drivers already in the firmware are not
  // started a second time.
  if (!Root() && !LoadSampleDrivers()) {
    Line(u"the sample bus driver is not loaded");
    return EFI_NOT_FOUND;
  }
  ShowDrivers();
  ShowBus();
  ShowDiagnostics();
  // The order matters: ShowUnload removes the diagnostics driver, so it has to follow
  // ShowDiagnostics, and it runs after ShowConnect so that the connection tests still see every
  // driver.
  ShowConfiguration();
  ShowConnect();
  ShowUnload();
  bool ok = ShowForm();
  Line(u"== end");
  return ok ? EFI_SUCCESS : EFI_NOT_FOUND;
}
