// smbiosview: the SMBIOS entry points, a statistics list of the structures,
// or the structures dumped and decoded, for the 32-bit table and then the
// 64-bit one.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/commands/debug/smbios_decode.h"
#include "shell/commands/debug/smbios_walk.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"
#include "shell/services/messages.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_util.h"

namespace {
constexpr const CHAR16 *kName = u"smbiosview";
const ArgTableEntry kSmbiosviewFlags[] = {
    {u"-t", KindSwitchValue}, {u"-h", KindSwitchValue}, {u"-s", KindSwitch}, {u"-a", KindSwitch}, {nullptr, KindEnd}};
constexpr CommandSpec kSmbiosview = {.Name = kName, .Flags = kSmbiosviewFlags};

// The show level of the whole shell image: -a raises it, nothing lowers it.
UINT8 gShowLevel = SmbiosShowDetail;

const VOID *FindConfigurationTable(const EFI_GUID &Guid) {
  for (UINTN i = 0; i < rt::gST->NumberOfTableEntries; i++) {
    const EFI_CONFIGURATION_TABLE &entry = rt::gST->ConfigurationTable[i];
    if (__builtin_memcmp(&entry.VendorGuid, &Guid, sizeof Guid) == 0) return entry.VendorTable;
  }
  return nullptr;
}

struct Query {
  BOOLEAN ByType;
  UINT8 Type;
  BOOLEAN ByHandle;
  UINT16 Handle;
  BOOLEAN Statistics;
};

void PrintRule(UINTN Count) {
  CHAR16 line[64];
  for (UINTN i = 0; i < Count; i++) line[i] = u'=';
  line[Count] = 0;
  PrintFormatAt(-1, -1, u"%s\r\n", line);
}

void PrintAscii(Debug1Msg::Token Token, const UINT8 *Bytes, UINTN Count) {
  CHAR8 text[8];
  for (UINTN i = 0; i < Count; i++) text[i] = CHAR8(Bytes[i]);
  text[Count] = 0;
  Print(Token, text);
}

void ShowEntryPoint32(const SMBIOS_TABLE_ENTRY_POINT *Entry, UINT8 Level) {
  if (Level == SmbiosShowNone) return;
  if (Level == SmbiosShowOutline) {
    PrintFormatAt(-1, -1, u"\r\n");
    return;
  }
  Print(Debug1Msg::STR_SMBIOSVIEW_ENTRY_POINT);
  PrintAscii(Debug1Msg::STR_SMBIOSVIEW_ANCHOR, Entry->AnchorString, 4);
  Print(Debug1Msg::STR_SMBIOSVIEW_EPS_CHECKSUM, UINT32(Entry->EntryPointStructureChecksum));
  Print(Debug1Msg::STR_SMBIOSVIEW_ENTRY_POINT_LEN, UINT32(Entry->EntryPointLength));
  Print(Debug1Msg::STR_SMBIOSVIEW_VERSION, UINT32(Entry->MajorVersion), UINT32(Entry->MinorVersion));
  Print(Debug1Msg::STR_SMBIOSVIEW_NUMBER_OF_STRUCTURES, UINT32(Entry->NumberOfSmbiosStructures));
  Print(Debug1Msg::STR_SMBIOSVIEW_MAX_STRUCT_SIZE, UINT32(Entry->MaxStructureSize));
  Print(Debug1Msg::STR_SMBIOSVIEW_TABLE_ADDRESS, reinterpret_cast<VOID *>(UINTN(Entry->TableAddress)));
  Print(Debug1Msg::STR_SMBIOSVIEW_TABLE_LENGTH, UINT32(Entry->TableLength));
  if (Level >= SmbiosShowDetail) {
    Print(Debug1Msg::STR_SMBIOSVIEW_ENTRY_POINT_REVISION, UINT32(Entry->EntryPointRevision));
    Print(Debug1Msg::STR_SMBIOSVIEW_BCD_REVISION, UINT32(Entry->SmbiosBcdRevision));
    PrintAscii(Debug1Msg::STR_SMBIOSVIEW_INTER_ANCHOR, Entry->IntermediateAnchorString, 5);
    Print(Debug1Msg::STR_SMBIOSVIEW_INTER_CHECKSUM, UINT32(Entry->IntermediateChecksum));
    Print(Debug1Msg::STR_SMBIOSVIEW_FORMATTED_AREA);
    PrintHexDump(2, 0, sizeof Entry->FormattedArea, Entry->FormattedArea);
  }
  PrintFormatAt(-1, -1, u"\r\n");
}

void ShowEntryPoint64(const SMBIOS_TABLE_3_0_ENTRY_POINT *Entry, UINT8 Level) {
  if (Level == SmbiosShowNone) return;
  if (Level == SmbiosShowOutline) {
    PrintFormatAt(-1, -1, u"\r\n");
    return;
  }
  Print(Debug1Msg::STR_SMBIOSVIEW_ENTRY_POINT_3);
  PrintAscii(Debug1Msg::STR_SMBIOSVIEW_ANCHOR, Entry->AnchorString, 5);
  Print(Debug1Msg::STR_SMBIOSVIEW_EPS_CHECKSUM, UINT32(Entry->EntryPointStructureChecksum));
  Print(Debug1Msg::STR_SMBIOSVIEW_ENTRY_POINT_LEN, UINT32(Entry->EntryPointLength));
  Print(Debug1Msg::STR_SMBIOSVIEW_VERSION, UINT32(Entry->MajorVersion), UINT32(Entry->MinorVersion));
  Print(Debug1Msg::STR_SMBIOSVIEW_DOCREV, UINT32(Entry->DocRev));
  Print(Debug1Msg::STR_SMBIOSVIEW_TABLE_MAX_SIZE, Entry->TableMaximumSize);
  Print(Debug1Msg::STR_SMBIOSVIEW_TABLE_ADDRESS, reinterpret_cast<VOID *>(UINTN(Entry->TableAddress)));
  if (Level >= SmbiosShowDetail) {
    Print(Debug1Msg::STR_SMBIOSVIEW_ENTRY_POINT_REVISION, UINT32(Entry->EntryPointRevision));
  }
  PrintFormatAt(-1, -1, u"\r\n");
}

void PrintShowLevelName(UINT8 Level) {
  static constexpr Debug1Msg::Token kNames[] = {
      Debug1Msg::STR_SMBIOSVIEW_SHOW_NONE, Debug1Msg::STR_SMBIOSVIEW_SHOW_OUTLINE,
      Debug1Msg::STR_SMBIOSVIEW_SHOW_NORMAL, Debug1Msg::STR_SMBIOSVIEW_SHOW_DETAIL,
      Debug1Msg::STR_SMBIOSVIEW_SHOW_ALL};
  Print(Level <= SmbiosShowAll ? kNames[Level] : Debug1Msg::STR_SMBIOSVIEW_UNDEFINED_TYPE);
  PrintFormatAt(-1, -1, u"\r\n");
}

// One table: its structures, their count, version and how its entry point
// is shown.
struct SmbiosTable {
  SmbiosTableView View;
  UINTN StructureCount;
  UINT8 Major, Minor;
  const SMBIOS_TABLE_ENTRY_POINT *Entry32;       // one of the two
  const SMBIOS_TABLE_3_0_ENTRY_POINT *Entry64;
};

void ShowEntryPoint(const SmbiosTable &Table, UINT8 Level) {
  if (Table.Entry32 != nullptr) {
    ShowEntryPoint32(Table.Entry32, Level);
  } else {
    ShowEntryPoint64(Table.Entry64, Level);
  }
}

SHELL_STATUS ShowStatistics(const SmbiosTable &Table) {
  OwnedPool<SmbiosStatistics> records = AllocateOwned<SmbiosStatistics>(Table.StructureCount + 1);
  if (!records) {
    Print(Debug1Msg::STR_SMBIOSVIEW_OUT_OF_MEMORY);
    return SHELL_NOT_FOUND;
  }
  UINTN count = BuildSmbiosStatistics(Table.View, records.get(), Table.StructureCount);
  PrintFormatAt(-1, -1, u"\r\n");
  PrintRule(60);
  ShowEntryPoint(Table, SmbiosShowDetail);
  PrintRule(60);
  for (UINTN i = 0; i < count; i++) {
    const SmbiosStatistics &r = records[i];
    Print(Debug1Msg::STR_SMBIOSVIEW_STATS_INDEX, UINT32(r.Index));
    Print(Debug1Msg::STR_SMBIOSVIEW_STATS_TYPE, UINT32(r.Type));
    Print(Debug1Msg::STR_SMBIOSVIEW_STATS_HANDLE, UINT32(r.Handle));
    Print(Debug1Msg::STR_SMBIOSVIEW_STATS_OFFSET, r.Offset);
    Print(Debug1Msg::STR_SMBIOSVIEW_STATS_LENGTH, r.Length);
    PrintFormatAt(-1, -1, u"\r\n");
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS WalkStructures(const SmbiosTable &Table, const Query &Ask) {
  UINT8 level = gShowLevel;
  ShowEntryPoint(Table, level);
  PrintRule(57);
  Print(Debug1Msg::STR_SMBIOSVIEW_QUERY_HEADER);
  if (Ask.ByType) {
    Print(Debug1Msg::STR_SMBIOSVIEW_QUERYTYPE, UINT32(Ask.Type));
  } else {
    Print(Debug1Msg::STR_SMBIOSVIEW_QUERYTYPE_RANDOM);
  }
  if (Ask.ByHandle) {
    Print(Debug1Msg::STR_SMBIOSVIEW_QUERYHANDLE, UINT32(Ask.Handle));
  } else {
    Print(Debug1Msg::STR_SMBIOSVIEW_QUERYHANDLE_RANDOM);
  }
  Print(Debug1Msg::STR_SMBIOSVIEW_SHOWTYPE);
  PrintShowLevelName(level);

  SmbiosDecodeContext context = {level, Table.Major, Table.Minor};
  UINTN offset = 0;
  SmbiosStructureView structure;
  BOOLEAN found = TRUE;
  if (Ask.ByHandle) {
    found = FindSmbiosHandle(Table.View, Ask.Handle, Table.StructureCount, &structure);
    offset = found ? structure.Offset : 0;
  }
  // Structures are visited in table order; a structure that does not fit
  // the table ends the walk.
  for (UINTN visited = 0; found && visited < Table.StructureCount; visited++) {
    if (IsExecutionBreakPending()) return SHELL_NOT_FOUND;
    if (!ReadSmbiosStructureAt(Table.View, offset, &structure)) break;
    offset += structure.TotalLength;
    if (Ask.ByType && structure.Type != Ask.Type) continue;
    PrintFormatAt(-1, -1, u"\r\n");
    PrintRule(57);
    Print(Debug1Msg::STR_SMBIOSVIEW_TYPE_HANDLE_DUMP, UINT32(structure.Type), UINT32(structure.Handle));
    Print(Debug1Msg::STR_SMBIOSVIEW_INDEX_LENGTH, UINT32(visited), UINT32(structure.TotalLength));
    Print(Debug1Msg::STR_SMBIOSVIEW_ADDR, structure.Bytes);
    PrintHexDump(0, 0, structure.TotalLength, structure.Bytes);
    if (level != SmbiosShowNone) {
      DecodeSmbiosStructure(structure, context);
      PrintFormatAt(-1, -1, u"\r\n");
    }
    if (Ask.ByHandle) break;
  }
  PrintFormatAt(-1, -1, u"\r\n");
  PrintRule(57);
  return SHELL_SUCCESS;
}

SHELL_STATUS ShowTable(const SmbiosTable &Table, const Query &Ask) {
  if (Ask.Statistics) return ShowStatistics(Table);
  return WalkStructures(Table, Ask);
}

SHELL_STATUS Show32(const SMBIOS_TABLE_ENTRY_POINT *Entry, const Query &Ask) {
  if (__builtin_memcmp(Entry->AnchorString, "_SM_", 4) != 0) {
    Print(Debug1Msg::STR_SMBIOSVIEW_TABLE_DAMAGED);
    return SHELL_NOT_FOUND;
  }
  SmbiosTable table = {{reinterpret_cast<const UINT8 *>(UINTN(Entry->TableAddress)), Entry->TableLength},
                       Entry->NumberOfSmbiosStructures, Entry->MajorVersion, Entry->MinorVersion, Entry, nullptr};
  return ShowTable(table, Ask);
}

SHELL_STATUS Show64(const SMBIOS_TABLE_3_0_ENTRY_POINT *Entry, const Query &Ask) {
  if (__builtin_memcmp(Entry->AnchorString, "_SM3_", 5) != 0) {
    Print(Debug1Msg::STR_SMBIOSVIEW_TABLE_DAMAGED);
    return SHELL_NOT_FOUND;
  }
  SmbiosTable table = {{reinterpret_cast<const UINT8 *>(UINTN(Entry->TableAddress)), Entry->TableMaximumSize},
                       0, Entry->MajorVersion, Entry->MinorVersion, nullptr, Entry};
  if (!CountSmbios3Structures(table.View, &table.StructureCount)) return SHELL_NOT_FOUND;
  return ShowTable(table, Ask);
}

SHELL_STATUS RunSmbiosview(const ParsedArgs *Args) {
  if (ArgsCount(Args) > 1) {
    Print(Debug1Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  static constexpr const CHAR16 *kValueFlags[] = {u"-t", u"-h"};
  static constexpr const CHAR16 *kExclusiveFlags[] = {u"-t", u"-h", u"-s", u"-a"};
  for (const CHAR16 *flag : kValueFlags) {
    if (ArgsHasFlag(Args, flag) && ArgsFlagValue(Args, flag) == nullptr) {
      Print(Debug1Msg::STR_GEN_NO_VALUE, kName, flag);
      return SHELL_INVALID_PARAMETER;
    }
  }
  UINTN flags = 0;
  for (const CHAR16 *flag : kExclusiveFlags) flags += ArgsHasFlag(Args, flag) ? 1 : 0;
  if (flags > 1) {
    Print(Debug1Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  Query ask = {};
  if (ArgsHasFlag(Args, u"-t")) {
    ask.ByType = TRUE;
    ask.Type = UINT8(TextToUintn(ArgsFlagValue(Args, u"-t")));
  }
  if (ArgsHasFlag(Args, u"-h")) {
    ask.ByHandle = TRUE;
    ask.Handle = UINT16(TextToUintn(ArgsFlagValue(Args, u"-h")));
  }
  ask.Statistics = ArgsHasFlag(Args, u"-s");
  if (ArgsHasFlag(Args, u"-a")) gShowLevel = SmbiosShowAll;

  auto *entry32 = static_cast<const SMBIOS_TABLE_ENTRY_POINT *>(FindConfigurationTable(gSmbiosTableGuid));
  auto *entry64 = static_cast<const SMBIOS_TABLE_3_0_ENTRY_POINT *>(FindConfigurationTable(gSmbios3TableGuid));
  if (entry32 == nullptr && entry64 == nullptr) {
    Print(Debug1Msg::STR_SMBIOSVIEW_CANNOT_GET_TABLE);
    return SHELL_NOT_FOUND;
  }
  if (entry32 != nullptr) {
    SHELL_STATUS status = Show32(entry32, ask);
    if (status != SHELL_SUCCESS) return status;
  }
  if (entry64 != nullptr) return Show64(entry64, ask);
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunSmbiosview(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kSmbiosview, Debug1Msg::STR_GEN_PROBLEM, RunSmbiosview);
}
