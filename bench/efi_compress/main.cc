// The UEFI compressor against zlib (gzip's deflate, levels 6 and 9) and
// liblzma (xz -6) on the same files in the same run, each whole file one
// buffer, as eficompress and gzip take it. Compression and decompression
// MB/s (of original bytes, best of three) and the compressed size against
// the original and against gzip -9's. Decompression of the UEFI format is
// the emulator's EFI_DECOMPRESS_PROTOCOL, the one efidecompress calls.
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emulator/decompress/decompress_protocol.h"
#include "firmware/decompress.h"
#include "shell/commands/debug/efi_compress.h"
#include "tests/unit/common/pool_fixture.h"

namespace {
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Runs each file named on the command line through four codecs and prints packed sizes per file,
// then speeds and ratios over all files. main walks the kCodecs table, whose entries give every
// library the same pair of functions. BestOf3 times each call and ends the program if one fails.
// The packed bytes of the last compression run feed the decompressor, and its output must equal
// the input before anything is added to the totals. Results therefore count only after a correct
// round trip.
struct Codec {
  const char *Name;
  bool (*Compress)(const Bytes &, Bytes *);
  bool (*Decompress)(const Bytes &, size_t, Bytes *);
};

// The compressor hands back a pool block, which is copied into the vector and freed here, so
// repeated runs leave nothing for the Leaked() check in main. The copy is part of the measured
// time.
bool EfiCompress(const Bytes &in, Bytes *out) {
  VOID *block = nullptr;
  UINT32 size = 0;
  if (CompressToPool(in.data(), UINT32(in.size()), &block, &size) != EFI_SUCCESS) return false;
  auto *b = static_cast<uint8_t *>(block);
  out->assign(b, b + size);
  rt::Free(block);
  return true;
}
// The original size goes unused because GetInfo reads it, along with the scratch size, from the
// compressed data. Both buffers must be sized from that answer before Decompress runs.
bool EfiDecompress(const Bytes &in, size_t, Bytes *out) {
  EFI_DECOMPRESS_PROTOCOL *p = emu::DecompressInstance();
  // GetInfo and Decompress are given a mutable pointer, so they work on a copy of the const input.
  Bytes source(in);
  UINT32 size = 0, scratchSize = 0;
  if (p->GetInfo(p, source.data(), UINT32(source.size()), &size, &scratchSize) != EFI_SUCCESS) return false;
  Bytes scratch(scratchSize);
  out->resize(size);
  return p->Decompress(p, source.data(), UINT32(source.size()), out->data(), size, scratch.data(), scratchSize) ==
         EFI_SUCCESS;
}

template <int Level> bool Deflate(const Bytes &in, Bytes *out) {
  // size goes in as the buffer's capacity and comes back as the bytes written; compressBound is
  // zlib's worst case, so even incompressible input fits. The second resize trims the unused tail.
  uLongf size = compressBound(in.size());
  out->resize(size);
  if (compress2(out->data(), &size, in.data(), in.size(), Level) != Z_OK) return false;
  out->resize(size);
  return true;
}
// A zlib stream does not record its unpacked length, so the caller supplies it. A stream that
// yields fewer bytes fails the size comparison.
bool Inflate(const Bytes &in, size_t original, Bytes *out) {
  out->resize(original);
  uLongf size = original;
  return uncompress(out->data(), &size, in.data(), in.size()) == Z_OK && size == original;
}

bool Xz(const Bytes &in, Bytes *out) {
  out->resize(lzma_stream_buffer_bound(in.size()));
  size_t pos = 0;
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, in.data(), in.size(), out->data(), &pos, out->size()) !=
      LZMA_OK)
    return false;
  out->resize(pos);
  return true;
}
bool Unxz(const Bytes &in, size_t original, Bytes *out) {
  out->resize(original);
  // liblzma takes its memory limit by pointer; the largest value means no limit.
  uint64_t limit = UINT64_MAX;
  size_t inPos = 0, outPos = 0;
  return lzma_stream_buffer_decode(&limit, 0, nullptr, in.data(), &inPos, in.size(), out->data(), &outPos,
                                   out->size()) == LZMA_OK &&
         outPos == original;
}

// The order matters: main takes the gzip-9 baseline from index 2, and totals uses the same
// indexes.
const Codec kCodecs[] = {
    {"efi", EfiCompress, EfiDecompress},
    {"gzip-6", Deflate<6>, Inflate},
    {"gzip-9", Deflate<9>, Inflate},
    {"xz-6", Xz, Unxz},
};
constexpr size_t kCodecCount = sizeof kCodecs / sizeof kCodecs[0];

struct Total {
  double Bytes = 0, Packed = 0, CompressSeconds = 0, DecompressSeconds = 0;
};

template <typename F> double BestOf3(F f) {
  // Starts above any real duration, so the first run always replaces it.
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    auto t0 = Clock::now();
    if (!f()) {
      std::fprintf(stderr, "codec failed\n");
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}
}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  pool_fixture::Scope pool;
  Total totals[kCodecCount];
  std::printf("%-28s %10s", "file", "bytes");
  for (const Codec &c : kCodecs) std::printf(" %9s", c.Name);
  std::printf("   (compressed bytes)\n");
  for (int a = 1; a < argc; ++a) {
    std::ifstream f(argv[a], std::ios::binary);
    Bytes in((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string name = argv[a];
    // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name.
    name = name.substr(name.find_last_of('/') + 1);
    std::printf("%-28s %10zu", name.c_str(), in.size());
    for (size_t i = 0; i < kCodecCount; ++i) {
      const Codec &c = kCodecs[i];
      Bytes packed, back;
      const double ct = BestOf3([&] { return c.Compress(in, &packed); });
      const double dt = BestOf3([&] { return c.Decompress(packed, in.size(), &back); });
      if (back != in) {
        std::fprintf(stderr, "%s: %s round trip differs\n", name.c_str(), c.Name);
        return 1;
      }
      totals[i].Bytes += in.size();
      totals[i].Packed += packed.size();
      totals[i].CompressSeconds += ct;
      totals[i].DecompressSeconds += dt;
      std::printf(" %9zu", packed.size());
    }
    std::printf("\n");
  }
  const double gzip9 = totals[2].Packed;
  std::printf("\n%-8s %12s %10s %12s %14s %16s\n", "codec", "compressed", "ratio", "vs gzip-9", "compress MB/s",
              "decompress MB/s");
  for (size_t i = 0; i < kCodecCount; ++i) {
    const Total &t = totals[i];
    // MB means 1e6 bytes: 2,000,000 bytes in 0.5 s prints 4.0. Times are summed over files, so
    // large files weigh more.
    std::printf("%-8s %12.0f %10.3f %12.3f %14.1f %16.1f\n", kCodecs[i].Name, t.Packed, t.Packed / t.Bytes,
                t.Packed / gzip9, t.Bytes / 1e6 / t.CompressSeconds, t.Bytes / 1e6 / t.DecompressSeconds);
  }
  if (pool.Leaked() != 0) {
    std::fprintf(stderr, "pool blocks leaked\n");
    return 1;
  }
  return 0;
}
