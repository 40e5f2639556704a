// The UEFI compression decoder on streams composed field by field from the
// format (no compressor exists to make them), and its refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/decompress/decompress_protocol.h"
#include "emulator/decompress/uefi_decompress.h"

namespace emu {
namespace {

// Writes fields most significant bit first; Finish prepends the header.
class Stream {
 public:
  Stream &Put(unsigned bits, uint32_t value) {
    for (unsigned i = bits; i-- > 0;) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if (value >> i & 1) bytes_.back() |= uint8_t(0x80 >> (used_ % 8));
      ++used_;
    }
    return *this;
  }
  // A bit string such as "0110".
  Stream &Code(const char *bits) {
    for (; *bits; ++bits) Put(1, *bits == '1');
    return *this;
  }
  std::vector<uint8_t> Finish(uint32_t originalSize, int compressedSizeDelta = 0) const {
    std::vector<uint8_t> out(8);
    uint32_t compressed = uint32_t(int(bytes_.size()) + compressedSizeDelta);
    for (int i = 0; i < 4; ++i) {
      out[i] = uint8_t(compressed >> (8 * i));
      out[4 + i] = uint8_t(originalSize >> (8 * i));
    }
    out.insert(out.end(), bytes_.begin(), bytes_.end());
    return out;
  }

