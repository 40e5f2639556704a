// The form browser: SendForm's console loop and BrowserCallback.
#include "emulator/hii/form_browser.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "emulator/core/firmware.h"
#include "emulator/hii/browser_session.h"
#include "emulator/hii/config_routing.h"
#include "emulator/hii/config_string.h"
#include "emulator/hii/hii_database.h"
#include "firmware/simple_text.h"

namespace emu {
namespace {

EFI_GUID gBrowserGuid = EFI_FORM_BROWSER2_PROTOCOL_GUID;
EFI_GUID gAccessGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
EFI_GUID gDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
const EFI_GUID kSetupClass = EFI_HII_PLATFORM_SETUP_FORMSET_GUID;
EFI_HANDLE gHandle = nullptr;
bool gInstalled = false;
constexpr char kLanguage[] = "en-US";

// The form being shown.
struct ActiveForm {
  EFI_HII_HANDLE List = nullptr;
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = nullptr;  // null: the driver has none
  std::vector<uint8_t> Path;                          // the driver handle's device path
  IfrFormSet Set;
  std::unique_ptr<BrowserSession> Session;
  std::map<EFI_QUESTION_ID, EFI_STRING_ID> ValueStrings;  // string questions' values for callbacks
};
ActiveForm *gActive = nullptr;

std::u16string HeaderOf(const ActiveForm &a, const IfrVarStore &vs) {
  return ConfigHeaderText(ConfigHeader{vs.Guid, vs.Name, a.Path});
}

// Reads each buffer store through the configuration routing.
std::map<EFI_VARSTORE_ID, BrowserStore> LoadStores(const ActiveForm &a) {
  std::map<EFI_VARSTORE_ID, BrowserStore> stores;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = HiiConfigRoutingInstance();
  for (const IfrVarStore &vs : a.Set.VarStores) {
    BrowserStore &s = stores[vs.Id];
    s.Bytes.assign(vs.Size, 0);
    if (!a.Access || a.Path.empty()) continue;
    std::u16string request = HeaderOf(a, vs);
    EFI_STRING progress = nullptr, results = nullptr;
    if (routing->ExtractConfig(routing, request.data(), &progress, &results) != EFI_SUCCESS || !results) continue;
    std::u16string text(results, Ucs2Length(results, kMaxConfigString));
    BootServices()->FreePool(results);
    size_t size = s.Bytes.size(), at = 0;
    s.Available = ConfigToBlockBytes(text, s.Bytes.data(), size, at) == EFI_SUCCESS;
  }
  return stores;
}

// Routes every changed store back to the driver; the first failure.
EFI_STATUS SaveStores(ActiveForm &a) {
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = HiiConfigRoutingInstance();
  for (const IfrVarStore &vs : a.Set.VarStores) {
    BrowserStore &s = a.Session->Stores()[vs.Id];
    if (!s.Dirty || !s.Available) continue;
    std::u16string request = HeaderOf(a, vs) + u"&OFFSET=0&WIDTH=" + HexNumberText(s.Bytes.size(), 4), config;
    size_t at = 0;
    EFI_STATUS st = BlockToConfigText(request, s.Bytes.data(), s.Bytes.size(), config, at);
    EFI_STRING progress = nullptr;
    if (st == EFI_SUCCESS) st = routing->RouteConfig(routing, config.data(), &progress);
    if (EFI_ERROR(st)) return st;
    s.Dirty = false;
  }
  return EFI_SUCCESS;
}

std::u16string StatusText(EFI_STATUS s) {
  char buf[32];
  snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(s));
  std::u16string out;
  for (const char *p = buf; *p; ++p) out.push_back(char16_t(*p));
  return out;
}

// The driver's callback for a question; EFI_UNSUPPORTED when it has none.
EFI_STATUS CallDriver(ActiveForm &a, EFI_BROWSER_ACTION action, const IfrStatement &st,
                      EFI_BROWSER_ACTION_REQUEST *request) {
  if (!a.Access || !(st.Flags & EFI_IFR_FLAG_CALLBACK)) return EFI_UNSUPPORTED;
  EFI_IFR_TYPE_VALUE value;
  memset(&value, 0, sizeof value);
  UINT8 type = EFI_IFR_TYPE_UNDEFINED;
  switch (st.Kind) {
  case IfrKind::Checkbox:
    type = EFI_IFR_TYPE_BOOLEAN;
    value.b = BOOLEAN(a.Session->Value(st).value_or(0) != 0);
    break;
  case IfrKind::Numeric:
  case IfrKind::OneOf: {
    type = st.Width == 1 ? EFI_IFR_TYPE_NUM_SIZE_8 : st.Width == 2 ? EFI_IFR_TYPE_NUM_SIZE_16
         : st.Width == 4 ? EFI_IFR_TYPE_NUM_SIZE_32 : EFI_IFR_TYPE_NUM_SIZE_64;
    value.u64 = a.Session->Value(st).value_or(0);
    break;
  }
  case IfrKind::String: {
    type = EFI_IFR_TYPE_STRING;
    std::u16string text = a.Session->StringValue(st);
    EFI_HII_STRING_PROTOCOL *strings = HiiStringInstance();
    EFI_STRING_ID &id = a.ValueStrings[st.Question];
    if (!id) strings->NewString(strings, a.List, &id, kLanguage, nullptr, text.data(), nullptr);
    else strings->SetString(strings, a.List, id, kLanguage, text.data(), nullptr);
    value.string = id;
    break;
  }
  case IfrKind::Action: type = EFI_IFR_TYPE_ACTION; break;
  default: break;
  }
  EFI_BROWSER_ACTION_REQUEST scratch = EFI_BROWSER_ACTION_REQUEST_NONE;
  return a.Access->Callback(a.Access, action, st.Question, type, &value, request ? request : &scratch);
}

void Draw(const ActiveForm &a, size_t columns) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = SystemTable()->ConOut;
  out->EnableCursor(out, FALSE);
  out->SetAttribute(out, 0x07);
  out->ClearScreen(out);
  EFI_HII_HANDLE list = a.List;
  for (const BrowserLine &line : a.Session->Render(columns, [list](EFI_STRING_ID id) {
         return HiiListString(list, id, kLanguage);
       })) {
    out->SetAttribute(out, line.Attribute);
    std::u16string text = line.Text;
    out->OutputString(out, text.data());
    out->SetAttribute(out, 0x07);
    out->OutputString(out, const_cast<CHAR16 *>(u"\r\n"));
  }
}

