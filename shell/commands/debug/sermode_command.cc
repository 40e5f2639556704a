// sermode: shows the attributes of the serial ports or sets those of one.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/serial_io.h"
#include "shell/commands/drivers/handle_numbers.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/messages.h"
#include "shell/services/text_util.h"

namespace {
constexpr const CHAR16 *kName = u"sermode";
constexpr CommandSpec kSermode = {.Name = kName, .Flags = EmptyParamTable};
EFI_GUID gSerialIoGuid = EFI_SERIAL_IO_PROTOCOL_GUID;

// The handles that carry the serial I/O protocol, in firmware order.
struct SerialHandles {
  OwnedPool<EFI_HANDLE> Handles;
  UINTN Count = 0;
};
bool FindSerialHandles(SerialHandles *Found) {
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(rt::gBS->LocateHandleBuffer(ByProtocol, &gSerialIoGuid, nullptr, &Found->Count, &handles)))
    Found->Count = 0;
  Found->Handles.reset(handles);
  return Found->Count > 0;
}

EFI_SERIAL_IO_PROTOCOL *SerialOf(EFI_HANDLE Handle) {
  VOID *found = nullptr;
  if (EFI_ERROR(rt::gBS->HandleProtocol(Handle, &gSerialIoGuid, &found))) return nullptr;
  return static_cast<EFI_SERIAL_IO_PROTOCOL *>(found);
}

CHAR16 ParityLetter(UINT32 Parity) {
  constexpr CHAR16 kLetters[] = u"DNEOMS";
  return Parity <= 5 ? kLetters[Parity] : u'U';
}

const CHAR16 *StopBitsText(UINT32 StopBits) {
  constexpr const CHAR16 *kTexts[] = {u"Default", u"1", u"1.5", u"2"};
  return StopBits <= 3 ? kTexts[StopBits] : u"Unknown";
}

// The handle named by a hexadecimal handle number, or null.
EFI_HANDLE HandleArgument(const CHAR16 *Text) {
  UINT64 number = 0;
  if (!IsValidNumberText(Text, TRUE) || EFI_ERROR(ConvertTextToUint64(Text, &number, TRUE, FALSE)))
    return nullptr;
  return GetHandleFromNumber(static_cast<UINTN>(number));
}

