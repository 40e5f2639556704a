// Fuzzes the whole-file line splitter against a loop of the line reader: the
// first bytes choose the kind of file (positioned or not, short reads, a
// failing read, the ASCII wrapper); the rest is the file. Both must hand over
// the same lines with the same numbers and end with the same status, count
// and position.
#include <cstddef>
#include <cstdint>

#include "shell_fuzz_firmware.h"
#include "unit/shell/line_reader_doubles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  BringUpShellFuzzFirmware();
  if (size < 3 || size > 12000) return 0;
  const uint8_t flags = data[0];
  line_reader_test::TestFile shape;
  line_reader_test::Init(&shape, std::vector<UINT8>(data + 3, data + size));
  shape.Positionable = !(flags & 1);
  if (flags & 4) shape.FailAt = static_cast<UINT64>(data[1] | (data[2] << 8)) % (size + 1);
  shape.FailConsumes = flags & 8;
  if (flags & 32) shape.MaxRead = 2 * (1 + (data[1] & 7));
  auto c = line_reader_test::CompareLines(shape, flags & 2);
  if (c.Block != c.Reference) __builtin_trap();
  return 0;
}
