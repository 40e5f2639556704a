// dmpstore: shows, deletes, saves to a file or loads from a file the UEFI
// variables that match a name pattern and a vendor GUID.
#include "firmware/runtime/image.h"
#include "shell/commands/debug/debug_common.h"
#include "shell/commands/debug/dmpstore_save_file.h"
#include "shell/commands/debug/variable_access.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"
#include "shell/services/messages.h"
#include "shell/services/owned_file_handle.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {
const ArgTableEntry kDmpstoreFlags[] = {{u"-d", KindSwitch},        {u"-l", KindSwitchValue},
                                        {u"-s", KindSwitchValue},   {u"-all", KindSwitch},
                                        {u"-guid", KindSwitchValue}, {u"-sfo", KindSwitch},
                                        {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"dmpstore";
constexpr CommandSpec kDmpstore = {.Name = kName, .Flags = kDmpstoreFlags};

enum class WalkMode { Show, Delete, Save };

// What selects the variables and what is done with them.
struct Selection {
  const CHAR16 *Pattern;  // null: every name
  BOOLEAN FilterByGuid;   // FALSE with -all
  EFI_GUID Guid;
  BOOLEAN Sfo;
  BOOLEAN Found;  // a variable was selected
};

BOOLEAN IsSelected(const Selection &S, const CHAR16 *Name, const EFI_GUID &Guid) {
  if (S.FilterByGuid && __builtin_memcmp(&Guid, &S.Guid, sizeof Guid) != 0) return FALSE;
  return !S.Pattern || MetaiMatch(Name, S.Pattern);
}

// "NV+RT+BS" style text of an attribute mask into Out.
void FormatAttributes(UINT32 Attributes, CHAR16 (&Out)[24]) {
  CHAR16 text[24] = {};
  UINTN length = 0;
  auto append = [&](const CHAR16 *Part) { length += StrCopy(text + length, 24 - length, Part); };
  if (Attributes & EFI_VARIABLE_NON_VOLATILE) append(u"+NV");
  if (Attributes & EFI_VARIABLE_RUNTIME_ACCESS)
    append(u"+RT+BS");
  else if (Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS)
    append(u"+BS");
  if (Attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) append(u"+HR");
  if (Attributes & EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS) append(u"+AW");
  if (Attributes & EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS) append(u"+AT");
  StrCopy(Out, 24, length ? text + 1 : u"Invalid");
}

void PrintVariableLine(UINT32 Attributes, const EFI_GUID &Guid, const CHAR16 *Name, UINTN Size) {
  CHAR16 attributes[24];
  FormatAttributes(Attributes, attributes);
  Print(Debug1Msg::STR_DMPSTORE_HEADER_LINE, attributes, &Guid, Name, (UINT32)Size);
}

// The -sfo record of one variable; its data as two hex digits a byte.
EFI_STATUS PrintVariableRecord(const CHAR16 *Name, const EFI_GUID &Guid, UINT32 Attributes,
                               const UINT8 *Data, UINTN Size) {
  TextBuilder guid, attributes, size, hex;
  guid.AppendFormat(u"%g", &Guid);
  attributes.AppendFormat(u"0x%x", Attributes);
  size.AppendFormat(u"0x%lx", (UINT64)Size);
  static const CHAR16 kDigits[] = u"0123456789ABCDEF";
  for (UINTN i = 0; i < Size; ++i) {
    hex.AppendChar(kDigits[Data[i] >> 4]);
    hex.AppendChar(kDigits[Data[i] & 15]);
  }
  if (guid.Failed() || attributes.Failed() || size.Failed() || hex.Failed()) return EFI_OUT_OF_RESOURCES;
  const CHAR16 *fields[] = {Name, guid.Text(), attributes.Text(), size.Text(), hex.Text()};
  return PrintSfoRecord(u"VariableInfo", 5, fields);
}

// A growing block of save records, put in the file only once the walk has
// gone through the whole store.
struct SaveImage {
  OwnedPool<UINT8> Bytes;
  UINTN Size = 0;
  UINTN Capacity = 0;
};

EFI_STATUS AppendRecord(SaveImage &Image, const UINT8 *Record, UINTN Size) {
  if (Size > Image.Capacity - Image.Size) {
    UINTN capacity = Image.Capacity ? Image.Capacity : 4096;
    while (capacity - Image.Size < Size) {
      if (capacity > ~(UINTN)0 / 2) return EFI_OUT_OF_RESOURCES;
      capacity *= 2;
    }
    OwnedPool<UINT8> grown = AllocateOwned<UINT8>(capacity);
    if (!grown) return EFI_OUT_OF_RESOURCES;
    if (Image.Size) __builtin_memcpy(grown.get(), Image.Bytes.get(), Image.Size);
    Image.Bytes = static_cast<OwnedPool<UINT8> &&>(grown);
    Image.Capacity = capacity;
  }
  __builtin_memcpy(Image.Bytes.get() + Image.Size, Record, Size);
  Image.Size += Size;
  return EFI_SUCCESS;
}

// Acts on one selected variable; the status that counts for the walk.
EFI_STATUS ActOnVariable(WalkMode Mode, Selection &S, const CHAR16 *Name, const EFI_GUID &Guid,
                         SaveImage &Image) {
  S.Found = TRUE;
  UINT32 attributes = 0;
  OwnedPool<UINT8> data;
  UINTN size = 0;
  EFI_STATUS status = ReadWholeVariable(Name, &Guid, &attributes, &data, &size);
  if (Mode == WalkMode::Delete) {
    // A variable that could not be read is deleted without attributes
    // (what it had is not known).
    UINT32 deleteAttributes = EFI_ERROR(status) ? 0 : attributes;
    EFI_STATUS deleted = rt::gRT->SetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&Guid),
                                              deleteAttributes, 0, nullptr);
    if (!S.Sfo)
      Print(Debug1Msg::STR_DMPSTORE_DELETE_LINE, &Guid, Name, deleted);
    else if (!EFI_ERROR(deleted))
      Print(Debug1Msg::STR_DMPSTORE_DELETE_SFO, Name, &Guid);
    return status;
  }
  if (EFI_ERROR(status)) return status;
  if (Mode == WalkMode::Show) {
    if (S.Sfo) return PrintVariableRecord(Name, Guid, attributes, data.get(), size);
    PrintVariableLine(attributes, Guid, Name, size);
    PrintHexDump(2, 0, size, data.get());
    return EFI_SUCCESS;
  }
  PrintVariableLine(attributes, Guid, Name, size);
  UINTN recordSize = 0;
  OwnedPool<UINT8> record(BuildSaveRecord(Name, &Guid, attributes, data.get(), size, &recordSize));
  if (!record) return EFI_OUT_OF_RESOURCES;
  return AppendRecord(Image, record.get(), recordSize);
}

