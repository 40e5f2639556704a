// FAT volume: boot sector, FAT table, chains and data.
#include "emulator/fat/fat_volume.h"

#include <cstring>

namespace emu::fat {
namespace {

uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool PowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

constexpr uint32_t kFsInfoLead = 0x41615252, kFsInfoStruct = 0x61417272, kFsInfoTrail = 0xAA550000;

} // namespace

bool ParseBootSector(const uint8_t *b, size_t size, uint64_t volumeBytes, Geometry &g) {
  if (size < 512) return false;
  g = Geometry{};
  g.BytesPerSector = Get16(b + 11);
  uint32_t spc = b[13];
  g.ReservedSectors = Get16(b + 14);
  g.NumFats = b[16];
  g.RootEntries = Get16(b + 17);
  uint32_t tot16 = Get16(b + 19), fat16 = Get16(b + 22);
  uint8_t media = b[21];
  if (b[0] != 0xEB && b[0] != 0xE9) return false;
  if (g.BytesPerSector < 512 || g.BytesPerSector > 4096 || !PowerOfTwo(g.BytesPerSector)) return false;
  if (!PowerOfTwo(spc) || spc > 128) return false;
  g.ClusterBytes = g.BytesPerSector * spc;
  if (g.ClusterBytes > 256 * 1024) return false;
  if (g.ReservedSectors == 0 || g.NumFats == 0 || g.NumFats > 4) return false;
  if (media != 0xF0 && media < 0xF8) return false;
  g.TotalSectors = tot16 ? tot16 : Get32(b + 32);
  g.FatSectors = fat16 ? fat16 : Get32(b + 36);
  if (!g.TotalSectors || !g.FatSectors) return false;
  if (g.TotalSectors > volumeBytes / g.BytesPerSector) return false;  // past the partition
  uint64_t rootSectors = (uint64_t(g.RootEntries) * 32 + g.BytesPerSector - 1) / g.BytesPerSector;
  uint64_t firstData = g.ReservedSectors + uint64_t(g.NumFats) * g.FatSectors + rootSectors;
  if (firstData >= g.TotalSectors) return false;
  uint64_t clusters = (g.TotalSectors - firstData) / spc;
  if (clusters == 0 || clusters > 0x0FFFFFF5) return false;
  g.ClusterCount = uint32_t(clusters);
  g.Type = clusters < 4085 ? FatType::Fat12 : clusters < 65525 ? FatType::Fat16 : FatType::Fat32;
  uint64_t fatBytes = uint64_t(g.FatSectors) * g.BytesPerSector;
  uint64_t needed = g.Type == FatType::Fat12 ? (uint64_t(g.ClusterCount + 2) * 3 + 1) / 2
                    : g.Type == FatType::Fat16 ? uint64_t(g.ClusterCount + 2) * 2
                                               : uint64_t(g.ClusterCount + 2) * 4;
  if (fatBytes < needed) return false;
  g.RootDirOffset = (g.ReservedSectors + uint64_t(g.NumFats) * g.FatSectors) * g.BytesPerSector;
  g.DataOffset = firstData * g.BytesPerSector;
  if (g.Type == FatType::Fat32) {
    if (fat16 || g.RootEntries || b[42] || b[43]) return false;  // FAT32 fields, version 0.0
    g.RootCluster = Get32(b + 44);
    if (g.RootCluster < 2 || g.RootCluster - 2 >= g.ClusterCount) return false;
    uint32_t fsInfo = Get16(b + 48);
    g.FsInfoSector = fsInfo && fsInfo < g.ReservedSectors ? fsInfo : 0;
    uint32_t backup = Get16(b + 50);
    g.BackupBoot = backup && backup < g.ReservedSectors && backup != g.FsInfoSector ? backup : 0;
    g.LabelOffset = 71;
  } else {
    if (!g.RootEntries) return false;
    g.LabelOffset = 43;
  }
  return true;
}

EFI_STATUS Volume::Mount(uint64_t volumeBytes, ReadFn read, WriteFn write, bool readOnly) {
  read_ = std::move(read);
  write_ = std::move(write);
  readOnly_ = readOnly;
  uint8_t boot[512];
  if (volumeBytes < 512) return EFI_UNSUPPORTED;
  if (!read_(0, sizeof boot, boot)) return EFI_DEVICE_ERROR;
  if (!ParseBootSector(boot, sizeof boot, volumeBytes, geo_)) return EFI_UNSUPPORTED;
  uint64_t fatBytes = uint64_t(geo_.FatSectors) * geo_.BytesPerSector;
  if (fatBytes > kMaxFatBytes) return EFI_OUT_OF_RESOURCES;
  fat_.assign(size_t(fatBytes), 0);
  if (!read_(uint64_t(geo_.ReservedSectors) * geo_.BytesPerSector, fat_.size(), fat_.data())) return EFI_DEVICE_ERROR;
  free_ = 0;
  for (uint32_t c = 2; c - 2 < geo_.ClusterCount; ++c) free_ += Entry(c) == kFreeCluster;
  nextFree_ = 2;
  uint32_t one = Entry(1);
  foundClean_ = geo_.Type == FatType::Fat16 ? (one & 0x8000) != 0
                : geo_.Type == FatType::Fat32 ? (one & 0x08000000) != 0
                                              : false;
  updates_ = 0;
  changed_ = false;
  dirtySectors_.clear();
  return EFI_SUCCESS;
}

uint32_t Volume::Entry(uint32_t c) const {
  switch (geo_.Type) {
    case FatType::Fat12: {
      size_t at = size_t(c) + c / 2;
      uint32_t v = Get16(&fat_[at]);
      v = (c & 1) ? v >> 4 : v & 0xFFF;
      return v >= 0xFF8 ? kEndOfChain : v == 0xFF7 ? 0x0FFFFFF7 : v;
    }
    case FatType::Fat16: {
      uint32_t v = Get16(&fat_[size_t(c) * 2]);
      return c > 1 && v >= 0xFFF8 ? kEndOfChain : c > 1 && v == 0xFFF7 ? 0x0FFFFFF7 : v;
    }
    case FatType::Fat32: {
      uint32_t v = Get32(&fat_[size_t(c) * 4]);
      if (c <= 1) return v;
      v &= 0x0FFFFFFF;
      return v >= 0x0FFFFFF8 ? kEndOfChain : v;
    }
  }
  return kEndOfChain;
}

void Volume::SetEntry(uint32_t c, uint32_t value) {
  size_t at, len;
  switch (geo_.Type) {
    case FatType::Fat12: {
      at = size_t(c) + c / 2;
      len = 2;
      uint32_t v = (value == kEndOfChain ? 0xFFF : value) & 0xFFF;
      uint16_t cur = Get16(&fat_[at]);
      cur = (c & 1) ? uint16_t((cur & 0x000F) | v << 4) : uint16_t((cur & 0xF000) | v);
      fat_[at] = uint8_t(cur);
      fat_[at + 1] = uint8_t(cur >> 8);
      break;
    }
    case FatType::Fat16: {
      at = size_t(c) * 2;
      len = 2;
      uint32_t v = c > 1 && value == kEndOfChain ? 0xFFFF : value & 0xFFFF;
      fat_[at] = uint8_t(v);
      fat_[at + 1] = uint8_t(v >> 8);
      break;
    }
    default: {
      at = size_t(c) * 4;
      len = 4;
      uint32_t cur = Get32(&fat_[at]);
      Put32(&fat_[at], c <= 1 ? value : (cur & 0xF0000000) | (value & 0x0FFFFFFF));
      break;
    }
  }
  dirtySectors_.insert(uint32_t(at / geo_.BytesPerSector));
  dirtySectors_.insert(uint32_t((at + len - 1) / geo_.BytesPerSector));
  changed_ = true;
}

EFI_STATUS Volume::Chain(uint32_t first, std::vector<uint32_t> &out) const {
  out.clear();
  if (first == 0) return EFI_SUCCESS;
  for (uint32_t c = first;;) {
    if (!ValidCluster(c) || out.size() >= geo_.ClusterCount) return EFI_VOLUME_CORRUPTED;
    out.push_back(c);
    uint32_t next = Entry(c);
    if (next == kEndOfChain) return EFI_SUCCESS;
    c = next;  // free, bad and out-of-range links fail the check above
  }
}

void Volume::SetCleanBit(bool clean) {
  if (geo_.Type == FatType::Fat12) return;
  uint32_t bit = geo_.Type == FatType::Fat16 ? 0x8000 : 0x08000000;
  uint32_t one = Entry(1);
  SetEntry(1, clean ? one | bit : one & ~bit);
}

EFI_STATUS Volume::WriteFatSectors() {
  EFI_STATUS s = EFI_SUCCESS;
  for (uint32_t sector : dirtySectors_) {
    const uint8_t *bytes = &fat_[size_t(sector) * geo_.BytesPerSector];
    for (uint32_t k = 0; k < geo_.NumFats; ++k) {
      uint64_t at = (geo_.ReservedSectors + uint64_t(k) * geo_.FatSectors + sector) * geo_.BytesPerSector;
      if (!write_(at, geo_.BytesPerSector, bytes)) s = EFI_DEVICE_ERROR;
    }
  }
  dirtySectors_.clear();
  return s;
}

EFI_STATUS Volume::BeginUpdate() {
  if (readOnly_) return EFI_WRITE_PROTECTED;
  if (updates_++ == 0 && foundClean_) {
    SetCleanBit(false);
    return WriteFatSectors();
  }
  return EFI_SUCCESS;
}

EFI_STATUS Volume::EndUpdate() {
  if (updates_ == 0 || --updates_ > 0) return EFI_SUCCESS;
  if (foundClean_) SetCleanBit(true);
  EFI_STATUS s = WriteFatSectors();
  if (changed_ && geo_.FsInfoSector) {
    std::vector<uint8_t> info(geo_.BytesPerSector);
    uint64_t at = uint64_t(geo_.FsInfoSector) * geo_.BytesPerSector;
    if (info.size() >= 512 && read_(at, info.size(), info.data()) && Get32(&info[0]) == kFsInfoLead &&
        Get32(&info[484]) == kFsInfoStruct && Get32(&info[508]) == kFsInfoTrail) {
      Put32(&info[488], free_);
      Put32(&info[492], nextFree_);
      if (!write_(at, info.size(), info.data())) s = EFI_DEVICE_ERROR;
    }
  }
  changed_ = false;
  return s;
}

EFI_STATUS Volume::Extend(std::vector<uint32_t> &chain, uint32_t count, bool zero) {
  if (count == 0) return EFI_SUCCESS;
  if (free_ < count) return EFI_VOLUME_FULL;
  std::vector<uint32_t> got;
  uint32_t c = ValidCluster(nextFree_) ? nextFree_ : 2;
  for (uint32_t scanned = 0; got.size() < count && scanned < geo_.ClusterCount; ++scanned) {
    if (Entry(c) == kFreeCluster) got.push_back(c);
    c = c - 2 + 1 >= geo_.ClusterCount ? 2 : c + 1;
  }
  if (got.size() < count) return EFI_VOLUME_CORRUPTED;  // the free count was wrong
  if (zero) {
    std::vector<uint8_t> zeros(geo_.ClusterBytes, 0);
    for (uint32_t n : got)
      if (!write_(ClusterOffset(n), zeros.size(), zeros.data())) return EFI_DEVICE_ERROR;
  }
  for (size_t i = 0; i < got.size(); ++i) SetEntry(got[i], i + 1 < got.size() ? got[i + 1] : kEndOfChain);
  if (!chain.empty()) SetEntry(chain.back(), got[0]);
  chain.insert(chain.end(), got.begin(), got.end());
  free_ -= count;
  nextFree_ = c;
  return EFI_SUCCESS;
}

void Volume::Truncate(std::vector<uint32_t> &chain, size_t keep) {
  if (keep >= chain.size()) return;
  for (size_t i = keep; i < chain.size(); ++i) {
    SetEntry(chain[i], kFreeCluster);
    ++free_;
  }
  if (keep) SetEntry(chain[keep - 1], kEndOfChain);
  chain.resize(keep);
}

EFI_STATUS Volume::ChainRuns(const std::vector<uint32_t> &chain, uint64_t offset, size_t size,
                             const std::function<bool(uint64_t, size_t, size_t)> &run) const {
  uint64_t cb = geo_.ClusterBytes;
  if (offset > chain.size() * cb || size > chain.size() * cb - offset) return EFI_VOLUME_CORRUPTED;
  size_t done = 0;
  while (done < size) {
    size_t i = size_t(offset / cb);
    uint64_t within = offset % cb;
    // A run of consecutive clusters is one transfer.
    size_t j = i;
    while (j + 1 < chain.size() && chain[j + 1] == chain[j] + 1 && (j + 1 - i) * cb - within < size - done) ++j;
    uint64_t n = (j - i + 1) * cb - within;
    if (n > size - done) n = size - done;
    if (!run(ClusterOffset(chain[i]) + within, size_t(n), done)) return EFI_DEVICE_ERROR;
    offset += n;
    done += size_t(n);
  }
  return EFI_SUCCESS;
}

EFI_STATUS Volume::ReadChain(const std::vector<uint32_t> &chain, uint64_t offset, size_t size, void *out) const {
  uint8_t *p = static_cast<uint8_t *>(out);
  return ChainRuns(chain, offset, size, [&](uint64_t at, size_t n, size_t done) { return read_(at, n, p + done); });
}

EFI_STATUS Volume::WriteChain(const std::vector<uint32_t> &chain, uint64_t offset, size_t size, const void *in) {
  const uint8_t *p = static_cast<const uint8_t *>(in);
  return ChainRuns(chain, offset, size, [&](uint64_t at, size_t n, size_t done) { return write_(at, n, p + done); });
}

} // namespace emu::fat
