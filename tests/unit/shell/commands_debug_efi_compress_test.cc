// The UEFI compressor: its output decoded by the emulator's decompress
// protocol and by the tests' own decoder over a table of inputs, the match
// finder against a brute-force search, the Huffman length limit, the
// too-small buffer, and every allocation failing.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "efi_reference_decoder.h"
#include "emulator/decompress/decompress_protocol.h"
#include "firmware/decompress.h"
#include "firmware/runtime/image.h"
#include "shell/commands/debug/efi_compress.h"
#include "shell/commands/debug/efi_compress_dictionary.h"
#include "shell/commands/debug/efi_compress_huffman.h"
#include "unit/common/pool_fixture.h"

namespace {
using Bytes = std::vector<uint8_t>;
using namespace efi_compress;

// Reads a little-endian 32-bit value. Each byte is widened before the shift, so a high byte of
// 0x80 or more does not run into the sign bit of an int. The caller makes sure that four bytes are
// there.
uint32_t Le32(const Bytes &b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The sequence of mt19937 is fixed by the standard, so a seed gives the same bytes on every run. A
// small alphabet keeps the values below that number: 2 gives only 0 and 1, and so many competing
// matches.
Bytes Random(size_t n, uint32_t seed, unsigned alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto &c : b) c = static_cast<uint8_t>(rng() % alphabet);
  return b;
}

// Strings words from the table together until there are at least n bytes, then cuts to n, so the
// last word may be incomplete. The modulus must stay equal to the number of words.
Bytes Text(size_t n, uint32_t seed) {
  static const char *words[] = {"the ", "firmware ", "loads ", "an ", "image ", "from ", "volume ", "and ",
                                "starts ", "it; ", "each ", "handle ", "carries ", "protocols.\r\n", "EFI_", "0x1F "};
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    const char *w = words[rng() % 16];
    b.insert(b.end(), w, w + std::strlen(w));
  }
  b.resize(n);
  return b;
}

// A random block of Period bytes repeated, every 1000th byte changed.
Bytes Periodic(size_t n, size_t period, uint32_t seed) {
  Bytes unit = Random(period, seed), b(n);
  for (size_t i = 0; i < n; ++i) b[i] = unit[i % period] ^ (i % 1000 == 999 ? 0x55 : 0);
  return b;
}

// Skewed bytes: long Huffman codes for the rare ones.
Bytes Geometric(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto &c : b) {
    // Counts odd draws in a row, so each further value is half as likely as the one before.
    unsigned v = 0;
    while (v < 40 && (rng() & 1)) ++v;
    // At most 40 * 5 + 1 = 201, so the value fits a byte.
    c = static_cast<uint8_t>(v * 5 + (rng() % 3 == 0 ? 1 : 0));
  }
  return b;
}

class EfiCompressTest : public ::testing::Test {
 protected:
  pool_fixture::Scope Pool;
  void TearDown() override { EXPECT_EQ(Pool.Leaked(), 0) << "pool blocks leaked"; }

  // Compresses the way a caller does: a first call with no buffer and a size of 0 returns the
  // needed size, a second one fills a buffer of exactly that size. Both calls must agree on the
  // size, so the output has to be the same each time for the same input.
  static Bytes Compress(const Bytes &in) {
    UINT32 size = 0;
    EXPECT_EQ(CompressBuffer(in.data(), UINT32(in.size()), nullptr, &size), EFI_BUFFER_TOO_SMALL);
    Bytes out(size);
    UINT32 got = size;
    EXPECT_EQ(CompressBuffer(in.data(), UINT32(in.size()), out.data(), &got), EFI_SUCCESS);
    EXPECT_EQ(got, size);
    return out;
  }

  // The emulator's EFI_DECOMPRESS_PROTOCOL, as efidecompress calls it.
  static Bytes FirmwareDecode(Bytes c) {
    EFI_DECOMPRESS_PROTOCOL *p = emu::DecompressInstance();
    UINT32 size = 0, scratchSize = 0;
    EXPECT_EQ(p->GetInfo(p, c.data(), UINT32(c.size()), &size, &scratchSize), EFI_SUCCESS);
    Bytes out(size), scratch(scratchSize);
    EXPECT_EQ(p->Decompress(p, c.data(), UINT32(c.size()), out.data(), size, scratch.data(), scratchSize),
              EFI_SUCCESS);
    return out;
  }

