// drvdiag: lists the diagnostics that drivers offer for their controllers
// and children, or runs them (-s standard, -e extended, -m manufacturing).
#include "firmware/driver_diagnostics.h"
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/commands/drivers/drivers_common.h"
#include "shell/commands/drivers/handle_numbers.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"

namespace {
const ArgTableEntry kDrvdiagFlags[] = {{u"-c", KindSwitch}, {u"-s", KindSwitch}, {u"-e", KindSwitch},
                                       {u"-m", KindSwitch}, {u"-l", KindSwitchValue}, {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"drvdiag";
constexpr CommandSpec kDrvdiag = {.Name = kName, .Flags = kDrvdiagFlags, .ParseFailed = SHELL_NOT_FOUND};
constexpr UINT32 kListMode = 3;

struct DiagRun {
  UINT32 Mode;              // a diagnostic type, or kListMode
  const CHAR8 *Language;    // the -l value, or null
  BOOLEAN AllChildren;      // -c
  EFI_STATUS LastError;     // the last failing visit
};

// The protocol to run: version 2 unless -l names an ISO 639-2 code; the
// older one when version 2 is missing and no -l was given.
EFI_DRIVER_DIAGNOSTICS_PROTOCOL *OpenDiagnostics(EFI_HANDLE Driver, const CHAR8 *Language, BOOLEAN *Iso639) {
  const BOOLEAN rfc = Language == nullptr || (Language[0] && Language[1] && Language[2] == '-');
  void *interface = nullptr;
  if (rfc && !EFI_ERROR(rt::gBS->OpenProtocol(Driver, &gDriverDiagnostics2Guid, &interface, rt::gImageHandle,
                                              nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    *Iso639 = FALSE;
    return static_cast<EFI_DRIVER_DIAGNOSTICS_PROTOCOL *>(interface);
  }
  if (Language != nullptr && rfc) return nullptr;
  if (EFI_ERROR(rt::gBS->OpenProtocol(Driver, &gDriverDiagnosticsGuid, &interface, rt::gImageHandle, nullptr,
                                      EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    return nullptr;
  *Iso639 = TRUE;
  return static_cast<EFI_DRIVER_DIAGNOSTICS_PROTOCOL *>(interface);
}

EFI_STATUS RunOne(DiagRun &Run, EFI_HANDLE Driver, EFI_HANDLE Controller, EFI_HANDLE Child) {
  BOOLEAN iso639 = FALSE;
  EFI_DRIVER_DIAGNOSTICS_PROTOCOL *diag = OpenDiagnostics(Driver, Run.Language, &iso639);
  if (diag == nullptr) return EFI_UNSUPPORTED;
  CHAR8 language[64];
  if (!ChooseDriverLanguage(diag->SupportedLanguages, iso639, Run.Language, TRUE, language, sizeof language))
    return EFI_UNSUPPORTED;
  EFI_GUID *errorType = nullptr;
  UINTN size = 0;
  CHAR16 *buffer = nullptr;
  EFI_STATUS status = diag->RunDiagnostics(diag, Controller, Child, (EFI_DRIVER_DIAGNOSTIC_TYPE)Run.Mode, language,
                                           &errorType, &size, &buffer);
  rt::Free(buffer);
  return status;
}

void Visit(DiagRun &Run, EFI_HANDLE Driver, EFI_HANDLE Controller, EFI_HANDLE Child) {
  const UINTN driver = GetHandleNumber(Driver), controller = GetHandleNumber(Controller),
              child = GetHandleNumber(Child);
  if (Run.Mode == kListMode) {
    Print(Driver1Msg::STR_DRVDIAG_ITEM_LINE, driver, controller, child);
    return;
  }
  EFI_STATUS status = RunOne(Run, Driver, Controller, Child);
  Print(Driver1Msg::STR_3P_RESULT, u"DrvDiag", driver, controller, child, status);
  if (EFI_ERROR(status)) Run.LastError = status;
}

void ServeDriver(DiagRun &Run, EFI_HANDLE Driver, EFI_HANDLE Controller, EFI_HANDLE Child) {
  if (Run.Mode == kListMode) Print(Driver1Msg::STR_DRVDIAG_DRIVER_HEADER, GetHandleNumber(Driver));
  EFI_HANDLE given[2] = {Controller, nullptr};
  EFI_HANDLE *controllers = given;
  OwnedPool<EFI_HANDLE> found;
  UINTN count = 1;
  if (Controller == nullptr) {
    EFI_HANDLE *list = nullptr;
    if (EFI_ERROR(FindHandlesByRole(Driver, nullptr, ROLE_DEVICE | ROLE_CONTROLLER, &count, &list))) count = 0;
    found.reset(list);
    controllers = list;
  }
  if (count == 0) {
    if (Run.Mode == kListMode) Print(Driver1Msg::STR_DRVDIAG_DRIVER_NO_HANDLES);
    return;
  }
  if (Run.Mode == kListMode) PrintFormatAt(-1, -1, u"\r\n");
  for (UINTN c = 0; c < count; ++c) {
    if (Child != nullptr) {
      Visit(Run, Driver, controllers[c], Child);
      continue;
    }
    UINTN childCount = 0;
    EFI_HANDLE *children = nullptr;
    if (Run.AllChildren &&
        !EFI_ERROR(FindHandlesByRole(Driver, controllers[c], ROLE_DEVICE | ROLE_CHILD, &childCount, &children)) &&
        childCount != 0) {
      for (UINTN i = 0; i < childCount; ++i) Visit(Run, Driver, controllers[c], children[i]);
    } else {
      Visit(Run, Driver, controllers[c], nullptr);
    }
    rt::Free(children);
  }
}

SHELL_STATUS StatusOf(EFI_STATUS Status) {
  if (!EFI_ERROR(Status)) return SHELL_SUCCESS;
  if (Status == EFI_SECURITY_VIOLATION) return SHELL_SECURITY_VIOLATION;
  if (Status == EFI_INVALID_PARAMETER) return SHELL_INVALID_PARAMETER;
  return SHELL_NOT_FOUND;
}

SHELL_STATUS RunDrvdiag(const ParsedArgs *Args) {
  const BOOLEAN standard = ArgsHasFlag(Args, u"-s"), extended = ArgsHasFlag(Args, u"-e"),
                manufacturing = ArgsHasFlag(Args, u"-m");
  if (ArgsCount(Args) > 4 || standard + extended + manufacturing > 1) {
    Print(Driver1Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  CHAR8 language[64];
  if (!TakeLanguageFlag(Args, kName, language, sizeof language)) return SHELL_INVALID_PARAMETER;
  DiagRun run{standard        ? (UINT32)EfiDriverDiagnosticTypeStandard
              : extended      ? (UINT32)EfiDriverDiagnosticTypeExtended
              : manufacturing ? (UINT32)EfiDriverDiagnosticTypeManufacturing
                              : kListMode,
              LanguageOrNull(language), ArgsHasFlag(Args, u"-c"), EFI_SUCCESS};
  EFI_HANDLE driver = HandleFromArgument(ArgsPositional(Args, 1));
  EFI_HANDLE controller = HandleFromArgument(ArgsPositional(Args, 2));
  EFI_HANDLE child = HandleFromArgument(ArgsPositional(Args, 3));
  if (child != nullptr && run.AllChildren) return SHELL_INVALID_PARAMETER;
  EFI_HANDLE given[2] = {driver, nullptr};
  OwnedPool<EFI_HANDLE> all;
  EFI_HANDLE *drivers = given;
  if (driver == nullptr) {
    all.reset(GetHandleListOfEither(&gDriverDiagnosticsGuid, &gDriverDiagnostics2Guid));
    drivers = all.get();
  }
  if (drivers == nullptr) {
    Print(Driver1Msg::STR_GEN_PROTOCOL_NF, kName, u"gEfiDriverDiagnosticsProtocolGuid", &gDriverDiagnosticsGuid);
    Print(Driver1Msg::STR_GEN_PROTOCOL_NF, kName, u"gEfiDriverDiagnostics2ProtocolGuid", &gDriverDiagnostics2Guid);
    return SHELL_NOT_FOUND;
  }
  if (run.Mode == kListMode) Print(Driver1Msg::STR_DRVDIAG_HEADER);
  for (EFI_HANDLE *d = drivers; *d != nullptr; ++d) ServeDriver(run, *d, controller, child);
  return StatusOf(run.LastError);
}
}  // namespace

SHELL_STATUS ShellCommandRunDrvdiag(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kDrvdiag, Driver1Msg::STR_GEN_PROBLEM, RunDrvdiag);
}
