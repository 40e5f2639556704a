// The UEFI compression format's decoder.
#include "emulator/decompress/uefi_decompress.h"

#include <cstring>

namespace emu {
namespace {

constexpr unsigned kCharLengthSymbols = 510;  // 0-255 bytes, 256-509 match lengths 3-256
constexpr unsigned kExtraSymbols = 19;        // code lengths of the character tree
constexpr unsigned kPositionSymbols = 14;     // significant bits of a distance (13-bit window)
constexpr unsigned kExtraCountBits = 5;
constexpr unsigned kCharCountBits = 9;
constexpr unsigned kPositionCountBits = 4;
constexpr unsigned kMaxCodeLength = 16;
constexpr unsigned kMinMatch = 3;
constexpr unsigned kHeaderBytes = 8;

uint32_t Le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Bits of the stream, most significant first. Reading past the end sets
// Overrun and yields zeros; the caller refuses the stream then.
class BitReader {
 public:
  BitReader(const uint8_t *data, size_t bytes) : data_(data), bytes_(bytes), bits_(uint64_t(bytes) * 8) {}
  // The next 16 bits without taking them (zeros past the end).
  uint32_t Peek16() const {
    uint64_t byte = at_ / 8;
    uint32_t window = 0;
    for (unsigned k = 0; k < 3; ++k) window = window << 8 | (byte + k < bytes_ ? data_[byte + k] : 0);
    return (window >> (8 - at_ % 8)) & 0xFFFF;
  }
  void Skip(unsigned n) {
    if (bits_ - at_ < n) {
      overrun_ = true;
      at_ = bits_;
      return;
    }
    at_ += n;
  }
  uint32_t Bit() {
    uint32_t b = Peek16() >> 15;
    Skip(1);
    return b;
  }
  // n of at most 16 bits.
  uint32_t Bits(unsigned n) {
    if (n == 0) return 0;
    uint32_t v = Peek16() >> (16 - n);
    Skip(n);
    return v;
  }
  bool Overrun() const { return overrun_; }

 private:
  const uint8_t *data_;
  uint64_t bytes_, bits_, at_ = 0;
  bool overrun_ = false;
};

// Builds code from lengths[0..n); false unless the lengths form a complete
// prefix code (Kraft sum exactly 2^16 over lengths 1-16).
bool BuildCode(const uint8_t *lengths, unsigned n, HuffmanCode &code) {
  memset(code.Counts, 0, sizeof code.Counts);
  code.Single = -1;
  for (unsigned s = 0; s < n; ++s) {
    if (lengths[s] > kMaxCodeLength) return false;
    ++code.Counts[lengths[s]];
  }
  uint32_t kraft = 0;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) kraft += uint32_t(code.Counts[len]) << (kMaxCodeLength - len);
  if (kraft != 1u << kMaxCodeLength) return false;
  uint16_t offsets[kMaxCodeLength + 2] = {};
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) offsets[len + 1] = uint16_t(offsets[len] + code.Counts[len]);
  for (unsigned s = 0; s < n; ++s)
    if (lengths[s]) code.Symbols[offsets[lengths[s]]++] = uint16_t(s);
  // The lookup table: each short code fills the entries its bits begin.
  constexpr unsigned kBits = HuffmanCode::kTableBits;
  memset(code.Table, 0, sizeof code.Table);
  uint32_t first = 0, index = 0;
  for (unsigned len = 1; len <= kBits; ++len) {
    for (uint32_t k = 0; k < code.Counts[len]; ++k) {
      uint32_t value = first + k;
      uint16_t entry = uint16_t(code.Symbols[index + k] | len << 9);
      for (uint32_t e = value << (kBits - len); e < (value + 1) << (kBits - len); ++e) code.Table[e] = entry;
    }
    index += code.Counts[len];
    first = (first + code.Counts[len]) << 1;
  }
  return true;
}

void SingleSymbolCode(unsigned symbol, HuffmanCode &code) {
  memset(code.Counts, 0, sizeof code.Counts);
  code.Single = int(symbol);
}

// The next symbol; -1 when the bits match no code (cannot happen for a
// complete code, kept as a guard).
int DecodeSymbol(BitReader &in, const HuffmanCode &code) {
  if (code.Single >= 0) return code.Single;
  uint16_t entry = code.Table[in.Peek16() >> (16 - HuffmanCode::kTableBits)];
  if (entry) {
    in.Skip(entry >> 9);
    return entry & 0x1FF;
  }
  uint32_t value = 0, first = 0, index = 0;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
    value |= in.Bit();
    uint32_t count = code.Counts[len];
    if (value - first < count) return code.Symbols[index + value - first];
    index += count;
    first = (first + count) << 1;
    value <<= 1;
  }
  return -1;
}

