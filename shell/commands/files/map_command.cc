// map: shows the mapping table device by device, rebuilds it, adds names for
// new file systems, deletes names and binds a name to a device given by
// handle number or by an existing mapping name.
#include "firmware/block_io.h"
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/simple_file_system.h"
#include "firmware/simple_text.h"
#include "shell/commands/drivers/handle_numbers.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/device_path_text.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"
#include "shell/services/mapping.h"
#include "shell/services/mapping_device_path.h"
#include "shell/services/messages.h"
#include "shell/services/param_parser.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {

constexpr const CHAR16 *kName = u"map";

const ArgTableEntry kMapFlags[] = {
    {u"-d", KindSwitchValue}, {u"-r", KindSwitch}, {u"-v", KindSwitch},
    {u"-c", KindSwitch},      {u"-f", KindSwitch}, {u"-u", KindSwitch},
    {u"-t", KindSwitchValue}, {u"-sfo", KindSwitchValue}, {nullptr, KindEnd},
};
constexpr CommandSpec kMap = {.Name = kName, .Flags = kMapFlags, .ParseFailed = SHELL_OUT_OF_RESOURCES};
// What one display run selects and how it prints.
struct DisplayRequest {
  BOOLEAN Verbose;
  // Selects devices by consistent name (HD, CD, F, FP). Without Normal it also moves such a name
  // to the front of the entry.
  BOOLEAN Consist;
  // Selects devices that have a name made of FS or BLK and a number.
  BOOLEAN Normal;
  const CHAR16 *FilterPattern;  // "cd*", "hd*", "fp*" or null
  // Uses the SFO header and entry messages; Verbose then has no effect.
  BOOLEAN Sfo;
  const CHAR16 *Name;  // wildcard pattern ending with ':' or null
};

// A handle search failure as the command reports it.
SHELL_STATUS ReportSearchFailure(EFI_STATUS Status) {
  if (Status == EFI_ACCESS_DENIED) {
    Print(Level2Msg::STR_GEN_ACCESS_DENIED, kName);
    return SHELL_ACCESS_DENIED;
  }
  Print(Level2Msg::STR_GEN_STATUS, kName, Status);
  return SHELL_UNSUPPORTED;
}

// Handles carrying Protocol (*Handles new, the caller frees it). No handle
// at all is an empty list, not a failure.
EFI_STATUS LocateHandles(EFI_GUID *Protocol, EFI_HANDLE **Handles, UINTN *Count) {
  *Handles = nullptr;
  *Count = 0;
  EFI_STATUS status = rt::gBS->LocateHandleBuffer(ByProtocol, Protocol, nullptr, Count, Handles);
  if (status == EFI_NOT_FOUND) {
    rt::Free(*Handles);
    *Handles = nullptr;
    *Count = 0;
    return EFI_SUCCESS;
  }
  return status;
}

BOOLEAN HandleHasProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol) {
  void *interface = nullptr;
  return !EFI_ERROR(rt::gBS->HandleProtocol(Handle, Protocol, &interface));
}

// The mapping names of Path ("FS0:;HD0a1:", the shell's string) or null.
const CHAR16 *MappingNamesOf(EFI_DEVICE_PATH_PROTOCOL *Path) {
  // The call takes the address of a path pointer, so it gets a local one and Path stays at the
  // start of the device path.
  EFI_DEVICE_PATH_PROTOCOL *cursor = Path;
  return Path ? GetMapFromDevicePath(&cursor) : nullptr;
}

// The names of one device split at ';' (Text is a new copy cut in place).
struct NameList {
  CHAR16 *Text;
  CHAR16 **Names;
  UINTN Count;
};

// On success the names point into Text, so both live until FreeNameList. On FALSE nothing is left
// to free. An empty Joined gives one empty name.
BOOLEAN SplitNames(const CHAR16 *Joined, NameList *List) {
  List->Count = 0;
  List->Names = nullptr;
  List->Text = StrDup(Joined);
  if (!List->Text) return FALSE;
  UINTN count = 1;
  for (const CHAR16 *c = List->Text; *c; ++c)
    if (*c == u';') ++count;
  // One slot more than there are separators: "FS0:;HD0a1:" has one ';' and needs two.
  List->Names = static_cast<CHAR16 **>(rt::AllocateZero(count * sizeof(CHAR16 *)));
  if (!List->Names) {
    rt::Free(List->Text);
    List->Text = nullptr;
    return FALSE;
  }
  List->Names[List->Count++] = List->Text;
  // The step runs before the next test, so the zero written over a ';' does not end the loop.
  for (CHAR16 *c = List->Text; *c; ++c) {
    if (*c != u';') continue;
    *c = 0;
    List->Names[List->Count++] = c + 1;
  }
  return TRUE;
}

