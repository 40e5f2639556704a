// The command registry: the sorted table of built-in commands, profiles,
// dynamic commands, classification of a name and the path search.
#include "shell/core/command_registry.h"
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/shell_dynamic_command.h"
#include "shell/core/environment.h"
#include "shell/core/shell_state.h"
#include "shell/services/file_handles.h"
#include "shell/services/guids.h"
#include "shell/services/mapping.h"
#include "shell/services/text_util.h"

namespace {

ListEntry gCommandTable;
CHAR16 *gProfileNames;
// ";Name;" occurs in the profile list (a whole name, not a substring).
bool HasProfile(const CHAR16 *Profile) {
  if (!gProfileNames) return false;
  UINTN length = StrLen(Profile);
  for (const CHAR16 *p = gProfileNames; *p; ++p) {
    // The character after the match is read only once all of Profile has matched, so the index
    // cannot pass the terminator.
    if (*p != u';' || StrnCmp(p + 1, Profile, length) != 0 || p[1 + length] != u';') continue;
    return true;
  }
  return false;
}

// Builds the longer list in a new string and swaps it in only when complete, so a failed
// allocation leaves the old list intact. Adding Driver1 to nothing gives ";Driver1;", and adding
// Debug1 then gives ";Driver1;Debug1;".
EFI_STATUS AddProfile(const CHAR16 *Profile) {
  if (HasProfile(Profile)) return EFI_SUCCESS;
  UINTN old = gProfileNames ? StrLen(gProfileNames) : 0;
  UINTN add = StrLen(Profile);
  // The first profile needs the most extra room: two semicolons and the terminator. Later ones
  // reuse the semicolon that ends the old list.
  CHAR16 *names = static_cast<CHAR16 *>(rt::Allocate((old + add + 3) * sizeof(CHAR16)));
  if (!names) return EFI_OUT_OF_RESOURCES;
  UINTN o = 0;
  if (old) {
    for (UINTN i = 0; i < old; ++i) names[o++] = gProfileNames[i];
  } else {
    names[o++] = u';';
  }
  for (UINTN i = 0; i < add; ++i) names[o++] = Profile[i];
  names[o++] = u';';
  names[o] = 0;
  rt::Free(gProfileNames);
  gProfileNames = names;
  return EFI_SUCCESS;
}

// Opens Name for reading; TRUE when it is a volume file that is no directory.
bool OpensAsFile(const CHAR16 *Name) {
  EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
  if (!shell || !shell->OpenFileByName || !Name || !*Name) return false;
  SHELL_FILE_HANDLE handle = nullptr;
  if (EFI_ERROR(shell->OpenFileByName(Name, &handle, EFI_FILE_MODE_READ)) || !handle) return false;
  EFI_FILE_PROTOCOL *file = static_cast<EFI_FILE_PROTOCOL *>(handle);
  // EFI_NOT_FOUND is the answer that means "not a directory" here; any other status rejects the
  // name.
  bool isFile = GetFileObjectKind(file) == FileObjectOther && IsDirectoryHandle(file) == EFI_NOT_FOUND;
  CloseFileHandle(file);
  return isFile;
}

const CHAR16 *GetVariableText(const CHAR16 *Name) {
  EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
  return shell && shell->GetEnv ? shell->GetEnv(Name) : nullptr;
}

}  // namespace

// The list head is set up on first use, as no constructor runs for it. Code here must reach the
// table through this call rather than through gCommandTable.
ListEntry *GetCommandTable() {
  InitListOnce(&gCommandTable);
  return &gCommandTable;
}

const CHAR16 *GetProfileNames() { return gProfileNames; }

namespace {
// The records found last, tried before the table: a command line looks its
// command up several times, a script loop the same few commands. Names are
// unique in the table, so a cached match is the table's match.
constexpr UINTN kRecentRoom = 8;
const CommandRecord *gRecent[kRecentRoom];
// The slot to overwrite next. Slots are filled in turn, so the record that entered first is
// replaced first, however often it was used since.
UINTN gRecentNext;
// The record returned last (a line asks for its command again).
const CommandRecord *gLastFound;

const CommandRecord *Found(const CommandRecord *Record) {
  gLastFound = Record;
  return Record;
}
}  // namespace

