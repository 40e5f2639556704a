// EDID base block: header, vendor "VRD", a digital 8-bit input, the
// preferred mode as detailed timing 1, a monitor name and range limits.
#include "emulator/graphics/edid.h"

#include <cstring>

namespace emu {
namespace {

// One detailed timing descriptor of w x h at 60 Hz with a simple blanking
// (a quarter of the width, a twentieth of the height, at least 20 lines).
void DetailedTiming(uint8_t *d, uint32_t w, uint32_t h) {
  uint32_t hBlank = (w / 4 + 7) / 8 * 8, vBlank = h / 20 < 20 ? 20 : h / 20;
  uint64_t clock10kHz = (uint64_t(w + hBlank) * (h + vBlank) * 60 + 5000) / 10000;
  if (clock10kHz > 0xFFFF) clock10kHz = 0xFFFF;
  if (w > 4095) w = 4095;
  if (h > 4095) h = 4095;
  uint32_t hSyncOffset = hBlank / 4, hSyncWidth = hBlank / 4, vSyncOffset = 3, vSyncWidth = 5;
  if (hSyncOffset > 1023) hSyncOffset = 1023;
  if (hSyncWidth > 1023) hSyncWidth = 1023;
  d[0] = uint8_t(clock10kHz);
  d[1] = uint8_t(clock10kHz >> 8);
  d[2] = uint8_t(w);
  d[3] = uint8_t(hBlank);
  d[4] = uint8_t((w >> 8) << 4 | (hBlank >> 8 & 0xF));
  d[5] = uint8_t(h);
  d[6] = uint8_t(vBlank);
  d[7] = uint8_t((h >> 8) << 4 | (vBlank >> 8 & 0xF));
  d[8] = uint8_t(hSyncOffset);
  d[9] = uint8_t(hSyncWidth);
  d[10] = uint8_t((vSyncOffset & 0xF) << 4 | (vSyncWidth & 0xF));
  d[11] = uint8_t((hSyncOffset >> 8) << 6 | (hSyncWidth >> 8) << 4);
  uint32_t mmW = w * 254 / 1000, mmH = h * 254 / 1000;  // 100 dpi
  if (mmW > 4095) mmW = 4095;
  if (mmH > 4095) mmH = 4095;
  d[12] = uint8_t(mmW);
  d[13] = uint8_t(mmH);
  d[14] = uint8_t((mmW >> 8) << 4 | (mmH >> 8));
  d[17] = 0x1E;  // digital separate sync, both polarities positive
}

void TextDescriptor(uint8_t *d, uint8_t tag, const char *text) {
  d[3] = tag;
  size_t n = strlen(text);
  for (size_t i = 0; i < 13; ++i) d[5 + i] = i < n ? uint8_t(text[i]) : i == n ? 0x0A : 0x20;
}

}  // namespace

std::vector<uint8_t> BuildEdid(const std::vector<GraphicsModeDesc> &modes) {
  std::vector<uint8_t> e(128, 0);
  static const uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  memcpy(e.data(), kHeader, 8);
  // Manufacturer "VRD": three letters of 5 bits ('A' = 1), big-endian.
  uint16_t id = uint16_t(('V' - '@') << 10 | ('R' - '@') << 5 | ('D' - '@'));
  e[8] = uint8_t(id >> 8);
  e[9] = uint8_t(id);
  e[10] = 0x01;  // product code 0x0001
  e[12] = 0x01;  // serial number 1
  e[16] = 1;     // week 1 of
  e[17] = 2026 - 1990;
  e[18] = 1;     // EDID 1.4
  e[19] = 4;
  e[20] = 0xA5;  // digital input, 8 bits per colour, DisplayPort
  uint32_t w = modes.empty() ? 1024 : modes[0].Width, h = modes.empty() ? 768 : modes[0].Height;
  e[21] = uint8_t(w * 254 / 100000 > 255 ? 255 : w * 254 / 100000 + 1);  // size in cm
  e[22] = uint8_t(h * 254 / 100000 > 255 ? 255 : h * 254 / 100000 + 1);
  e[23] = 120;   // gamma 2.2
  e[24] = 0x0A;  // RGB 4:4:4, preferred timing is native
  // Chromaticity of sRGB.
  static const uint8_t kChroma[10] = {0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54};
  memcpy(e.data() + 25, kChroma, 10);
  e[35] = 0x21;  // established timings: 640x480@60, 800x600@60
  e[36] = 0x08;  // 1024x768@60
  for (int i = 38; i < 54; i += 2) e[size_t(i)] = e[size_t(i) + 1] = 0x01;  // no standard timings
  DetailedTiming(e.data() + 54, w, h);
  TextDescriptor(e.data() + 72, 0xFC, "Verdant EMU");
  uint8_t *range = e.data() + 90;  // range limits: 50-75 Hz, 30-160 kHz, 330 MHz
  range[3] = 0xFD;
  range[5] = 50;
  range[6] = 75;
  range[7] = 30;
  range[8] = 160;
  range[9] = 33;
  range[11] = 0x0A;
  for (int i = 12; i < 18; ++i) range[i] = 0x20;
  e[108 + 3] = 0x10;  // a dummy descriptor
  uint8_t sum = 0;
  for (size_t i = 0; i < 127; ++i) sum = uint8_t(sum + e[i]);
  e[127] = uint8_t(-sum);
  return e;
}

bool EdidBlockChecksumOk(const uint8_t *block) {
  uint8_t sum = 0;
  for (size_t i = 0; i < 128; ++i) sum = uint8_t(sum + block[i]);
  return sum == 0;
}

} // namespace emu