// Code lengths of the extra or position tree: a count of countBits bits
// (0: one symbol, given next in countBits bits); each length in 3 bits, a
// value of 7 extended by one per following 1 bit up to a 0 bit; in the
// extra tree a 2-bit run of zero lengths after the third length.
bool ReadSmallTree(BitReader &in, unsigned alphabet, unsigned countBits, bool zeroRunAfterThird, uint8_t *lengths,
                   HuffmanCode &code) {
  unsigned n = in.Bits(countBits);
  if (n == 0) {
    unsigned symbol = in.Bits(countBits);
    if (symbol >= alphabet) return false;
    SingleSymbolCode(symbol, code);
    return !in.Overrun();
  }
  if (n > alphabet) return false;
  memset(lengths, 0, alphabet);
  unsigned i = 0;
  while (i < n) {
    unsigned len = in.Bits(3);
    if (len == 7) {
      while (in.Bit())
        if (++len > kMaxCodeLength) return false;
    }
    lengths[i++] = uint8_t(len);
    if (zeroRunAfterThird && i == 3) {
      unsigned zeros = in.Bits(2);
      if (i + zeros > alphabet) return false;
      i += zeros;  // already zero
    }
    if (in.Overrun()) return false;
  }
  return BuildCode(lengths, alphabet, code);
}

// Code lengths of the character-and-length tree, sent through the extra
// tree: symbol k > 2 is length k - 2; 0 one zero length; 1 a run of 3-18
// (4 more bits); 2 a run of 20-531 (9 more bits).
bool ReadCharLengthTree(BitReader &in, DecompressScratch &s) {
  unsigned n = in.Bits(kCharCountBits);
  if (n == 0) {
    unsigned symbol = in.Bits(kCharCountBits);
    if (symbol >= kCharLengthSymbols) return false;
    SingleSymbolCode(symbol, s.CharLength);
    return !in.Overrun();
  }
  if (n > kCharLengthSymbols) return false;
  memset(s.Lengths, 0, kCharLengthSymbols);
  unsigned i = 0;
  while (i < n) {
    int c = DecodeSymbol(in, s.Extra);
    if (c < 0 || in.Overrun()) return false;
    if (c > 2) {
      s.Lengths[i++] = uint8_t(c - 2);
      continue;
    }
    unsigned run = c == 0 ? 1 : c == 1 ? in.Bits(4) + 3 : in.Bits(kCharCountBits) + 20;
    if (in.Overrun() || run > n - i) return false;
    i += run;  // already zero
  }
  return BuildCode(s.Lengths, kCharLengthSymbols, s.CharLength);
}

bool ReadBlockHeader(BitReader &in, DecompressScratch &s, uint32_t &codes) {
  codes = in.Bits(16);
  if (codes == 0) codes = 0x10000;  // a 16-bit counter: 0 stands for 65536
  return ReadSmallTree(in, kExtraSymbols, kExtraCountBits, true, s.Lengths, s.Extra) && ReadCharLengthTree(in, s) &&
         ReadSmallTree(in, kPositionSymbols, kPositionCountBits, false, s.Lengths, s.Position);
}

}  // namespace

bool ReadCompressedHeader(const uint8_t *source, size_t sourceSize, CompressedHeader &header) {
  if (!source || sourceSize < kHeaderBytes) return false;
  header.CompressedSize = Le32(source);
  header.OriginalSize = Le32(source + 4);
  return uint64_t(header.CompressedSize) <= uint64_t(sourceSize) - kHeaderBytes;
}

DecompressResult DecompressBuffer(const uint8_t *source, size_t sourceSize, uint8_t *destination,
                                  size_t destinationSize, DecompressScratch &scratch) {
  CompressedHeader h;
  if (!ReadCompressedHeader(source, sourceSize, h)) return DecompressResult::Corrupt;
  if (destinationSize < h.OriginalSize) return DecompressResult::DestinationTooSmall;
  BitReader in(source + kHeaderBytes, h.CompressedSize);
  uint32_t out = 0, codesLeft = 0;
  while (out < h.OriginalSize) {
    if (codesLeft == 0 && !ReadBlockHeader(in, scratch, codesLeft)) return DecompressResult::Corrupt;
    --codesLeft;
    int c = DecodeSymbol(in, scratch.CharLength);
    if (c < 0) return DecompressResult::Corrupt;
    if (c < 256) {
      destination[out++] = uint8_t(c);
    } else {
      uint32_t length = uint32_t(c) - 256 + kMinMatch;
      int p = DecodeSymbol(in, scratch.Position);
      if (p < 0) return DecompressResult::Corrupt;
      uint32_t distance = p > 1 ? (1u << (p - 1)) + in.Bits(unsigned(p - 1)) : uint32_t(p);
      ++distance;  // the value sent is the distance less one
      if (distance > out) return DecompressResult::Corrupt;
      // The copy may overlap what it writes (a run); the output stops at
      // OriginalSize even inside a match.
      for (uint32_t k = 0; k < length && out < h.OriginalSize; ++k, ++out) destination[out] = destination[out - distance];
    }
    if (in.Overrun()) return DecompressResult::Corrupt;
  }
  return DecompressResult::Ok;
}

} // namespace emu