  // Both decoders give the input back; the header and the end are as written.
  static void CheckRoundTrip(const Bytes &in, const std::string &name) {
    SCOPED_TRACE(name);
    Bytes c = Compress(in);
    // Eight header bytes and the closing zero are the least there can be. This stops the helper
    // before the header reads below could run past a shorter buffer.
    ASSERT_GE(c.size(), 9u);
    // The first header word counts the bytes after the eight-byte header, the second is the size
    // of the original data.
    EXPECT_EQ(Le32(c, 0) + 8, c.size());
    EXPECT_EQ(Le32(c, 4), in.size());
    EXPECT_EQ(c.back(), 0) << "the closing zero byte";
    refdecode::Decoded d = refdecode::Decode(c.data(), c.size());
    ASSERT_EQ(d.Status, refdecode::Result::Ok);
    EXPECT_TRUE(d.Data == in) << "reference decoder";
    // The bits used, rounded up to whole bytes, must be the compressed size less the closing zero.
    // 17 bits, for example, need 3 bytes and so a size word of 4.
    if (!in.empty()) EXPECT_EQ((d.BitsRead + 7) / 8, Le32(c, 0) - 1) << "no bytes beyond the last code";
    if (in.empty()) return;  // the protocol reports a size of 0 as nothing to decode
    EXPECT_TRUE(FirmwareDecode(c) == in) << "firmware decoder";
  }
};

TEST_F(EfiCompressTest, RoundTripsThroughBothDecoders) {
  Bytes mixed;
  // Text, random bytes and zeros take turns, 150,000 bytes per round, so the statistics change
  // within the stream. Seven rounds make 1,050,000 bytes, and the last 1,424 are cut off to leave
  // 1 MiB.
  for (uint32_t s = 0; mixed.size() < (1u << 20); ++s) {
    Bytes part = s % 3 == 0 ? Text(70000, s) : s % 3 == 1 ? Random(30000, s) : Bytes(50000, 0);
    mixed.insert(mixed.end(), part.begin(), part.end());
  }
  mixed.resize(1u << 20);
  // The sizes sit on the edges of the compressor's buffers: the periods lie around the 8192-byte
  // window, where a repeat just comes into reach or just falls out of it, and the lengths are one
  // window, a window plus the longest match of 256, two windows, and two windows plus 256 (16640).
  const struct {
    const char *Name;
    Bytes Input;
  } cases[] = {
      {"one byte", Bytes{0x41}},
      {"two bytes", Bytes{0, 0}},
      {"three equal bytes", Bytes(3, 7)},
      {"100000 zeros", Bytes(100000, 0)},
      {"random", Random(50000, 1)},
      {"two-letter alphabet", Random(40000, 2, 2)},
      {"text", Text(200000, 3)},
      {"skewed bytes", Geometric(60000, 4)},
      {"period 8190", Periodic(40000, 8190, 5)},
      {"period 8191", Periodic(40000, 8191, 6)},
      {"period 8192", Periodic(40000, 8192, 7)},
      {"period 8193", Periodic(40000, 8193, 8)},
      {"period 300", Periodic(30000, 300, 9)},
      {"window 8192", Random(8192, 10)},
      {"window and lookahead", Random(8192 + 256, 11)},
      {"one slide", Random(16384, 12)},
      {"slide plus one", Text(16385, 13)},
      {"full text buffer", Text(16640, 14)},
      // Random bytes are literals: a 16 KiB code buffer holds 14,560 of them.
      {"block of literals", Random(14560, 15)},
      {"block plus one", Random(14561, 16)},
      {"two blocks", Random(2 * 14560 + 7, 17)},
      {"1 MiB mixed", mixed},
  };
  for (const auto &c : cases) CheckRoundTrip(c.Input, c.Name);
}

