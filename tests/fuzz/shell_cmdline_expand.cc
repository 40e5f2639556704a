// Fuzzes command-line expansion and splitting: arbitrary UCS-2 text through
// comment removal, alias and variable expansion, undefined-reference
// removal, the help rewrite and SplitCommandLine, with a few variables and
// an alias defined. Checks for memory errors and leaks.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shell/core/command_line.h"
#include "unit/netfour/pool_fixture.h"

namespace {
const CHAR16 kNames[] = u"x\0path\0long_name\0";
const CHAR16 *Names(VOID *) { return kNames; }
const CHAR16 *Value(VOID *, const CHAR16 *Name) {
  if (Name[0] == u'x') return u"%path%^%x%";
  if (Name[0] == u'p') return u"fs0:\\efi;\"quoted %x% |\"";
  return u"a b c";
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
  ExpansionSource source = {nullptr, Alias, IsCommand, Names, Value, ScriptVariable};
  if (ExpandCommandLineWith(&source, &line) == EFI_SUCCESS) {
    (void)LineHasPipe(line);
    CHAR16 **argv = nullptr;
    UINTN argc = 0;
    if (SplitCommandLine(line, TRUE, &argv, &argc) == EFI_SUCCESS) FreeArgv(argv, argc);
    if (SplitCommandLine(line, FALSE, &argv, &argc) == EFI_SUCCESS) FreeArgv(argv, argc);
  }
  pool_fixture::Free(line);
  if (pool.Leaked() != 0) abort();
  return 0;
}