// Tries the cheapest match first: the last record, the recent ones by exact spelling, the recent
// ones ignoring case, then the whole table. Misses are not cached, so a command registered later
// is found at once.
const CommandRecord *FindCommandRecord(const CHAR16 *Name) {
  if (!Name) return nullptr;
  // The last one first: the same line asks again.
  if (gLastFound && StrCmp(gLastFound->Name, Name) == 0) return gLastFound;
  // Names as registered (the usual spelling) first: no case folding.
  for (const CommandRecord *record : gRecent)
    if (record && record->Name[0] == Name[0] && StrCmp(record->Name, Name) == 0) return Found(record);
  for (const CommandRecord *record : gRecent)
    if (record && StriEqual(record->Name, Name)) return Found(record);
  LIST_FOR_EACH(e, GetCommandTable()) {
    const CommandRecord *record = LIST_RECORD(e, CommandRecord, Link);
    if (StriEqual(record->Name, Name)) {
      // Reached only when no slot held the record, so a record never occupies two slots.
      gRecent[gRecentNext] = record;
      gRecentNext = (gRecentNext + 1) % kRecentRoom;
      return Found(record);
    }
  }
  return nullptr;
}


EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *LookUpDynamicCommand(const CHAR16 *Name) {
  if (!Name || !rt::gBS) return nullptr;
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(rt::gBS->LocateHandleBuffer(ByProtocol, &gDynamicCommandGuid, nullptr, &count, &handles)))
    return nullptr;
  EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *found = nullptr;
  for (UINTN i = 0; i < count && !found; ++i) {
    EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *command = nullptr;
    if (EFI_ERROR(rt::gBS->HandleProtocol(handles[i], &gDynamicCommandGuid,
                                          reinterpret_cast<VOID **>(&command))) ||
        !command || !command->CommandName)
      continue;
    if (StriCmp(command->CommandName, Name) == 0) found = command;
  }
  // The handle buffer belongs to this call, but the protocol found belongs to its handle and
  // remains usable after the free.
  rt::gBS->FreePool(handles);
  return found;
}

BOOLEAN IsRegisteredCommand(const CHAR16 *Name) {
  return FindCommandRecord(Name) != nullptr || LookUpDynamicCommand(Name) != nullptr;
}

EFI_STATUS RegisterCommand(const CHAR16 *Name, ShellCommandHandler Handler,
                           ManualNameFunction ManualName, UINTN Level, const CHAR16 *Profile,
                           BOOLEAN CanAffectLastError, EFI_HII_HANDLE Messages, UINT16 HelpToken) {
  if (!Name || !*Name || !Handler) return EFI_INVALID_PARAMETER;
  if (Level > 3) return EFI_UNSUPPORTED;
  // Only built-in names are compared, so a dynamic command of the same name does not block
  // registration.
  if (FindCommandRecord(Name)) return EFI_ALREADY_STARTED;
  CommandRecord *record = static_cast<CommandRecord *>(rt::AllocateZero(sizeof(CommandRecord)));
  if (!record) return EFI_OUT_OF_RESOURCES;
  record->Name = StrDup(Name);
  if (!record->Name) {
    rt::Free(record);
    return EFI_OUT_OF_RESOURCES;
  }
  // Done before the record is linked, so a failure can free the record without touching the table.
  if (Profile && *Profile && AddProfile(Profile) != EFI_SUCCESS) {
    rt::Free(record->Name);
    rt::Free(record);
    return EFI_OUT_OF_RESOURCES;
  }
  record->ManualName = ManualName;
  record->Handler = Handler;
  record->CanAffectLastError = CanAffectLastError;
  record->Messages = Messages;
  record->HelpToken = HelpToken;
  // Before the first entry that sorts after it.
  ListEntry *table = GetCommandTable();
  ListEntry *where = table->Next;
  // Stops at the list head when no entry sorts later, and inserting before the head appends. With
  // cd and ls present, echo goes before ls.
  while (where != table && StriCmp(LIST_RECORD(where, CommandRecord, Link)->Name, Name) < 0)
    where = where->Next;
  InsertBefore(where, &record->Link);
  return EFI_SUCCESS;
}

