// openinfo: every named protocol on one handle and the agents that hold it
// open, with their controllers, open counts and attributes.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/commands/drivers/drivers_common.h"
#include "shell/commands/drivers/handle_numbers.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/protocol_names.h"

namespace {
constexpr const CHAR16 *kName = u"openinfo";
constexpr CommandSpec kOpeninfo = {.Name = kName, .Flags = EmptyParamTable};

// Nine characters wide; any value but the single attributes and
// BY_DRIVER | EXCLUSIVE is "Unknown".
const CHAR16 *AttributeText(UINT32 Attributes) {
  switch (Attributes) {
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL: return u"HandProt ";
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL: return u"GetProt  ";
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL: return u"TestProt ";
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER: return u"Child    ";
    case EFI_OPEN_PROTOCOL_BY_DRIVER: return u"Driver   ";
    case EFI_OPEN_PROTOCOL_EXCLUSIVE: return u"Exclusive";
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE: return u"DriverEx ";
    default: return u"Unknown  ";
  }
}

// The open records of one protocol; FALSE when they cannot be read.
BOOLEAN ShowOpeners(EFI_HANDLE Handle, EFI_GUID *Protocol) {
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *entries = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(rt::gBS->OpenProtocolInformation(Handle, Protocol, &entries, &count))) return FALSE;
  for (UINTN i = 0; i < count; ++i) {
    const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &e = entries[i];
    OwnedPool<CHAR16> driverName(DriverNameOf(e.AgentHandle, nullptr));
    const UINTN agent = GetHandleNumber(e.AgentHandle), controller = GetHandleNumber(e.ControllerHandle);
    if (controller != 0)
      Print(Driver1Msg::STR_OPENINFO_LINE, agent, controller, e.OpenCount, AttributeText(e.Attributes),
            driverName.get());
    else
      Print(Driver1Msg::STR_OPENINFO_MIN_LINE, agent, e.OpenCount, AttributeText(e.Attributes), driverName.get());
  }
  rt::Free(entries);
  return TRUE;
}

SHELL_STATUS RunOpeninfo(const ParsedArgs *Args) {
  const UINTN count = ArgsCount(Args);
  if (count > 2) {
    Print(Driver1Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  if (count < 2) {
    Print(Driver1Msg::STR_GEN_TOO_FEW, kName);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *text = ArgsPositional(Args, 1);
  EFI_HANDLE handle = HandleFromArgument(text);
  if (handle == nullptr) {
    Print(Driver1Msg::STR_GEN_NO_HANDLE, kName, text);
    return SHELL_INVALID_PARAMETER;
  }
  Print(Driver1Msg::STR_OPENINFO_HEADER_LINE, GetHandleNumber(handle), handle);
  EFI_GUID **protocols = nullptr;
  UINTN protocolCount = 0;
  if (EFI_ERROR(rt::gBS->ProtocolsPerHandle(handle, &protocols, &protocolCount))) {
    Print(Driver1Msg::STR_GEN_NO_HANDLE, kName, text);
    return SHELL_NOT_FOUND;
  }
  BOOLEAN lastRead = TRUE;
  for (UINTN p = 0; p < protocolCount; ++p) {
    OwnedPool<CHAR16> name(FindProtocolName(protocols[p], nullptr));
    if (!name) continue;
    Print(Driver1Msg::STR_OPENINFO_PROTOCOL, name.get());
    lastRead = ShowOpeners(handle, protocols[p]);
  }
  rt::Free(protocols);
  if (!lastRead) {
    Print(Driver1Msg::STR_GEN_NO_HANDLE, kName, text);
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunOpeninfo(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kOpeninfo, Driver1Msg::STR_GEN_PROBLEM, RunOpeninfo);
}