 private:
  std::vector<uint8_t> bytes_;
  unsigned used_ = 0;
};

// A block whose codes are all one literal: no code bits at all.
void SingleLiteralBlock(Stream &s, uint16_t codes, uint8_t literal) {
  s.Put(16, codes);
  s.Put(5, 0).Put(5, 0);        // extra tree: one symbol (0)
  s.Put(9, 0).Put(9, literal);  // character tree: one symbol
  s.Put(4, 0).Put(4, 0);        // position tree: one symbol (0)
}

// "AB": the character tree has 'A' (65) and 'B' (66) at length 1, sent as a
// run of 65 zero lengths (extra symbol 2, 9 bits of 65 - 20) and two
// lengths 1 (extra symbol 3). The extra tree gives symbols 2 and 3 length 1:
// lengths 0, 0, 1, then the 2-bit zero run (none), then 1.
void TwoLiteralBlock(Stream &s) {
  s.Put(16, 2);
  s.Put(5, 4).Put(3, 0).Put(3, 0).Put(3, 1).Put(2, 0).Put(3, 1);
  s.Put(9, 67);
  s.Code("0").Put(9, 65 - 20).Code("1").Code("1");  // extra codes: 2 -> 0, 3 -> 1
  s.Put(4, 0).Put(4, 0);
  s.Code("0").Code("1");  // 'A' -> 0, 'B' -> 1
}

std::string Decode(const std::vector<uint8_t> &in, DecompressResult expect = DecompressResult::Ok) {
  CompressedHeader h{};
  EXPECT_TRUE(ReadCompressedHeader(in.data(), in.size(), h));
  std::vector<uint8_t> out(h.OriginalSize + 16, 0xEE);
  DecompressScratch scratch;
  EXPECT_EQ(DecompressBuffer(in.data(), in.size(), out.data(), h.OriginalSize, scratch), expect);
  for (size_t i = h.OriginalSize; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "wrote past the output at " << i;
  return std::string(out.begin(), out.begin() + h.OriginalSize);
}

TEST(Decompress, LiteralOnlyBlockOfOneSymbol) {
  Stream s;
  SingleLiteralBlock(s, 4, 'A');
  EXPECT_EQ(Decode(s.Finish(4)), "AAAA");
}

TEST(Decompress, LiteralsThroughTheExtraTree) {
  Stream s;
  TwoLiteralBlock(s);
  EXPECT_EQ(Decode(s.Finish(2)), "AB");
}

// "abcabcabc": literals a, b, c, then a match of 6 at distance 3. The
// character tree gives 'a', 'b', 'c' and 259 (length 6 = 259 - 253) length 2:
// runs of 97 and 159 zero lengths (extra symbol 2) and lengths 2 (extra
// symbol 4). Extra tree: symbols 2 and 4 at length 1 (0, 0, 1, a zero run
// of 1, 1). Position tree: only symbol 2 (distance - 1 = 2 has two
// significant bits), so its code has no bits; the low bit of 2 follows.
Stream MatchBlock() {
  Stream s;
  s.Put(16, 4);
  s.Put(5, 5).Put(3, 0).Put(3, 0).Put(3, 1).Put(2, 1).Put(3, 1);
  s.Put(9, 260);
  s.Code("0").Put(9, 97 - 20).Code("1").Code("1").Code("1").Code("0").Put(9, 159 - 20).Code("1");
  s.Put(4, 0).Put(4, 2);
  s.Code("00").Code("01").Code("10");  // a b c
  s.Code("11").Code("0");              // length 6, distance - 1 = 0b10
  return s;
}

TEST(Decompress, MatchCopiesOverlappingHistory) { EXPECT_EQ(Decode(MatchBlock().Finish(9)), "abcabcabc"); }

TEST(Decompress, OutputStopsInsideAMatch) { EXPECT_EQ(Decode(MatchBlock().Finish(7)), "abcabca"); }

TEST(Decompress, SeveralBlocks) {
  Stream s;
  SingleLiteralBlock(s, 3, 'x');
  TwoLiteralBlock(s);
  EXPECT_EQ(Decode(s.Finish(5)), "xxxAB");
}

// An extra tree with lengths 1-6 and 7, 7 (the 3-bit field extended by ones)
// over symbols 0-7; symbol 7 (code 1111111) is the length 5 of 'Z'.
TEST(Decompress, LongLengthFieldOfTheExtraTree) {
  Stream s;
  s.Put(16, 1);
  s.Put(5, 8).Put(3, 1).Put(3, 2).Put(3, 3).Put(2, 0).Put(3, 4).Put(3, 5).Put(3, 6).Code("1110").Code("1110");
  // Extra codes: 0 -> 0, 1 -> 10, 2 -> 110, 3 -> 1110, ..., 6 -> 1111110,
  // 7 -> 1111111. Character tree: 89 zero lengths (symbol 2), then 'Y' and
  // 'Z' at length 1 (symbol 3 each).
  s.Put(9, 91);
  s.Code("110").Put(9, 89 - 20).Code("1110").Code("1110");  // two lengths 1 (symbol 3)
  s.Put(4, 0).Put(4, 0);
  s.Code("1");  // 'Z'
  EXPECT_EQ(Decode(s.Finish(1)), "Z");
}

TEST(Decompress, EmptyOutputReadsNothing) {
  Stream s;
  s.Put(16, 0);
  EXPECT_EQ(Decode(s.Finish(0)), "");
}

struct CorruptCase {
  const char *Name;
  std::vector<uint8_t> Bytes;
};

std::vector<CorruptCase> CorruptStreams() {
  std::vector<CorruptCase> cases;
  {
    Stream s;  // the stream ends before the codes it announces
    SingleLiteralBlock(s, 2, 'A');
    TwoLiteralBlock(s);
    cases.push_back({"bits beyond the compressed size", s.Finish(4, -2)});
  }
  {
    Stream s;  // a match of distance 3 as the first code
    s.Put(16, 1).Put(5, 0).Put(5, 0).Put(9, 0).Put(9, 259).Put(4, 0).Put(4, 2).Code("0");
    cases.push_back({"match before the start", s.Finish(6)});
  }
  {
    Stream s;  // character tree with one code of length 1: not complete
    s.Put(16, 1).Put(5, 4).Put(3, 0).Put(3, 0).Put(3, 1).Put(2, 0).Put(3, 1);
    s.Put(9, 66).Code("0").Put(9, 65 - 20).Code("1");
    s.Put(4, 0).Put(4, 0).Code("0");
    cases.push_back({"incomplete prefix code", s.Finish(1)});
  }
  {
    Stream s;  // extra tree with three codes of length 1: oversubscribed
    s.Put(16, 1).Put(5, 3).Put(3, 1).Put(3, 1).Put(3, 1).Put(2, 0);
    cases.push_back({"oversubscribed prefix code", s.Finish(1)});
  }
  {
    Stream s;  // 20 extra-tree lengths for a 19-symbol alphabet
    s.Put(16, 1).Put(5, 20);
    for (int i = 0; i < 24; ++i) s.Put(3, 5);
    cases.push_back({"extra tree count above its alphabet", s.Finish(1)});
  }
  {
    Stream s;  // a length field of 111 followed by ten ones: 17 bits long
    s.Put(16, 1).Put(5, 2).Code("1111111111111").Code("0").Put(3, 1);
    cases.push_back({"code length above 16", s.Finish(1)});
  }
  {
    Stream s;  // the character tree's single symbol is 510
    s.Put(16, 1).Put(5, 0).Put(5, 0).Put(9, 0).Put(9, 510).Put(4, 0).Put(4, 0);
    cases.push_back({"single symbol outside the alphabet", s.Finish(1)});
  }
  {
    Stream s;  // position tree of 15 lengths (14 symbols)
    s.Put(16, 1).Put(5, 0).Put(5, 0).Put(9, 0).Put(9, 'A').Put(4, 15);
    for (int i = 0; i < 15; ++i) s.Put(3, 4);
    cases.push_back({"position count above its alphabet", s.Finish(1)});
  }
  {
    Stream s;  // a zero run of 531 lengths after n = 67
    s.Put(16, 1).Put(5, 4).Put(3, 0).Put(3, 0).Put(3, 1).Put(2, 0).Put(3, 1);
    s.Put(9, 67).Code("0").Put(9, 511);
    cases.push_back({"zero run past the length count", s.Finish(1)});
  }
  cases.push_back({"shorter than the header", {1, 0, 0, 0, 1, 0, 0}});
  cases.push_back({"compressed size beyond the source", {9, 0, 0, 0, 1, 0, 0, 0, 0}});
  return cases;
}

TEST(Decompress, RefusesCorruptStreams) {
  for (const CorruptCase &c : CorruptStreams()) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> out(64, 0xEE);
    DecompressScratch scratch;
    EXPECT_EQ(DecompressBuffer(c.Bytes.data(), c.Bytes.size(), out.data(), out.size(), scratch),
              DecompressResult::Corrupt);
  }
}

TEST(Decompress, DestinationSmallerThanTheOriginal) {
  Stream s;
  SingleLiteralBlock(s, 4, 'A');
  std::vector<uint8_t> in = s.Finish(4), out(3);
  DecompressScratch scratch;
  EXPECT_EQ(DecompressBuffer(in.data(), in.size(), out.data(), out.size(), scratch),
            DecompressResult::DestinationTooSmall);
}

TEST(DecompressProtocol, GetInfoThenDecompress) {
  EFI_DECOMPRESS_PROTOCOL *p = DecompressInstance();
  std::vector<uint8_t> in = MatchBlock().Finish(9);
  UINT32 size = 0, scratchSize = 0;
  ASSERT_EQ(p->GetInfo(p, in.data(), UINT32(in.size()), &size, &scratchSize), EFI_SUCCESS);
  EXPECT_EQ(size, 9u);
  ASSERT_GE(scratchSize, sizeof(DecompressScratch));
  std::vector<uint8_t> out(size), scratch(scratchSize + 1);
  // Scratch at an odd address works as well.
  EXPECT_EQ(p->Decompress(p, in.data(), UINT32(in.size()), out.data(), size, scratch.data() + 1, scratchSize),
            EFI_SUCCESS);
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcabcabc");
  EXPECT_EQ(p->Decompress(p, in.data(), UINT32(in.size()), out.data(), size, scratch.data(), scratchSize - 1),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(p->Decompress(p, in.data(), UINT32(in.size()), out.data(), size - 1, scratch.data(), scratchSize),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(p->GetInfo(p, in.data(), 7, &size, &scratchSize), EFI_INVALID_PARAMETER);
  EXPECT_EQ(p->GetInfo(p, in.data(), UINT32(in.size() - 1), &size, &scratchSize), EFI_INVALID_PARAMETER);
  EXPECT_EQ(p->GetInfo(p, nullptr, UINT32(in.size()), &size, &scratchSize), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace emu
