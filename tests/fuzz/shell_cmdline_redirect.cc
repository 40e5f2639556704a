// Fuzzes the redirection operator search and target extraction on arbitrary
// UCS-2 text; the plan's targets must lie inside the line and nothing may
// leak.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shell/core/redirection.h"
#include "shell/core/line_scratch.h"
#include "unit/common/pool_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  pool_fixture::Scope pool;
  size_t chars = Size / 2;
  CHAR16 *line = static_cast<CHAR16 *>(malloc((chars + 1) * 2));
  memcpy(line, Data, chars * 2);
  line[chars] = 0;
  size_t length = 0;
  while (line[length]) ++length;
  RedirectionPlan plan;
  if (ParseRedirections(line, &plan) == EFI_SUCCESS) {
    if (plan.CommandEnd > length) abort();
  } else if (plan.StdOutFile || plan.StdInFile || plan.StdErrVariable) {
    abort();
  }
  FreeRedirectionPlan(&plan);
  free(line);
  FreeLineScratch();
  if (pool.Leaked() != 0) abort();
  return 0;
}