void FreeNameList(NameList *List) {
  rt::Free(List->Names);
  rt::Free(List->Text);
}

// Name without its trailing digits and ':' ("HD0a1:" -> "HD0a") in Buffer.
void StripNameSuffix(const CHAR16 *Name, CHAR16 *Buffer, UINTN BufferChars) {
  StrCopy(Buffer, BufferChars, Name);
  UINTN length = StrLen(Buffer);
  // Only the trailing run goes: "FS0:" becomes "FS" and "BLK12:" becomes "BLK", but "HD0a1:" keeps
  // its inner 0 because the letter stops the loop.
  while (length && (Buffer[length - 1] == u':' || (Buffer[length - 1] >= u'0' && Buffer[length - 1] <= u'9')))
    Buffer[--length] = 0;
}

BOOLEAN NameSelected(const CHAR16 *Name, const DisplayRequest &Request) {
  // Every test below looks at the start of the name or at a short one, so
  // cutting a long name here changes no result.
  CHAR16 stripped[64];
  StripNameSuffix(Name, stripped, sizeof(stripped) / sizeof(stripped[0]));
  if (Request.Consist && (MetaiMatch(stripped, u"HD*") || MetaiMatch(stripped, u"CD*") ||
                          MetaiMatch(stripped, u"F*") || MetaiMatch(stripped, u"FP*")))
    return TRUE;
  // Whole-name comparison after stripping: "FS3:" passes as "FS", while "FSX1:" leaves "FSX" and
  // fails.
  if (Request.Normal && (StrCmp(stripped, u"FS") == 0 || StrCmp(stripped, u"BLK") == 0)) return TRUE;
  return Request.FilterPattern && MetaiMatch(stripped, Request.FilterPattern);
}

BOOLEAN DeviceSelected(const NameList &Names, const DisplayRequest &Request) {
  for (UINTN i = 0; i < Names.Count; ++i) {
    // A name pattern replaces the type tests altogether and is matched against the full name, ':'
    // included. One matching name selects the device with all its names.
    if (Request.Name ? MetaiMatch(Names.Names[i], Request.Name) : NameSelected(Names.Names[i], Request))
      return TRUE;
  }
  return FALSE;
}

// Index of the name shown first: the consistent name when only consistent
// names are asked for, else the first name.
UINTN ShownNameIndex(const NameList &Names, const DisplayRequest &Request) {
  if (!Request.Consist || Request.Normal) return 0;
  // The order is a priority: each pattern is tried on all names before the next one. F* comes last
  // because it also matches FS names; for "FS0:" and "HD0a1:" the HD* pass returns index 1.
  static constexpr const CHAR16 *kConsistentPatterns[] = {u"HD*", u"CD*", u"FP*", u"F*"};
  for (const CHAR16 *pattern : kConsistentPatterns)
    for (UINTN i = 0; i < Names.Count; ++i)
      if (MetaiMatch(Names.Names[i], pattern)) return i;
  return 0;
}

// Walks the nodes of Path within its checked size; Visit returns TRUE to stop.
template <typename Visitor>
void ForEachNode(const EFI_DEVICE_PATH_PROTOCOL *Path, Visitor Visit) {
  UINTN left = DevicePathSize(Path);
  const EFI_DEVICE_PATH_PROTOCOL *node = Path;
  while (left >= sizeof(EFI_DEVICE_PATH_PROTOCOL) && !IsDevicePathEndNode(node)) {
    UINTN length = DevicePathNodeLength(node);
    // A length below the header size could keep the walk from advancing, and one above the
    // remaining bytes would lead past the end of the path. Either ends the walk without a visit.
    if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || length > left) return;
    if (Visit(node, length)) return;
    left -= length;
    node = NextDevicePathNode(node);
  }
}

