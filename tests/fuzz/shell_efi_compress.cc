// Fuzzes the UEFI compressor: whatever it compresses, the emulator's
// decompress protocol and the tests' reference decoder both give back, and a
// buffer one byte short gets EFI_BUFFER_TOO_SMALL with the same size.
//
// Input: a mode byte, then data. Mode bit 0 set: the data is (byte, count)
// pairs expanded into runs of count + 1 bytes, for long matches.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "firmware/decompress.h"
#include "emulator/decompress/decompress_protocol.h"
#include "shell/commands/debug/efi_compress.h"
#include "shell_fuzz_firmware.h"
#include "unit/shell/efi_reference_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  BringUpShellFuzzFirmware();
  if (size == 0) return 0;
  std::vector<uint8_t> in;
  if (data[0] & 1) {
    for (size_t i = 1; i + 1 < size && in.size() < (1u << 18); i += 2) in.insert(in.end(), data[i + 1] + 1u, data[i]);
  } else {
    in.assign(data + 1, data + size);
  }
  UINT32 needed = 0;
  if (CompressBuffer(in.data(), UINT32(in.size()), nullptr, &needed) != EFI_BUFFER_TOO_SMALL) abort();
  std::vector<uint8_t> c(needed);
  UINT32 got = needed - 1;
  if (CompressBuffer(in.data(), UINT32(in.size()), c.data(), &got) != EFI_BUFFER_TOO_SMALL || got != needed) abort();
  got = needed;
  if (CompressBuffer(in.data(), UINT32(in.size()), c.data(), &got) != EFI_SUCCESS || got != needed) abort();

  refdecode::Decoded d = refdecode::Decode(c.data(), c.size());
  if (d.Status != refdecode::Result::Ok || d.Data != in) abort();
  if (in.empty()) return 0;
  EFI_DECOMPRESS_PROTOCOL *p = emu::DecompressInstance();
  UINT32 outSize = 0, scratchSize = 0;
  if (p->GetInfo(p, c.data(), UINT32(c.size()), &outSize, &scratchSize) != EFI_SUCCESS || outSize != in.size()) abort();
  std::vector<uint8_t> out(outSize), scratch(scratchSize);
  if (p->Decompress(p, c.data(), UINT32(c.size()), out.data(), outSize, scratch.data(), scratchSize) != EFI_SUCCESS ||
      out != in)
    abort();
  return 0;
}
