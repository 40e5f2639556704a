// drv_sampleform: a device driver for the sample bus's slot 3 with a setup
// form. Start installs EFI_HII_CONFIG_ACCESS_PROTOCOL on the controller and
// registers a package list (forms and "en-US" strings) for it; the form's
// buffer store "SampleSettings" (SampleSettings below) is kept in the
// non-volatile variable of that name under the form set's GUID. Callbacks:
// the label may not hold '*' (checked on the browser's current data through
// BrowserCallback), the action saves and leaves. Component name 2 with a name
// of 40 characters; Unload disconnects and removes everything.
#include "firmware/hii.h"
#include "firmware/system_table.h"
#include "tests/images/drv_samplebus/sample_bus.h"

namespace {

EFI_GUID gBindingGuid = EFI_DRIVER_BINDING_PROTOCOL_GUID;
EFI_GUID gName2Guid = EFI_COMPONENT_NAME2_PROTOCOL_GUID;
EFI_GUID gLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
EFI_GUID gDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
EFI_GUID gConfigAccessGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
EFI_GUID gRoutingGuid = EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID;
EFI_GUID gDatabaseGuid = EFI_HII_DATABASE_PROTOCOL_GUID;
EFI_GUID gBrowserGuid = EFI_FORM_BROWSER2_PROTOCOL_GUID;
EFI_GUID gFormSetGuid = {0x3c1f0a52, 0x6d2e, 0x4b8f, {0x9a, 0x13, 0x5e, 0x70, 0x2b, 0xc4, 0x81, 0x20}};

#pragma pack(push, 1)
struct SampleSettings {
  UINT8 Enabled;     // question 0x100, checkbox
  UINT8 Turbo;       // 0x101, checkbox, shown while Enabled
  UINT16 Depth;      // 0x102, numeric 1-64, shown while Enabled
  CHAR16 Label[16];  // 0x103, string of 1-15 characters
};
#pragma pack(pop)
static_assert(sizeof(SampleSettings) == 36);

constexpr CHAR16 kStoreName[] = u"SampleSettings";

#define W16(x) UINT8((x) & 0xFF), UINT8(((x) >> 8) & 0xFF)
#define FORMSET_GUID_BYTES 0x52, 0x0a, 0x1f, 0x3c, 0x2e, 0x6d, 0x8f, 0x4b, 0x9a, 0x13, 0x5e, 0x70, 0x2b, 0xc4, 0x81, 0x20
#define SETUP_CLASS_BYTES 0x71, 0x99, 0x03, 0x93, 0x45, 0x85, 0x04, 0x4b, 0xb4, 0x5e, 0x32, 0xeb, 0x83, 0x26, 0x04, 0x0e

// The form set, opcode by opcode (string ids refer to kStrings).
const UINT8 kIfr[] = {
    // FORM_SET (scope): GUID, title 2, help 3, one class GUID
    EFI_IFR_FORM_SET_OP, 0x80 | 39, FORMSET_GUID_BYTES, W16(2), W16(3), 0x01, SETUP_CLASS_BYTES,
    // DEFAULTSTORE: name 19, standard
    EFI_IFR_DEFAULTSTORE_OP, 6, W16(19), W16(EFI_HII_DEFAULT_CLASS_STANDARD),
    // VARSTORE: id 1, 36 bytes, "SampleSettings"
    EFI_IFR_VARSTORE_OP, 37, FORMSET_GUID_BYTES, W16(1), W16(36),
    'S', 'a', 'm', 'p', 'l', 'e', 'S', 'e', 't', 't', 'i', 'n', 'g', 's', 0,
    // FORM 1 (scope), title 4
    EFI_IFR_FORM_OP, 0x80 | 6, W16(1), W16(4),
    EFI_IFR_SUBTITLE_OP, 7, W16(5), W16(0), 0,
    // CHECKBOX 0x100 at offset 0, default on
    EFI_IFR_CHECKBOX_OP, 14, W16(6), W16(7), W16(0x100), W16(1), W16(0), 0, EFI_IFR_CHECKBOX_DEFAULT,
    // SUPPRESS_IF (scope) question 0x100 == 0
    EFI_IFR_SUPPRESS_IF_OP, 0x80 | 2,
    EFI_IFR_EQ_ID_VAL_OP, 6, W16(0x100), W16(0),
    EFI_IFR_CHECKBOX_OP, 14, W16(8), W16(9), W16(0x101), W16(1), W16(1), 0, 0,
    // NUMERIC 0x102 (scope), 16-bit decimal 1..64 step 1, default 8
    EFI_IFR_NUMERIC_OP, 0x80 | 20, W16(10), W16(11), W16(0x102), W16(1), W16(2), 0,
    EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_UINT_DEC, W16(1), W16(64), W16(1),
    EFI_IFR_DEFAULT_OP, 7, W16(EFI_HII_DEFAULT_CLASS_STANDARD), EFI_IFR_TYPE_NUM_SIZE_16, W16(8),
    EFI_IFR_END_OP, 2,
    EFI_IFR_END_OP, 2,
    // STRING 0x103 at offset 4, 1-15 characters, with callback
    EFI_IFR_STRING_OP, 16, W16(12), W16(13), W16(0x103), W16(1), W16(4), EFI_IFR_FLAG_CALLBACK, 1, 15, 0,
    EFI_IFR_SUBTITLE_OP, 7, W16(14), W16(0), 0,
    EFI_IFR_TEXT_OP, 8, W16(15), W16(0), W16(16),
    // ACTION 0x104 with callback, no storage
    EFI_IFR_ACTION_OP, 15, W16(17), W16(18), W16(0x104), W16(0), W16(0xFFFF), EFI_IFR_FLAG_CALLBACK, W16(0),
    EFI_IFR_END_OP, 2,
    EFI_IFR_END_OP, 2,
};

// String ids 1, 2, ...
const CHAR16 *const kStrings[] = {
    u"English",
    u"Sample Device Setup",
    u"Settings of the sample form driver's device.",
    u"Sample Device Settings",
    u"Device Settings",
    u"Enable Device",
    u"Turns the sample device on or off.",
    u"Turbo Mode",
    u"Runs the device at double speed.",
    u"Queue Depth",
    u"Requests in flight, 1 to 64.",
    u"Device Label",
    u"A name for the device, 1 to 15 characters.",
    u"",
    u"Firmware Revision",
    u"1.0",
    u"Save Changes and Exit",
    u"Saves the settings and leaves the form.",
    u"Standard Defaults",
};

struct FormState {
  EFI_HANDLE Controller;
  EFI_HII_HANDLE Hii;
};
FormState gForm;  // one controller (slot 3)

UINTN TextLength(const CHAR16 *s) {
  UINTN n = 0;
  while (s[n]) ++n;
  return n;
}

// The package list: header, forms, strings, end. Pool; the caller frees it.
EFI_HII_PACKAGE_LIST_HEADER *BuildPackageList() {
  constexpr UINT8 kLanguage[] = "en-US";
  constexpr UINTN kStringHeader = sizeof(EFI_HII_STRING_PACKAGE_HDR) + sizeof kLanguage;
  UINTN strings = kStringHeader + 1;  // blocks and the end block
  for (const CHAR16 *s : kStrings) strings += 1 + (TextLength(s) + 1) * 2;
  UINTN forms = sizeof(EFI_HII_PACKAGE_HEADER) + sizeof kIfr;
  UINTN total = sizeof(EFI_HII_PACKAGE_LIST_HEADER) + forms + strings + sizeof(EFI_HII_PACKAGE_HEADER);
  auto *list = static_cast<UINT8 *>(rt::AllocateZero(total));
  if (!list) return nullptr;
  auto *head = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(list);
  head->PackageListGuid = gFormSetGuid;
  head->PackageLength = UINT32(total);
  UINT8 *p = list + sizeof *head;
  auto *fh = reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(p);
  HiiSetPackageLength(*fh, UINT32(forms));
  fh->Type = EFI_HII_PACKAGE_FORMS;
  __builtin_memcpy(p + sizeof *fh, kIfr, sizeof kIfr);
  p += forms;
  auto *sh = reinterpret_cast<EFI_HII_STRING_PACKAGE_HDR *>(p);
  HiiSetPackageLength(sh->Header, UINT32(strings));
  sh->Header.Type = EFI_HII_PACKAGE_STRINGS;
  sh->HdrSize = UINT32(kStringHeader);
  sh->StringInfoOffset = UINT32(kStringHeader);
  sh->LanguageName = 1;
  __builtin_memcpy(p + sizeof *sh, kLanguage, sizeof kLanguage);
  UINT8 *b = p + kStringHeader;
  for (const CHAR16 *s : kStrings) {
    *b++ = EFI_HII_SIBT_STRING_UCS2;
    UINTN bytes = (TextLength(s) + 1) * 2;
    __builtin_memcpy(b, s, bytes);
    b += bytes;
  }
  *b++ = EFI_HII_SIBT_END;
  auto *end = reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(b);
  HiiSetPackageLength(*end, sizeof *end);
  end->Type = EFI_HII_PACKAGE_END;
  return head;
}

void Defaults(SampleSettings &s) {
  __builtin_memset(&s, 0, sizeof s);
  s.Enabled = 1;
  s.Depth = 8;
  const CHAR16 label[] = u"sample";
  __builtin_memcpy(s.Label, label, sizeof label);
}

void LoadSettings(SampleSettings &s) {
  UINTN size = sizeof s;
  if (EFI_ERROR(rt::gRT->GetVariable(const_cast<CHAR16 *>(kStoreName), &gFormSetGuid, nullptr, &size, &s)) ||
      size != sizeof s)
    Defaults(s);
}

// ---- Configuration strings ----------------------------------------------------------

CHAR16 HexDigit(UINTN v) { return CHAR16(v < 10 ? u'0' + v : u'a' + v - 10); }

CHAR16 *AppendHexBytes(CHAR16 *out, const UINT8 *bytes, UINTN n) {
  for (UINTN i = 0; i < n; ++i) {
    *out++ = HexDigit(bytes[i] >> 4);
    *out++ = HexDigit(bytes[i] & 15);
  }
  return out;
}

CHAR16 *AppendText(CHAR16 *out, const CHAR16 *text) {
  while (*text) *out++ = *text++;
  return out;
}

UINTN DevicePathBytes(const EFI_DEVICE_PATH_PROTOCOL *dp) {
  auto *p = reinterpret_cast<const UINT8 *>(dp);
  UINTN at = 0;
  for (UINTN guard = 0; guard < 64; ++guard) {
    UINTN len = p[at + 2] | (p[at + 3] << 8);
    if (len < 4) return 0;
    at += len;
    if (p[at - len] == END_DEVICE_PATH_TYPE) return at;
  }
  return 0;
}

// "GUID=...&NAME=...&PATH=..." of the store on Controller, plus Tail. Pool;
// the caller frees it. Null when out of pool or without a device path.
CHAR16 *BuildConfigHeader(EFI_HANDLE Controller, const CHAR16 *Tail) {
  EFI_DEVICE_PATH_PROTOCOL *dp = nullptr;
  if (EFI_ERROR(rt::gBS->HandleProtocol(Controller, &gDevicePathGuid, reinterpret_cast<void **>(&dp)))) return nullptr;
  UINTN pathBytes = DevicePathBytes(dp);
  if (!pathBytes) return nullptr;
  UINTN chars = 5 + 32 + 6 + TextLength(kStoreName) * 4 + 6 + pathBytes * 2 + TextLength(Tail) + 1;
  auto *out = static_cast<CHAR16 *>(rt::Allocate(chars * sizeof(CHAR16)));
  if (!out) return nullptr;
  CHAR16 *p = AppendText(out, u"GUID=");
  p = AppendHexBytes(p, reinterpret_cast<const UINT8 *>(&gFormSetGuid), 16);
  p = AppendText(p, u"&NAME=");
  for (const CHAR16 *c = kStoreName; *c; ++c)
    for (int shift = 12; shift >= 0; shift -= 4) *p++ = HexDigit((*c >> shift) & 15);
  p = AppendText(p, u"&PATH=");
  p = AppendHexBytes(p, reinterpret_cast<const UINT8 *>(dp), pathBytes);
  p = AppendText(p, Tail);
  *p = 0;
  return out;
}

CHAR16 Lower(CHAR16 c) { return c >= u'A' && c <= u'Z' ? CHAR16(c + 32) : c; }

// Whether Request starts with this store's GUID and NAME (hex digits in
// either case).
bool NamesOurStore(const CHAR16 *Request, EFI_HANDLE Controller) {
  CHAR16 *ours = BuildConfigHeader(Controller, u"");
  if (!ours) return false;
  const CHAR16 *path = ours;
  while (*path && !(path[0] == u'&' && path[1] == u'P')) ++path;
  UINTN n = UINTN(path - ours);
  bool same = true;
  for (UINTN i = 0; i < n && same; ++i) same = Request[i] && Lower(Request[i]) == Lower(ours[i]);
  same = same && (Request[n] == u'&' || Request[n] == 0);
  rt::Free(ours);
  return same;
}

bool HasOffset(const CHAR16 *s) {
  for (; *s; ++s)
    if (s[0] == u'O' && s[1] == u'F' && s[2] == u'F' && s[3] == u'S' && s[4] == u'E' && s[5] == u'T') return true;
  return false;
}

EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing() {
  EFI_HII_CONFIG_ROUTING_PROTOCOL *r = nullptr;
  rt::gBS->LocateProtocol(&gRoutingGuid, nullptr, reinterpret_cast<void **>(&r));
  return r;
}

EFI_STATUS EFIAPI ExtractConfig(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, CONST EFI_STRING Request,
                                EFI_STRING *Progress, EFI_STRING *Results) {
  if (!Progress || !Results) return EFI_INVALID_PARAMETER;
  *Progress = Request;
  if (Request && !NamesOurStore(Request, gForm.Controller)) return EFI_NOT_FOUND;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = Routing();
  if (!routing) return EFI_NOT_FOUND;
  SampleSettings settings;
  LoadSettings(settings);
  // A request without block names asks for the whole store.
  CHAR16 *whole = nullptr;
  if (!Request || !HasOffset(Request)) {
    whole = BuildConfigHeader(gForm.Controller, u"&OFFSET=0&WIDTH=0000000000000024");
    if (!whole) return EFI_OUT_OF_RESOURCES;
  }
  EFI_STRING progress = nullptr;
  EFI_STATUS s = routing->BlockToConfig(routing, whole ? whole : Request, reinterpret_cast<UINT8 *>(&settings),
                                        sizeof settings, Results, &progress);
  if (whole) {
    rt::Free(whole);
    if (Request) *Progress = Request + TextLength(Request);
  } else {
    *Progress = progress;
  }
  return s;
}

EFI_STATUS EFIAPI RouteConfig(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, CONST EFI_STRING Configuration,
                              EFI_STRING *Progress) {
  if (!Configuration || !Progress) return EFI_INVALID_PARAMETER;
  *Progress = Configuration;
  if (!NamesOurStore(Configuration, gForm.Controller)) return EFI_NOT_FOUND;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = Routing();
  if (!routing) return EFI_NOT_FOUND;
  SampleSettings settings;
  LoadSettings(settings);
  UINTN size = sizeof settings;
  EFI_STATUS s = routing->ConfigToBlock(routing, Configuration, reinterpret_cast<UINT8 *>(&settings), &size, Progress);
  if (EFI_ERROR(s)) return s;
  settings.Label[15] = 0;
  return rt::gRT->SetVariable(const_cast<CHAR16 *>(kStoreName), &gFormSetGuid,
                              EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof settings, &settings);
}

// The browser's current copy of the store (its configuration body behind a
// placeholder header, as ConfigToBlock wants a whole response).
EFI_STATUS BrowserSettings(SampleSettings &settings) {
  EFI_FORM_BROWSER2_PROTOCOL *browser = nullptr;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = Routing();
  if (EFI_ERROR(rt::gBS->LocateProtocol(&gBrowserGuid, nullptr, reinterpret_cast<void **>(&browser))) || !routing)
    return EFI_NOT_FOUND;
  UINTN size = 0;
  EFI_STATUS s = browser->BrowserCallback(browser, &size, nullptr, TRUE, &gFormSetGuid, kStoreName);
  if (s != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(s) ? s : EFI_NOT_FOUND;
  constexpr CHAR16 kHeader[] = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&";
  constexpr UINTN kHeaderChars = sizeof kHeader / sizeof(CHAR16) - 1;
  auto *resp = static_cast<CHAR16 *>(rt::Allocate(kHeaderChars * sizeof(CHAR16) + size));
  if (!resp) return EFI_OUT_OF_RESOURCES;
  __builtin_memcpy(resp, kHeader, kHeaderChars * sizeof(CHAR16));
  s = browser->BrowserCallback(browser, &size, resp + kHeaderChars, TRUE, &gFormSetGuid, kStoreName);
  if (!EFI_ERROR(s)) {
    LoadSettings(settings);
    UINTN blockSize = sizeof settings;
    EFI_STRING progress = nullptr;
    s = routing->ConfigToBlock(routing, resp, reinterpret_cast<UINT8 *>(&settings), &blockSize, &progress);
  }
  rt::Free(resp);
  return s;
}

EFI_STATUS EFIAPI Callback(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION Action,
                           EFI_QUESTION_ID Question, UINT8, EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *Request) {
  if (Action != EFI_BROWSER_ACTION_CHANGED) return EFI_UNSUPPORTED;
  if (!Request) return EFI_INVALID_PARAMETER;
  if (Question == 0x104) {
    *Request = EFI_BROWSER_ACTION_REQUEST_SUBMIT;
    return EFI_SUCCESS;
  }
  if (Question != 0x103) return EFI_UNSUPPORTED;
  SampleSettings settings;
  EFI_STATUS s = BrowserSettings(settings);
  if (EFI_ERROR(s)) return s;
  for (UINTN i = 0; i < 16 && settings.Label[i]; ++i)
    if (settings.Label[i] == u'*') return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

EFI_HII_CONFIG_ACCESS_PROTOCOL gAccess = {ExtractConfig, RouteConfig, Callback};

// ---- Driver binding ------------------------------------------------------------------

EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  return SampleTestDevice(This, Controller, kSampleFormSlots, EFI_OPEN_PROTOCOL_BY_DRIVER);
}

EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  if (gForm.Controller) return EFI_ALREADY_STARTED;
  EFI_HII_DATABASE_PROTOCOL *db = nullptr;
  if (EFI_ERROR(rt::gBS->LocateProtocol(&gDatabaseGuid, nullptr, reinterpret_cast<void **>(&db))))
    return EFI_UNSUPPORTED;
  SampleDevice *dev = nullptr;
  EFI_STATUS s = SampleOpenDevice(This, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER, &dev);
  if (EFI_ERROR(s)) return s;
  EFI_HII_PACKAGE_LIST_HEADER *list = BuildPackageList();
  s = list ? rt::gBS->InstallProtocolInterface(&Controller, &gConfigAccessGuid, EFI_NATIVE_INTERFACE, &gAccess)
           : EFI_OUT_OF_RESOURCES;
  if (EFI_ERROR(s)) {
    rt::Free(list);
    SampleCloseDevice(This, Controller);
    return s;
  }
  s = db->NewPackageList(db, list, Controller, &gForm.Hii);
  rt::Free(list);
  if (EFI_ERROR(s)) {
    rt::gBS->UninstallProtocolInterface(Controller, &gConfigAccessGuid, &gAccess);
    SampleCloseDevice(This, Controller);
    return s;
  }
  gForm.Controller = Controller;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN, EFI_HANDLE *) {
  if (Controller != gForm.Controller) return EFI_DEVICE_ERROR;
  EFI_HII_DATABASE_PROTOCOL *db = nullptr;
  if (!EFI_ERROR(rt::gBS->LocateProtocol(&gDatabaseGuid, nullptr, reinterpret_cast<void **>(&db))))
    db->RemovePackageList(db, gForm.Hii);
  EFI_STATUS s = rt::gBS->UninstallProtocolInterface(Controller, &gConfigAccessGuid, &gAccess);
  if (EFI_ERROR(s)) return s;
  gForm = {};
  return SampleCloseDevice(This, Controller);
}

EFI_DRIVER_BINDING_PROTOCOL gBinding = {Supported, Start, Stop, 0x13, nullptr, nullptr};

EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME_PROTOCOL *This, CHAR8 *Language, CHAR16 **Name) {
  if (!Language || !Name) return EFI_INVALID_PARAMETER;
  if (!SampleLanguageSupported(This->SupportedLanguages, Language, false)) return EFI_UNSUPPORTED;
  *Name = const_cast<CHAR16 *>(u"Sample Setup Form Driver with Long Names");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                    CHAR8 *Language, CHAR16 **Name) {
  if (!Controller || !Language || !Name) return EFI_INVALID_PARAMETER;
  if (Child || Controller != gForm.Controller) return EFI_UNSUPPORTED;
  if (!SampleLanguageSupported(This->SupportedLanguages, Language, false)) return EFI_UNSUPPORTED;
  *Name = const_cast<CHAR16 *>(u"Sample Device With Setup");
  return EFI_SUCCESS;
}