const CHAR16 *MediaTypeText(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  UINT16 token = Level2Msg::STR_MAP_MEDIA_UNKNOWN;
  ForEachNode(Path, [&](const EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Length) {
    if (Node->Type == MEDIA_DEVICE_PATH && Node->SubType == MEDIA_HARDDRIVE_DP) {
      token = Level2Msg::STR_MAP_MEDIA_HARDDISK;
    } else if (Node->Type == MEDIA_DEVICE_PATH && Node->SubType == MEDIA_CDROM_DP) {
      token = Level2Msg::STR_MAP_MEDIA_CDROM;
    } else if (Node->Type == ACPI_DEVICE_PATH && Node->SubType == ACPI_DP &&
               Length >= sizeof(ACPI_HID_DEVICE_PATH)) {
      UINT32 hid = reinterpret_cast<const ACPI_HID_DEVICE_PATH *>(Node)->HID;
      if (EISA_ID_TO_NUM(hid) != 0x0604) return FALSE;
      token = Level2Msg::STR_MAP_MEDIA_FLOPPY;
    } else {
      return FALSE;
    }
    return TRUE;
  });
  const CHAR16 *text = PeekMessageText(MessagePackage::Level2, token);
  return text ? text : u"";
}

BOOLEAN IsRemovable(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  BOOLEAN removable = FALSE;
  ForEachNode(Path, [&](const EFI_DEVICE_PATH_PROTOCOL *Node, UINTN) {
    if (Node->Type != MESSAGING_DEVICE_PATH) return FALSE;
    // The first messaging node settles the answer. If it is neither SCSI nor USB the result is
    // FALSE, even when a later node would match.
    removable = Node->SubType == MSG_SCSI_DP || Node->SubType == MSG_USB_DP;
    return TRUE;
  });
  return removable;
}

// Shows Handle when its names are selected; TRUE when it was shown.
BOOLEAN ShowDevice(EFI_HANDLE Handle, const DisplayRequest &Request) {
  EFI_DEVICE_PATH_PROTOCOL *path = HandleDevicePath(Handle);
  const CHAR16 *joined = MappingNamesOf(path);
  if (!joined) return FALSE;
  NameList names;
  if (!SplitNames(joined, &names)) return FALSE;
  BOOLEAN shown = DeviceSelected(names, Request);
  if (shown) {
    UINTN first = ShownNameIndex(names, Request);
    TextBuilder aliases;
    for (UINTN i = 0; i < names.Count && !aliases.Failed(); ++i) {
      if (i == first) continue;
      aliases.AppendFormat(aliases.Length() ? u";%s" : u"%s", names.Names[i]);
    }
    CHAR16 *pathText = RenderDevicePath(path, TRUE, FALSE);
    const CHAR16 *name = names.Names[first];
    const CHAR16 *aliasText = aliases.Text();
    const CHAR16 *shownPath = pathText ? pathText : u"";
    if (Request.Sfo) {
      Print(Level2Msg::STR_MAP_SFO_MAPPINGS, name, shownPath, aliasText);
    } else {
      Print(Level2Msg::STR_MAP_ENTRY, name, aliasText, shownPath);
      if (Request.Verbose && !Request.FilterPattern) {
        const CHAR16 *currentDirectory = GetCurDir(name);
        Print(Level2Msg::STR_MAP_ENTRY_VERBOSE,
              static_cast<UINT32>(GetHandleNumber(Handle)), MediaTypeText(path),
              IsRemovable(path) ? u"Yes" : u"No", currentDirectory ? currentDirectory : u"");
      }
    }
    rt::Free(pathText);
  }
  FreeNameList(&names);
  return shown;
}

