// The compressor's main loop: one-step lazy matching over the dictionary,
// codes into blocks, the header at the end.
#include "efi_compress.h"

#include "efi_compress_blocks.h"
#include "efi_compress_dictionary.h"
#include "firmware/runtime/owned_pool.h"

using namespace efi_compress;

namespace {
constexpr UINT32 kHeaderSize = 8;
constexpr UINT32 kCodeBufferSize = 16384;
constexpr UINT32 kSmallestCodeBuffer = 4096;

struct CompressState {
  Dictionary Dict;
  BlockCoder Coder;
};

void PutUint32(UINT8 *Out, UINT32 Capacity, UINT32 At, UINT32 Value) {
  for (UINT32 i = 0; i < 4; ++i) {
    if (At + i < Capacity) Out[At + i] = static_cast<UINT8>(Value >> (8 * i));
  }
}

// The code buffer: smaller ones when pool is short, down to 4 KiB.
OwnedPool<UINT8> AllocateCodeBuffer(UINT32 *Size) {
  for (UINT32 size = kCodeBufferSize; size >= kSmallestCodeBuffer; size = size / 10 * 9) {
    OwnedPool<UINT8> buffer = AllocateOwned<UINT8>(size);
    if (buffer) {
      *Size = size;
      return buffer;
    }
  }
  return OwnedPool<UINT8>();
}

UINT32 ClampedMatch(const Dictionary *D) {
  return D->MatchLen < D->Remainder ? D->MatchLen : D->Remainder;
}

void Encode(CompressState *S, BitWriter *W) {
  Dictionary *d = &S->Dict;
  BlockCoder *c = &S->Coder;
  UINT32 matchLen = ClampedMatch(d);
  while (d->Remainder > 0) {
    const UINT32 lastLen = matchLen, lastPos = d->MatchPos;
    AdvanceDictionary(d);
    matchLen = ClampedMatch(d);
    if (lastLen < kMinMatch || matchLen > lastLen) {
      PutLiteral(c, W, d->Text[d->Pos - 1]);
      continue;
    }
    PutMatch(c, W, lastLen, MatchDistanceValue(d, lastPos));
    for (UINT32 i = 1; i < lastLen; ++i) AdvanceDictionary(d);
    matchLen = ClampedMatch(d);
  }
  SendBlock(c, W);
  FlushBits(W);
}
}  // namespace

EFI_STATUS CompressBuffer(const VOID *Source, UINT32 SourceSize, VOID *Destination,
                          UINT32 *DestinationSize) {
  if (DestinationSize == nullptr || (Source == nullptr && SourceSize != 0) ||
      (Destination == nullptr && *DestinationSize != 0))
    return EFI_INVALID_PARAMETER;
  OwnedPool<CompressState> state = AllocateOwnedZero<CompressState>();
  if (!state) return EFI_OUT_OF_RESOURCES;
  UINT32 bufferSize = 0;
  OwnedPool<UINT8> codes = AllocateCodeBuffer(&bufferSize);
  if (!codes) return EFI_OUT_OF_RESOURCES;
  state->Coder.Buffer = codes.get();
  state->Coder.Capacity = bufferSize;

  auto *out = static_cast<UINT8 *>(Destination);
  const UINT32 capacity = *DestinationSize;
  BitWriter w{};
  w.Out = out + (capacity > kHeaderSize ? kHeaderSize : 0);
  w.Capacity = capacity > kHeaderSize ? capacity - kHeaderSize : 0;
  StartDictionary(&state->Dict, static_cast<const UINT8 *>(Source), SourceSize);
  Encode(state.get(), &w);

  // One zero byte ends the stream; the sizes go in front.
  if (w.Size < w.Capacity) w.Out[w.Size] = 0;
  const UINT64 compressed = w.Size + 1;
  const UINT64 total = compressed + kHeaderSize;
  if (total > 0xFFFFFFFFu) return EFI_OUT_OF_RESOURCES;
  PutUint32(out, capacity, 0, static_cast<UINT32>(compressed));
  PutUint32(out, capacity, 4, SourceSize);
  *DestinationSize = static_cast<UINT32>(total);
  return total > capacity ? EFI_BUFFER_TOO_SMALL : EFI_SUCCESS;
}

EFI_STATUS CompressToPool(const VOID *Source, UINT32 SourceSize, VOID **Compressed,
                          UINT32 *CompressedSize) {
  if (Compressed == nullptr || CompressedSize == nullptr) return EFI_INVALID_PARAMETER;
  // A first guess that holds nearly any result; the exact size otherwise.
  UINT64 guess = static_cast<UINT64>(SourceSize) + SourceSize / 8 + 256;
  UINT32 size = guess > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<UINT32>(guess);
  for (int attempt = 0; attempt < 2; ++attempt) {
    OwnedPool<UINT8> out = AllocateOwned<UINT8>(size);
    if (!out) return EFI_OUT_OF_RESOURCES;
    UINT32 needed = size;
    const EFI_STATUS status = CompressBuffer(Source, SourceSize, out.get(), &needed);
    if (status == EFI_SUCCESS) {
      *Compressed = out.release();
      *CompressedSize = needed;
      return EFI_SUCCESS;
    }
    if (status != EFI_BUFFER_TOO_SMALL) return status;
    size = needed;
  }
  return EFI_OUT_OF_RESOURCES;
}
