// setvar: shows one UEFI variable as hex bytes, deletes it, or gives it new
// data written as hex bytes, an ASCII or UCS-2 string, or a device path.
#include "firmware/runtime/image.h"
#include "shell/commands/debug/variable_access.h"
#include "shell/commands/debug/debug_common.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/device_path_text.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"
#include "shell/services/messages.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {
const ArgTableEntry kSetvarFlags[] = {{u"-guid", KindSwitchValue},
                                      {u"-bs", KindSwitch},
                                      {u"-rt", KindSwitch},
                                      {u"-nv", KindSwitch},
                                      {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"setvar";
constexpr CommandSpec kSetvar = {.Name = kName, .Flags = kSetvarFlags};

// "GUID - name - size Bytes", then the data bytes on one line.
SHELL_STATUS ShowVariable(const CHAR16 *Name, const EFI_GUID &Guid) {
  UINT32 attributes = 0;
  OwnedPool<UINT8> data;
  UINTN size = 0;
  if (EFI_ERROR(ReadWholeVariable(Name, &Guid, &attributes, &data, &size))) {
    Print(Debug1Msg::STR_SETVAR_ERROR_GET, kName, &Guid, Name);
    return SHELL_ACCESS_DENIED;
  }
  Print(Debug1Msg::STR_SETVAR_PRINT, &Guid, Name, (UINT32)size);
  TextBuilder line;
  for (UINTN i = 0; i < size; ++i) line.AppendFormat(u"%02x ", data[i]);
  line.Append(u"\r\n");
  if (line.Failed()) {
    Print(Debug1Msg::STR_GEN_OUT_MEM, kName);
    return SHELL_OUT_OF_RESOURCES;
  }
  WriteToStdOut(line.Text());
  return SHELL_SUCCESS;
}

// The attributes new data is written with: those of the variable when it
// exists, else the flags. A new variable named without any flag is a
// boot-service variable (attributes 0 would delete, not write).
UINT32 ChooseAttributes(const ParsedArgs *Args, const CHAR16 *Name, const EFI_GUID &Guid) {
  UINT32 attributes = 0;
  OwnedPool<UINT8> data;
  UINTN size = 0;
  if (!EFI_ERROR(ReadWholeVariable(Name, &Guid, &attributes, &data, &size))) return attributes;
  attributes = 0;
  if (ArgsHasFlag(Args, u"-bs")) attributes |= EFI_VARIABLE_BOOTSERVICE_ACCESS;
  if (ArgsHasFlag(Args, u"-rt")) attributes |= EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_BOOTSERVICE_ACCESS;
  if (ArgsHasFlag(Args, u"-nv")) attributes |= EFI_VARIABLE_NON_VOLATILE;
  return attributes ? attributes : EFI_VARIABLE_BOOTSERVICE_ACCESS;
}

BOOLEAN AllHexDigits(const CHAR16 *Text) {
  for (; *Text; ++Text)
    if (HexDigitValue(*Text) < 0) return FALSE;
  return TRUE;
}

// New data from the text after '=': a pool block the caller owns.
struct NewData {
  OwnedPool<UINT8> Bytes;
  UINTN Size = 0;
};

// The text between an opening double quote (already passed) and the closing
// one that must end Text: its length, or 0 when the quote is not closed or
// nothing lies between (empty data would delete the variable).
UINTN QuotedLength(const CHAR16 *Text) {
  UINTN length = StrLen(Text);
  if (length < 2 || Text[length - 1] != u'"') return 0;
  return length - 1;
}

SHELL_STATUS InvalidData(const CHAR16 *Data) {
  Print(Debug1Msg::STR_GEN_PARAM_INV, kName, Data);
  return SHELL_INVALID_PARAMETER;
}

// Turns Data (the text after '=') into bytes; a failure is reported.
SHELL_STATUS ParseData(const CHAR16 *Data, const CHAR16 *Name, const EFI_GUID &Guid, NewData *Out) {
  if (AllHexDigits(Data)) {
    UINTN digits = StrLen(Data);
    if (digits % 2) return InvalidData(Data);
    Out->Bytes = AllocateOwned<UINT8>(digits / 2);
    if (!Out->Bytes) {
      Print(Debug1Msg::STR_GEN_OUT_MEM, kName);
      return SHELL_OUT_OF_RESOURCES;
    }
    for (UINTN i = 0; i < digits / 2; ++i)
      Out->Bytes[i] = (UINT8)(HexDigitValue(Data[2 * i]) << 4 | HexDigitValue(Data[2 * i + 1]));
    Out->Size = digits / 2;
    return SHELL_SUCCESS;
  }
  if (Data[0] == u'"') {
    UINTN length = QuotedLength(Data + 1);
    if (!length) return InvalidData(Data);
    Out->Bytes = AllocateOwned<UINT8>(length);
    if (!Out->Bytes) {
      Print(Debug1Msg::STR_SETVAR_ERROR_SET, kName, &Guid, Name);
      return SHELL_ACCESS_DENIED;
    }
    for (UINTN i = 0; i < length; ++i) Out->Bytes[i] = (UINT8)Data[1 + i];
    Out->Size = length;
    return SHELL_SUCCESS;
  }
  if (Data[0] == u'L' && Data[1] == u'"') {
    UINTN length = QuotedLength(Data + 2);
    if (!length) return InvalidData(Data);
    Out->Bytes = AllocateOwned<UINT8>(length * 2);
    if (!Out->Bytes) {
      Print(Debug1Msg::STR_GEN_OUT_MEM, kName);
      return SHELL_OUT_OF_RESOURCES;
    }
    __builtin_memcpy(Out->Bytes.get(), Data + 2, length * 2);
    Out->Size = length * 2;
    return SHELL_SUCCESS;
  }
  if (Data[0] == u'-' && Data[1] == u'-') {
    EFI_DEVICE_PATH_PROTOCOL *path = Data[2] ? ParseDevicePathText(Data + 2) : nullptr;
    Out->Bytes.reset(reinterpret_cast<UINT8 *>(path));
    if (!path) {
      Print(Debug1Msg::STR_SETVAR_ERROR_DPFT, kName);
      return SHELL_INVALID_PARAMETER;
    }
    Out->Size = DevicePathSizeBounded(path, ~(UINTN)0);
    return SHELL_SUCCESS;
  }
  return InvalidData(Data);
}

SHELL_STATUS RunSetvar(const ParsedArgs *Args) {
  if (!CheckArgumentCount(kName, Args, 1, 2)) return SHELL_INVALID_PARAMETER;
  EFI_GUID guid;
  if (!TakeGuidArgument(Args, gGlobalVariableGuid, &guid)) {
    const CHAR16 *value = ArgsFlagValue(Args, u"-guid");
    Print(Debug1Msg::STR_GEN_PARAM_INV, kName, value ? value : u"");
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *name = ArgsPositional(Args, 1);
  const CHAR16 *data = ArgsPositional(Args, 2);
  if (!data || data[0] != u'=') return ShowVariable(name, guid);
  CHAR16 *variableName = const_cast<CHAR16 *>(name);
  if (data[1] == 0) {
    if (EFI_ERROR(rt::gRT->SetVariable(variableName, &guid, 0, 0, nullptr))) {
      Print(Debug1Msg::STR_SETVAR_ERROR_SET, kName, &guid, name);
      return SHELL_ACCESS_DENIED;
    }
    return SHELL_SUCCESS;
  }
  UINT32 attributes = ChooseAttributes(Args, name, guid);
  NewData bytes;
  SHELL_STATUS parsed = ParseData(data + 1, name, guid, &bytes);
  if (parsed != SHELL_SUCCESS) return parsed;
  if (EFI_ERROR(rt::gRT->SetVariable(variableName, &guid, attributes, bytes.Size, bytes.Bytes.get()))) {
    Print(Debug1Msg::STR_SETVAR_ERROR_SET, kName, &guid, name);
    return SHELL_ACCESS_DENIED;
  }
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunSetvar(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kSetvar, Debug1Msg::STR_GEN_PROBLEM, RunSetvar);
}
