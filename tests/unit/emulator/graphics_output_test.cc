// The display: modes, Blt into the frame buffer (which the memory map
// describes as MMIO), pixel formats, and the EDID block.
#include "emulator/graphics/edid.h"
#include "emulator/graphics/graphics_output.h"
#include "platform_fixture.h"

namespace emu::test {
namespace {

// Drives the graphics output protocol and reads the frame buffer back as raw 32-bit words, so that
// the tests see the stored byte order and not only what Blt reports. Bring has to run first in a
// fixture test: it starts the machine with the wanted pixel format and sets gop, which Pixel
// dereferences. The final test needs no machine and checks the EDID builder alone.
class GraphicsTest : public PlatformTest {
protected:
  void Bring(uint32_t pixelFormat = PixelBlueGreenRedReserved8BitPerColor) {
    Machine m;
    m.VariableStoreFile = ScratchPath("store.vars");
    m.Graphics.PixelFormat = pixelFormat;
    Start(m);
    EFI_GUID g = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
    ASSERT_EQ(bs->HandleProtocol(GraphicsHandle(), &g, reinterpret_cast<void **>(&gop)), EFI_SUCCESS);
  }
  uint32_t Pixel(UINTN x, UINTN y) {
    // Rows are PixelsPerScanLine apart, which may exceed the visible width. Base and stride are
    // read anew on every call, so Pixel follows a SetMode.
    return reinterpret_cast<uint32_t *>(gop->Mode->FrameBufferBase)[y * gop->Mode->Info->PixelsPerScanLine + x];
  }
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = nullptr;
};

TEST_F(GraphicsTest, ModesAndFrameBufferInTheMap) {
  Bring();
  ASSERT_EQ(gop->Mode->MaxMode, 3u);
  EXPECT_EQ(gop->Mode->Info->HorizontalResolution, 800u);
  UINTN size = 0;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *info = nullptr;
  ASSERT_EQ(gop->QueryMode(gop, 2, &size, &info), EFI_SUCCESS);
  EXPECT_EQ(size, sizeof *info);
  EXPECT_EQ(info->HorizontalResolution, 1280u);
  EXPECT_EQ(info->VerticalResolution, 1024u);
  bs->FreePool(info);
  // With MaxMode 3 the modes are 0..2, so 3 is the first bad number. QueryMode and SetMode refuse
  // it with different statuses.
  EXPECT_EQ(gop->QueryMode(gop, 3, &size, &info), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gop->SetMode(gop, 3), EFI_UNSUPPORTED);
  ASSERT_EQ(gop->SetMode(gop, 1), EFI_SUCCESS);
  EXPECT_EQ(gop->Mode->Mode, 1u);
  EXPECT_EQ(gop->Mode->FrameBufferSize, 1024u * 768 * 4);
  // The frame buffer is an MMIO descriptor of the memory map.
  UINTN mapSize = 0, key, descSize;
  UINT32 version;
  ASSERT_EQ(bs->GetMemoryMap(&mapSize, nullptr, &key, &descSize, &version), EFI_BUFFER_TOO_SMALL);
  std::vector<uint8_t> map(mapSize);
  ASSERT_EQ(bs->GetMemoryMap(&mapSize, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(map.data()), &key, &descSize,
                             &version),
            EFI_SUCCESS);
  bool described = false;
  // Step by the returned descSize: UEFI lets firmware use descriptors larger than the structure.
  for (UINTN at = 0; at < mapSize; at += descSize) {
    auto *d = reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(map.data() + at);
    // The range must hold the largest mode, 1280 * 1024 * 4 = 5242880 bytes or 1280 pages,
    // although the smaller mode 1 is set now.
    if (d->Type == EfiMemoryMappedIO && d->PhysicalStart <= gop->Mode->FrameBufferBase &&
        gop->Mode->FrameBufferBase + 1280 * 1024 * 4 <= d->PhysicalStart + d->NumberOfPages * 4096)
      described = true;
  }
  EXPECT_TRUE(described);
}

TEST_F(GraphicsTest, BltOperations) {
  Bring();
  // The members are Blue, Green, Red, Reserved, so the third one makes red.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL red = {0, 0, 0xFF, 0};
  ASSERT_EQ(gop->Blt(gop, &red, EfiBltVideoFill, 0, 0, 10, 20, 4, 3, 0), EFI_SUCCESS);
  EXPECT_EQ(Pixel(10, 20), 0x00FF0000u);
  // The fill covers columns 10..13 and rows 20..22: (13, 22) is its last pixel and (14, 22) lies
  // just outside.
  EXPECT_EQ(Pixel(13, 22), 0x00FF0000u);
  EXPECT_EQ(Pixel(14, 22), 0u);
  // Buffer to video with a delta wider than the rectangle.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL buf[2][4] = {};
  buf[1][2] = {0x10, 0x20, 0x30, 0};
  // Delta is the buffer's row length in bytes, here 4 pixels or 16 bytes. Source (2, 1) is thus at
  // byte 1 * 16 + 2 * 4 = 24, which is buf[1][2].
  ASSERT_EQ(gop->Blt(gop, &buf[0][0], EfiBltBufferToVideo, 2, 1, 100, 100, 1, 1, sizeof buf[0]), EFI_SUCCESS);
  EXPECT_EQ(Pixel(100, 100), 0x00302010u);
  // Video to video, overlapping downwards.
  ASSERT_EQ(gop->Blt(gop, nullptr, EfiBltVideoToVideo, 10, 20, 10, 21, 4, 3, 0), EFI_SUCCESS);
  EXPECT_EQ(Pixel(10, 23), 0x00FF0000u);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL back[3] = {};
  // Delta 0 stands for rows as wide as the rectangle. Columns 9..11 are read, so back[0] is the
  // black pixel left of the fill.
  ASSERT_EQ(gop->Blt(gop, back, EfiBltVideoToBltBuffer, 9, 20, 0, 0, 3, 1, 0), EFI_SUCCESS);
  EXPECT_EQ(back[0].Red, 0);
  EXPECT_EQ(back[1].Red, 0xFF);
  // Refusals: outside the screen, empty rectangles, bad operations.
  EXPECT_EQ(gop->Blt(gop, &red, EfiBltVideoFill, 0, 0, 799, 0, 2, 1, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gop->Blt(gop, &red, EfiBltVideoFill, 0, 0, 0, 0, 0, 1, 0), EFI_INVALID_PARAMETER);
  // The sum of source x and width wraps around to 1, so a bounds check on the plain sum would let
  // this through.
  EXPECT_EQ(gop->Blt(gop, back, EfiBltVideoToBltBuffer, ~UINTN(0), 0, 0, 0, 2, 1, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gop->Blt(gop, &red, EfiGraphicsOutputBltOperationMax, 0, 0, 0, 0, 1, 1, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gop->Blt(gop, nullptr, EfiBltVideoFill, 0, 0, 0, 0, 1, 1, 0), EFI_INVALID_PARAMETER);
  // Mode 0 is already the current mode; setting it again still clears the screen.
  ASSERT_EQ(gop->SetMode(gop, 0), EFI_SUCCESS);
  EXPECT_EQ(Pixel(10, 20), 0u) << "a mode starts black";
}

TEST_F(GraphicsTest, RgbFrameBufferKeepsRedFirst) {
  Bring(PixelRedGreenBlueReserved8BitPerColor);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL p = {0x01, 0x02, 0x03, 0};
  ASSERT_EQ(gop->Blt(gop, &p, EfiBltVideoFill, 0, 0, 0, 0, 1, 1, 0), EFI_SUCCESS);
  // Red is stored at the lowest address: bytes 03 02 01 00 read as the little-endian word
  // 0x00010203. Reading back through Blt restores the blue-first order.
  EXPECT_EQ(Pixel(0, 0), 0x00010203u);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL back{};
  ASSERT_EQ(gop->Blt(gop, &back, EfiBltVideoToBltBuffer, 0, 0, 0, 0, 1, 1, 0), EFI_SUCCESS);
  EXPECT_EQ(back.Blue, 0x01);
  EXPECT_EQ(back.Red, 0x03);
}

TEST_F(GraphicsTest, EdidDiscoveredAndActive) {
  Bring();
  EFI_EDID_DISCOVERED_PROTOCOL *d = nullptr;
  EFI_EDID_ACTIVE_PROTOCOL *a = nullptr;
  EFI_GUID dg = EFI_EDID_DISCOVERED_PROTOCOL_GUID, ag = EFI_EDID_ACTIVE_PROTOCOL_GUID;
  ASSERT_EQ(bs->HandleProtocol(GraphicsHandle(), &dg, reinterpret_cast<void **>(&d)), EFI_SUCCESS);
  ASSERT_EQ(bs->HandleProtocol(GraphicsHandle(), &ag, reinterpret_cast<void **>(&a)), EFI_SUCCESS);
  ASSERT_EQ(d->SizeOfEdid, 128u);
  const uint8_t header[8] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  EXPECT_EQ(memcmp(d->Edid, header, 8), 0);
  EXPECT_TRUE(EdidBlockChecksumOk(d->Edid));
  EXPECT_EQ(memcmp(d->Edid, a->Edid, 128), 0);
  // The preferred timing is mode 0 (800x600): active sizes in descriptor 1.
  EXPECT_EQ(d->Edid[56] | (d->Edid[58] >> 4) << 8, 800);
  // 600 is 0x258: byte 59 holds the low 0x58 and the upper half of byte 61 the 2.
  EXPECT_EQ(d->Edid[59] | (d->Edid[61] >> 4) << 8, 600);
  // Three letters of five bits each, A = 1, high byte first: V = 22, R = 18, D = 4 pack to 0x5A44.
  EXPECT_EQ(d->Edid[8], 0x5A);  // "VRD"
  EXPECT_EQ(d->Edid[9], 0x44);
}

TEST(Edid, ChecksumForEveryModeSize) {
  for (GraphicsModeDesc mode : {GraphicsModeDesc{1, 1}, {640, 480}, {1920, 1080}, {8192, 8192}}) {
    std::vector<uint8_t> e = BuildEdid({mode});
    ASSERT_EQ(e.size(), 128u);
    EXPECT_TRUE(EdidBlockChecksumOk(e.data())) << mode.Width << "x" << mode.Height;
  }
}

}  // namespace
}  // namespace emu::test
