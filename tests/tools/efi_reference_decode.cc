// efi_reference_decode IN OUT: decodes a UEFI-compressed file with the
// tests' own decoder (tests/unit/shell/efi_reference_decoder.h), so a system
// test can check a compressor's output on the host. Exit status 0 when it
// decodes, 1 when it is refused, 2 for a usage or file error.
#include <cstdio>
#include <vector>

#include "unit/shell/efi_reference_decoder.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: efi_reference_decode IN OUT\n");
    return 2;
  }
  std::FILE *in = std::fopen(argv[1], "rb");
  if (!in) {
    std::perror(argv[1]);
    return 2;
  }
  std::vector<uint8_t> data;
  uint8_t piece[65536];
  for (size_t n; (n = std::fread(piece, 1, sizeof(piece), in)) > 0;) data.insert(data.end(), piece, piece + n);
  std::fclose(in);
  refdecode::Decoded decoded = refdecode::Decode(data.data(), data.size());
  if (decoded.Status != refdecode::Result::Ok) {
    std::fprintf(stderr, "%s: refused by the reference decoder\n", argv[1]);
    return 1;
  }
  std::FILE *out = std::fopen(argv[2], "wb");
  if (!out || std::fwrite(decoded.Data.data(), 1, decoded.Data.size(), out) != decoded.Data.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 2;
  }
  return 0;
}
