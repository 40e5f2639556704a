// A decoder of the UEFI compression format for the tests, written from the
// format's description alone: an 8-byte header (compressed size, original
// size, little-endian), then blocks read most significant bit first. Each
// block: a 16-bit code count; the extra tree (19 symbols, 5-bit count, a
// 2-bit zero run after the third length); the character tree (510 symbols,
// 9-bit count, lengths through the extra tree); the position tree (14
// symbols, 4-bit count); then the codes. A match of symbol c (c >= 256)
// copies c - 253 bytes from distance d + 1, where position symbol p gives
// d = p for p <= 1, else 2^(p-1) plus p - 1 more bits.
//
// Stricter than a firmware decoder: reading past the compressed size, a code
// that is not complete, a copy from before the start or past the original
// size, and a block whose codes outlast the output are all refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace refdecode {
enum class Result { Ok, Corrupt };

struct Decoded {
  Result Status = Result::Corrupt;
  std::vector<uint8_t> Data;
  size_t BitsRead = 0;  // bits of the stream after the header
};

namespace detail {
struct Bits {
  const uint8_t *Data;
  size_t Size;
  size_t At = 0;  // bit position
  bool Overrun = false;
  uint32_t Get(unsigned Count) {
    uint32_t v = 0;
    for (unsigned i = 0; i < Count; ++i, ++At) {
      if (At / 8 >= Size) {
        Overrun = true;
        v <<= 1;
        continue;
      }
      v = (v << 1) | ((Data[At / 8] >> (7 - At % 8)) & 1);
    }
    return v;
  }
};

// A canonical code: lengths 1-16, codes in ascending symbol order per length.
struct Code {
  int Single = -1;  // the symbol of a code without bits
  uint32_t Count[17] = {};
  std::vector<uint16_t> Sorted;  // symbols by length, then value
  bool Build(const std::vector<uint8_t> &Lengths) {
    uint32_t kraft = 0;
    for (uint8_t l : Lengths) {
      if (l > 16) return false;
      if (l) {
        ++Count[l];
        kraft += 1u << (16 - l);
      }
    }
    if (kraft != 1u << 16) return false;
    for (unsigned l = 1; l <= 16; ++l)
      for (size_t s = 0; s < Lengths.size(); ++s)
        if (Lengths[s] == l) Sorted.push_back(static_cast<uint16_t>(s));
    return true;
  }
  int Decode(Bits &B) const {
    if (Single >= 0) return Single;
    uint32_t code = 0, first = 0, index = 0;
    for (unsigned l = 1; l <= 16; ++l) {
      code |= B.Get(1);
      if (code - first < Count[l]) return Sorted[index + code - first];
      index += Count[l];
      first = (first + Count[l]) << 1;
      code <<= 1;
    }
    return -1;
  }
};

// Lengths of the extra or position tree.
inline bool ReadSmallTree(Bits &B, unsigned Symbols, unsigned CountBits, int ZeroRunAfter, Code *Out) {
  const uint32_t n = B.Get(CountBits);
  if (n == 0) {
    const uint32_t s = B.Get(CountBits);
    if (s >= Symbols) return false;
    Out->Single = static_cast<int>(s);
    return true;
  }
  if (n > Symbols) return false;
  std::vector<uint8_t> lengths(Symbols, 0);
  for (uint32_t i = 0; i < n;) {
    uint32_t l = B.Get(3);
    if (l == 7)
      while (B.Get(1) == 1)
        if (++l > 16) return false;
    lengths[i++] = static_cast<uint8_t>(l);
    if (static_cast<int>(i) == ZeroRunAfter) {
      for (uint32_t z = B.Get(2); z > 0; --z) {
        if (i >= Symbols) return false;
        lengths[i++] = 0;
      }
    }
  }
  return Out->Build(lengths);
}

inline bool ReadCharTree(Bits &B, const Code &Extra, Code *Out) {
  const uint32_t n = B.Get(9);
  if (n == 0) {
    const uint32_t s = B.Get(9);
    if (s >= 510) return false;
    Out->Single = static_cast<int>(s);
    return true;
  }
  if (n > 510) return false;
  std::vector<uint8_t> lengths(510, 0);
  for (uint32_t i = 0; i < n;) {
    const int c = Extra.Decode(B);
    if (c < 0) return false;
    if (c > 2) {
      lengths[i++] = static_cast<uint8_t>(c - 2);
      continue;
    }
    const uint32_t run = c == 0 ? 1 : c == 1 ? B.Get(4) + 3 : B.Get(9) + 20;
    if (i + run > n) return false;
    i += run;
  }
  return Out->Build(lengths);
}
}  // namespace detail

inline Decoded Decode(const uint8_t *In, size_t Size) {
  Decoded d;
  if (Size < 8) return d;
  auto le32 = [&](size_t at) {
    return uint32_t(In[at]) | uint32_t(In[at + 1]) << 8 | uint32_t(In[at + 2]) << 16 | uint32_t(In[at + 3]) << 24;
  };
  const uint32_t compressed = le32(0), original = le32(4);
  if (compressed > Size - 8) return d;
  if (original > (size_t(64) << 20)) return d;  // more than a test ever compresses
  detail::Bits b{In + 8, compressed};
  std::vector<uint8_t> &out = d.Data;
  out.reserve(original);
  while (out.size() < original) {
    uint32_t codes = b.Get(16);
    detail::Code extra, chars, positions;
    if (!detail::ReadSmallTree(b, 19, 5, 3, &extra)) return d;
    if (!detail::ReadCharTree(b, extra, &chars)) return d;
    if (!detail::ReadSmallTree(b, 14, 4, -1, &positions)) return d;
    for (; codes > 0; --codes) {
      if (out.size() >= original || b.Overrun) return d;
      const int c = chars.Decode(b);
      if (c < 0) return d;
      if (c < 256) {
        out.push_back(static_cast<uint8_t>(c));
        continue;
      }
      const int p = positions.Decode(b);
      if (p < 0) return d;
      const uint32_t distance = (p <= 1 ? uint32_t(p) : (1u << (p - 1)) + b.Get(p - 1)) + 1;
      const uint32_t length = static_cast<uint32_t>(c) - 253;
      if (distance > out.size() || out.size() + length > original) return d;
      for (uint32_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
    }
    if (b.Overrun) return d;
  }
  d.BitsRead = b.At;
  d.Status = Result::Ok;
  return d;
}
}  // namespace refdecode