SHELL_STATUS WalkResultOf(EFI_STATUS Status, SHELL_STATUS Inner) {
  if (Status == EFI_DEVICE_ERROR) return SHELL_DEVICE_ERROR;
  if (Status == EFI_SECURITY_VIOLATION) return SHELL_SECURITY_VIOLATION;
  if (EFI_ERROR(Status)) return SHELL_NOT_READY;
  return Inner;
}

// Every (name, GUID) the firmware enumerates, in its order.
struct VariableId {
  CHAR16 *Name;  // owned
  EFI_GUID Guid;
};
struct VariableIds {
  OwnedPool<VariableId> Items;
  UINTN Count = 0;
  UINTN Capacity = 0;
  ~VariableIds() {
    for (UINTN i = 0; i < Count; ++i) rt::Free(Items[i].Name);
  }
};

BOOLEAN AppendId(VariableIds &Ids, const CHAR16 *Name, const EFI_GUID &Guid) {
  if (Ids.Count == Ids.Capacity) {
    UINTN capacity = Ids.Capacity ? Ids.Capacity * 2 : 64;
    OwnedPool<VariableId> grown = AllocateOwned<VariableId>(capacity);
    if (!grown) return FALSE;
    if (Ids.Count) __builtin_memcpy(grown.get(), Ids.Items.get(), Ids.Count * sizeof(VariableId));
    Ids.Items = static_cast<OwnedPool<VariableId> &&>(grown);
    Ids.Capacity = capacity;
  }
  CHAR16 *name = StrDup(Name);
  if (!name) return FALSE;
  Ids.Items[Ids.Count].Name = name;
  Ids.Items[Ids.Count].Guid = Guid;
  ++Ids.Count;
  return TRUE;
}