EFI_INPUT_KEY ReadKey() {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = SystemTable()->ConIn;
  for (;;) {
    EFI_INPUT_KEY k{};
    if (in->ReadKeyStroke(in, &k) == EFI_SUCCESS) return k;
    UINTN index = 0;
    BootServices()->WaitForEvent(1, &in->WaitForKey, &index);
  }
}

// Runs the form until it is left; the action request of the callbacks.
EFI_BROWSER_ACTION_REQUEST RunForm(ActiveForm &a, size_t columns) {
  EFI_BROWSER_ACTION_REQUEST result = EFI_BROWSER_ACTION_REQUEST_NONE;
  const IfrForm &form = a.Session->Form();
  for (const IfrStatement &st : form.Statements) CallDriver(a, EFI_BROWSER_ACTION_FORM_OPEN, st, nullptr);
  for (bool done = false; !done;) {
    Draw(a, columns);
    EFI_INPUT_KEY k = ReadKey();
    BrowserEvent ev = a.Session->HandleKey({k.ScanCode, k.UnicodeChar});
    EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
    if (ev.What == BrowserEvent::Changed || ev.What == BrowserEvent::Action) {
      const IfrStatement &st = form.Statements[ev.Statement];
      EFI_STATUS s = CallDriver(a, EFI_BROWSER_ACTION_CHANGING, st, &request);
      if (!EFI_ERROR(s) || s == EFI_UNSUPPORTED) s = CallDriver(a, EFI_BROWSER_ACTION_CHANGED, st, &request);
      if (EFI_ERROR(s) && s != EFI_UNSUPPORTED) {
        if (ev.What == BrowserEvent::Changed) a.Session->RevertLastChange();
        a.Session->SetMessage(u"The driver refused the change (status " + StatusText(s) + u").");
        request = EFI_BROWSER_ACTION_REQUEST_NONE;
      }
    }
    bool save = ev.What == BrowserEvent::Save, leave = save || ev.What == BrowserEvent::Discard;
    switch (request) {
    case EFI_BROWSER_ACTION_REQUEST_SUBMIT:
    case EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT: save = leave = true; break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_APPLY: save = true; break;
    case EFI_BROWSER_ACTION_REQUEST_EXIT:
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT: leave = true; break;
    case EFI_BROWSER_ACTION_REQUEST_RESET:
    case EFI_BROWSER_ACTION_REQUEST_RECONNECT:
      result = request;
      leave = true;
      break;
    default: break;
    }
    if (save) {
      EFI_STATUS s = SaveStores(a);
      if (EFI_ERROR(s)) {
        a.Session->SetMessage(u"Saving failed (status " + StatusText(s) + u").");
        continue;
      }
    }
    done = leave;
  }
  for (const IfrStatement &st : form.Statements) CallDriver(a, EFI_BROWSER_ACTION_FORM_CLOSE, st, nullptr);
  return result;
}