TEST_F(EfiCompressTest, EmptyInputIsTheHeaderAndOneEmptyBlock) {
  Bytes c = Compress({});
  ASSERT_GE(c.size(), 11u);
  EXPECT_EQ(Le32(c, 4), 0u);
  EXPECT_EQ(Le32(c, 0) + 8, c.size());
  EXPECT_EQ(c[8], 0);
  EXPECT_EQ(c[9], 0) << "a code count of 0";
  EFI_DECOMPRESS_PROTOCOL *p = emu::DecompressInstance();
  // Starts at 1 so that the 0 expected below must have been written by GetInfo. Its status is not
  // checked, as a size of 0 is a special case for the protocol.
  UINT32 size = 1, scratch = 0;
  p->GetInfo(p, c.data(), UINT32(c.size()), &size, &scratch);
  EXPECT_EQ(size, 0u);
}

// With matches of at most 256 bytes, 100,000 zeros need about 391 of them, so the limit leaves
// some 20 bits for each, tables included.
TEST_F(EfiCompressTest, ZerosCompressToAFewHundredBytes) {
  Bytes c = Compress(Bytes(100000, 0));
  EXPECT_LT(c.size(), 1000u);
}

TEST_F(EfiCompressTest, TooSmallBufferGetsThePrefixAndTheSize) {
  const Bytes in = Text(30000, 20);
  const Bytes full = Compress(in);
  // The capacities stop inside the header, at its end, just after it, within the codes and one
  // byte short of the whole.
  for (UINT32 capacity : {0u, 1u, 7u, 8u, 9u, 100u, UINT32(full.size() - 1)}) {
    // Sixteen marked bytes follow the capacity given to the compressor, so a write past the limit
    // shows up as a changed 0xEE.
    Bytes out(capacity + 16, 0xEE);
    UINT32 size = capacity;
    EXPECT_EQ(CompressBuffer(in.data(), UINT32(in.size()), out.data(), &size), EFI_BUFFER_TOO_SMALL);
    // The full size is reported even though writing stopped early, so a caller can allocate that
    // much and call again.
    EXPECT_EQ(size, full.size());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + capacity, full.begin())) << capacity;
    for (size_t i = capacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "written past " << capacity;
  }
  Bytes roomy(full.size() + 10);
  UINT32 size = UINT32(roomy.size());
  EXPECT_EQ(CompressBuffer(in.data(), UINT32(in.size()), roomy.data(), &size), EFI_SUCCESS);
  EXPECT_EQ(size, full.size());
}