// Enumerates every variable into Ids: SHELL_SUCCESS at the end of the
// enumeration, SHELL_ABORTED on a break, SHELL_DEVICE_ERROR for a firmware
// error or want of memory (what was enumerated before stays in Ids).
SHELL_STATUS EnumerateVariables(VariableIds &Ids) {
  UINTN capacity = 64;  // bytes
  OwnedPool<CHAR16> name = AllocateOwnedZero<CHAR16>(capacity / 2);
  if (!name) return SHELL_DEVICE_ERROR;
  EFI_GUID guid = {};
  for (;;) {
    if (IsExecutionBreakPending()) return SHELL_ABORTED;
    // The buffer holds the previous name; one character more than the
    // firmware is told of stays NUL, so a name it returns ends inside.
    UINTN size = capacity - 2;
    EFI_STATUS status = rt::gRT->GetNextVariableName(&size, name.get(), &guid);
    if (status == EFI_BUFFER_TOO_SMALL) {
      if (size > ~(UINTN)0 / 2 - 4) return SHELL_DEVICE_ERROR;
      UINTN grownCapacity = (size + 3) & ~(UINTN)1;
      OwnedPool<CHAR16> grown = AllocateOwnedZero<CHAR16>(grownCapacity / 2);
      if (!grown) return SHELL_DEVICE_ERROR;
      StrCopy(grown.get(), grownCapacity / 2, name.get());
      name = static_cast<OwnedPool<CHAR16> &&>(grown);
      capacity = grownCapacity;
      size = capacity - 2;
      status = rt::gRT->GetNextVariableName(&size, name.get(), &guid);
    }
    if (status == EFI_NOT_FOUND) return SHELL_SUCCESS;
    if (EFI_ERROR(status)) return SHELL_DEVICE_ERROR;
    name[capacity / 2 - 1] = 0;
    if (!AppendId(Ids, name.get(), guid)) return SHELL_DEVICE_ERROR;
  }
}

// The walk of show, delete and save: every name is fetched first, then the
// selected variables are acted on from the last enumerated to the first.
SHELL_STATUS WalkVariables(WalkMode Mode, Selection &S, SaveImage &Image) {
  VariableIds ids;
  SHELL_STATUS result = EnumerateVariables(ids);
  if (result == SHELL_ABORTED) return result;
  for (UINTN i = ids.Count; i-- > 0;) {
    if (IsExecutionBreakPending()) return SHELL_ABORTED;
    const VariableId &id = ids.Items[i];
    if (!IsSelected(S, id.Name, id.Guid)) continue;
    result = WalkResultOf(ActOnVariable(Mode, S, id.Name, id.Guid, Image), result);
  }
  return result;
}

// Reads and checks the whole file, then sets the selected records in file
// order; a break stops before the next record (those set stay set).
SHELL_STATUS LoadVariables(SHELL_FILE_HANDLE File, Selection &S) {
  OwnedPool<UINT8> bytes;
  UINT32 size = 0;
  EFI_STATUS status = ReadWholeFile(File, &bytes, &size);
  if (status == EFI_OUT_OF_RESOURCES) return SHELL_OUT_OF_RESOURCES;
  if (EFI_ERROR(status)) {
    Print(Debug1Msg::STR_DMPSTORE_LOAD_BAD_FILE, kName);
    return SHELL_VOLUME_CORRUPTED;
  }
  ListEntry entries;
  InitList(&entries);
  status = ParseSaveFile(bytes.get(), size, &entries);
  SHELL_STATUS result = SHELL_SUCCESS;
  if (EFI_ERROR(status)) {
    Print(Debug1Msg::STR_DMPSTORE_LOAD_BAD_FILE, kName);
    result = status == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_VOLUME_CORRUPTED;
  } else {
    LIST_FOR_EACH(link, &entries) {
      if (IsExecutionBreakPending()) {
        result = SHELL_ABORTED;
        break;
      }
      SavedVariable *v = LIST_RECORD(link, SavedVariable, Link);
      if (!IsSelected(S, v->Name, v->Guid)) continue;
      PrintVariableLine(v->Attributes, v->Guid, v->Name, v->DataSize);
      S.Found = TRUE;
      EFI_STATUS set = rt::gRT->SetVariable(v->Name, &v->Guid, v->Attributes, v->DataSize, v->Data);
      if (EFI_ERROR(set)) Print(Debug1Msg::STR_DMPSTORE_LOAD_GEN_FAIL, kName, v->Name, set);
    }
  }
  FreeSavedVariables(&entries);
  return result;
}

