// Fuzzes the condition evaluator of `if`: the input is split at spaces and
// null bytes into arguments (UCS-2 from byte pairs), "if" is put in front,
// and the condition is evaluated against a pure environment.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/commands/script/condition.h"
#include "shell_fuzz_firmware.h"

namespace {
BOOLEAN Exists(VOID *, const CHAR16 *Name) { return Name[0] != 0 && (Name[0] & 1); }
BOOLEAN Available(VOID *, const CHAR16 *Name) { return Name[0] == u'a'; }
const CHAR16 *Profiles(VOID *) { return u";Driver1;Debug1;network1;tftp;"; }
void Report(VOID *, ConditionMessage, const CHAR16 *) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  BringUpShellFuzzFirmware();
  if (size > 4096) return 0;
  std::vector<std::u16string> words{u"if"};
  std::u16string current;
  for (size_t i = 0; i + 1 < size; i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == u' ' || c == 0) {
      if (!current.empty()) words.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) words.push_back(current);
  std::vector<CHAR16 *> argv;
  for (auto &w : words) argv.push_back(reinterpret_cast<CHAR16 *>(w.data()));
  const ConditionEnvironment env = {nullptr, Exists, Available, Profiles, nullptr, Report};
  ConditionResult result;
  SHELL_STATUS status = EvaluateCondition(argv.data(), argv.size(), &env, &result);
  if (status == SHELL_SUCCESS && !result.Value && !result.DecidingWord) __builtin_trap();
  return 0;
}