CHAR8 gLanguages2[] = "en-US";
EFI_COMPONENT_NAME2_PROTOCOL gName2 = {GetDriverName, GetControllerName, gLanguages2};

EFI_STATUS EFIAPI Unload(EFI_HANDLE ImageHandle) {
  EFI_STATUS s = SampleDisconnectAll(ImageHandle);
  if (EFI_ERROR(s)) return s;
  if (gForm.Controller) return EFI_DEVICE_ERROR;
  return rt::gBS->UninstallMultipleProtocolInterfaces(ImageHandle, &gBindingGuid, &gBinding, &gName2Guid, &gName2,
                                                      nullptr);
}

} // namespace

EFI_STATUS ImageMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  EFI_LOADED_IMAGE_PROTOCOL *li = nullptr;
  EFI_STATUS s = rt::gBS->HandleProtocol(ImageHandle, &gLoadedImageGuid, reinterpret_cast<void **>(&li));
  if (EFI_ERROR(s)) return s;
  gBinding.ImageHandle = ImageHandle;
  gBinding.DriverBindingHandle = ImageHandle;
  s = rt::gBS->InstallMultipleProtocolInterfaces(&ImageHandle, &gBindingGuid, &gBinding, &gName2Guid, &gName2,
                                                 nullptr);
  if (EFI_ERROR(s)) return s;
  li->Unload = Unload;
  return EFI_SUCCESS;
}