// One display run: header, file-system devices in handle order, then block
// devices without a file system.
SHELL_STATUS ShowMappings(const DisplayRequest &Request, const CHAR16 *Filter, BOOLEAN Header) {
  DisplayRequest request = Request;
  request.FilterPattern = nullptr;
  if (Filter) {
    if (StrnCmp(Filter, u"cd", 2) == 0) request.FilterPattern = u"cd*";
    else if (StrnCmp(Filter, u"hd", 2) == 0) request.FilterPattern = u"hd*";
    else if (StrnCmp(Filter, u"fp", 2) == 0) request.FilterPattern = u"fp*";
    else {
      Print(Level2Msg::STR_GEN_PARAM_INV, kName, Filter);
      return SHELL_INVALID_PARAMETER;
    }
  }
  if (Header) {
    if (request.Sfo) Print(Level2Msg::STR_GEN_SFO_HEADER, kName);
    else Print(Level2Msg::STR_MAP_HEADER);
  }
  UINTN shown = 0;
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  if (!EFI_ERROR(LocateHandles(&gSimpleFileSystemGuid, &handles, &count)))
    for (UINTN i = 0; i < count; ++i)
      if (ShowDevice(handles[i], request)) ++shown;
  rt::Free(handles);
  if (!EFI_ERROR(LocateHandles(&gBlockIoGuid, &handles, &count)))
    for (UINTN i = 0; i < count; ++i)
      if (!HandleHasProtocol(handles[i], &gSimpleFileSystemGuid) && ShowDevice(handles[i], request)) ++shown;
  rt::Free(handles);
  if (shown == 0) {
    // Over the header line.
    INT32 row = rt::gST->ConOut && rt::gST->ConOut->Mode ? rt::gST->ConOut->Mode->CursorRow : 0;
    INTN column = row > 0 ? 0 : -1;
    INTN above = row > 0 ? row - 1 : -1;
    if (request.Name)
      PrintAt(column, above, Level2Msg::STR_MAP_NOT_FOUND, kName, request.Name);
    else
      PrintAt(column, above, Level2Msg::STR_MAP_NO_MAPPING, kName);
  }
  return SHELL_SUCCESS;
}

// -d: removes, from every device, the first of its names matching Pattern.
// Names belong to device paths, so handles without one have none to lose.
SHELL_STATUS DeleteMappings(const CHAR16 *Pattern) {
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  EFI_STATUS status = LocateHandles(&gDevicePathGuid, &handles, &count);
  if (EFI_ERROR(status)) return ReportSearchFailure(status);
  BOOLEAN removed = FALSE;
  SHELL_STATUS result = SHELL_SUCCESS;
  for (UINTN i = 0; i < count && result == SHELL_SUCCESS; ++i) {
    const CHAR16 *joined = MappingNamesOf(HandleDevicePath(handles[i]));
    if (!joined) continue;
    NameList names;
    if (!SplitNames(joined, &names)) {
      result = SHELL_OUT_OF_RESOURCES;
      break;
    }
    for (UINTN n = 0; n < names.Count; ++n) {
      if (!MetaiMatch(names.Names[n], Pattern)) continue;
      if (!EFI_ERROR(SetMap(nullptr, names.Names[n]))) removed = TRUE;
      break;
    }
    FreeNameList(&names);
  }
  rt::Free(handles);
  if (result == SHELL_SUCCESS && !removed) {
    Print(Level2Msg::STR_MAP_NOT_FOUND, kName, Pattern);
    result = SHELL_INVALID_PARAMETER;
  }
  return result;
}

// Number N of a name "FSN:" (any case), else -1.
INTN FileSystemNameNumber(const CHAR16 *Name) {
  if (!StriStartsWith(Name, u"FS")) return -1;
  const CHAR16 *c = Name + 2;
  if (*c < u'0' || *c > u'9') return -1;
  UINTN value = 0;
  for (; *c >= u'0' && *c <= u'9'; ++c) {
    // Tested before each further digit, so the largest value that can arise is 0xFFFFFF * 10 + 9 =
    // 167772159, which cannot overflow.
    if (value > 0xFFFFFFu) return -1;
    value = value * 10 + (*c - u'0');
  }
  // The number must be followed by ':' and the end of the text: "FS12:" gives 12, "FS12a:" gives
  // -1.
  return c[0] == u':' && c[1] == 0 ? static_cast<INTN>(value) : -1;
}

// The FS number a new file system gets: one past the highest in the table.
UINTN NextFileSystemNumber() {
  INTN highest = -1;
  LIST_FOR_EACH(link, GetMapTable()) {
    INTN number = FileSystemNameNumber(LIST_RECORD(link, MapEntry, Link)->MapName);
    if (number > highest) highest = number;
  }
  // Gaps are not filled: FS0 and FS4 give 5. With no FS name at all, -1 + 1 gives 0.
  return static_cast<UINTN>(highest + 1);
}

