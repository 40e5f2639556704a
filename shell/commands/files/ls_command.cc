// ls: lists the entries that match a path or pattern in directory order,
// with a header and a summary per directory, optionally recursing, filtering
// by attributes, or as standard-format output.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/simple_file_system.h"
#include "firmware/system_table.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/file_handles.h"
#include "shell/services/file_list.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"
#include "shell/services/mapping.h"
#include "shell/services/messages.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {
constexpr const CHAR16 *kName = u"ls";
const ArgTableEntry kLsFlags[] = {
    {u"-r", KindSwitch}, {u"-a", KindPrefixed}, {u"-sfo", KindSwitch}, {nullptr, KindEnd}};
constexpr CommandSpec kLs = {.Name = kName, .Flags = kLsFlags, .ParseFailed = SHELL_OUT_OF_RESOURCES};

constexpr UINT64 kAttributeBits = EFI_FILE_READ_ONLY | EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_DIRECTORY | EFI_FILE_ARCHIVE;
constexpr UINTN kAttributeLetterKinds = 5;

// What the walk below the top directory keeps the same.
struct ListingOptions {
  BOOLEAN Recurse;
  UINT64 Mask;
  UINTN LetterCount;
  BOOLEAN StandardFormat;
};

INTN CurrentRow() {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = rt::gST->ConOut;
  return out && out->Mode ? out->Mode->CursorRow : -1;
}

// The attribute bit of a letter of -a, or 0 for none.
UINT64 AttributeOfLetter(CHAR16 Letter) {
  switch (CharToLower(Letter)) {
    case u'r': return EFI_FILE_READ_ONLY;
    case u'h': return EFI_FILE_HIDDEN;
    case u's': return EFI_FILE_SYSTEM;
    case u'd': return EFI_FILE_DIRECTORY;
    case u'a': return EFI_FILE_ARCHIVE;
    default: return 0;
  }
}

BOOLEAN IsShown(UINT64 Attribute, const ListingOptions &Options) {
  if (Options.Mask == 0) return (Attribute & (EFI_FILE_HIDDEN | EFI_FILE_SYSTEM)) == 0;
  if (Options.Mask == kAttributeBits && Options.LetterCount != kAttributeLetterKinds) return TRUE;
  return (Attribute & Options.Mask) == Options.Mask;
}

BOOLEAN EndsWithIgnoringCase(const CHAR16 *Text, const CHAR16 *End) {
  UINTN length = StrLen(Text), endLength = StrLen(End);
  return length >= endLength && StriCmp(Text + length - endLength, End) == 0;
}

// The header's form of SearchPath: its last item cut off, made absolute,
// cleaned, trailing '*' removed (new; caller frees), or null.
CHAR16 *DisplayDirectory(const CHAR16 *SearchPath) {
  OwnedPool<CHAR16> directory(StrDup(SearchPath));
  if (!directory) return nullptr;
  DropLastPathElement(directory.get());
  if (!StrChr(directory.get(), u':')) {
    const CHAR16 *cwd = GetCurDir(nullptr);
    const CHAR16 *rest = directory[0] == u'\\' ? directory.get() + 1 : directory.get();
    directory.reset(FormatTextNew(u"%s\\%s", cwd ? cwd : u"", rest));
    if (!directory) return nullptr;
  }
  CleanPath(directory.get());
  UINTN length = StrLen(directory.get());
  while (length && directory[length - 1] == u'*') directory[--length] = 0;
  return directory.release();
}

