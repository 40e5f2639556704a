// cd: shows or changes the current directory of the current mapping.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/file_handles.h"
#include "shell/services/format.h"
#include "shell/services/mapping.h"
#include "shell/services/messages.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {
constexpr const CHAR16 *kName = u"cd";
constexpr CommandSpec kCd = {.Name = kName, .Flags = EmptyParamTable, .ParseFailed = SHELL_OUT_OF_RESOURCES};

// Characters of Path up to and including its first ':' (0 when it has none).
UINTN MappingNameLength(const CHAR16 *Path) {
  const CHAR16 *colon = StrChr(Path, u':');
  return colon ? static_cast<UINTN>(colon - Path) + 1 : 0;
}

// Path with its double quotes removed (new string; caller frees), or null.
CHAR16 *CopyWithoutQuotes(const CHAR16 *Path) {
  CHAR16 *copy = StrDup(Path);
  if (!copy) return nullptr;
  CHAR16 *out = copy;
  for (const CHAR16 *in = copy; *in; ++in)
    if (*in != u'"') *out++ = *in;
  *out = 0;
  return copy;
}

// The full path ("FS0:\a\b") that Argument names from the current
// directory Cwd, cleaned (new string; caller frees). *OtherMapping is set
// when Argument names a different mapping; null then and when out of memory.
CHAR16 *ResolveTarget(const CHAR16 *Cwd, const CHAR16 *Argument, BOOLEAN *OtherMapping) {
  *OtherMapping = FALSE;
  UINTN cwdMapLength = MappingNameLength(Cwd);
  OwnedPool<CHAR16> path(CopyWithoutQuotes(Argument));
  if (!path) return nullptr;
  UINTN mapLength = MappingNameLength(path.get());
  if (mapLength) {
    if (mapLength != cwdMapLength || StrniCmp(path.get(), Cwd, mapLength) != 0) {
      *OtherMapping = TRUE;
      return nullptr;
    }
    const CHAR16 *rest = path.get() + mapLength;
    if (*rest != u'\\' && *rest != u'/') {
      path.reset(*rest ? FormatTextNew(u"%s\\%s", Cwd, rest) : StrDup(Cwd));
      if (!path) return nullptr;
    }
  }
  // A relative path is joined before it is cleaned: cleaned alone, "..\.."
  // would lose one of its steps up.
  if (path[0] == u'/' || path[0] == u'\\' || StrChr(path.get(), u':')) CleanPath(path.get());
  if (path[0] == u'\\') {
    TextBuilder rooted;
    rooted.Append(Cwd, cwdMapLength);
    rooted.Append(path.get());
    path.reset(rooted.Take());
  } else if (!StrChr(path.get(), u':')) {
    path.reset(FormatTextNew(u"%s\\%s", Cwd, path.get()));
    if (path) CleanPath(path.get());
  }
  return path.release();
}

SHELL_STATUS RunCd(const ParsedArgs *Args) {
  UINTN count = ArgsCount(Args);
  if (count > 2) {
    Print(Level2Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *cwd = GetCurDir(nullptr);
  if (!cwd) {
    Print(Level2Msg::STR_GEN_NO_CWD, kName);
    return SHELL_NOT_FOUND;
  }
  if (count < 2) {
    Print(Level2Msg::STR_CD_PRINT, cwd);
    return SHELL_SUCCESS;
  }
  BOOLEAN otherMapping = FALSE;
  OwnedPool<CHAR16> target(ResolveTarget(cwd, ArgsPositional(Args, 1), &otherMapping));
  if (otherMapping) {
    Print(Level2Msg::STR_MAP_NO_MAPPING, kName);
    return SHELL_NOT_FOUND;
  }
  if (!target) return SHELL_OUT_OF_RESOURCES;
  if (IsDirectoryPath(target.get()) != EFI_SUCCESS) {
    Print(Level2Msg::STR_CD_NOT_DIR, kName, target.get());
    return SHELL_NOT_FOUND;
  }
  UINTN mapLength = MappingNameLength(target.get());
  OwnedPool<CHAR16> mapName(StrnDup(target.get(), mapLength));
  if (!mapName) return SHELL_OUT_OF_RESOURCES;
  const CHAR16 *rest = target.get() + mapLength;
  if (*rest == u'\\') ++rest;
  if (EFI_ERROR(SetCurDir(mapName.get(), rest))) {
    Print(Level2Msg::STR_CD_DIR_NOT_FOUND, kName, target.get());
    return SHELL_NOT_FOUND;
  }
  const CHAR16 *changed = GetCurDir(nullptr);
  Print(Level2Msg::STR_CD_PRINT, changed ? changed : u"");
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunCd(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kCd, Level2Msg::STR_GEN_PROBLEM, RunCd);
}
