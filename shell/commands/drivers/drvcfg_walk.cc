// The driver-configuration walk of drvcfg: per driver its best protocol and
// language, then per controller (and child) the listing, forced defaults,
// validation or options set, and the action the driver asks for.
#include "firmware/driver_configuration.h"
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/commands/drivers/drivers_common.h"
#include "shell/commands/drivers/drvcfg.h"
#include "shell/commands/drivers/handle_numbers.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"

namespace {

struct Target {
  EFI_HANDLE Driver;
  EFI_HANDLE Controller;
  EFI_HANDLE Child;  // null for the controller itself
  const CHAR8 *Languages;
};

void PrintTargetLine(const Target &T) {
  if (T.Controller == nullptr)
    Print(Driver1Msg::STR_DRVCFG_CTRL, GetHandleNumber(T.Driver), T.Languages);
  else if (T.Child == nullptr)
    Print(Driver1Msg::STR_DRVCFG_DRV_CTRL, GetHandleNumber(T.Driver), GetHandleNumber(T.Controller), T.Languages);
  else
    Print(Driver1Msg::STR_DRVCFG_CHILD, GetHandleNumber(T.Driver), GetHandleNumber(T.Controller),
          GetHandleNumber(T.Child), T.Languages);
}

void WaitForEnter(const CHAR16 *What) {
  Print(Driver1Msg::STR_DRVCFG_ENTER_S, What);
  void *response = nullptr;
  PromptTextForResponse(PromptEnterContinue, nullptr, &response);
  rt::Free(response);
}

void ClearScreen() {
  if (rt::gST->ConOut != nullptr) rt::gST->ConOut->ClearScreen(rt::gST->ConOut);
}

// What the driver asked for after a change.
void TakeRequiredAction(EFI_HANDLE Driver, EFI_HANDLE Controller, EFI_HANDLE Child,
                        EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED Action) {
  switch (Action) {
    case EfiDriverConfigurationActionNone:
      Print(Driver1Msg::STR_DRVCFG_NONE);
      break;
    case EfiDriverConfigurationActionStopController:
      Print(Driver1Msg::STR_DRVCFG_STOP);
      WaitForEnter(u"stop controller");
      rt::gBS->DisconnectController(Controller, Driver, Child);
      Print(Driver1Msg::STR_DRVCFG_CTRL_S, u"stopped");
      break;
    case EfiDriverConfigurationActionRestartController: {
      Print(Driver1Msg::STR_DRVCFG_RESTART_S, u"controller");
      WaitForEnter(u"restart controller");
      rt::gBS->DisconnectController(Controller, Driver, Child);
      EFI_HANDLE drivers[2] = {Driver, nullptr};
      rt::gBS->ConnectController(Controller, drivers, nullptr, TRUE);
      Print(Driver1Msg::STR_DRVCFG_CTRL_S, u"restarted");
      break;
    }
    case EfiDriverConfigurationActionRestartPlatform:
      Print(Driver1Msg::STR_DRVCFG_RESTART_S, u"platform");
      WaitForEnter(u"restart platform");
      rt::gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
      break;
    default:
      break;
  }
}

// Lists, forces, validates or sets one target; the status it sets, or
// SHELL_SUCCESS when it sets none.
SHELL_STATUS ActOn(const ConfigWalkOptions &Options, EFI_DRIVER_CONFIGURATION_PROTOCOL *Config, CHAR8 *Language,
                   const Target &T) {
  PrintTargetLine(T);
  EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED action = EfiDriverConfigurationActionNone;
  if (Options.Force) {
    EFI_STATUS status = Config->ForceDefaults(Config, T.Controller, T.Child, Options.DefaultType, &action);
    if (EFI_ERROR(status)) {
      Print(Driver1Msg::STR_DRVCFG_FORCE_FAILED, status);
      return SHELL_DEVICE_ERROR;
    }
    Print(Driver1Msg::STR_DRVCFG_DEF_FORCED);
    TakeRequiredAction(T.Driver, T.Controller, T.Child, action);
  } else if (Options.Validate) {
    EFI_STATUS status = Config->OptionsValid(Config, T.Controller, T.Child);
    if (EFI_ERROR(status)) {
      Print(Driver1Msg::STR_DRVCFG_OPTIONS_INVALID, status);
      return SHELL_DEVICE_ERROR;
    }
    Print(Driver1Msg::STR_DRVCFG_OPTIONS_VALID);
  } else if (Options.Set) {
    ClearScreen();
    EFI_STATUS status = Config->SetOptions(Config, T.Controller, T.Child, Language, &action);
    ClearScreen();
    PrintTargetLine(T);
    if (EFI_ERROR(status)) {
      Print(Driver1Msg::STR_DRVCFG_NOT_SET, status);
      return SHELL_DEVICE_ERROR;
    }
    Print(Driver1Msg::STR_DRVCFG_SET_OK);
    TakeRequiredAction(T.Driver, T.Controller, T.Child, action);
  } else {
    Print(Driver1Msg::STR_DRVCFG_LIST_END);
  }
  return SHELL_SUCCESS;
}

// The driver's configuration protocol (version 2, else 1; *Iso639 set for
// version 1), or null.
EFI_DRIVER_CONFIGURATION_PROTOCOL *OpenConfiguration(EFI_HANDLE Driver, BOOLEAN *Iso639) {
  void *interface = nullptr;
  *Iso639 = FALSE;
  if (!EFI_ERROR(rt::gBS->OpenProtocol(Driver, &gDriverConfiguration2Guid, &interface, rt::gImageHandle, nullptr,
                                       EFI_OPEN_PROTOCOL_GET_PROTOCOL)) &&
      interface != nullptr)
    return static_cast<EFI_DRIVER_CONFIGURATION_PROTOCOL *>(interface);
  *Iso639 = TRUE;
  if (!EFI_ERROR(rt::gBS->OpenProtocol(Driver, &gDriverConfigurationGuid, &interface, rt::gImageHandle, nullptr,
                                       EFI_OPEN_PROTOCOL_GET_PROTOCOL)) &&
      interface != nullptr)
    return static_cast<EFI_DRIVER_CONFIGURATION_PROTOCOL *>(interface);
  return nullptr;
}

// One driver: its controllers (and children) or, for -s without a device,
// the driver itself. Updates *Status with each step's status.
void ServeDriver(const ConfigWalkOptions &Options, EFI_HANDLE Driver, SHELL_STATUS *Status) {
  BOOLEAN iso639 = FALSE;
  EFI_DRIVER_CONFIGURATION_PROTOCOL *config = OpenConfiguration(Driver, &iso639);
  if (config == nullptr) {
    *Status = SHELL_UNSUPPORTED;
    return;
  }
  CHAR8 language[64];
  if (!ChooseDriverLanguage(config->SupportedLanguages, iso639, Options.Language, FALSE, language,
                            sizeof language)) {
    Print(Driver1Msg::STR_GEN_NO_VALUE, kDrvcfgName, u"-l");
    *Status = SHELL_INVALID_PARAMETER;
    return;
  }
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  UINT64 *roles = nullptr;
  if (EFI_ERROR(ClassifyHandles(Driver, nullptr, &count, &handles, &roles))) return;
  OwnedPool<EFI_HANDLE> handleList(handles);
  OwnedPool<UINT64> roleList(roles);
  const CHAR8 *languages = config->SupportedLanguages;

  if (Options.Set && Options.Device == nullptr) {
    ClearScreen();
    EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED action = EfiDriverConfigurationActionNone;
    EFI_STATUS status = config->SetOptions(config, nullptr, nullptr, language, &action);
    ClearScreen();
    PrintTargetLine(Target{Driver, nullptr, nullptr, languages});
    if (EFI_ERROR(status)) {
      Print(Driver1Msg::STR_DRVCFG_NOT_SET, status);
      return;
    }
    Print(Driver1Msg::STR_DRVCFG_SET_OK);
    for (UINTN i = 0; i < count; ++i)
      if (roles[i] & ROLE_CONTROLLER) TakeRequiredAction(Driver, handles[i], nullptr, action);
    return;
  }

  for (UINTN i = 0; i < count; ++i) {
    if (!(roles[i] & ROLE_CONTROLLER)) continue;
    if (Options.Device != nullptr && handles[i] != Options.Device) continue;
    const EFI_HANDLE controller = handles[i];
    if (Options.Child == nullptr) {
      SHELL_STATUS status = ActOn(Options, config, language, Target{Driver, controller, nullptr, languages});
      if (status != SHELL_SUCCESS) *Status = status;
    }
    if (!Options.AllChildren && Options.Child == nullptr) continue;
    UINTN childCount = 0;
    EFI_HANDLE *children = nullptr;
    UINT64 *childRoles = nullptr;
    if (EFI_ERROR(ClassifyHandles(Driver, controller, &childCount, &children, &childRoles))) continue;
    for (UINTN c = 0; c < childCount; ++c) {
      if (!(childRoles[c] & ROLE_CHILD)) continue;
      if (Options.Child != nullptr && children[c] != Options.Child) continue;
      SHELL_STATUS status = ActOn(Options, config, language, Target{Driver, controller, children[c], languages});
      if (status != SHELL_SUCCESS) *Status = status;
    }
    rt::Free(children);
    rt::Free(childRoles);
  }
}

}  // namespace

SHELL_STATUS RunConfigurationWalk(const ConfigWalkOptions &Given) {
  ConfigWalkOptions options = Given;
  if (options.AllChildren && options.Child == nullptr) options.Set = FALSE;
  if (options.Force)
    Print(Driver1Msg::STR_DRVCFG_FORCE_D, options.DefaultType);
  else if (options.Validate)
    Print(Driver1Msg::STR_DRVCFG_VALIDATE);
  else if (options.Set)
    Print(Driver1Msg::STR_DRVCFG_SET);
  EFI_HANDLE given[2] = {options.Driver, nullptr};
  OwnedPool<EFI_HANDLE> all;
  EFI_HANDLE *drivers = given;
  if (options.Driver == nullptr) {
    all.reset(GetHandleListOfEither(&gDriverConfigurationGuid, &gDriverConfiguration2Guid));
    drivers = all.get();
    if (drivers == nullptr) return SHELL_NOT_FOUND;
  }
  SHELL_STATUS status = SHELL_SUCCESS;
  for (EFI_HANDLE *d = drivers; *d != nullptr; ++d) ServeDriver(options, *d, &status);
  return status;
}