SHELL_STATUS ShowPorts(const CHAR16 *HandleText) {
  SerialHandles ports;
  if (!FindSerialHandles(&ports)) {
    Print(Debug1Msg::STR_SERMODE_NO_FOUND, kName);
    return SHELL_INVALID_PARAMETER;
  }
  EFI_HANDLE wanted = HandleText ? HandleArgument(HandleText) : nullptr;
  bool shown = false;
  for (UINTN i = 0; i < ports.Count; ++i) {
    EFI_HANDLE handle = ports.Handles.get()[i];
    if (HandleText && handle != wanted) continue;
    EFI_SERIAL_IO_PROTOCOL *serial = SerialOf(handle);
    if (!serial || !serial->Mode) {
      Print(Debug1Msg::STR_SERMODE_NO_FOUND, kName);
      return SHELL_NOT_FOUND;
    }
    const SERIAL_IO_MODE *mode = serial->Mode;
    Print(Debug1Msg::STR_SERMODE_DISPLAY, GetHandleNumber(handle),
          static_cast<UINT32>(reinterpret_cast<UINTN>(handle)), mode->BaudRate, ParityLetter(mode->Parity),
          mode->DataBits, StopBitsText(mode->StopBits));
    shown = true;
  }
  if (!shown) {
    Print(Debug1Msg::STR_SERMODE_NOT_FOUND, kName);
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}

// The new attributes from the last four arguments; false after the
// invalid-argument message.
struct SerialSettings {
  UINT64 BaudRate;
  EFI_PARITY_TYPE Parity;
  UINT8 DataBits;
  EFI_STOP_BITS_TYPE StopBits;
};
bool ParseSettings(const ParsedArgs *Args, SerialSettings *Settings) {
  auto invalid = [](const CHAR16 *Text) {
    Print(Debug1Msg::STR_GEN_PARAM_INV, kName, Text);
    return false;
  };
  const CHAR16 *baud = ArgsPositional(Args, 2);
  const CHAR16 *parity = ArgsPositional(Args, 3);
  const CHAR16 *dataBits = ArgsPositional(Args, 4);
  const CHAR16 *stopBits = ArgsPositional(Args, 5);
  Settings->BaudRate = TextToUintn(baud);
  constexpr CHAR16 kParities[] = u"DNEOMS";
  UINTN parityIndex = 6;
  if (parity[0] && !parity[1])
    for (UINTN i = 0; i < 6; ++i)
      if (CharToUpper(parity[0]) == kParities[i]) parityIndex = i;
  if (parityIndex == 6) return invalid(parity);
  Settings->Parity = static_cast<EFI_PARITY_TYPE>(parityIndex);
  UINTN bits = TextToUintn(dataBits);
  if (bits != 4 && bits != 7 && bits != 8) return invalid(dataBits);
  Settings->DataBits = static_cast<UINT8>(bits);
  switch (TextToUintn(stopBits)) {
    case 0: Settings->StopBits = DefaultStopBits; break;
    case 1: Settings->StopBits = OneStopBit; break;
    case 2: Settings->StopBits = TwoStopBits; break;
    case 15: Settings->StopBits = OneFiveStopBits; break;
    default: return invalid(stopBits);
  }
  return true;
}

SHELL_STATUS SetPort(const ParsedArgs *Args) {
  SerialSettings settings;
  if (!ParseSettings(Args, &settings)) return SHELL_INVALID_PARAMETER;
  SerialHandles ports;
  if (!FindSerialHandles(&ports)) {
    Print(Debug1Msg::STR_SERMODE_NO_FOUND, kName);
    return SHELL_INVALID_PARAMETER;
  }
  EFI_HANDLE wanted = HandleArgument(ArgsPositional(Args, 1));
  for (UINTN i = 0; wanted && i < ports.Count; ++i) {
    if (ports.Handles.get()[i] != wanted) continue;
    EFI_SERIAL_IO_PROTOCOL *serial = SerialOf(wanted);
    if (!serial || !serial->Mode) continue;
    UINTN number = GetHandleNumber(wanted);
    EFI_STATUS status = serial->SetAttributes(serial, settings.BaudRate, serial->Mode->ReceiveFifoDepth,
                                              serial->Mode->Timeout, settings.Parity, settings.DataBits,
                                              settings.StopBits);
    if (!EFI_ERROR(status)) {
      Print(Debug1Msg::STR_SERMODE_SET_DONE, number);
      return SHELL_SUCCESS;
    }
    if (status == EFI_INVALID_PARAMETER) {
      Print(Debug1Msg::STR_SERMODE_SET_UNSUPPORTED, kName, number);
      return SHELL_UNSUPPORTED;
    }
    Print(status == EFI_DEVICE_ERROR ? Debug1Msg::STR_SERMODE_SET_DEV_ERROR : Debug1Msg::STR_SERMODE_SET_FAIL,
          kName, number);
    return SHELL_ACCESS_DENIED;
  }
  Print(Debug1Msg::STR_SERMODE_NOT_FOUND, kName);
  return SHELL_INVALID_PARAMETER;
}

SHELL_STATUS RunSermode(const ParsedArgs *Args) {
  UINTN given = ArgsCount(Args) ? ArgsCount(Args) - 1 : 0;
  if (given >= 2 && given <= 4) {
    Print(Debug1Msg::STR_GEN_TOO_FEW, kName);
    return SHELL_INVALID_PARAMETER;
  }
  if (given > 5) {
    Print(Debug1Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  if (given == 5) return SetPort(Args);
  return ShowPorts(given == 1 ? ArgsPositional(Args, 1) : nullptr);
}
}  // namespace

SHELL_STATUS ShellCommandRunSermode(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kSermode, Debug1Msg::STR_GEN_PROBLEM, RunSermode);
}
