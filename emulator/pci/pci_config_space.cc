// Configuration-space register semantics.
#include "emulator/pci/pci_config_space.h"

namespace emu::pci {

void ConfigSpace::Reserve(uint32_t offset, unsigned width) {
  uint64_t end = uint64_t(offset) + width;
  if (end <= bytes_.size()) return;
  size_t n = end > kConventionalSize ? kConfigSize : kConventionalSize;
  bytes_.resize(n, 0);
  writeMask_.resize(n, 0);
  clearMask_.resize(n, 0);
}

uint64_t ConfigSpace::Raw(uint32_t offset, unsigned width) const {
  uint64_t v = 0;
  for (unsigned i = 0; i < width && i < 8; ++i)
    if (offset + i < bytes_.size()) v |= uint64_t(bytes_[offset + i]) << (8 * i);
  return v;
}

void ConfigSpace::SetRaw(uint32_t offset, unsigned width, uint64_t value) {
  Reserve(offset, width);
  for (unsigned i = 0; i < width && i < 8; ++i)
    if (offset + i < kConfigSize) bytes_[offset + i] = uint8_t(value >> (8 * i));
}

void ConfigSpace::SetBytes(uint32_t offset, const uint8_t *data, uint32_t size) {
  Reserve(offset, size);
  for (uint32_t i = 0; i < size && offset + i < kConfigSize; ++i) bytes_[offset + i] = data[i];
}

void ConfigSpace::SetWritable(uint32_t offset, unsigned width, uint64_t mask) {
  Reserve(offset, width);
  for (unsigned i = 0; i < width && i < 8; ++i)
    if (offset + i < kConfigSize) writeMask_[offset + i] = uint8_t(mask >> (8 * i));
}

void ConfigSpace::SetClearable(uint32_t offset, unsigned width, uint64_t mask) {
  Reserve(offset, width);
  for (unsigned i = 0; i < width && i < 8; ++i)
    if (offset + i < kConfigSize) clearMask_[offset + i] = uint8_t(mask >> (8 * i));
}

uint64_t ConfigSpace::WritableBits(uint32_t offset, unsigned width) const {
  uint64_t v = 0;
  for (unsigned i = 0; i < width && i < 8; ++i)
    if (offset + i < writeMask_.size()) v |= uint64_t(writeMask_[offset + i]) << (8 * i);
  return v;
}

uint64_t ConfigSpace::Read(uint32_t offset, unsigned width) const {
  uint64_t v = 0;
  for (unsigned i = 0; i < width && i < 8; ++i) {
    uint32_t at = offset + i;
    if (at < Size() && at < bytes_.size()) v |= uint64_t(bytes_[at]) << (8 * i);
  }
  return v;
}

void ConfigSpace::Write(uint32_t offset, unsigned width, uint64_t value) {
  for (unsigned i = 0; i < width && i < 8; ++i) {
    uint32_t at = offset + i;
    if (at >= Size() || at >= bytes_.size()) continue;
    uint8_t in = uint8_t(value >> (8 * i));
    uint8_t w = writeMask_[at], c = clearMask_[at];
    bytes_[at] = uint8_t((bytes_[at] & ~w) | (in & w));
    bytes_[at] = uint8_t(bytes_[at] & ~(in & c));
  }
}

} // namespace emu::pci
