// Fuzzes command-line expansion and splitting: arbitrary UCS-2 text through
// comment removal, alias and variable expansion, undefined-reference
// removal, the help rewrite and SplitCommandLine, with a few variables and
// an alias defined. Checks for memory errors and leaks, and that the
// one-pass expansion through a lookup gives what the walk of the variables
// gives, and the one-block split what the split into separate strings gives.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shell/core/command_line.h"
#include "shell/core/command_line_block.h"
#include "shell/core/line_scratch.h"
#include "shell/services/text_util.h"
#include "unit/common/pool_fixture.h"

namespace {
const CHAR16 *const kNames[] = {u"x", u"path", u"long_name"};
const CHAR16 *const kValues[] = {u"%path%^%x%", u"fs0:\\efi;\"quoted %x% |\"", u"a b c"};
BOOLEAN NextVariable(VOID *, VOID **Cursor, const CHAR16 **Name, const CHAR16 **Value) {
  UINTN index = reinterpret_cast<UINTN>(*Cursor);
  if (index >= 3) return FALSE;
  *Name = kNames[index];
  *Value = kValues[index];
  *Cursor = reinterpret_cast<VOID *>(index + 1);
  return TRUE;
}
BOOLEAN LookUp(VOID *, const CHAR16 *Name, UINTN NameLength, const CHAR16 **Value) {
  *Value = nullptr;
  for (UINTN i = 0; i < 3 && !*Value; ++i) {
    UINTN k = 0;
    while (k < NameLength && kNames[i][k] == Name[k]) ++k;
    if (k == NameLength && kNames[i][k] == 0) *Value = kValues[i];
  }
  return TRUE;
}
const CHAR16 *Alias(VOID *, const CHAR16 *Name) { return Name[0] == u'l' ? u"ls -l %x% #" : nullptr; }
BOOLEAN IsCommand(VOID *, const CHAR16 *Name) { return Name[0] == u'e'; }
BOOLEAN ScriptVariable(VOID *, UINTN Index, const CHAR16 **Name, const CHAR16 **Value) {
  if (Index) return FALSE;
  *Name = u"%a";
  *Value = u"\"^";
  return TRUE;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  pool_fixture::Scope pool;
  size_t chars = Size / 2;
  CHAR16 *line = nullptr;
  pool_fixture::Allocate(EfiBootServicesData, (chars + 1) * 2, reinterpret_cast<VOID **>(&line));
  memcpy(line, Data, chars * 2);
  line[chars] = 0;
  RemoveLineComment(line);
  TrimLine(line);
  // The one-pass expansion (with the lookup) gives what the walk gives.
  ExpansionSource walk = {nullptr, Alias, IsCommand, NextVariable, ScriptVariable, nullptr};
  ExpansionSource source = {nullptr, Alias, IsCommand, NextVariable, ScriptVariable, LookUp};
  CHAR16 *walked = nullptr;
  if (ExpandCommandLineCopy(&walk, line, &walked) == EFI_SUCCESS) {
    CHAR16 *looked = nullptr;
    if (ExpandCommandLineCopy(&source, line, &looked) != EFI_SUCCESS) abort();
    UINTN k = 0;
    while (walked[k] && walked[k] == looked[k]) ++k;
    if (walked[k] != looked[k]) abort();
    pool_fixture::Free(looked);
    pool_fixture::Free(walked);
  }
  // The traits describe the expanded line.
  CHAR16 *ranged = nullptr;
  LineTraits traits;
  if (ExpandCommandLineRange(&source, line, StrLen(line), &ranged, &traits) == EFI_SUCCESS) {
    UINTN length = 0;
    bool pipe = false, redirect = false;
    for (; ranged[length]; ++length) {
      pipe = pipe || ranged[length] == u'|';
      redirect = redirect || ranged[length] == u'<' || ranged[length] == u'>';
    }
    if (traits.Length != length || (pipe && !traits.Pipe) || (redirect && !traits.Redirect)) abort();
    ReturnScratch(ranged);
  }
  if (ExpandCommandLineWith(&source, &line) == EFI_SUCCESS) {
    (void)LineHasPipe(line);
    // Both splits (separate strings, one block) give the same arguments.
    for (int pass = 0; pass < 2; ++pass) {
      const BOOLEAN strip = pass == 0;
      CHAR16 **argv = nullptr, **block = nullptr;
      UINTN argc = 0, blockCount = 0;
      EFI_STATUS split = SplitCommandLine(line, strip, &argv, &argc);
      if (SplitCommandLineBlock(line, strip, &block, &blockCount) != split) abort();
      if (split == EFI_SUCCESS) {
        if (argc != blockCount) abort();
        for (UINTN i = 0; i < argc; ++i) {
          UINTN k = 0;
          while (argv[i][k] && argv[i][k] == block[i][k]) ++k;
          if (argv[i][k] != block[i][k]) abort();
        }
        FreeArgv(argv, argc);
        if (block) pool_fixture::Free(block);
      }
    }
  }
  pool_fixture::Free(line);
  FreeLineScratch();
  if (pool.Leaked() != 0) abort();
  return 0;
}