void PrintStandardFormatEntry(const EFI_SHELL_FILE_INFO *Entry) {
  const EFI_FILE_INFO *info = Entry->Info;
  UINT64 a = info->Attribute;
  PrintAt(0, CurrentRow(), Level2Msg::STR_LS_SFO_FILEINFO, Entry->FullName, info->FileSize, info->PhysicalSize,
        (a & EFI_FILE_ARCHIVE) ? u"a" : u"", (a & EFI_FILE_DIRECTORY) ? u"d" : u"", (a & EFI_FILE_HIDDEN) ? u"h" : u"",
        (a & EFI_FILE_READ_ONLY) ? u"r" : u"", (a & EFI_FILE_SYSTEM) ? u"s" : u"",
        static_cast<int>(info->CreateTime.Hour), static_cast<int>(info->CreateTime.Minute),
        static_cast<int>(info->CreateTime.Second), static_cast<int>(info->CreateTime.Day),
        static_cast<int>(info->CreateTime.Month), static_cast<int>(info->CreateTime.Year),
        static_cast<int>(info->LastAccessTime.Hour), static_cast<int>(info->LastAccessTime.Minute),
        static_cast<int>(info->LastAccessTime.Second), static_cast<int>(info->LastAccessTime.Day),
        static_cast<int>(info->LastAccessTime.Month), static_cast<int>(info->LastAccessTime.Year),
        static_cast<int>(info->ModificationTime.Hour), static_cast<int>(info->ModificationTime.Minute),
        static_cast<int>(info->ModificationTime.Second), static_cast<int>(info->ModificationTime.Day),
        static_cast<int>(info->ModificationTime.Month), static_cast<int>(info->ModificationTime.Year));
}

// The VolumeInfo line from the volume of the list's first open entry (or of
// its first entry, opened for the purpose). Nothing when it cannot be read.
void PrintVolumeInfo(EFI_SHELL_FILE_INFO *List) {
  EFI_LIST_ENTRY *head = &List->Link;
  SHELL_FILE_HANDLE handle = nullptr;
  for (EFI_LIST_ENTRY *link = head->ForwardLink; link != head && !handle; link = link->ForwardLink)
    handle = FileListEntry(link)->Handle;
  SHELL_FILE_HANDLE opened = nullptr;
  if (!handle && head->ForwardLink != head) {
    OwnedPool<CHAR16> name(DisplayDirectory(FileListEntry(head->ForwardLink)->FullName));
    if (name && !EFI_ERROR(OpenFileByName(name.get(), &opened, EFI_FILE_MODE_READ))) handle = opened;
  }
  if (!handle) return;
  EFI_FILE_PROTOCOL *file = static_cast<EFI_FILE_PROTOCOL *>(handle);
  UINTN size = 0;
  OwnedPool<EFI_FILE_SYSTEM_INFO> info;
  EFI_STATUS status = file->GetInfo(file, &gFileSystemInfoGuid, &size, nullptr);
  if (status == EFI_BUFFER_TOO_SMALL && size >= sizeof(EFI_FILE_SYSTEM_INFO)) {
    info.reset(static_cast<EFI_FILE_SYSTEM_INFO *>(rt::AllocateZero(size + sizeof(CHAR16))));
    if (info) status = file->GetInfo(file, &gFileSystemInfoGuid, &size, info.get());
  }
  if (opened) CloseFile(opened);
  if (!info || EFI_ERROR(status)) return;
  PrintAt(0, CurrentRow(), Level2Msg::STR_LS_SFO_VOLINFO, info->VolumeLabel, info->VolumeSize,
          info->ReadOnly ? u"TRUE" : u"FALSE", info->FreeSpace, static_cast<UINT64>(info->BlockSize));
}

// What one directory's listing counts.
struct DirectoryTotals {
  UINT64 Files = 0;
  UINT64 Bytes = 0;
  UINT64 Directories = 0;
};

// Whether Entry's name matches Pattern (every entry for a null Pattern).
BOOLEAN MatchesPattern(const EFI_SHELL_FILE_INFO *Entry, const CHAR16 *Pattern) {
  return !Pattern || MetaiMatch(Entry->FileName, Pattern);
}

BOOLEAN AnyMatches(EFI_SHELL_FILE_INFO *List, const CHAR16 *Pattern) {
  for (EFI_LIST_ENTRY *link = List->Link.ForwardLink; link != &List->Link; link = link->ForwardLink)
    if (MatchesPattern(FileListEntry(link), Pattern)) return TRUE;
  return FALSE;
}

