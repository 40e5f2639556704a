// Fuzzes the parameter parser: the input is split at null characters into
// an argument vector and parsed against a table holding every flag kind,
// with and without NumbersAreValues; every query is run on the result.
// Checks for memory errors and leaks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/core/line_scratch.h"
#include "shell/services/param_parser.h"
#include "unit/common/pool_fixture.h"

namespace {
const ArgTableEntry kTable[] = {
    {u"-r", KindSwitch},        {u"-a", KindPrefixed},        {u"-n", KindSwitchValue},
    {u"-p", KindSwitchTwoValues}, {u"-section", KindSwitchList}, {u"-s", KindSwitchTime},
    {u"+h", KindSwitch},        {u"/b", KindSwitch},          {nullptr, KindEnd},
};
const CHAR16 *const kKeys[] = {u"-r", u"-a", u"-n", u"-p", u"-section", u"-s", u"+h", u"/b", u"-?", u"-b", u"-x"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 1 || Size > 4096) return 0;
  pool_fixture::Scope pool;
  const BOOLEAN numbersAreValues = Data[0] & 1;
  // Split the rest (UCS-2) into arguments at null characters; a lone 0xFFFF
  // stands for a null entry.
  std::vector<std::vector<CHAR16>> storage(1);
  for (size_t i = 1; i + 1 < Size; i += 2) {
    CHAR16 c = (CHAR16)(Data[i] | Data[i + 1] << 8);
    if (c == 0) storage.emplace_back();
    else storage.back().push_back(c);
  }
  std::vector<CHAR16 *> argv;
  for (auto &arg : storage) {
    if (arg.size() == 1 && arg[0] == 0xFFFF) {
      argv.push_back(nullptr);
      continue;
    }
    arg.push_back(0);
    argv.push_back(arg.data());
  }
  ParsedArgs *package = nullptr;
  CHAR16 *problem = nullptr;
  EFI_STATUS status = ParseArgumentVector(kTable, &package, &problem, argv.data(), argv.size(), numbersAreValues);
  if (status == EFI_SUCCESS) {
    for (const CHAR16 *key : kKeys) {
      ArgsHasFlag(package, key);
      const CHAR16 *value = ArgsFlagValue(package, key);
      while (value != nullptr && *value != 0) ++value;
    }
    UINTN count = ArgsCount(package);
    for (UINTN i = 0; i <= count; ++i) {
      const CHAR16 *value = ArgsPositional(package, i);
      if (i < count && value == nullptr) __builtin_trap();  // positions are dense
      while (value != nullptr && *value != 0) ++value;
    }
  } else if (package != nullptr) {
    __builtin_trap();
  }
  FreeParsedArgs(package);
  rt::Free(problem);
  FreeLineScratch();  // the package's block waits for the next parse
  if (pool.Leaked() != 0) __builtin_trap();
  return 0;
}