// -u: names every file system that has none, in the sorted order of the
// default names, with the next FS number and its consistent name.
SHELL_STATUS AddMissingMappings() {
  EFI_HANDLE *found = nullptr;
  UINTN count = 0;
  EFI_STATUS status = LocateHandles(&gSimpleFileSystemGuid, &found, &count);
  if (EFI_ERROR(status)) return ReportSearchFailure(status);
  OwnedPool<EFI_HANDLE> handles(found);
  OwnedPool<EFI_DEVICE_PATH_PROTOCOL *> paths = AllocateOwnedZero<EFI_DEVICE_PATH_PROTOCOL *>(count + 1);
  if (!paths) return SHELL_OUT_OF_RESOURCES;
  UINTN pathCount = 0;
  for (UINTN i = 0; i < count; ++i) {
    EFI_DEVICE_PATH_PROTOCOL *path = HandleDevicePath(handles[i]);
    if (!path || MappingNamesOf(path)) continue;
    UINTN at = pathCount++;
    for (; at > 0 && CompareDevicePathText(paths[at - 1], path) > 0; --at) paths[at] = paths[at - 1];
    paths[at] = path;
  }
  handles.reset();
  SHELL_STATUS result = SHELL_SUCCESS;
  if (pathCount) {
    EFI_DEVICE_PATH_PROTOCOL **hardware = BuildConsistentMappingTable();
    UINTN next = NextFileSystemNumber();
    for (UINTN i = 0; i < pathCount; ++i) {
      CHAR16 name[24];
      FormatText(name, sizeof(name), u"FS%d:", static_cast<UINT32>(next++));
      if (SetMap(paths[i], name) == EFI_OUT_OF_RESOURCES) result = SHELL_OUT_OF_RESOURCES;
      CHAR16 *consistent = hardware ? GetConsistentMappingName(paths[i], hardware) : nullptr;
      if (consistent && !FindMapping(consistent) && SetMap(paths[i], consistent) == EFI_OUT_OF_RESOURCES)
        result = SHELL_OUT_OF_RESOURCES;
      rt::Free(consistent);
    }
    FreeConsistentMappingTable(hardware);
  }
  return result;
}

BOOLEAN IsLettersAndDigits(const CHAR16 *Text, UINTN Length) {
  // Refusing empty text is what makes BindMapping reject a name that is just ":".
  if (Length == 0) return FALSE;
  for (UINTN i = 0; i < Length; ++i) {
    CHAR16 c = Text[i];
    if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))) return FALSE;
  }
  return TRUE;
}

// New copy of Name ending with ':' (caller frees) or null.
CHAR16 *WithColon(const CHAR16 *Name) {
  UINTN length = StrLen(Name);
  // "fs0" becomes "fs0:" and "fs0:" is copied as it is, so the caller always owns the result.
  // Empty text becomes ":".
  return length && Name[length - 1] == u':' ? StrDup(Name) : FormatTextNew(u"%s:", Name);
}

// map NAME TARGET: binds NAME to the device of a handle number or mapping.
SHELL_STATUS BindMapping(const CHAR16 *Name, const CHAR16 *Target, BOOLEAN Sfo) {
  UINT64 number = 0;
  EFI_HANDLE handle = nullptr;
  if (!EFI_ERROR(ConvertTextToUint64(Target, &number, TRUE, FALSE)) && number <= ~static_cast<UINTN>(0))
    handle = GetHandleFromNumber(static_cast<UINTN>(number));
  UINTN targetLength = StrLen(Target);
  if (!handle && (targetLength == 0 || Target[targetLength - 1] != u':')) {
    Print(Level2Msg::STR_GEN_PARAM_INV, kName, Target);
    return SHELL_INVALID_PARAMETER;
  }
  UINTN nameLength = StrLen(Name);
  if (nameLength && Name[nameLength - 1] == u':') --nameLength;
  if (!IsLettersAndDigits(Name, nameLength)) {
    Print(Level2Msg::STR_GEN_PARAM_INV, kName, Name);
    return SHELL_INVALID_PARAMETER;
  }
  const EFI_DEVICE_PATH_PROTOCOL *path = handle ? HandleDevicePath(handle) : GetDevicePathFromMap(Target);
  if (!path) {
    Print(handle ? Level2Msg::STR_MAP_NO_TARGET : Level2Msg::STR_GEN_PARAM_INV, kName, Target);
    return handle ? SHELL_DEVICE_ERROR : SHELL_INVALID_PARAMETER;
  }
  // A copy: rebinding a name to its own device frees the table's path.
  EFI_DEVICE_PATH_PROTOCOL *pathCopy = DuplicateDevicePath(path);
  CHAR16 *mapName = WithColon(Name);
  if (!pathCopy || !mapName) {
    rt::Free(pathCopy);
    rt::Free(mapName);
    return SHELL_OUT_OF_RESOURCES;
  }
  EFI_STATUS status = SetMap(pathCopy, mapName);
  rt::Free(pathCopy);
  SHELL_STATUS result = SHELL_SUCCESS;
  if (EFI_ERROR(status)) {
    Print(Level2Msg::STR_MAP_NO_TARGET, kName, Target);
    result = SHELL_DEVICE_ERROR;
  } else {
    DisplayRequest request = {FALSE, TRUE, TRUE, nullptr, Sfo, mapName};
    result = ShowMappings(request, nullptr, TRUE);
  }
  rt::Free(mapName);
  return result;
}