// Prints the shown entries of List whose names match Pattern (all for
// null): header first, summary last unless StandardFormat, nothing at all
// when no name matches. *Found is set when an entry was shown.
SHELL_STATUS PrintEntries(EFI_SHELL_FILE_INFO *List, const CHAR16 *Pattern, const CHAR16 *SearchPath,
                          const ListingOptions &Options, BOOLEAN *Found) {
  if (!AnyMatches(List, Pattern)) return SHELL_SUCCESS;
  DirectoryTotals totals;
  BOOLEAN headerDone = FALSE;
  for (EFI_LIST_ENTRY *link = List->Link.ForwardLink; link != &List->Link; link = link->ForwardLink) {
    if (IsExecutionBreakPending()) return SHELL_ABORTED;
    EFI_SHELL_FILE_INFO *entry = FileListEntry(link);
    const EFI_FILE_INFO *info = entry->Info;
    if (!info || !MatchesPattern(entry, Pattern) || !IsShown(info->Attribute, Options)) continue;
    *Found = TRUE;
    if (Options.StandardFormat) {
      PrintStandardFormatEntry(entry);
      continue;
    }
    if (!headerDone) {
      OwnedPool<CHAR16> directory(DisplayDirectory(SearchPath));
      if (!directory) return SHELL_OUT_OF_RESOURCES;
      PrintAt(0, CurrentRow(), Level2Msg::STR_LS_HEADER_LINE, directory.get());
      headerDone = TRUE;
    }
    BOOLEAN isDirectory = (info->Attribute & EFI_FILE_DIRECTORY) != 0;
    Print(Level2Msg::STR_LS_LINE_START, &info->ModificationTime, isDirectory ? u"<DIR>" : u"",
          (info->Attribute & EFI_FILE_READ_ONLY) ? u'r' : u' ', info->FileSize);
    if (isDirectory) {
      Print(Level2Msg::STR_LS_NAME_DIR, entry->FileName);
      ++totals.Directories;
    } else {
      if (EndsWithIgnoringCase(entry->FileName, u".efi") || EndsWithIgnoringCase(entry->FileName, u".nsh"))
        Print(Level2Msg::STR_LS_NAME_EXE, entry->FileName);
      else
        Print(Level2Msg::STR_LS_NAME_FILE, entry->FileName);
      ++totals.Files;
      totals.Bytes += info->FileSize;
    }
  }
  if (!Options.StandardFormat) Print(Level2Msg::STR_LS_SUMMARY, totals.Files, totals.Bytes, totals.Directories);
  return SHELL_SUCCESS;
}

// Joins Directory, a '\' unless it ends with one, and Pattern, cleaned
// (new; caller frees), or null.
CHAR16 *JoinSearchPath(const CHAR16 *Directory, const CHAR16 *Pattern) {
  UINTN length = StrLen(Directory);
  BOOLEAN separated = length && (Directory[length - 1] == u'\\' || Directory[length - 1] == u'/');
  CHAR16 *path = FormatTextNew(separated ? u"%s%s" : u"%s\\%s", Directory, Pattern);
  return path ? CleanPath(path) : nullptr;
}

// The entries matching SearchPath (absolute), with their information and
// no open handles (*List the caller's), double quotes ignored. A listing
// needs nothing else, and opening every entry would cost a walk of its path.
EFI_STATUS FindEntries(const CHAR16 *SearchPath, OwnedFileList &Entries) {
  OwnedPool<CHAR16> pattern(StrDup(SearchPath));
  if (!pattern) return EFI_OUT_OF_RESOURCES;
  CHAR16 *out = pattern.get();
  for (const CHAR16 *in = pattern.get(); *in; ++in)
    if (*in != u'"') *out++ = *in;
  *out = 0;
  return FindFiles(pattern.get(), &Entries.List);
}

// What the walk keeps from one directory to the next.
struct WalkState {
  const ListingOptions &Options;
  const CHAR16 *Pattern;
  BOOLEAN VolumeInfoDue;  // -sfo: the volume line is still to come
  BOOLEAN Found;          // an entry was shown
};

void PrintVolumeInfoOnce(EFI_SHELL_FILE_INFO *List, WalkState &State) {
  if (!State.Options.StandardFormat || !State.VolumeInfoDue) return;
  PrintVolumeInfo(List);
  State.VolumeInfoDue = FALSE;
}

