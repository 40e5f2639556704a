// vol: shows a volume's label, access and sizes; sets or deletes the label.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/simple_file_system.h"
#include "shell/core/command_handlers.h"
#include "shell/core/shell_state.h"
#include "shell/services/command_run.h"
#include "shell/services/guids.h"
#include "shell/services/messages.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {
const ArgTableEntry kVolFlags[] = {{u"-d", KindSwitch}, {u"-n", KindSwitchValue}, {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"vol";
constexpr CommandSpec kVol = {.Name = kName, .Flags = kVolFlags, .ParseFailed = SHELL_OUT_OF_RESOURCES};

constexpr UINTN kMaxLabelChars = 11;
constexpr CHAR16 kForbiddenLabelChars[] = u"%^*+=[]|:;\"<>?/ ";

// The volume's file-system information (new; the caller frees it), or null.
EFI_FILE_SYSTEM_INFO *ReadFileSystemInfo(EFI_FILE_PROTOCOL *Root) {
  UINTN size = 0;
  EFI_STATUS status = Root->GetInfo(Root, &gFileSystemInfoGuid, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL || size < SIZE_OF_EFI_FILE_SYSTEM_INFO) return nullptr;
  OwnedPool<EFI_FILE_SYSTEM_INFO> info(static_cast<EFI_FILE_SYSTEM_INFO *>(rt::AllocateZero(size + sizeof(CHAR16))));
  if (!info) return nullptr;
  if (EFI_ERROR(Root->GetInfo(Root, &gFileSystemInfoGuid, &size, info.get()))) return nullptr;
  // The label ends within the block whatever the volume wrote.
  reinterpret_cast<CHAR16 *>(reinterpret_cast<UINT8 *>(info.get()) + (size & ~static_cast<UINTN>(1)))[0] = 0;
  return info.release();
}

// A label vol -n accepts; otherwise prints why and returns FALSE.
BOOLEAN CheckLabel(const CHAR16 *Label) {
  if (StrLen(Label) > kMaxLabelChars) {
    Print(Level2Msg::STR_GEN_PARAM_BAD_VALUE, kName, Label, u"-n");
    return FALSE;
  }
  for (const CHAR16 *c = kForbiddenLabelChars; *c; ++c) {
    if (StrChr(Label, *c)) {
      Print(Level2Msg::STR_GEN_PARAM_INV, kName, Label);
      return FALSE;
    }
  }
  return TRUE;
}

// Writes Info back with Label (empty for none). Info may be replaced by a
// larger block. FALSE only when that block cannot be had.
BOOLEAN WriteLabel(EFI_FILE_PROTOCOL *Root, OwnedPool<EFI_FILE_SYSTEM_INFO> &Info, const CHAR16 *Label,
                   EFI_STATUS *Status) {
  UINTN labelSize = StrSize(Label);
  if (SIZE_OF_EFI_FILE_SYSTEM_INFO + labelSize > Info->Size) {
    auto *larger = static_cast<EFI_FILE_SYSTEM_INFO *>(rt::AllocateZero(SIZE_OF_EFI_FILE_SYSTEM_INFO + labelSize));
    if (!larger) return FALSE;
    __builtin_memcpy(larger, Info.get(), SIZE_OF_EFI_FILE_SYSTEM_INFO);
    Info.reset(larger);
  }
  __builtin_memcpy(Info->VolumeLabel, Label, labelSize);
  Info->Size = SIZE_OF_EFI_FILE_SYSTEM_INFO + labelSize;
  *Status = Root->SetInfo(Root, &gFileSystemInfoGuid, Info->Size, Info.get());
  return TRUE;
}

// "NAME:\" from a volume argument or directory: the text up to its first
// ':' or '\' (new; the caller frees it), or null.
CHAR16 *MakeRootPath(const CHAR16 *Volume) {
  UINTN n = 0;
  while (Volume[n] && Volume[n] != u':' && Volume[n] != u'\\') ++n;
  TextBuilder text;
  text.Append(Volume, n);
  text.Append(u":\\");
  return text.Take();
}

SHELL_STATUS RunVol(const ParsedArgs *Args) {
  EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
  if (ArgsCount(Args) > 2) {
    Print(Level2Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *volume = ArgsPositional(Args, 1);
  if (!volume) volume = shell ? shell->GetCurDir(nullptr) : nullptr;
  if (!volume) {
    Print(Level2Msg::STR_GEN_NO_CWD, kName);
    return SHELL_NOT_FOUND;
  }
  BOOLEAN remove = ArgsHasFlag(Args, u"-d");
  BOOLEAN rename = ArgsHasFlag(Args, u"-n");
  const CHAR16 *label = ArgsFlagValue(Args, u"-n");
  if (remove && rename) {
    Print(Level2Msg::STR_GEN_FLAG_CONFLICT, kName, u"-d", u"-n");
    return SHELL_INVALID_PARAMETER;
  }
  if (rename && !label) {
    Print(Level2Msg::STR_GEN_NO_VALUE, kName, u"-n");
    return SHELL_INVALID_PARAMETER;
  }
  if (rename && !CheckLabel(label)) return SHELL_INVALID_PARAMETER;

  OwnedPool<CHAR16> rootPath(MakeRootPath(volume));
  if (!rootPath) {
    Print(Level2Msg::STR_GEN_OUT_MEM, kName);
    return SHELL_OUT_OF_RESOURCES;
  }
  UINT64 mode = EFI_FILE_MODE_READ | (remove || rename ? EFI_FILE_MODE_WRITE : 0);
  SHELL_FILE_HANDLE root = nullptr;
  if (EFI_ERROR(shell->OpenFileByName(rootPath.get(), &root, mode))) {
    Print(Level2Msg::STR_GEN_FILE_OPEN_FAIL, kName, rootPath.get());
    return SHELL_ACCESS_DENIED;
  }
  auto *rootFile = static_cast<EFI_FILE_PROTOCOL *>(root);
  SHELL_STATUS result = SHELL_SUCCESS;
  OwnedPool<EFI_FILE_SYSTEM_INFO> info(ReadFileSystemInfo(rootFile));
  if (info && (remove || rename)) {
    EFI_STATUS status = EFI_SUCCESS;
    if (!WriteLabel(rootFile, info, remove ? u"" : label, &status)) {
      Print(Level2Msg::STR_GEN_OUT_MEM, kName);
      shell->CloseFile(root);
      return SHELL_OUT_OF_RESOURCES;
    }
    if (EFI_ERROR(status)) {
      Print(Level2Msg::STR_GEN_FILE_ACCESS_ERROR, kName, rootPath.get());
      result = SHELL_ACCESS_DENIED;
    }
    info.reset(ReadFileSystemInfo(rootFile));
  }
  shell->CloseFile(root);
  if (!info) {
    Print(Level2Msg::STR_GEN_FILE_ACCESS_ERROR, kName, rootPath.get());
    return SHELL_ACCESS_DENIED;
  }
  PrintAt(0, -1, Level2Msg::STR_VOL_VOLINFO, info->VolumeLabel, info->ReadOnly ? u"r" : u"rw",
          info->VolumeSize, info->FreeSpace, info->BlockSize);
  return result;
}
}  // namespace

SHELL_STATUS ShellCommandRunVol(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kVol, Level2Msg::STR_GEN_PROBLEM, RunVol);
}
