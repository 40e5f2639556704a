// Block I/O protocol (revisions 1-3) and block I/O 2.
#pragma once
#include "uefi_base.h"

// Lays out two binary interfaces to a block device: one whose calls finish before returning, and
// one that takes a token for completion through an event. Both point to the same media structure,
// which a caller reads first to learn the block size, alignment and last block for its requests.
#define EFI_BLOCK_IO_PROTOCOL_GUID \
  {0x964e5b21, 0x6459, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}}
#define EFI_BLOCK_IO2_PROTOCOL_GUID \
  {0xa77b2472, 0xe282, 0x4e9f, {0xa2, 0x45, 0xc2, 0xc0, 0xe2, 0x7b, 0xbc, 0xc1}}

#define EFI_BLOCK_IO_PROTOCOL_REVISION 0x00010000ULL
#define EFI_BLOCK_IO_PROTOCOL_REVISION2 0x00020001ULL
// (2 << 16) | 31 = 0x0002001F, so the three revisions compare in order as plain integers.
#define EFI_BLOCK_IO_PROTOCOL_REVISION3 ((2ULL << 16) | 31ULL)
#define EFI_BLOCK_IO_INTERFACE_REVISION EFI_BLOCK_IO_PROTOCOL_REVISION

// The trailing fields exist only from the revision noted beside them, so check the protocol's
// Revision before reading them.
struct EFI_BLOCK_IO_MEDIA {
  UINT32 MediaId;
  BOOLEAN RemovableMedia;
  BOOLEAN MediaPresent;
  BOOLEAN LogicalPartition;
  BOOLEAN ReadOnly;
  BOOLEAN WriteCaching;
  UINT32 BlockSize;
  // 0 or 1 means that buffers need no alignment; otherwise a power of two.
  UINT32 IoAlign;
  // Address of the last block, not a count: capacity is (LastBlock + 1) * BlockSize.
  EFI_LBA LastBlock;
  // Revision 2 and later
  EFI_LBA LowestAlignedLba;
  UINT32 LogicalBlocksPerPhysicalBlock;
  // Revision 3 and later
  UINT32 OptimalTransferLengthGranularity;
};
// IoAlign ends at byte 20, and 4 bytes of padding bring the 64-bit LastBlock to 24.
static_assert(__builtin_offsetof(EFI_BLOCK_IO_MEDIA, LastBlock) == 24 &&
              sizeof(EFI_BLOCK_IO_MEDIA) == 48);

struct EFI_BLOCK_IO_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_RESET)(EFI_BLOCK_IO_PROTOCOL *This,
                                            BOOLEAN ExtendedVerification);
// BufferSize is in bytes and must be a multiple of BlockSize; MediaId guards against a medium
// changed since it was read from Media.
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_READ)(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId,
                                           EFI_LBA Lba, UINTN BufferSize, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_WRITE)(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId,
                                            EFI_LBA Lba, UINTN BufferSize, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_FLUSH)(EFI_BLOCK_IO_PROTOCOL *This);

struct EFI_BLOCK_IO_PROTOCOL {
  UINT64 Revision;
  EFI_BLOCK_IO_MEDIA *Media;
  EFI_BLOCK_RESET Reset;
  EFI_BLOCK_READ ReadBlocks;
  EFI_BLOCK_WRITE WriteBlocks;
  EFI_BLOCK_FLUSH FlushBlocks;
};

// ---- Block I/O 2 ------------------------------------------------------------
struct EFI_BLOCK_IO2_TOKEN {
  // A null Event makes the request blocking; otherwise TransactionStatus is valid once it is
  // signaled.
  EFI_EVENT Event;
  EFI_STATUS TransactionStatus;
};

struct EFI_BLOCK_IO2_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_RESET_EX)(EFI_BLOCK_IO2_PROTOCOL *This,
                                               BOOLEAN ExtendedVerification);
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_READ_EX)(EFI_BLOCK_IO2_PROTOCOL *This, UINT32 MediaId,
                                              EFI_LBA Lba, EFI_BLOCK_IO2_TOKEN *Token,
                                              UINTN BufferSize, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_WRITE_EX)(EFI_BLOCK_IO2_PROTOCOL *This, UINT32 MediaId,
                                               EFI_LBA Lba, EFI_BLOCK_IO2_TOKEN *Token,
                                               UINTN BufferSize, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_FLUSH_EX)(EFI_BLOCK_IO2_PROTOCOL *This,
                                               EFI_BLOCK_IO2_TOKEN *Token);

struct EFI_BLOCK_IO2_PROTOCOL {
  EFI_BLOCK_IO_MEDIA *Media;
  EFI_BLOCK_RESET_EX Reset;
  EFI_BLOCK_READ_EX ReadBlocksEx;
  EFI_BLOCK_WRITE_EX WriteBlocksEx;
  EFI_BLOCK_FLUSH_EX FlushBlocksEx;
};
