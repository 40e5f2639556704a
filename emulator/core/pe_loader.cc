// PE32+ parsing and placement.
#include "emulator/core/pe_loader.h"

#include <cstdio>
#include <cstring>

#include "emulator/core/little_endian.h"
namespace emu {
namespace {

// Turns the bytes of a PE32+ file into an image ready to run at a chosen address, in two passes
// over the same file. ParsePeImage checks the headers and section table and fills a PeImageInfo;
// PlacePeImage relies on that info's sizes for its copies and fixups, so it needs the same file
// and an info that parsed with success. Both start from ReadLayout and ReadSection, so they agree
// on where headers and sections lie, and no state is kept between calls. The 512 MiB cap also
// keeps sums of two checked 32-bit image offsets from wrapping.
constexpr uint32_t kMaxImageSize = 512u << 20;
constexpr uint16_t kOptionalMagicPe32Plus = 0x20B;
constexpr uint16_t kOptionalMagicPe32 = 0x10B;
constexpr size_t kOptionalFixedSize = 112;  // PE32+ optional header before the directories
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kRelocDirectory = 5;
constexpr size_t kSectionHeaderSize = 40;

// Zero needs its own test, as it would pass the mask. 0x1000 & 0xFFF is 0 and passes; 0x1800 &
// 0x17FF leaves 0x1000 and fails.
bool IsPowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

// [offset, offset+length) inside [0, limit)?
bool Within(uint64_t offset, uint64_t length, uint64_t limit) {
  // Subtracting instead of adding keeps a huge length from wrapping past the limit. The first test
  // must stay first, or limit - offset could itself wrap.
  return offset <= limit && length <= limit - offset;
}

EFI_STATUS Fail(std::string &error, const char *why) {
  error = why;
  return EFI_LOAD_ERROR;
}

struct Layout {
  size_t PeOffset;
  size_t OptOffset;
  uint16_t OptSize;
  uint16_t Sections;
  size_t SectionTable;
};

EFI_STATUS ReadLayout(const uint8_t *file, size_t size, Layout &l, std::string &error) {
  // 64 bytes is the least that holds the four-byte PE offset read at 0x3C below.
  if (!file || size < 64) return Fail(error, "file too small for a PE image");
  if (file[0] != 'M' || file[1] != 'Z') return Fail(error, "no MZ signature");
  l.PeOffset = LoadLe32(file + 0x3C);
  if (!Within(l.PeOffset, 4 + 20, size)) return Fail(error, "PE header offset past the end of the file");
  if (memcmp(file + l.PeOffset, "PE\0\0", 4) != 0) return Fail(error, "no PE signature");
  const uint8_t *coff = file + l.PeOffset + 4;
  l.Sections = LoadLe16(coff + 2);
  l.OptSize = LoadLe16(coff + 16);
  // The 4-byte signature and 20-byte COFF header come first. With PeOffset 0x80 and OptSize 0xF0,
  // the optional header is at 0x98 and the section table at 0x188.
  l.OptOffset = l.PeOffset + 24;
  if (!Within(l.OptOffset, l.OptSize, size)) return Fail(error, "optional header truncated");
  // The table follows the declared size of the optional header, not the part of it that is
  // understood here, so OptSize has to be checked before this sum is used.
  l.SectionTable = l.OptOffset + l.OptSize;
  if (l.Sections == 0 || l.Sections > 96) return Fail(error, "bad number of sections");
  if (!Within(l.SectionTable, uint64_t(l.Sections) * kSectionHeaderSize, size))
    return Fail(error, "section table truncated");
  return EFI_SUCCESS;
}

// Where section i goes: span bytes at va in the image, the first copy of
// them from the file at rawPtr (copy <= span), the rest zero.
struct SectionPlace {
  uint32_t Va, Span, RawPtr, Copy;
};

SectionPlace ReadSection(const uint8_t *file, const Layout &l, uint16_t i) {
  const uint8_t *sh = file + l.SectionTable + size_t(i) * kSectionHeaderSize;
  uint32_t vsize = LoadLe32(sh + 8), rawSize = LoadLe32(sh + 16);
  // A virtual size of 0 falls back to the raw size. Virtual 0x1800 with raw 0x200 spans 0x1800 and
  // copies 0x200; virtual 0x150 with raw 0x200 spans and copies 0x150, dropping the file padding.
  // Copy therefore never exceeds Span.
  return {LoadLe32(sh + 12), vsize ? vsize : rawSize, LoadLe32(sh + 20), vsize && vsize < rawSize ? vsize : rawSize};
}

} // namespace

#if !defined(__x86_64__) && !defined(__aarch64__)
#error "uefi-emu runs PE32+ images of its host's CPU: build it on an x86_64 or AArch64 Linux host"
#endif

uint16_t HostMachineType() {
#if defined(__x86_64__)
  return kMachineX64;
#else
  return kMachineAArch64;
#endif
}

const char *MachineTypeName(uint16_t machine) {
  switch (machine) {
  case kMachineX64: return "x86_64";
  case kMachineAArch64: return "AArch64";
  case 0x014C: return "IA-32";
  case 0x01C2: case 0x01C4: return "Arm";
  case 0x0200: return "Itanium";
  case 0x5032: return "RISC-V 32";
  case 0x5064: return "RISC-V 64";
  case 0x6264: return "LoongArch64";
  case 0x0EBC: return "EFI byte code";
  default: return "unknown";
  }
}

// Fills info as it goes, so after a failure info may be partly written and must not be used.
EFI_STATUS ParsePeImage(const uint8_t *file, size_t size, PeImageInfo &info, std::string &error) {
  Layout l;
  EFI_STATUS s = ReadLayout(file, size, l, error);
  if (s != EFI_SUCCESS) return s;
  const uint8_t *coff = file + l.PeOffset + 4;
  info.Machine = LoadLe16(coff);
  info.RelocsStripped = (LoadLe16(coff + 18) & 0x0001) != 0;
  info.TimeDateStamp = LoadLe32(coff + 4);
  // ReadLayout accepts any optional header that fits the file, even an empty one, so the magic
  // needs its own length check.
  if (l.OptSize < 2) return Fail(error, "optional header missing");
  const uint8_t *opt = file + l.OptOffset;
  uint16_t magic = LoadLe16(opt);
  // Tested before the magic, so that a 32-bit image for another CPU is reported by its machine
  // type and not as PE32.
  if (info.Machine != HostMachineType()) {
    char buf[160];
    snprintf(buf, sizeof buf, "image is for machine type 0x%04X (%s); this emulator runs %s images",
             info.Machine, MachineTypeName(info.Machine), MachineTypeName(HostMachineType()));
    error = buf;
    return EFI_UNSUPPORTED;
  }
  if (magic == kOptionalMagicPe32) {
    error = "PE32 (32-bit) image; only PE32+ images run here";
    return EFI_UNSUPPORTED;
  }
  if (magic != kOptionalMagicPe32Plus) return Fail(error, "optional header is not PE32+");
  // Covers the fixed-offset reads from opt below, the last being the directory count at 108 to
  // 111.
  if (l.OptSize < kOptionalFixedSize) return Fail(error, "optional header truncated");
  uint32_t dirCount = LoadLe32(opt + 108);
  // Each directory entry takes 8 bytes, so 16 of them need an optional header of 112 + 128 = 240
  // bytes.
  if (dirCount > 16 || kOptionalFixedSize + size_t(dirCount) * 8 > l.OptSize)
    return Fail(error, "bad number of data directories");

  info.EntryRva = LoadLe32(opt + 16);
  info.PreferredBase = LoadLe64(opt + 24);
  info.SectionAlignment = LoadLe32(opt + 32);
  uint32_t fileAlignment = LoadLe32(opt + 36);
  info.SizeOfImage = LoadLe32(opt + 56);
  info.SizeOfHeaders = LoadLe32(opt + 60);
  info.Subsystem = LoadLe16(opt + 68);
  // Directories are numbered from 0, so number 5 exists only when the count is at least 6. A
  // missing one reads as size 0, which later code takes as absent.
  if (dirCount > kRelocDirectory) {
    info.RelocRva = LoadLe32(opt + kOptionalFixedSize + kRelocDirectory * 8);
    info.RelocSize = LoadLe32(opt + kOptionalFixedSize + kRelocDirectory * 8 + 4);
  } else {
    info.RelocRva = info.RelocSize = 0;
  }
  // The range is passed on as read; FindHiiPackageList tests it against the image before following
  // it.
  if (dirCount > kResourceDirectory) {
    info.ResourceRva = LoadLe32(opt + kOptionalFixedSize + kResourceDirectory * 8);
    info.ResourceSize = LoadLe32(opt + kOptionalFixedSize + kResourceDirectory * 8 + 4);
  } else {
    info.ResourceRva = info.ResourceSize = 0;
  }

  if (info.Subsystem != kSubsystemEfiApplication && info.Subsystem != kSubsystemEfiBootServiceDriver &&
      info.Subsystem != kSubsystemEfiRuntimeDriver) {
    char buf[96];
    snprintf(buf, sizeof buf, "subsystem %u is not a UEFI application or driver", info.Subsystem);
    error = buf;
    return EFI_UNSUPPORTED;
  }
  if (!IsPowerOfTwo(info.SectionAlignment) || !IsPowerOfTwo(fileAlignment) ||
      info.SectionAlignment > (1u << 16))
    return Fail(error, "bad section or file alignment");
  if (info.SizeOfImage == 0 || info.SizeOfImage > kMaxImageSize) return Fail(error, "bad image size");
  // PlacePeImage copies this many bytes from the file to the image, so both must hold them. The
  // headers must also reach the end of the section table.
  if (info.SizeOfHeaders > info.SizeOfImage || info.SizeOfHeaders > size ||
      info.SizeOfHeaders < l.SectionTable + size_t(l.Sections) * kSectionHeaderSize)
    return Fail(error, "bad size of headers");
  if (info.EntryRva == 0 || info.EntryRva >= info.SizeOfImage) return Fail(error, "entry point outside the image");
  if (info.RelocSize && !Within(info.RelocRva, info.RelocSize, info.SizeOfImage))
    return Fail(error, "relocation directory outside the image");

  for (uint16_t i = 0; i < l.Sections; ++i) {
    SectionPlace sec = ReadSection(file, l, i);
    if (!Within(sec.Va, sec.Span, info.SizeOfImage)) return Fail(error, "section outside the image");
    // An empty section occupies nothing, so its address may fall within the headers.
    if (sec.Va < info.SizeOfHeaders && sec.Span) return Fail(error, "section overlaps the headers");
    if (sec.Copy && !Within(sec.RawPtr, sec.Copy, size)) return Fail(error, "section data past the end of the file");
    // A section placed over another one would overwrite its bytes.
    for (uint16_t j = 0; j < i && sec.Span; ++j) {
      SectionPlace other = ReadSection(file, l, j);
      // The ranges are half open: 0x1000 to 0x2000 and 0x2000 to 0x3000 only touch and pass.
      // Neither sum wraps, since both sections were already found to lie inside the image.
      if (other.Span && sec.Va < other.Va + other.Span && other.Va < sec.Va + sec.Span)
        return Fail(error, "sections overlap");
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS PlacePeImage(const uint8_t *file, size_t size, const PeImageInfo &info, uint8_t *dest,
                        std::string &error) {
  Layout l;
  EFI_STATUS s = ReadLayout(file, size, l, error);
  if (s != EFI_SUCCESS) return s;
  // Clearing comes first, so gaps between sections and the tails beyond their file data read as
  // zero.
  memset(dest, 0, info.SizeOfImage);
  memcpy(dest, file, info.SizeOfHeaders);
  for (uint16_t i = 0; i < l.Sections; ++i) {
    SectionPlace sec = ReadSection(file, l, i);
    if (!Within(sec.Va, sec.Span, info.SizeOfImage) || (sec.Copy && !Within(sec.RawPtr, sec.Copy, size)))
      return Fail(error, "section outside the image");
    memcpy(dest + sec.Va, file + sec.RawPtr, sec.Copy);  // the rest stays zero (.bss)
  }

  // Unsigned arithmetic wraps, so this also works when dest lies below the preferred base. Base
  // 0x140000000 placed at 0x7F0000000000 gives 0x7EFEC0000000, which moves a pointer 0x140001000
  // to 0x7F0000001000.
  uint64_t delta = uint64_t(reinterpret_cast<uintptr_t>(dest)) - info.PreferredBase;
  if (info.RelocSize == 0) {
    // Nothing to fix up, unless the linker stripped the relocations.
    if (delta != 0 && info.RelocsStripped) return Fail(error, "image has no relocations and cannot be moved");
    return EFI_SUCCESS;
  }
  // The blocks are read from dest, not from the file, so the sections must be in place by now.
  // ParsePeImage has bounded this range by the image size.
  uint32_t at = info.RelocRva, end = info.RelocRva + info.RelocSize;
  while (at < end) {
    if (end - at < 8) return Fail(error, "relocation block truncated");
    uint32_t page = LoadLe32(dest + at), blockSize = LoadLe32(dest + at + 4);
    // A block counts its own 8-byte header, so a smaller size would stop the walk from advancing
    // properly; size 0 would loop forever.
    if (blockSize < 8 || blockSize > end - at || (blockSize & 1))
      return Fail(error, "bad relocation block size");
    for (uint32_t e = at + 8; e + 2 <= at + blockSize; e += 2) {
      uint16_t entry = LoadLe16(dest + e);
      // The top 4 bits are the type and the low 12 an offset in the page: 0xA123 with page 0x2000
      // is type 10 at 0x2123.
      uint32_t type = entry >> 12, rva = page + (entry & 0xFFF);
      switch (type) {
      case 0:  // absolute: padding
        break;
      case 10: {  // DIR64
        // The second test catches a page so high that adding the offset wrapped around to a small
        // address.
        if (!Within(rva, 8, info.SizeOfImage) || rva < page) return Fail(error, "relocation outside the image");
        uint64_t v;
        // Copied through a local because the address need not be aligned for 8 bytes.
        memcpy(&v, dest + rva, 8);
        v += delta;
        memcpy(dest + rva, &v, 8);
        break;
      }
      case 3: {  // HIGHLOW
        if (!Within(rva, 4, info.SizeOfImage) || rva < page) return Fail(error, "relocation outside the image");
        uint32_t v;
        memcpy(&v, dest + rva, 4);
        v += uint32_t(delta);
        memcpy(dest + rva, &v, 4);
        break;
      }
      default: {
        char buf[64];
        snprintf(buf, sizeof buf, "unsupported relocation type %u", type);
        error = buf;
        return EFI_LOAD_ERROR;
      }
      }
    }
    at += blockSize;
  }
  return EFI_SUCCESS;
}

} // namespace emu