// -t: one display run per comma-separated filter, the header before the first.
SHELL_STATUS ShowFiltered(const DisplayRequest &Request, const CHAR16 *Filters) {
  // The copy is needed because commas are overwritten below. A missing value becomes an empty
  // filter, which ShowMappings rejects.
  CHAR16 *list = StrDup(Filters ? Filters : u"");
  if (!list) return SHELL_OUT_OF_RESOURCES;
  SHELL_STATUS result = SHELL_SUCCESS;
  BOOLEAN header = TRUE;
  for (CHAR16 *filter = list; result == SHELL_SUCCESS;) {
    CHAR16 *end = filter;
    while (*end && *end != u',') ++end;
    // Must be read before the terminator is written, since afterwards a comma and the real end
    // look alike. "hd,cd" gives two runs; "hd," gives a second run with an empty filter, which
    // fails.
    BOOLEAN last = *end == 0;
    *end = 0;
    result = ShowMappings(Request, filter, header);
    header = FALSE;
    if (last) break;
    filter = end + 1;
  }
  rt::Free(list);
  return result;
}

SHELL_STATUS RunMap(const ParsedArgs *Args) {
  if (ArgsCount(Args) > 3) {
    Print(Level2Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  BOOLEAN rebuild = ArgsHasFlag(Args, u"-r"), verbose = ArgsHasFlag(Args, u"-v");
  BOOLEAN consist = ArgsHasFlag(Args, u"-c"), normal = ArgsHasFlag(Args, u"-f");
  BOOLEAN update = ArgsHasFlag(Args, u"-u"), filtered = ArgsHasFlag(Args, u"-t");
  BOOLEAN sfo = ArgsHasFlag(Args, u"-sfo");
  if (ArgsHasFlag(Args, u"-d")) {
    if (rebuild || verbose || consist || normal || update || filtered) {
      Print(Level2Msg::STR_GEN_PARAM_CONFLICT, kName);
      return SHELL_INVALID_PARAMETER;
    }
    const CHAR16 *pattern = ArgsFlagValue(Args, u"-d");
    if (!pattern || !*pattern) {
      Print(Level2Msg::STR_GEN_TOO_FEW, kName);
      return SHELL_INVALID_PARAMETER;
    }
    return DeleteMappings(pattern);
  }
  const CHAR16 *name = ArgsPositional(Args, 1);
  if (!rebuild && !consist && !normal && !update && !filtered && ArgsCount(Args) == 3)
    return BindMapping(name, ArgsPositional(Args, 2), sfo);

  if (rebuild) {
    EFI_STATUS status = BuildDefaultMappings();
    if (EFI_ERROR(status)) {
      Print(Level2Msg::STR_GEN_STATUS, kName, status);
      return SHELL_UNSUPPORTED;
    }
  }
  if (update) {
    SHELL_STATUS result = AddMissingMappings();
    if (result != SHELL_SUCCESS) return result;
  }
  CHAR16 *pattern = nullptr;
  if (name) {
    pattern = WithColon(name);
    if (!pattern) return SHELL_OUT_OF_RESOURCES;
  }
  DisplayRequest request = {verbose, consist, normal, nullptr, sfo, pattern};
  if (!rebuild && !consist && !normal && !update && !filtered) {
    request.Consist = request.Normal = TRUE;
    if (name) request.Verbose = FALSE;
  } else if (!filtered && !consist && !normal) {
    request.Consist = request.Normal = TRUE;
  }
  SHELL_STATUS result =
      filtered ? ShowFiltered(request, ArgsFlagValue(Args, u"-t")) : ShowMappings(request, nullptr, TRUE);
  rt::Free(pattern);
  return result;
}

}  // namespace

SHELL_STATUS ShellCommandRunMap(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kMap, Level2Msg::STR_GEN_PROBLEM, RunMap);
}