SHELL_STATUS ListSubdirectory(const CHAR16 *Directory, WalkState &State);

// Lists each subdirectory among Entries in turn (depth first).
SHELL_STATUS ListSubdirectories(EFI_SHELL_FILE_INFO *Entries, WalkState &State) {
  for (EFI_LIST_ENTRY *link = Entries->Link.ForwardLink; link != &Entries->Link; link = link->ForwardLink) {
    if (IsExecutionBreakPending()) return SHELL_ABORTED;
    EFI_SHELL_FILE_INFO *entry = FileListEntry(link);
    if (IsDotName(entry->FileName) || !entry->Info || !(entry->Info->Attribute & EFI_FILE_DIRECTORY)) continue;
    SHELL_STATUS status = ListSubdirectory(entry->FullName, State);
    if (status != SHELL_SUCCESS) return status;
  }
  return SHELL_SUCCESS;
}

// A directory below the top, by its full name (no wildcards in it): read
// once, its matching entries printed, its subdirectories walked. Its name
// is opened as it stands, so that '[' or '*' in a real name are no pattern.
SHELL_STATUS ListSubdirectory(const CHAR16 *Directory, WalkState &State) {
  OwnedPool<CHAR16> searchPath(JoinSearchPath(Directory, State.Pattern));
  if (!searchPath) return SHELL_OUT_OF_RESOURCES;
  SHELL_FILE_HANDLE handle = nullptr;
  if (EFI_ERROR(OpenFileByName(Directory, &handle, EFI_FILE_MODE_READ))) return SHELL_SUCCESS;
  OwnedFileList entries;
  EFI_STATUS status = FindFilesInDir(handle, &entries.List);
  CloseFile(handle);
  if (status == EFI_OUT_OF_RESOURCES) return SHELL_OUT_OF_RESOURCES;
  if (EFI_ERROR(status) || !entries.List) return SHELL_SUCCESS;
  if (AnyMatches(entries.List, State.Pattern)) PrintVolumeInfoOnce(entries.List, State);
  SHELL_STATUS printed = PrintEntries(entries.List, State.Pattern, searchPath.get(), State.Options, &State.Found);
  if (printed != SHELL_SUCCESS) return printed;
  return ListSubdirectories(entries.List, State);
}

// The top directory (its name may hold wildcards): the entries matching
// the pattern, then with Recurse every subdirectory.
SHELL_STATUS ListTopDirectory(const CHAR16 *Directory, WalkState &State) {
  OwnedPool<CHAR16> searchPath(JoinSearchPath(Directory, State.Pattern));
  if (!searchPath) return SHELL_OUT_OF_RESOURCES;
  OwnedFileList matches;
  EFI_STATUS found = FindEntries(searchPath.get(), matches);
  if (found == EFI_OUT_OF_RESOURCES) return SHELL_OUT_OF_RESOURCES;
  if (!EFI_ERROR(found)) {
    PrintVolumeInfoOnce(matches.List, State);
    SHELL_STATUS status = PrintEntries(matches.List, nullptr, searchPath.get(), State.Options, &State.Found);
    if (status != SHELL_SUCCESS) return status;
  }
  if (!State.Options.Recurse) return SHELL_SUCCESS;
  // With the pattern "*" the matches are every entry already.
  if (StrCmp(State.Pattern, u"*") == 0) return EFI_ERROR(found) ? SHELL_SUCCESS : ListSubdirectories(matches.List, State);
  OwnedPool<CHAR16> allPath(JoinSearchPath(Directory, u"*"));
  if (!allPath) return SHELL_OUT_OF_RESOURCES;
  OwnedFileList all;
  EFI_STATUS listed = FindEntries(allPath.get(), all);
  if (listed == EFI_OUT_OF_RESOURCES) return SHELL_OUT_OF_RESOURCES;
  return EFI_ERROR(listed) ? SHELL_SUCCESS : ListSubdirectories(all.List, State);
}

