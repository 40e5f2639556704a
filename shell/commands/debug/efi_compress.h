// The UEFI compressor: LZ77 over an 8 KiB window with one-step lazy
// matching, Huffman-coded in blocks, in the format EFI_DECOMPRESS_PROTOCOL
// decodes (8-byte header: compressed size, original size; then the bit
// stream, most significant bit first, and one zero byte).
//
// Each call allocates its working storage from pool and frees it before
// returning; calls share no state.
#pragma once
#include "firmware/uefi_base.h"

// Compresses SourceSize bytes of Source into Destination, whose size is
// *DestinationSize; *DestinationSize becomes the size of the result.
// EFI_SUCCESS; EFI_BUFFER_TOO_SMALL when the result does not fit (the whole
// compression still runs: *DestinationSize is the size needed, and only what
// fits was written; Destination may be null when *DestinationSize is 0);
// EFI_OUT_OF_RESOURCES (also for a result past 4 GiB); EFI_INVALID_PARAMETER for a null size or a null
// buffer with a non-zero size.
EFI_STATUS CompressBuffer(const VOID *Source, UINT32 SourceSize, VOID *Destination,
                          UINT32 *DestinationSize);

// Compresses into a pool block that the caller owns (release it with
// rt::Free); *CompressedSize is its size. EFI_OUT_OF_RESOURCES and
// EFI_INVALID_PARAMETER as above, and nothing is returned then.
EFI_STATUS CompressToPool(const VOID *Source, UINT32 SourceSize, VOID **Compressed,
                          UINT32 *CompressedSize);
