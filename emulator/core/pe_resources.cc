// Walking a placed image's resource directory to its "HII" resource.
#include "emulator/core/pe_resources.h"

#include "emulator/core/little_endian.h"

namespace emu {
namespace {

constexpr uint32_t kDirectoryHeader = 16;  // characteristics, stamp, versions, two counts
constexpr uint32_t kEntrySize = 8;
constexpr uint32_t kSubdirectoryBit = 0x80000000u;
constexpr uint32_t kPackageListHeader = 20;

struct Resources {
  const uint8_t *Base;   // the resource directory in the image
  uint32_t Size;         // its size
  uint32_t ImageSize;
};

bool Inside(uint64_t offset, uint64_t length, uint64_t limit) { return offset <= limit && length <= limit - offset; }

// The entries of the directory at Offset: first entry's offset and count.
bool ReadDirectory(const Resources &r, uint32_t offset, uint32_t *first, uint32_t *named, uint32_t *total) {
  if (!Inside(offset, kDirectoryHeader, r.Size)) return false;
  *named = LoadLe16(r.Base + offset + 12);
  *total = *named + LoadLe16(r.Base + offset + 14);
  *first = offset + kDirectoryHeader;
  return Inside(*first, uint64_t(*total) * kEntrySize, r.Size);
}

// Whether the named entry's name (a counted UCS-2 string) is "HII".
bool NamedHii(const Resources &r, uint32_t nameField) {
  uint32_t at = nameField & ~kSubdirectoryBit;
  if (!Inside(at, 2 + 3 * 2, r.Size) || LoadLe16(r.Base + at) != 3) return false;
  return LoadLe16(r.Base + at + 2) == 'H' && LoadLe16(r.Base + at + 4) == 'I' && LoadLe16(r.Base + at + 6) == 'I';
}

// The subdirectory the first entry of the directory at Offset leads to.
bool FirstSubdirectory(const Resources &r, uint32_t offset, uint32_t *sub) {
  uint32_t first, named, total;
  if (!ReadDirectory(r, offset, &first, &named, &total) || total == 0) return false;
  uint32_t target = LoadLe32(r.Base + first + 4);
  if (!(target & kSubdirectoryBit)) return false;
  *sub = target & ~kSubdirectoryBit;
  return true;
}

}  // namespace

bool FindHiiPackageList(const uint8_t *base, const PeImageInfo &info, uint32_t *rva, uint32_t *size) {
  if (!info.ResourceSize || !Inside(info.ResourceRva, info.ResourceSize, info.SizeOfImage)) return false;
  Resources r{base + info.ResourceRva, info.ResourceSize, info.SizeOfImage};
  uint32_t first, named, total;
  if (!ReadDirectory(r, 0, &first, &named, &total)) return false;
  for (uint32_t i = 0; i < named; ++i) {
    uint32_t entry = first + i * kEntrySize;
    uint32_t name = LoadLe32(r.Base + entry), target = LoadLe32(r.Base + entry + 4);
    if (!(name & kSubdirectoryBit) || !(target & kSubdirectoryBit) || !NamedHii(r, name)) continue;
    // The first name, then its first language, lead to the data entry.
    uint32_t names = target & ~kSubdirectoryBit, languages = 0;
    if (!FirstSubdirectory(r, names, &languages)) return false;
    uint32_t langFirst, langNamed, langTotal;
    if (!ReadDirectory(r, languages, &langFirst, &langNamed, &langTotal) || langTotal == 0) return false;
    uint32_t data = LoadLe32(r.Base + langFirst + 4);
    if ((data & kSubdirectoryBit) || !Inside(data, 16, r.Size)) return false;
    uint32_t dataRva = LoadLe32(r.Base + data), dataSize = LoadLe32(r.Base + data + 4);
    if (dataSize < kPackageListHeader || !Inside(dataRva, dataSize, info.SizeOfImage)) return false;
    uint32_t listLength = LoadLe32(base + dataRva + 16);
    if (listLength < kPackageListHeader || listLength > dataSize) return false;
    *rva = dataRva;
    *size = listLength;
    return true;
  }
  return false;
}

}  // namespace emu
