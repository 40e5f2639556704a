// Partition table parsing.
#include "emulator/storage/partition_table.h"
#include "emulator/core/little_endian.h"
#include "emulator/storage/crc32.h"

#include <cstring>

namespace emu {
namespace {

// Turns raw disk blocks into partition lists, reaching the device through the caller's read
// callback. ReadPartitionTable checks the boot signature in block 0, then takes one of two routes:
// a slot of type 0xEE leads to ReadGpt, primary header first and backup second, while other disks
// go to ReadMbr, which walks the four slots and the chain of extended boot records.
// ReadElToritoImages is a separate entry point for 2048-byte media and follows the boot catalog
// instead. Nothing is kept between calls.
bool IsExtended(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// Bounds the buffer that header fields can request; 128 entries of 128 bytes need 16384 bytes,
// well under this 1 MiB.
constexpr size_t kMaxGptEntryBytes = 1U << 20;

// Entries are appended after the last check that can fail, so a false return leaves out as it was
// and the caller can try the other copy. The fixed header offsets rely on bs being at least 512,
// which ReadPartitionTable ensures.
bool ReadGpt(uint32_t bs, uint64_t count, const ReadBlocksFn &read, uint64_t headerLba,
             std::vector<PartitionEntry> &out) {
  std::vector<uint8_t> h(bs);
  if (!read(headerLba, 1, h.data())) return false;
  if (memcmp(h.data(), "EFI PART", 8) != 0) return false;
  uint32_t hdrSize = LoadLe32(&h[12]);
  if (hdrSize < 92 || hdrSize > bs) return false;
  uint32_t crc = LoadLe32(&h[16]);
  // The checksum is computed with its own field zeroed, so the stored value has to be saved before
  // this.
  memset(&h[16], 0, 4);
  if (Crc32(h.data(), hdrSize) != crc) return false;
  if (LoadLe64(&h[24]) != headerLba) return false;
  uint64_t firstUsable = LoadLe64(&h[40]), lastUsable = LoadLe64(&h[48]);
  uint64_t entryLba = LoadLe64(&h[72]);
  uint32_t entries = LoadLe32(&h[80]), entrySize = LoadLe32(&h[84]), entriesCrc = LoadLe32(&h[88]);
  if (entrySize < 128 || entrySize % 8 || entries == 0) return false;
  if (uint64_t(entries) * entrySize > kMaxGptEntryBytes) return false;
  if (lastUsable >= count || firstUsable > lastUsable) return false;
  size_t bytes = size_t(entries) * entrySize;
  uint32_t blocks = uint32_t((bytes + bs - 1) / bs);
  // Testing entryLba first keeps the subtraction from wrapping below zero.
  if (entryLba >= count || blocks > count - entryLba) return false;
  std::vector<uint8_t> e(size_t(blocks) * bs);
  if (!read(entryLba, blocks, e.data())) return false;
  if (Crc32(e.data(), bytes) != entriesCrc) return false;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t *p = &e[size_t(i) * entrySize];
    static const uint8_t zero[16] = {};
    // An all-zero type GUID marks an unused entry. Numbers follow the slot, so with entries 0 and
    // 2 in use the partitions are 1 and 3.
    if (memcmp(p, zero, 16) == 0) continue;
    uint64_t start = LoadLe64(p + 32), end = LoadLe64(p + 40);
    if (start < firstUsable || end > lastUsable || start > end) continue;
    PartitionEntry pe{};
    pe.Number = i + 1;
    pe.StartLba = start;
    // Both ends are inclusive: 2048 to 4095 gives 2048 blocks.
    pe.SizeLba = end - start + 1;
    memcpy(pe.Signature, p + 16, 16);
    pe.Gpt = true;
    out.push_back(pe);
  }
  return true;
}

void ReadMbr(const uint8_t *mbr, uint32_t bs, uint64_t count, const ReadBlocksFn &read,
             std::vector<PartitionEntry> &out) {
  uint32_t diskSig = LoadLe32(mbr + 440);
  auto add = [&](uint32_t number, uint64_t start, uint64_t size) {
    if (size == 0 || start == 0 || start >= count || size > count - start) return;
    PartitionEntry pe{};
    pe.Number = number;
    pe.StartLba = start;
    pe.SizeLba = size;
    memcpy(pe.Signature, &diskSig, 4);
    pe.Gpt = false;
    out.push_back(pe);
  };
  uint64_t extendedStart = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t *p = mbr + 446 + 16 * i;
    uint8_t type = p[4];
    if (type == 0) continue;
    uint64_t start = LoadLe32(p + 8), size = LoadLe32(p + 12);
    if (IsExtended(type)) {
      // The first extended slot that starts on the disk supplies the chain; later ones are
      // ignored.
      if (!extendedStart && start && start < count) extendedStart = start;
      continue;
    }
    add(uint32_t(i + 1), start, size);
  }
  // Logical partitions: a chain of extended boot records, bounded.
  uint64_t ebr = extendedStart;
  std::vector<uint8_t> b(bs);
  // At most 128 boot records are read. The number advances with each record, even when its first
  // slot yields no partition.
  for (uint32_t number = 5; ebr && number < 5 + 128; ++number) {
    if (ebr >= count || !read(ebr, 1, b.data()) || b[510] != 0x55 || b[511] != 0xAA) break;
    const uint8_t *first = &b[446], *second = &b[462];
    // The partition's start is relative to the record that describes it, unlike the link to the
    // next record.
    if (first[4] && !IsExtended(first[4])) add(number, ebr + LoadLe32(first + 8), LoadLe32(first + 12));
    uint64_t next = IsExtended(second[4]) ? LoadLe32(second + 8) : 0;
    if (!next) break;
    // Links count from the start of the extended partition: with extendedStart 2048 and a link of
    // 4096, the next record is at 6144.
    uint64_t nextEbr = extendedStart + next;
    if (nextEbr <= ebr) break;  // chains only move forward
    ebr = nextEbr;
  }
}

} // namespace

