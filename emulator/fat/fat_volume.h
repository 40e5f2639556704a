// A FAT12/16/32 volume over byte-addressed I/O (the disk I/O of a
// partition): the boot sector checked, the first FAT held in memory and
// written back to every copy, cluster chains followed with every link
// checked, cluster allocation, data transfers over a chain, the free count,
// FSInfo on FAT32 and the clean-shutdown bit.
//
// Every change goes between BeginUpdate and EndUpdate: the first marks the
// volume dirty on the disk, the last writes the changed FAT sectors and
// FSInfo and marks it clean again (as it was found at mount), so the image
// is consistent whenever no call is in progress.
#pragma once
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "firmware/uefi_base.h"

namespace emu::fat {

// offset and size in bytes from the start of the volume; false on an I/O error.
using ReadFn = std::function<bool(uint64_t offset, size_t size, void *out)>;
using WriteFn = std::function<bool(uint64_t offset, size_t size, const void *in)>;

enum class FatType { Fat12, Fat16, Fat32 };

inline constexpr uint32_t kFreeCluster = 0;
inline constexpr uint32_t kEndOfChain = 0x0FFFFFFF;
inline constexpr size_t kMaxFatBytes = 64u << 20;  // larger FATs are not mounted

struct Geometry {
  FatType Type;
  uint32_t BytesPerSector;
  uint32_t ClusterBytes;
  uint32_t ReservedSectors;
  uint32_t NumFats;
  uint32_t FatSectors;      // per copy
  uint64_t TotalSectors;
  uint32_t RootEntries;     // FAT12/16: the fixed root directory's slots
  uint64_t RootDirOffset;   // FAT12/16: bytes from the volume start
  uint32_t RootCluster;     // FAT32
  uint64_t DataOffset;      // cluster 2
  uint32_t ClusterCount;    // clusters 2 .. ClusterCount + 1
  uint32_t FsInfoSector;    // FAT32; 0: none usable
  uint32_t BackupBoot;      // FAT32: sector of the boot sector's copy; 0: none
  size_t LabelOffset;       // of the label in the boot sector
};

// Checks a boot sector (at least 512 bytes) for a volume of volumeBytes.
// False when it is not a FAT boot sector or its layout does not fit.
bool ParseBootSector(const uint8_t *sector, size_t size, uint64_t volumeBytes, Geometry &out);

class Volume {
 public:
  // Reads and checks the boot sector and the FAT. EFI_UNSUPPORTED when the
  // volume holds no FAT file system, EFI_DEVICE_ERROR on a read failure,
  // EFI_OUT_OF_RESOURCES for a FAT over kMaxFatBytes.
  EFI_STATUS Mount(uint64_t volumeBytes, ReadFn read, WriteFn write, bool readOnly);

  const Geometry &Geo() const { return geo_; }
  bool ReadOnly() const { return readOnly_; }
  bool ValidCluster(uint32_t c) const { return c >= 2 && c - 2 < geo_.ClusterCount; }
  uint64_t ClusterOffset(uint32_t c) const { return geo_.DataOffset + uint64_t(c - 2) * geo_.ClusterBytes; }

  // The FAT entry of cluster c (end-of-chain values as kEndOfChain).
  uint32_t Entry(uint32_t c) const;
  // The clusters of the chain starting at first (empty for 0).
  // EFI_VOLUME_CORRUPTED for a link to a free, reserved or bad cluster or
  // past the volume, or a chain longer than the volume (a cycle).
  EFI_STATUS Chain(uint32_t first, std::vector<uint32_t> &out) const;

  // Updates (between BeginUpdate and EndUpdate).
  EFI_STATUS BeginUpdate();
  EFI_STATUS EndUpdate();
  // Adds count clusters at the end of chain (which may be empty), zeroed
  // when zero is set. EFI_VOLUME_FULL (nothing changed) when too few are free.
  EFI_STATUS Extend(std::vector<uint32_t> &chain, uint32_t count, bool zero);
  // Frees the clusters of chain from index keep on (keep 0: all of it).
  void Truncate(std::vector<uint32_t> &chain, size_t keep);

  // Bytes over a chain, from byte offset within it; the range must lie in it.
  EFI_STATUS ReadChain(const std::vector<uint32_t> &chain, uint64_t offset, size_t size, void *out) const;
  EFI_STATUS WriteChain(const std::vector<uint32_t> &chain, uint64_t offset, size_t size, const void *in);
  // Raw bytes of the volume (the fixed root, the boot sector).
  bool ReadBytes(uint64_t offset, size_t size, void *out) const { return read_(offset, size, out); }
  bool WriteBytes(uint64_t offset, size_t size, const void *in) { return write_(offset, size, in); }

  uint32_t FreeClusters() const { return free_; }

 private:
  void SetEntry(uint32_t c, uint32_t value);
  // Calls run(disk offset, length, bytes done before) for each stretch of
  // consecutive clusters covering [offset, offset + size) of chain.
  EFI_STATUS ChainRuns(const std::vector<uint32_t> &chain, uint64_t offset, size_t size,
                       const std::function<bool(uint64_t, size_t, size_t)> &run) const;
  void SetCleanBit(bool clean);
  EFI_STATUS WriteFatSectors();

  Geometry geo_{};
  ReadFn read_;
  WriteFn write_;
  bool readOnly_ = false;
  std::vector<uint8_t> fat_;         // the first FAT copy
  std::set<uint32_t> dirtySectors_;  // of fat_, by index
  uint32_t free_ = 0;
  uint32_t nextFree_ = 2;
  bool foundClean_ = false;          // the clean-shutdown bit was set at mount
  int updates_ = 0;
  bool changed_ = false;
};

} // namespace emu::fat
