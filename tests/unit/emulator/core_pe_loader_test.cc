// The PE32+ loader's section layout checks, on a small image built here:
// sections that share bytes of the image are refused, neighbours are not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "emulator/core/pe_loader.h"

namespace emu {
namespace {

struct Section {
  uint32_t Va, VirtualSize, RawSize;
};

// An image of the host's machine with the given sections, each with 0x200
// bytes of file data after 0x200 bytes of headers; 0x4000 bytes of image.
std::vector<uint8_t> BuildImage(const std::vector<Section> &sections) {
  constexpr size_t kPe = 0x40, kOpt = kPe + 24, kOptSize = 112 + 16 * 8, kTable = kOpt + kOptSize;
  std::vector<uint8_t> f(0x200 + sections.size() * 0x200, 0);
  auto put16 = [&f](size_t at, uint16_t v) { memcpy(f.data() + at, &v, 2); };
  auto put32 = [&f](size_t at, uint32_t v) { memcpy(f.data() + at, &v, 4); };
  f[0] = 'M', f[1] = 'Z';
  put32(0x3C, kPe);
  memcpy(f.data() + kPe, "PE\0\0", 4);
  put16(kPe + 4, HostMachineType());
  put16(kPe + 6, uint16_t(sections.size()));
  put16(kPe + 20, uint16_t(kOptSize));
  put16(kPe + 22, 0x0022);  // executable, large-address aware
  put16(kOpt, 0x20B);
  put32(kOpt + 16, 0x1000);  // entry point
  put32(kOpt + 32, 0x1000);  // section alignment
  put32(kOpt + 36, 0x200);   // file alignment
  put32(kOpt + 56, 0x4000);  // size of image
  put32(kOpt + 60, 0x200);   // size of headers
  put16(kOpt + 68, kSubsystemEfiApplication);
  put32(kOpt + 108, 16);
  for (size_t i = 0; i < sections.size(); ++i) {
    size_t sh = kTable + i * 40;
    memcpy(f.data() + sh, ".sect", 5);
    put32(sh + 8, sections[i].VirtualSize);
    put32(sh + 12, sections[i].Va);
    put32(sh + 16, sections[i].RawSize);
    put32(sh + 20, uint32_t(0x200 + i * 0x200));
    memset(f.data() + 0x200 + i * 0x200, int(0xA0 + i), sections[i].RawSize);
  }
  return f;
}

TEST(PeLoaderSections, OverlappingSectionsAreRefused) {
  struct Case {
    const char *What;
    std::vector<Section> Sections;
    bool Overlap;
  } cases[] = {
      {"apart", {{0x1000, 0x100, 0x200}, {0x2000, 0x100, 0x200}, {0x3000, 0x100, 0x200}}, false},
      {"end to end", {{0x1000, 0x1000, 0x200}, {0x2000, 0x800, 0x200}, {0x2800, 0x800, 0x200}}, false},
      {"an empty section on another", {{0x1000, 0x100, 0x200}, {0x1000, 0, 0}}, false},
      {".rdata on .text", {{0x1000, 0x100, 0x200}, {0x1000, 0x100, 0x200}}, true},
      {".data inside .rdata", {{0x1000, 0x100, 0x200}, {0x2000, 0x2000, 0x200}, {0x2800, 0x100, 0x200}}, true},
      {"tail over the next head", {{0x1000, 0x1001, 0x200}, {0x2000, 0x100, 0x200}}, true},
      {"a later section below an earlier one", {{0x3000, 0x200, 0x200}, {0x2F00, 0x101, 0x200}}, true},
      {"size from the raw data", {{0x1000, 0x100, 0x200}, {0x0F80, 0, 0x200}}, true},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> f = BuildImage(c.Sections);
    PeImageInfo info;
    std::string error;
    EFI_STATUS s = ParsePeImage(f.data(), f.size(), info, error);
    if (c.Overlap) {
      EXPECT_EQ(s, EFI_LOAD_ERROR) << c.What;
      EXPECT_EQ(error, "sections overlap") << c.What;
      continue;
    }
    ASSERT_EQ(s, EFI_SUCCESS) << c.What << ": " << error;
    std::vector<uint8_t> dest(info.SizeOfImage);
    ASSERT_EQ(PlacePeImage(f.data(), f.size(), info, dest.data(), error), EFI_SUCCESS) << c.What << ": " << error;
    for (size_t i = 0; i < c.Sections.size(); ++i)
      if (c.Sections[i].RawSize)
        EXPECT_EQ(dest[c.Sections[i].Va], 0xA0 + i) << c.What << ": section " << i;
  }
}

} // namespace
} // namespace emu
