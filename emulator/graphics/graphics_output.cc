// Graphics output protocol and EDID.
#include "emulator/graphics/graphics_output.h"

#include <cstring>

#include "emulator/core/firmware.h"
#include "emulator/graphics/edid.h"
#include "emulator/machine/device_path_builder.h"
#include "firmware/device_path.h"

namespace emu {
namespace {

// Serves one emulated display through the global gDisplay. StartGraphics fills it, publishes its
// protocols on one handle and leaves the first mode set; StopGraphics withdraws them and frees it.
// QueryMode, SetMode and Blt reject calls when there is no display or when This is not its own
// Gop. Mode details come from InfoFor, and Blt converts between BLT pixels and the frame buffer's
// colour order. Installed interfaces point into this object, so it must stay at one address, with
// Edid and Path not resized, until they are uninstalled.
struct Display {
  EFI_GRAPHICS_OUTPUT_PROTOCOL Gop{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE Mode{};
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION Info{};
  EFI_EDID_DISCOVERED_PROTOCOL Discovered{};
  EFI_EDID_ACTIVE_PROTOCOL Active{};
  GraphicsDesc Desc;
  std::vector<uint8_t> Edid;
  EFI_PHYSICAL_ADDRESS FrameBuffer = 0;  // arena pages for the largest mode
  EFI_HANDLE Handle = nullptr;
  std::vector<uint8_t> Path;
};
Display *gDisplay;

EFI_GUID gGopGuid = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
EFI_GUID gDiscoveredGuid = EFI_EDID_DISCOVERED_PROTOCOL_GUID;
EFI_GUID gActiveGuid = EFI_EDID_ACTIVE_PROTOCOL_GUID;
EFI_GUID gPathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;

// Indexes Modes without a check, so the mode must be below the mode count; QueryMode and SetMode
// test it against MaxMode first.
EFI_GRAPHICS_OUTPUT_MODE_INFORMATION InfoFor(const Display &d, uint32_t mode) {
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info{};
  info.Version = 0;
  info.HorizontalResolution = d.Desc.Modes[mode].Width;
  info.VerticalResolution = d.Desc.Modes[mode].Height;
  info.PixelFormat = EFI_GRAPHICS_PIXEL_FORMAT(d.Desc.PixelFormat);
  if (info.PixelFormat == PixelBitMask) info.PixelInformation = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  // Rows have no padding, and Blt depends on it: it uses the horizontal resolution as the row
  // stride.
  info.PixelsPerScanLine = info.PixelFormat == PixelBltOnly ? 0 : info.HorizontalResolution;
  return info;
}

// Uses the reserved address even for PixelBltOnly, where ApplyMode reports a base of 0 but Blt
// still needs the pixels.
uint32_t *Pixels() { return reinterpret_cast<uint32_t *>(uintptr_t(gDisplay->FrameBuffer)); }

// A BLT pixel as the frame buffer stores it, and back.
uint32_t ToFrameBuffer(EFI_GRAPHICS_OUTPUT_BLT_PIXEL p) {
  // Red 0x11, green 0x22, blue 0x33 become 0x00332211 in this format and 0x00112233 in the others.
  // FromFrameBuffer makes the same test, so both must change together.
  if (gDisplay->Desc.PixelFormat == PixelRedGreenBlueReserved8BitPerColor)
    return uint32_t(p.Red) | uint32_t(p.Green) << 8 | uint32_t(p.Blue) << 16 | uint32_t(p.Reserved) << 24;
  return uint32_t(p.Blue) | uint32_t(p.Green) << 8 | uint32_t(p.Red) << 16 | uint32_t(p.Reserved) << 24;
}
EFI_GRAPHICS_OUTPUT_BLT_PIXEL FromFrameBuffer(uint32_t v) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL p;
  bool rgb = gDisplay->Desc.PixelFormat == PixelRedGreenBlueReserved8BitPerColor;
  p.Blue = uint8_t(rgb ? v >> 16 : v);
  p.Green = uint8_t(v >> 8);
  p.Red = uint8_t(rgb ? v : v >> 16);
  p.Reserved = uint8_t(v >> 24);
  return p;
}

// Rewrites Info in place, so the Mode.Info pointer set in StartGraphics stays valid across mode
// changes. It leaves the pixels alone; SetMode clears them.
void ApplyMode(uint32_t mode) {
  Display &d = *gDisplay;
  d.Info = InfoFor(d, mode);
  d.Mode.Mode = mode;
  d.Mode.SizeOfInfo = sizeof d.Info;
  bool bltOnly = d.Desc.PixelFormat == PixelBltOnly;
  d.Mode.FrameBufferBase = bltOnly ? 0 : d.FrameBuffer;
  // Covers the current mode, not the whole reservation: 800x600 gives 1,920,000 bytes.
  d.Mode.FrameBufferSize = bltOnly ? 0 : UINTN(d.Info.HorizontalResolution) * d.Info.VerticalResolution * 4;
}

EFI_STATUS EFIAPI QueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 mode, UINTN *sizeOfInfo,
                            EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **info) {
  if (!gDisplay || This != &gDisplay->Gop || !sizeOfInfo || !info || mode >= gDisplay->Mode.MaxMode)
    return EFI_INVALID_PARAMETER;
  // The pool is charged to the image that called, found from the return address. That address must
  // be read in this function, since inside a helper it would point back here.
  auto *out = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *>(
      AllocatePoolFor(ImageContaining(__builtin_return_address(0)), EfiBootServicesData, sizeof **info));
  if (!out) return EFI_OUT_OF_RESOURCES;
  *out = InfoFor(*gDisplay, mode);
  *info = out;
  *sizeOfInfo = sizeof *out;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 mode) {
  if (!gDisplay || This != &gDisplay->Gop) return EFI_INVALID_PARAMETER;
  if (mode >= gDisplay->Mode.MaxMode) return EFI_UNSUPPORTED;
  // Must precede the clearing, which takes its size from the new Info. The reservation fits the
  // largest mode, so the clearing stays inside it.
  ApplyMode(mode);
  // The new mode starts black.
  memset(Pixels(), 0, size_t(gDisplay->Info.HorizontalResolution) * gDisplay->Info.VerticalResolution * 4);
  return EFI_SUCCESS;
}

// [x, x + w) fits in [0, limit).
bool Fits(UINTN x, UINTN w, UINTN limit) { return x <= limit && w <= limit - x; }

EFI_STATUS EFIAPI Blt(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *buffer,
                      EFI_GRAPHICS_OUTPUT_BLT_OPERATION op, UINTN sx, UINTN sy, UINTN dx, UINTN dy, UINTN w,
                      UINTN h, UINTN delta) {
  if (!gDisplay || This != &gDisplay->Gop || op >= EfiGraphicsOutputBltOperationMax || !w || !h)
    return EFI_INVALID_PARAMETER;
  if (op != EfiBltVideoToVideo && !buffer) return EFI_INVALID_PARAMETER;
  const UINTN width = gDisplay->Info.HorizontalResolution, height = gDisplay->Info.VerticalResolution;
  bool readsVideo = op == EfiBltVideoToBltBuffer || op == EfiBltVideoToVideo;
  bool writesVideo = op != EfiBltVideoToBltBuffer;
  // Only rectangles on the video side are checked here; the size of the caller's buffer is
  // unknown, so the caller answers for it.
  if (readsVideo && (!Fits(sx, w, width) || !Fits(sy, h, height))) return EFI_INVALID_PARAMETER;
  if (writesVideo && (!Fits(dx, w, width) || !Fits(dy, h, height))) return EFI_INVALID_PARAMETER;
  // Zero means tightly packed rows: w = 100 gives 400 bytes.
  if (delta == 0) delta = w * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  uint32_t *fb = Pixels();
  // delta counts bytes and x counts pixels, so the row step is taken on a byte pointer before x is
  // added.
  auto bltRow = [&](UINTN x, UINTN y) {
    return reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(reinterpret_cast<uint8_t *>(buffer) + y * delta) + x;
  };
  switch (op) {
  case EfiBltVideoFill: {
    uint32_t v = ToFrameBuffer(*buffer);
    for (UINTN y = 0; y < h; ++y)
      for (UINTN x = 0; x < w; ++x) fb[(dy + y) * width + dx + x] = v;
    break;
  }
  // Here sx, sy address the video and dx, dy the buffer; in EfiBltBufferToVideo the roles are
  // swapped.
  case EfiBltVideoToBltBuffer:
    for (UINTN y = 0; y < h; ++y) {
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL *row = bltRow(dx, dy + y);
      for (UINTN x = 0; x < w; ++x) row[x] = FromFrameBuffer(fb[(sy + y) * width + sx + x]);
    }
    break;
  case EfiBltBufferToVideo:
    for (UINTN y = 0; y < h; ++y) {
      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *row = bltRow(sx, sy + y);
      for (UINTN x = 0; x < w; ++x) fb[(dy + y) * width + dx + x] = ToFrameBuffer(row[x]);
    }
    break;
  default:  // video to video: rows in the order that keeps an overlap intact
    // Moving down copies the last row first. With sy = 8, dy = 10, h = 4, row 11 goes to 13 before
    // row 9 overwrites it. memmove covers overlap within a row.
    for (UINTN i = 0; i < h; ++i) {
      UINTN y = dy > sy ? h - 1 - i : i;
      memmove(fb + (dy + y) * width + dx, fb + (sy + y) * width + sx, w * 4);
    }
  }
  return EFI_SUCCESS;
}

}  // namespace