// The directory and pattern an argument names (both new; the caller frees
// them), from the current directory when it has no mapping name. FALSE
// when out of memory.
BOOLEAN SplitSearchArgument(const CHAR16 *Argument, const CHAR16 *Cwd, CHAR16 **Directory, CHAR16 **Pattern) {
  TextBuilder absolute;
  if (!StrChr(Argument, u':')) {
    // A path from the root ("\dir") goes behind the mapping name only.
    BOOLEAN rooted = Argument[0] == u'\\' || Argument[0] == u'/';
    const CHAR16 *colon = StrChr(Cwd, u':');
    if (rooted && colon)
      absolute.Append(Cwd, static_cast<UINTN>(colon - Cwd) + 1);
    else
      absolute.AppendFormat(u"%s\\", Cwd);
  }
  absolute.Append(Argument);
  OwnedPool<CHAR16> path(absolute.Take());
  if (!path) return FALSE;
  if (IsDirectoryPath(path.get()) == EFI_SUCCESS) {
    *Pattern = StrDup(u"*");
    if (!*Pattern) return FALSE;
    *Directory = path.release();
    return TRUE;
  }
  OwnedPool<CHAR16> directory(StrDup(path.get()));
  if (!directory) return FALSE;
  DropLastPathElement(directory.get());
  *Pattern = StrDup(path.get() + StrLen(directory.get()));
  if (!*Pattern) return FALSE;
  *Directory = directory.release();
  return TRUE;
}

SHELL_STATUS RunLs(const ParsedArgs *Args) {
  if (ArgsCount(Args) > 2) {
    Print(Level2Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  ListingOptions options = {.Recurse = ArgsHasFlag(Args, u"-r"), .Mask = 0, .LetterCount = 0,
                            .StandardFormat = ArgsHasFlag(Args, u"-sfo")};
  if (ArgsHasFlag(Args, u"-a")) {
    const CHAR16 *letters = ArgsFlagValue(Args, u"-a");
    for (const CHAR16 *c = letters; c && *c; ++c) {
      UINT64 bit = AttributeOfLetter(*c);
      if (!bit) {
        Print(Level2Msg::STR_LS_BAD_ATTRIBUTE, kName, letters);
        return SHELL_INVALID_PARAMETER;
      }
      options.Mask |= bit;
      ++options.LetterCount;
    }
    if (options.LetterCount == 0) options.Mask = kAttributeBits;
  }
  const CHAR16 *argument = ArgsPositional(Args, 1);
  const CHAR16 *cwd = GetCurDir(nullptr);
  if (!cwd && (!argument || !StrChr(argument, u':'))) {
    Print(Level2Msg::STR_GEN_NO_CWD, kName);
    return SHELL_NOT_FOUND;
  }
  CHAR16 *directoryText = nullptr, *patternText = nullptr;
  BOOLEAN split = argument ? SplitSearchArgument(argument, cwd, &directoryText, &patternText)
                           : ((directoryText = FormatTextNew(u"%s\\", cwd)) != nullptr &&
                              (patternText = StrDup(u"*")) != nullptr);
  OwnedPool<CHAR16> directory(directoryText), pattern(patternText);
  if (!split) return SHELL_OUT_OF_RESOURCES;

  EFI_TIME now = {};
  EFI_STATUS timeStatus = rt::gRT->GetTime(&now, nullptr);
  if (EFI_ERROR(timeStatus)) Print(Level2Msg::STR_LS_UEFI_FUNC_FAIL, kName, u"gRT->GetTime", timeStatus);

  if (options.StandardFormat) PrintAt(0, CurrentRow(), Level2Msg::STR_GEN_SFO_HEADER, kName);
  WalkState walk = {.Options = options, .Pattern = pattern.get(), .VolumeInfoDue = TRUE, .Found = FALSE};
  SHELL_STATUS status = ListTopDirectory(directory.get(), walk);
  if (status == SHELL_ABORTED) return status;
  if (status != SHELL_SUCCESS) {
    Print(Level2Msg::STR_GEN_PARAM_INV, kName, directory.get());
    return status;
  }
  if (!walk.Found) {
    Print(Level2Msg::STR_LS_FILE_NOT_FOUND, kName, directory.get());
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunLs(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kLs, Level2Msg::STR_GEN_PROBLEM, RunLs);
}