void PrintNothingFound(const Selection &S) {
  if (!S.Pattern && !S.FilterByGuid) {
    if (S.Sfo)
      Print(Debug1Msg::STR_DMPSTORE_NO_VAR_FOUND_SFO);
    else
      Print(Debug1Msg::STR_DMPSTORE_NO_VAR_FOUND, kName);
  } else if (!S.Pattern) {
    if (S.Sfo)
      Print(Debug1Msg::STR_DMPSTORE_NO_VAR_FOUND_G_SFO, &S.Guid);
    else
      Print(Debug1Msg::STR_DMPSTORE_NO_VAR_FOUND_G, kName, &S.Guid);
  } else if (!S.FilterByGuid) {
    if (S.Sfo)
      Print(Debug1Msg::STR_DMPSTORE_NO_VAR_FOUND_N_SFO, S.Pattern);
    else
      Print(Debug1Msg::STR_DMPSTORE_NO_VAR_FOUND_N, kName, S.Pattern);
  } else {
    Print(Debug1Msg::STR_DMPSTORE_NO_VAR_FOUND_GN, kName, &S.Guid, S.Pattern);
  }
}

// The command-line checks, in their order; SHELL_SUCCESS when all pass.
SHELL_STATUS CheckArguments(const ParsedArgs *Args, Selection *S) {
  if (ArgsCount(Args) > 2) {
    Print(Debug1Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  BOOLEAN all = ArgsHasFlag(Args, u"-all"), guid = ArgsHasFlag(Args, u"-guid");
  BOOLEAN save = ArgsHasFlag(Args, u"-s"), load = ArgsHasFlag(Args, u"-l");
  if (all && guid) {
    Print(Debug1Msg::STR_GEN_PARAM_CONFLICT, kName, u"-all", u"-guid");
    return SHELL_INVALID_PARAMETER;
  }
  if (save && load) {
    Print(Debug1Msg::STR_GEN_PARAM_CONFLICT, kName, u"-l", u"-s");
    return SHELL_INVALID_PARAMETER;
  }
  if ((save || load) && ArgsHasFlag(Args, u"-d")) {
    Print(Debug1Msg::STR_GEN_PARAM_CONFLICT, kName, u"-l or -s", u"-d");
    return SHELL_INVALID_PARAMETER;
  }
  if ((save || load) && ArgsHasFlag(Args, u"-sfo")) {
    Print(Debug1Msg::STR_GEN_PARAM_CONFLICT, kName, u"-l or -s", u"-sfo");
    return SHELL_INVALID_PARAMETER;
  }
  S->Pattern = ArgsPositional(Args, 1);
  S->FilterByGuid = !all;
  S->Sfo = ArgsHasFlag(Args, u"-sfo");
  S->Found = FALSE;
  if (!all && !TakeGuidArgument(Args, gGlobalVariableGuid, &S->Guid)) {
    const CHAR16 *value = ArgsFlagValue(Args, u"-guid");
    Print(Debug1Msg::STR_GEN_PARAM_INV, kName, value ? value : u"");
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

// The -s or -l file name; a missing one is reported.
const CHAR16 *FileArgument(const ParsedArgs *Args, const CHAR16 *Flag) {
  const CHAR16 *name = ArgsFlagValue(Args, Flag);
  if (!name || !*name) {
    Print(Debug1Msg::STR_GEN_NO_VALUE, kName, Flag);
    return nullptr;
  }
  return name;
}

// -s: an existing file is opened (and must not be a directory) but keeps
// its contents until the save has records to put in it.
SHELL_STATUS OpenSaveFile(const CHAR16 *Name, OwnedFileHandle &File) {
  EFI_STATUS status = OpenFileByName(Name, File.Out(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  if (status == EFI_NOT_FOUND) return SHELL_SUCCESS;
  if (EFI_ERROR(status)) {
    Print(Debug1Msg::STR_COMPRESS_FILE_OPEN_FAIL, kName, Name);
    return SHELL_INVALID_PARAMETER;
  }
  OwnedPool<EFI_FILE_INFO> info(GetFileInfo(File.get()));
  if (!info) {
    Print(Debug1Msg::STR_COMPRESS_FILE_OPEN_FAIL, kName, Name);
    return SHELL_INVALID_PARAMETER;
  }
  if (info->Attribute & EFI_FILE_DIRECTORY) {
    Print(Debug1Msg::STR_GEN_FILE_IS_DIRECTORY, kName, Name);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

// Puts the records in the file: the one opened before, or a new one.
SHELL_STATUS WriteSaveFile(const CHAR16 *Name, OwnedFileHandle &File, const SaveImage &Image) {
  if (!File &&
      EFI_ERROR(OpenFileByName(Name, File.Out(), EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE))) {
    Print(Debug1Msg::STR_COMPRESS_FILE_OPEN_FAIL, kName, Name);
    return SHELL_INVALID_PARAMETER;
  }
  EFI_STATUS status = ReplaceFileContents(File.get(), Image.Bytes.get(), Image.Size);
  if (!EFI_ERROR(status)) status = CloseFile(File.release());
  if (EFI_ERROR(status)) {
    Print(Debug1Msg::STR_COMPRESS_WRITE_FAIL, kName, Name);
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS OpenLoadFile(const CHAR16 *Name, OwnedFileHandle &File) {
  if (EFI_ERROR(OpenFileByName(Name, File.Out(), EFI_FILE_MODE_READ))) {
    Print(Debug1Msg::STR_COMPRESS_FILE_OPEN_FAIL, kName, Name);
    return SHELL_INVALID_PARAMETER;
  }
  OwnedPool<EFI_FILE_INFO> info(GetFileInfo(File.get()));
  if (!info) {
    Print(Debug1Msg::STR_COMPRESS_FILE_OPEN_FAIL, kName, Name);
    return SHELL_DEVICE_ERROR;
  }
  if (info->Attribute & EFI_FILE_DIRECTORY) {
    Print(Debug1Msg::STR_GEN_FILE_IS_DIRECTORY, kName, Name);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS RunDmpstore(const ParsedArgs *Args) {
  Selection selection;
  SHELL_STATUS status = CheckArguments(Args, &selection);
  if (status != SHELL_SUCCESS) return status;
  const CHAR16 *saveName = nullptr, *loadName = nullptr;
  OwnedFileHandle file;
  if (ArgsHasFlag(Args, u"-s")) {
    if (!(saveName = FileArgument(Args, u"-s"))) return SHELL_INVALID_PARAMETER;
    if ((status = OpenSaveFile(saveName, file)) != SHELL_SUCCESS) return status;
    Print(Debug1Msg::STR_DMPSTORE_SAVE, saveName);
  } else if (ArgsHasFlag(Args, u"-l")) {
    if (!(loadName = FileArgument(Args, u"-l"))) return SHELL_INVALID_PARAMETER;
    if ((status = OpenLoadFile(loadName, file)) != SHELL_SUCCESS) return status;
    Print(Debug1Msg::STR_DMPSTORE_LOAD, loadName);
  }
  if (selection.Sfo) Print(Debug1Msg::STR_GEN_SFO_HEADER, kName);

  SaveImage image;
  if (loadName) {
    status = LoadVariables(file.get(), selection);
  } else {
    WalkMode mode = saveName ? WalkMode::Save : ArgsHasFlag(Args, u"-d") ? WalkMode::Delete : WalkMode::Show;
    status = WalkVariables(mode, selection, image);
    // The file is replaced once the walk has gone through the store and
    // selected something; a break, or nothing selected, leaves it as it was.
    if (saveName && status != SHELL_ABORTED && selection.Found) {
      SHELL_STATUS written = WriteSaveFile(saveName, file, image);
      if (written != SHELL_SUCCESS) status = written;
    }
  }
  // A walk broken off before it selected anything says so, not that
  // nothing matched.
  if (!selection.Found && status != SHELL_ABORTED) {
    if (status == SHELL_OUT_OF_RESOURCES) {
      Print(Debug1Msg::STR_GEN_OUT_MEM, kName);
    } else {
      PrintNothingFound(selection);
      status = SHELL_NOT_FOUND;
    }
  }
  return status;
}
}  // namespace

SHELL_STATUS ShellCommandRunDmpstore(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kDmpstore, Debug1Msg::STR_GEN_PROBLEM, RunDmpstore);
}