// A machine without a display is a success with no handle. A failure leaves the partly built
// display in gDisplay, and the next StopGraphics takes it down.
EFI_STATUS StartGraphics(const Machine &m, std::string &error) {
  StopGraphics();
  if (!m.Graphics.Present || m.Graphics.Modes.empty()) return EFI_SUCCESS;
  gDisplay = new Display;
  Display &d = *gDisplay;
  d.Desc = m.Graphics;
  if (!d.Desc.EdidFile.empty()) {
    if (!ReadHostFile(d.Desc.EdidFile, d.Edid, error)) return EFI_INVALID_PARAMETER;
    // Served as the display gave it; only the protocol's size rule holds.
    if (d.Edid.empty() || d.Edid.size() % 128 || d.Edid.size() > 32768) {
      error = "EDID file " + d.Desc.EdidFile + ": not a whole number of 128-byte blocks (up to 32 KiB)";
      return EFI_INVALID_PARAMETER;
    }
  } else {
    d.Edid = BuildEdid(d.Desc.Modes);
  }
  // Reserving for the largest mode once keeps the base address fixed when the mode changes.
  uint64_t largest = 0;
  for (const GraphicsModeDesc &mode : d.Desc.Modes)
    if (uint64_t(mode.Width) * mode.Height * 4 > largest) largest = uint64_t(mode.Width) * mode.Height * 4;
  // Rounds up to whole pages: 1366x768 needs 4,196,352 bytes, which is 1025 pages.
  EFI_STATUS s = ReserveFirmwarePages(EfiMemoryMappedIO, (largest + 4095) / 4096, &d.FrameBuffer);
  if (EFI_ERROR(s)) {
    error = "the frame buffer does not fit the memory";
    return s;
  }
  d.Gop = {QueryMode, SetMode, Blt, &d.Mode};
  d.Mode.MaxMode = uint32_t(d.Desc.Modes.size());
  d.Mode.Info = &d.Info;
  ApplyMode(d.Desc.InitialMode);
  std::string path = d.Desc.DevicePath.empty() ? "PciRoot(0x0)/Pci(0x4,0x0)" : d.Desc.DevicePath;
  if (!AppendDevicePathText(path, d.Path, error)) return EFI_INVALID_PARAMETER;
  AppendEndNode(d.Path);
  EFI_BOOT_SERVICES *bs = BootServices();
  // Handle is null here, so this creates it; the EDID install below then adds to the same handle.
  s = bs->InstallMultipleProtocolInterfaces(&d.Handle, &gPathGuid, d.Path.data(), &gGopGuid, &d.Gop, nullptr);
  if (EFI_ERROR(s)) return s;
  if (d.Desc.Edid) {
    d.Discovered = {uint32_t(d.Edid.size()), d.Edid.data()};
    d.Active = {uint32_t(d.Edid.size()), d.Edid.data()};
    s = bs->InstallMultipleProtocolInterfaces(&d.Handle, &gDiscoveredGuid, &d.Discovered, &gActiveGuid, &d.Active,
                                              nullptr);
  }
  return s;
}

void StopGraphics() {
  if (!gDisplay) return;
  Display &d = *gDisplay;
  // With the firmware down there are no boot services to call, so only the host object is freed.
  if (FirmwareIsUp()) {
    EFI_BOOT_SERVICES *bs = BootServices();
    if (d.Handle && d.Desc.Edid)
      bs->UninstallMultipleProtocolInterfaces(d.Handle, &gDiscoveredGuid, &d.Discovered, &gActiveGuid, &d.Active,
                                              nullptr);
    if (d.Handle)
      bs->UninstallMultipleProtocolInterfaces(d.Handle, &gPathGuid, d.Path.data(), &gGopGuid, &d.Gop, nullptr);
    if (d.FrameBuffer) ReleaseFirmwarePages(d.FrameBuffer);
  }
  // Comes last because the interfaces uninstalled above live inside this object.
  delete gDisplay;
  gDisplay = nullptr;
}

EFI_HANDLE GraphicsHandle() { return gDisplay ? gDisplay->Handle : nullptr; }

} // namespace emu
