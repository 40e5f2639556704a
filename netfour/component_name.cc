// Component names: "IP4 Network Service Driver" and per-child names.
#include "byte_order.h"
#include "driver_state.h"
#include "guids.h"
#include "nic_binding.h"
#include "nic_service.h"

namespace {
// Answers name queries for the driver and its IPv4 children through two protocol tables that share
// the same pair of functions. LanguageSupported tells the tables apart by their address and
// applies the language format of each. The driver name is a fixed string, while a child name is
// composed on request from the child's mode data, after the handle has been checked against the
// service's MNP child. All child names share one static buffer, so a returned name holds only
// until the next one is composed.
CHAR16 gDriverName[] = u"IP4 Network Service Driver";
CHAR16 gChildName[80];
CHAR8 gLanguagesEng[] = "eng";
CHAR8 gLanguagesEn[] = "en";

EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME_PROTOCOL *This, CHAR8 *Language, CHAR16 **DriverName);
EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                    CHAR8 *Language, CHAR16 **ControllerName);

EFI_COMPONENT_NAME_PROTOCOL gName = {GetDriverName, GetControllerName, gLanguagesEng};
EFI_COMPONENT_NAME2_PROTOCOL gName2 = {GetDriverName, GetControllerName, gLanguagesEn};

bool LanguageSupported(EFI_COMPONENT_NAME_PROTOCOL *This, const CHAR8 *Language) {
  // The older table takes exactly the code "eng"; a short string ends the chain at its terminator,
  // so nothing beyond it is read.
  if (This == &gName) return Language[0] == 'e' && Language[1] == 'n' && Language[2] == 'g' && Language[3] == 0;
  // Accepts "en" and tagged forms such as "en-US", while "eng" fails because its third character
  // is neither the terminator nor a hyphen.
  return Language[0] == 'e' && Language[1] == 'n' && (Language[2] == 0 || Language[2] == '-');
}

void AppendText(UINTN *At, const char *Text) {
  while (*Text && *At + 1 < sizeof gChildName / sizeof gChildName[0]) gChildName[(*At)++] = static_cast<CHAR16>(*Text++);
  gChildName[*At] = 0;
}

// Digits come out lowest first and are then reversed, so 192 is collected as 2, 9, 1. Value must
// stay below 1000, or text would have no room for its terminator; an address byte reaches 255 at
// most.
void AppendDecimal(UINTN *At, UINT32 Value) {
  char digits[4];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + Value % 10);
    Value /= 10;
  } while (Value);
  char text[4] = {};
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  AppendText(At, text);
}

// The child must be one this driver opened from the service's MNP child.
bool IsOurChild(NicService *Service, EFI_HANDLE Child) {
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *entries = nullptr;
  UINTN count = 0;
  if (!Service->MnpChild || EFI_ERROR(rt::gBS->OpenProtocolInformation(Service->MnpChild, &gMnpGuid, &entries, &count)))
    return false;
  bool found = false;
  for (UINTN i = 0; i < count; ++i)
    if ((entries[i].Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) && entries[i].ControllerHandle == Child &&
        entries[i].AgentHandle == Service->Image)
      found = true;
  // The firmware allocates the entry array from pool and leaves its release to the caller.
  rt::gBS->FreePool(entries);
  return found;
}

EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME_PROTOCOL *This, CHAR8 *Language, CHAR16 **DriverName) {
  if (!This || !Language || !DriverName) return EFI_INVALID_PARAMETER;
  if (!LanguageSupported(This, Language)) return EFI_UNSUPPORTED;
  *DriverName = gDriverName;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                    CHAR8 *Language, CHAR16 **ControllerName) {
  if (!This || !Controller || !Language || !ControllerName) return EFI_INVALID_PARAMETER;
  // A null Child asks for the name of the controller itself, which is not offered here.
  if (!Child) return EFI_UNSUPPORTED;
  void *binding = nullptr;
  if (EFI_ERROR(rt::gBS->OpenProtocol(Controller, &gIp4ServiceBindingGuid, &binding, Driver().Image, Controller,
                                      EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    return EFI_UNSUPPORTED;
  NicService *service = ServiceFromBinding(static_cast<EFI_SERVICE_BINDING_PROTOCOL *>(binding));
  if (!service || !IsOurChild(service, Child)) return EFI_UNSUPPORTED;
  void *ip4 = nullptr;
  if (EFI_ERROR(rt::gBS->OpenProtocol(Child, &gIp4Guid, &ip4, Driver().Image, Child, EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    return EFI_UNSUPPORTED;
  auto *proto = static_cast<EFI_IP4_PROTOCOL *>(ip4);
  EFI_IP4_MODE_DATA mode;
  EFI_STATUS s = proto->GetModeData(proto, &mode, nullptr, nullptr);
  if (EFI_ERROR(s) && s != EFI_INVALID_PARAMETER) return s;
  UINTN at = 0;
  if (mode.IsStarted && mode.IsConfigured) {
    AppendText(&at, "IPv4 (SrcIP=");
    for (int i = 0; i < 4; ++i) {
      if (i) AppendText(&at, ".");
      AppendDecimal(&at, mode.ConfigData.StationAddress.Addr[i]);
    }
    AppendText(&at, ")");
  } else {
    AppendText(&at, "IPv4 (Not started)");
  }
  if (!LanguageSupported(This, Language)) return EFI_UNSUPPORTED;
  *ControllerName = gChildName;
  return EFI_SUCCESS;
}
} // namespace

EFI_COMPONENT_NAME_PROTOCOL *NetfourComponentName() { return &gName; }
EFI_COMPONENT_NAME2_PROTOCOL *NetfourComponentName2() { return &gName2; }