EFI_STATUS RegisterDefaultAlias(const CHAR16 *Command, const CHAR16 *Alias) {
  return AddDefaultAlias(Command, Alias);
}

void FreeCommandRegistry() {
  // The caches point at records freed below, so they are cleared first; a later lookup would
  // otherwise read freed memory.
  for (const CommandRecord *&record : gRecent) record = nullptr;
  gLastFound = nullptr;
  LIST_FOR_EACH_SAFE(e, next, GetCommandTable()) {
    CommandRecord *record = LIST_RECORD(e, CommandRecord, Link);
    RemoveEntry(e);
    rt::Free(record->Name);
    rt::Free(record);
  }
  rt::Free(gProfileNames);
  gProfileNames = nullptr;
}

BOOLEAN IsScriptControlCommand(const CHAR16 *Name) {
  static const CHAR16 *const kNames[] = {u"for", u"endfor", u"if", u"else", u"endif", u"goto"};
  if (!Name) return FALSE;
  for (const CHAR16 *n : kNames)
    if (StriEqual(Name, n)) return TRUE;
  return FALSE;
}

CHAR16 *FindFileInPath(const CHAR16 *Name) {
  if (!Name || !*Name) return nullptr;
  if (OpensAsFile(Name)) return StrDup(Name);
  const CHAR16 *cwd = GetVariableText(u"cwd");
  if (cwd && *cwd) {
    OwnedPool<CHAR16> candidate(JoinPath(cwd, Name));
    if (candidate && OpensAsFile(candidate.get())) return candidate.release();
  }
  const CHAR16 *path = GetVariableText(u"path");
  if (!path) return nullptr;
  UINTN length = StrLen(path);
  for (UINTN start = 0; start < length;) {
    UINTN end = start;
    while (end < length && path[end] != u';') ++end;
    if (end > start) {
      OwnedPool<CHAR16> entry(StrnDup(path + start, end - start));
      OwnedPool<CHAR16> candidate(entry ? JoinPath(entry.get(), Name) : nullptr);
      if (candidate && OpensAsFile(candidate.get())) return candidate.release();
    }
    start = end + 1;
  }
  return nullptr;
}

CHAR16 *FindCommandFile(const CHAR16 *Name) {
  CHAR16 *found = FindFileInPath(Name);
  if (found) return found;
  static const CHAR16 *const kExtensions[] = {u".NSH", u".EFI"};
  UINTN length = StrLen(Name);
  for (const CHAR16 *extension : kExtensions) {
    OwnedPool<CHAR16> withExtension = AllocateOwned<CHAR16>(length + 5);
    if (!withExtension) return nullptr;
    for (UINTN i = 0; i < length; ++i) withExtension[i] = Name[i];
    for (UINTN i = 0; i < 5; ++i) withExtension[length + i] = extension[i];
    found = FindFileInPath(withExtension.get());
    if (found) return found;
  }
  return nullptr;
}

// Registered commands come first, so a file of the same name cannot hide one.
CommandKind ClassifyCommandName(const CHAR16 *Name) {
  if (!Name || !*Name) return CommandKindUnrecognized;
  if (IsRegisteredCommand(Name)) return CommandKindInternal;
  UINTN length = StrLen(Name);
  if (Name[length - 1] == u':') {
    const CHAR16 *colon = StrChr(Name, u':');
    // The text from the first colon must be just that colon: "fs0:" passes, "a:b:" does not.
    if (StrChr(Name, u' ') || StrLen(colon) > 1) return CommandKindUnrecognized;
    return CommandKindMappingChange;
  }
  CHAR16 *found = FindCommandFile(Name);
  if (!found) return CommandKindUnrecognized;
  UINTN foundLength = StrLen(found);
  // A found file that does not end in .NSH, in either case, counts as an image, whatever its
  // extension. A file named only ".nsh" has length 4 and is therefore no script.
  CommandKind kind = foundLength > 4 && StriCmp(found + foundLength - 4, u".NSH") == 0
                         ? CommandKindScript
                         : CommandKindImage;
  rt::Free(found);
  return kind;
}