TEST_F(EfiCompressTest, RefusesMissingBuffers) {
  UINT8 byte = 0;
  UINT32 size = 4;
  EXPECT_EQ(CompressBuffer(&byte, 1, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // A null output is a size query only together with a size of 0, as in Compress; with a size of 4
  // it is refused.
  EXPECT_EQ(CompressBuffer(&byte, 1, nullptr, &size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(CompressBuffer(nullptr, 1, &byte, &size), EFI_INVALID_PARAMETER);
  VOID *out = nullptr;
  EXPECT_EQ(CompressToPool(&byte, 1, nullptr, &size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(CompressToPool(&byte, 1, &out, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(EfiCompressTest, CompressToPoolMatchesTheCallerBuffer) {
  // The empty vector may hand over a null pointer with a length of 0, which has to succeed, unlike
  // the null input of length 1 above.
  for (const Bytes &in : {Bytes{}, Random(20000, 30), Text(50000, 31)}) {
    VOID *out = nullptr;
    UINT32 size = 0;
    ASSERT_EQ(CompressToPool(in.data(), UINT32(in.size()), &out, &size), EFI_SUCCESS);
    const auto *bytes = static_cast<const uint8_t *>(out);
    EXPECT_TRUE(Bytes(bytes, bytes + size) == Compress(in));
    rt::Free(out);
  }
}

// Each allocation in turn fails: a clean error with nothing left allocated,
// or (when the code buffer can shrink) a result that still decodes.
TEST_F(EfiCompressTest, EveryAllocationFailsCleanly) {
  const Bytes in = Text(40000, 40);
  for (long k = 0;; ++k) {
    const long live = pool_fixture::Pool().Live, total = pool_fixture::Pool().Total;
    Pool.FailAfter(k);
    VOID *out = nullptr;
    UINT32 size = 0;
    const EFI_STATUS status = CompressToPool(in.data(), UINT32(in.size()), &out, &size);
    // The double resets FailAt to -1 once the planned failure has happened, so this tells whether
    // the call got as far as allocation k. It must be read before the next line clears it.
    const bool failed = pool_fixture::Pool().FailAt == -1;
    pool_fixture::Pool().FailAt = -1;
    if (status == EFI_SUCCESS) {
      const auto *bytes = static_cast<const uint8_t *>(out);
      refdecode::Decoded d = refdecode::Decode(bytes, size);
      EXPECT_TRUE(d.Status == refdecode::Result::Ok && d.Data == in) << "failing allocation " << k;
      rt::Free(out);
      // Success alone does not end the loop, since the call can recover from a failed code buffer.
      // It ends when the call succeeds without having met the failure.
      if (!failed) break;  // no allocation left to fail
    } else {
      EXPECT_EQ(status, EFI_OUT_OF_RESOURCES) << k;
      EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(pool_fixture::Pool().Live, live) << "failing allocation " << k;
    // An assertion rather than an expectation, so that it also stops the loop if a call keeps on
    // allocating.
    ASSERT_LT(pool_fixture::Pool().Total - total, 10) << "allocations per call";
  }
}

TEST_F(EfiCompressTest, CodeBufferShrinksBeforeGivingUp) {
  const Bytes in = Random(50000, 41);
  // The working storage, then three code buffers fail: smaller blocks.
  Pool.FailAfter(1, 3);
  // Random bytes do not shrink, so the buffer is larger than the 50,000 input bytes to leave room
  // for the tables of many small blocks.
  Bytes c(80000);
  UINT32 size = UINT32(c.size());
  ASSERT_EQ(CompressBuffer(in.data(), UINT32(in.size()), c.data(), &size), EFI_SUCCESS);
  c.resize(size);
  EXPECT_TRUE(FirmwareDecode(c) == in);
  // The three failures are used up by now, so this call gets the full code buffer and serves as
  // the size to compare with.
  EXPECT_GT(size, Compress(in).size()) << "more blocks, more tables";
  // No code buffer of 4 KiB or more can be had.
  Pool.FailAfter(1, 1000);
  // The size is both input and output: it now holds the compressed length and has to be set back
  // to the capacity.
  size = UINT32(c.size());
  EXPECT_EQ(CompressBuffer(in.data(), UINT32(in.size()), c.data(), &size), EFI_OUT_OF_RESOURCES);
  // The call gave up long before a thousand failures, so the rest must be cleared.
  pool_fixture::Pool().FailAt = -1;
}

// The trie's match at every position against a search of the whole window:
// longest common prefix of the 256-byte strings, the most recent on a tie.
TEST(EfiCompressDictionary, FindsTheLongestMostRecentMatch) {
  // This test has no fixture, so it sets up the pool double itself and checks for leaks at its
  // end, after each dictionary is freed.
  pool_fixture::Scope pool;
  const struct {
    const char *Name;
    Bytes Input;
  } cases[] = {
      {"two letters", Random(20000, 50, 2)},
      {"four letters", Random(20000, 51, 4)},
      {"text", Text(20000, 52)},
      {"period 700", Periodic(20000, 700, 53)},
      {"zeros then text", [] {
         Bytes b(12000, 0);
         Bytes t = Text(9000, 54);
         b.insert(b.end(), t.begin(), t.end());
         return b;
       }()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    auto *d = static_cast<Dictionary *>(rt::AllocateZero(sizeof(Dictionary)));
    ASSERT_NE(d, nullptr);
    StartDictionary(d, c.Input.data(), UINT32(c.Input.size()));
    int mismatches = 0;
    for (size_t abs = 1; abs < c.Input.size() && mismatches < 5; ++abs) {
      // Has to run for every position, including those not compared, because it moves Pos on by
      // one and enters the string there; skipping it would put the trie out of step with abs.
      AdvanceDictionary(d);
      if (abs % 37 != 0) continue;  // a sample of the positions is searched
      const UINT8 *s = d->Text + d->Pos;
      size_t best = 0, bestDistance = 0;
      // Early on only abs bytes lie behind the position; later the window limits the distance to
      // one less than its size.
      const size_t reach = abs < kWindowSize - 1 ? abs : kWindowSize - 1;
      for (size_t dist = 1; dist <= reach; ++dist) {
        const UINT8 *t = s - dist;
        size_t l = 0;
        while (l < kMaxMatch && s[l] == t[l]) ++l;
        // Distances grow, and only a strictly longer match replaces the best one, so on a tie the
        // nearest stays. A match may run over its own start: in a run of zeros, distance 1 gives
        // the full 256 bytes.
        if (l > best) best = l, bestDistance = dist;
      }
      // The mask takes the difference modulo the window size, which works because that is a power
      // of two.
      const size_t distance = (d->Pos - d->MatchPos) & (kWindowSize - 1);
      // Without any match there is no position to compare, so the distance counts only when best
      // is above 0.
      if (d->MatchLen != best || (best > 0 && distance != bestDistance)) {
        ++mismatches;
        ADD_FAILURE() << "at " << abs << ": trie " << d->MatchLen << " at " << distance << ", search " << best
                      << " at " << bestDistance;
      }
    }
    rt::Free(d);
  }
  EXPECT_EQ(pool.Leaked(), 0);
}

// Adds up the share of the code space each symbol takes, in units of 1/65536. A complete code
// gives exactly 65536, as two codes of length 1 do with 32768 each. Length 0 means unused, and
// lengths above 16 are not allowed here.
uint32_t Kraft(const UINT8 *Lengths, unsigned n) {
  uint32_t k = 0;
  for (unsigned i = 0; i < n; ++i)
    if (Lengths[i]) k += 1u << (16 - Lengths[i]);
  return k;
}

TEST(EfiCompressHuffman, LimitsLengthsTo16AndStaysComplete) {
  static HuffmanScratch scratch;
  // Fibonacci frequencies: an unlimited code would be 24 deep.
  UINT32 freq[2 * 510 - 1] = {};
  UINT32 a = 1, b = 1;
  // Uses 25 symbols, every seventh from 0 to 168, so that unused symbols lie between them and must
  // come out with length 0.
  for (unsigned i = 0; i < 25; ++i) {
    freq[i * 7] = a;
    UINT32 t = a + b;
    a = b;
    b = t;
  }
  UINT8 lengths[510];
  UINT16 codes[510];
  // A result of at least the symbol count means that a tree was built; a smaller one is the lone
  // symbol, as the next test shows.
  EXPECT_GE(BuildHuffmanCode(510, freq, lengths, codes, &scratch), 510u);
  UINT8 longest = 0;
  for (unsigned i = 0; i < 510; ++i) {
    longest = lengths[i] > longest ? lengths[i] : longest;
    EXPECT_EQ(lengths[i] != 0, i % 7 == 0 && i < 25 * 7) << i;
  }
  EXPECT_EQ(longest, 16);
  // Cutting codes to 16 bits alone would overfill the code space, so others must have been
  // lengthened; the exact sum shows that this was balanced with no gap left.
  EXPECT_EQ(Kraft(lengths, 510), 1u << 16);
  EXPECT_LE(lengths[24 * 7], lengths[0]) << "the most frequent symbol gets the shortest code";
  // Canonical: within a length, codes ascend with the symbol.
  for (unsigned i = 0; i < 510; ++i)
    for (unsigned j = i + 1; j < 510; ++j)
      if (lengths[i] && lengths[i] == lengths[j]) ASSERT_LT(codes[i], codes[j]);
}

TEST(EfiCompressHuffman, FewerThanTwoSymbolsHaveNoLengths) {
  static HuffmanScratch scratch;
  UINT32 freq[2 * 14 - 1] = {};
  UINT8 lengths[14];
  UINT16 codes[14];
  EXPECT_EQ(BuildHuffmanCode(14, freq, lengths, codes, &scratch), 0u);
  freq[9] = 5;
  // A single used symbol needs no bits: its number is returned and all lengths stay 0, so a caller
  // must look at the result and not at the lengths.
  EXPECT_EQ(BuildHuffmanCode(14, freq, lengths, codes, &scratch), 9u);
  EXPECT_EQ(Kraft(lengths, 14), 0u);
  // Relies on the earlier calls leaving freq[9] at 5. Two symbols get one bit each, however
  // unequal their frequencies.
  freq[3] = 1;
  EXPECT_GE(BuildHuffmanCode(14, freq, lengths, codes, &scratch), 14u);
  EXPECT_EQ(lengths[3], 1);
  EXPECT_EQ(lengths[9], 1);
}
}  // namespace