bool MatchesFormSet(const IfrFormSet &fs, const EFI_GUID *guid) {
  const EFI_GUID &want = guid ? *guid : kSetupClass;
  if (guid && fs.Guid == want) return true;
  for (const EFI_GUID &c : fs.Classes)
    if (c == want) return true;
  return false;
}

EFI_STATUS EFIAPI SendForm(CONST EFI_FORM_BROWSER2_PROTOCOL *, EFI_HII_HANDLE *Handles, UINTN HandleCount,
                           EFI_GUID *FormSetGuid, EFI_FORM_ID FormId, CONST EFI_SCREEN_DESCRIPTOR *Screen,
                           EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  if (!Handles || HandleCount == 0) return EFI_INVALID_PARAMETER;
  if (gActive) return EFI_ACCESS_DENIED;  // one form at a time
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = SystemTable()->ConOut;
  UINTN cols = 80, rows = 25;
  if (out->QueryMode(out, UINTN(out->Mode->Mode), &cols, &rows) != EFI_SUCCESS) cols = 80, rows = 25;
  size_t columns = cols;
  if (Screen) {
    if (Screen->LeftColumn >= Screen->RightColumn || Screen->TopRow >= Screen->BottomRow ||
        Screen->RightColumn > cols || Screen->BottomRow > rows)
      return EFI_INVALID_PARAMETER;
    columns = Screen->RightColumn - Screen->LeftColumn;
  }
  auto active = std::make_unique<ActiveForm>();
  size_t formIndex = SIZE_MAX;
  for (UINTN h = 0; h < HandleCount && formIndex == SIZE_MAX; ++h) {
    EFI_HANDLE driver = nullptr;
    if (!HiiFindPackageList(Handles[h], &driver)) continue;
    std::vector<IfrFormSet> sets;
    FormSetsOfList(Handles[h], sets);
    for (IfrFormSet &fs : sets) {
      if (!MatchesFormSet(fs, FormSetGuid) || fs.Forms.empty()) continue;
      for (size_t f = 0; f < fs.Forms.size() && formIndex == SIZE_MAX; ++f)
        if (FormId == 0 || fs.Forms[f].Id == FormId) formIndex = f;
      if (formIndex == SIZE_MAX) continue;
      active->List = Handles[h];
      active->Set = std::move(fs);
      void *iface = nullptr;
      if (driver && BootServices()->HandleProtocol(driver, &gAccessGuid, &iface) == EFI_SUCCESS)
        active->Access = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(iface);
      void *dp = nullptr;
      if (driver && BootServices()->HandleProtocol(driver, &gDevicePathGuid, &dp) == EFI_SUCCESS && dp) {
        auto *p = static_cast<const uint8_t *>(dp);
        active->Path.assign(p, p + DevicePathSize(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(dp)));
      }
      break;
    }
  }
  if (formIndex == SIZE_MAX) return EFI_NOT_FOUND;
  active->Session = std::make_unique<BrowserSession>(active->Set, formIndex, LoadStores(*active));
  gActive = active.get();
  INT32 attribute = out->Mode->Attribute;
  BOOLEAN cursor = out->Mode->CursorVisible;
  EFI_BROWSER_ACTION_REQUEST request = RunForm(*active, columns > 1 ? columns - 1 : columns);
  gActive = nullptr;
  out->SetAttribute(out, UINTN(attribute));
  out->ClearScreen(out);
  out->EnableCursor(out, cursor);
  if (ActionRequest) *ActionRequest = request;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BrowserCallback(CONST EFI_FORM_BROWSER2_PROTOCOL *, UINTN *ResultsDataSize, EFI_STRING ResultsData,
                                  BOOLEAN RetrieveData, CONST EFI_GUID *VariableGuid, CONST CHAR16 *VariableName) {
  if (!ResultsDataSize) return EFI_INVALID_PARAMETER;
  if (!gActive) return EFI_NOT_FOUND;
  std::u16string name;
  if (VariableName) name.assign(VariableName, Ucs2Length(VariableName, 256));
  const IfrVarStore *store = nullptr;
  for (const IfrVarStore &vs : gActive->Set.VarStores)
    if ((!VariableGuid || vs.Guid == *VariableGuid) && (!VariableName || vs.Name == name)) {
      store = &vs;
      break;
    }
  if (!store) return EFI_NOT_FOUND;
  BrowserStore &s = gActive->Session->Stores()[store->Id];
  if (RetrieveData) {
    std::u16string text = u"OFFSET=0&WIDTH=" + HexNumberText(s.Bytes.size(), 4) + u"&VALUE=" +
                          ValueText(s.Bytes.data(), s.Bytes.size());
    UINTN need = (text.size() + 1) * sizeof(CHAR16);
    if (*ResultsDataSize < need) {
      *ResultsDataSize = need;
      return EFI_BUFFER_TOO_SMALL;
    }
    if (!ResultsData) return EFI_INVALID_PARAMETER;
    memcpy(ResultsData, text.c_str(), need);
    *ResultsDataSize = need;
    return EFI_SUCCESS;
  }
  if (!ResultsData) return EFI_INVALID_PARAMETER;
  std::u16string text(ResultsData, Ucs2Length(ResultsData, kMaxConfigString));
  std::vector<uint8_t> copy = s.Bytes;
  size_t size = copy.size(), at = 0;
  EFI_STATUS st = ConfigToBlockBytes(text, copy.data(), size, at);
  if (EFI_ERROR(st)) return st == EFI_BUFFER_TOO_SMALL ? EFI_INVALID_PARAMETER : st;
  s.Bytes = copy;
  s.Dirty = true;
  return EFI_SUCCESS;
}

EFI_FORM_BROWSER2_PROTOCOL gBrowser = {SendForm, BrowserCallback};

} // namespace

EFI_FORM_BROWSER2_PROTOCOL *FormBrowserInstance() { return &gBrowser; }

EFI_STATUS StartFormBrowser(const Machine &m) {
  StopFormBrowser();
  if (!m.HasFormBrowser) return EFI_SUCCESS;
  EFI_STATUS s = BootServices()->InstallProtocolInterface(&gHandle, &gBrowserGuid, EFI_NATIVE_INTERFACE, &gBrowser);
  gInstalled = s == EFI_SUCCESS;
  return s;
}

void StopFormBrowser() {
  if (gInstalled && FirmwareIsUp()) BootServices()->UninstallProtocolInterface(gHandle, &gBrowserGuid, &gBrowser);
  gInstalled = false;
  gHandle = nullptr;
}

} // namespace emu