std::vector<PartitionEntry> ReadPartitionTable(uint32_t bs, uint64_t count, const ReadBlocksFn &read) {
  std::vector<PartitionEntry> out;
  if (bs < 512 || count < 2) return out;
  std::vector<uint8_t> mbr(bs);
  if (!read(0, 1, mbr.data()) || mbr[510] != 0x55 || mbr[511] != 0xAA) return out;
  bool protective = false;
  for (int i = 0; i < 4; ++i) protective |= mbr[446 + 16 * i + 4] == 0xEE;
  // A protective MBR rules out the slot route: if both GPT copies fail, the result is empty.
  if (protective) {
    if (ReadGpt(bs, count, read, 1, out)) return out;
    out.clear();
    if (ReadGpt(bs, count, read, count - 1, out)) return out;
    out.clear();
    return out;
  }
  ReadMbr(mbr.data(), bs, count, read, out);
  return out;
}

std::vector<PartitionEntry> ReadElToritoImages(uint32_t bs, uint64_t count, const ReadBlocksFn &read) {
  std::vector<PartitionEntry> out;
  if (bs != 2048 || count <= 17) return out;
  std::vector<uint8_t> vd(bs);
  if (!read(17, 1, vd.data())) return out;
  // The boot system identifier of an El Torito boot record (ASCII, 23 bytes).
  static const uint8_t kBootSystemId[] = {
      0x45, 0x4C, 0x20, 0x54, 0x4F, 0x52, 0x49, 0x54, 0x4F, 0x20, 0x53, 0x50,
      0x45, 0x43, 0x49, 0x46, 0x49, 0x43, 0x41, 0x54, 0x49, 0x4F, 0x4E};
  if (vd[0] != 0 || memcmp(&vd[1], "CD001", 5) != 0 || vd[6] != 1 ||
      memcmp(&vd[7], kBootSystemId, sizeof kBootSystemId) != 0)
    return out;
  uint64_t catalog = LoadLe32(&vd[0x47]);
  if (catalog >= count) return out;
  std::vector<uint8_t> cat(bs);
  if (!read(catalog, 1, cat.data())) return out;
  // Validation entry: header 1, key bytes 55 AA, 16-bit words summing to 0.
  if (cat[0] != 1 || cat[30] != 0x55 || cat[31] != 0xAA) return out;
  uint16_t sum = 0;
  for (int i = 0; i < 32; i += 2) sum = uint16_t(sum + LoadLe16(cat.data() + size_t(i)));
  if (sum != 0) return out;
  uint32_t index = 0;
  auto add = [&](const uint8_t *e) {
    if (e[0] != 0x88) return;  // not bootable
    uint64_t start = LoadLe32(e + 8);
    uint32_t sectors = LoadLe16(e + 6);  // 512-byte virtual sectors
    if (start == 0 || start >= count) return;
    // A count of 0 or 1 extends the image to the end of the disc. Otherwise it is rounded up to
    // device blocks: 5 sectors are 2560 bytes, hence 2 blocks.
    uint64_t size = sectors < 2 ? count - start : (uint64_t(sectors) * 512 + bs - 1) / bs;
    if (size > count - start) size = count - start;
    PartitionEntry pe{};
    pe.Number = index;
    pe.StartLba = start;
    pe.SizeLba = size;
    out.push_back(pe);
  };
  add(&cat[32]);  // initial/default entry
  // Section headers (0x90, last 0x91) each followed by their entries.
  size_t pos = 64;
  // Just one catalog block is loaded, so pos must leave room for a whole 32-byte record. A header
  // at 64 with two entries puts them at 96 and 128, and the next header at 160.
  for (int sections = 0; pos + 32 <= bs && sections < 64; ++sections) {
    uint8_t hdr = cat[pos];
    if (hdr != 0x90 && hdr != 0x91) break;
    uint32_t n = LoadLe16(cat.data() + pos + 2);
    pos += 32;
    for (uint32_t k = 0; k < n && pos + 32 <= bs; ++k, pos += 32) {
      // Counted before the bootable test, so skipped entries still use up a number; section
      // headers do not.
      ++index;
      add(&cat[pos]);
    }
    if (hdr == 0x91) break;
  }
  return out;
}

} // namespace emu
