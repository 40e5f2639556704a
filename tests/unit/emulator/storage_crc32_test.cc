// CRC-32 eight bytes a step: the check value, and every length and start
// offset against the bit-at-a-time definition.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "emulator/storage/crc32.h"

namespace {

uint32_t BitwiseCrc32(const uint8_t *p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

TEST(Crc32, CheckValue) { EXPECT_EQ(emu::Crc32("123456789", 9), 0xCBF43926u); }

TEST(Crc32, EveryLengthAndOffsetMatchesTheDefinition) {
  std::vector<uint8_t> bytes(96);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 167 + 13);
  for (size_t start = 0; start < 8; ++start)
    for (size_t n = 0; start + n <= bytes.size(); ++n)
      ASSERT_EQ(emu::Crc32(bytes.data() + start, n), BitwiseCrc32(bytes.data() + start, n))
          << "start " << start << " length " << n;
}

}  // namespace
