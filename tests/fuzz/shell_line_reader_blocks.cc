// Fuzzes the block line reader against the reader of one character per Read:
// the first bytes choose the kind of file (positioned or not, short reads, a
// failing read, the ASCII wrapper), the buffer's room and Truncate; the rest
// is the file. Every call must end the same way in both (status, text, size,
// ASCII flag, position).
#include <cstddef>
#include <cstdint>

#include "shell_fuzz_firmware.h"
#include "unit/shell/line_reader_doubles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  BringUpShellFuzzFirmware();
  if (size < 4 || size > 12000) return 0;
  const uint8_t flags = data[0], roomPick = data[1];
  line_reader_test::TestFile shape;
  line_reader_test::Init(&shape, std::vector<UINT8>(data + 4, data + size));
  shape.Positionable = flags & 1;
  if (flags & 4) shape.FailAt = static_cast<UINT64>(data[2] | (data[3] << 8)) % (size + 1);
  shape.FailConsumes = flags & 8;
  // Volume files give fewer bytes than asked only at the end; even limits
  // keep to that for two-byte characters.
  if (flags & 32) shape.MaxRead = 2 * (1 + (data[2] & 7));
  UINTN room = roomPick < 200 ? roomPick : static_cast<UINTN>(roomPick - 200) * 19;
  auto c = line_reader_test::Compare(shape, flags & 2, room, flags & 16, size + 4);
  if (c.Block != c.Reference) __builtin_trap();
  if (!shape.Positionable && c.BlockReads != c.ReferenceReads) __builtin_trap();
  return 0;
}
