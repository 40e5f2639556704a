// Decoder of the UEFI compression format (LZ77 with canonical Huffman codes,
// 8 KiB window): the format EFI_DECOMPRESS_PROTOCOL decodes.
//
// A compressed buffer is an 8-byte little-endian header (CompressedSize:
// the bytes of bit stream after the header; OriginalSize) followed by the
// bit stream, read most significant bit first. The stream is a sequence of
// blocks: a 16-bit code count, the code lengths of the extra tree, of the
// character-and-length tree (through the extra tree) and of the position
// tree, then the codes.
//
// Every input is untrusted: the decoder reads no byte outside the source,
// writes none outside the destination, and refuses a stream that is not
// well formed (a code that is not a complete prefix code, a length table
// running past its alphabet, a match reaching before the start of the
// output, bits needed beyond the end of the compressed data).
#pragma once
#include <cstddef>
#include <cstdint>

namespace emu {

struct CompressedHeader {
  uint32_t CompressedSize;  // bytes of bit stream after the header
  uint32_t OriginalSize;    // bytes the stream decodes to
};

// The header of a source of sourceSize bytes; false when the source is
// shorter than the header or than the bit stream the header announces.
bool ReadCompressedHeader(const uint8_t *source, size_t sourceSize, CompressedHeader &header);

enum class DecompressResult {
  Ok,
  Corrupt,              // not a well-formed stream
  DestinationTooSmall,  // fewer than OriginalSize bytes of destination
};

// A canonical prefix code: symbols of one code length take consecutive
// codes in ascending symbol order, shorter lengths first. A code of one
// symbol has no bits.
struct HuffmanCode {
  static constexpr unsigned kMaxSymbols = 510;  // the character-and-length alphabet
  static constexpr unsigned kTableBits = 10;    // codes this long or shorter decode by one lookup
  uint16_t Counts[17];            // symbols per code length 1..16
  uint16_t Symbols[kMaxSymbols];  // by code length, then value
  int Single;                     // the only symbol of a code without bits; -1: none
  // By the next kTableBits bits: symbol | length << 9 for a code of at most
  // kTableBits bits; 0 for the prefix of a longer code.
  uint16_t Table[1u << kTableBits];
};

// Working storage of one decoding (no allocation happens inside).
struct DecompressScratch {
  uint8_t Lengths[HuffmanCode::kMaxSymbols];
  HuffmanCode Extra, CharLength, Position;
};

// Decodes source (header included) into the first OriginalSize bytes of
// destination. Nothing else of destination is written.
DecompressResult DecompressBuffer(const uint8_t *source, size_t sourceSize, uint8_t *destination,
                                  size_t destinationSize, DecompressScratch &scratch);

} // namespace emu
