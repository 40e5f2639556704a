// Packet buffers: a datagram is a logical byte string made of windows
// (BufferSegment) onto memory blocks held, and shared by reference count,
// through a StorageVector. Caller fragments and link receive buffers are
// wrapped without copying; headers are prepended into reserved head room;
// fragments are cut as views of the datagram's own storage.
//
// A record is one pool allocation: the PacketBuffer, its segments, and (for
// a record that made its storage) the StorageVector, its blocks and the
// block the vector owns. That allocation lives until both the record and
// its vector are released (records made by ShareBuffer keep the vector).
//
// Ownership: every routine that returns a PacketBuffer gives the caller one
// reference, released with DropBuffer. External storage (WrapFragments) is
// never freed here: its OnFree callback runs once, when the last buffer that
// refers to it is dropped. Blocks this library allocated are freed with their
// vector. A failing routine returns nullptr and leaves its inputs unchanged.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/runtime/list.h"
#include "record_tag.h"

struct StorageBlock {
  UINT32 Length;
  UINT8 *Bytes;
};

typedef void (*StorageFreeFn)(void *Context);

struct StorageVector {
  UINT32 Tag; // kStorageTag
  UINT32 RefCount;
  StorageFreeFn OnFree;
  void *FreeContext;
  BOOLEAN OwnFirst; // the first block is ours and goes with the vector
  UINT32 Length;    // bytes of all blocks, head space included
  UINT32 BlockCount;
  StorageBlock *Blocks; // follows the record in the same allocation
  struct PacketBuffer *Host; // the record whose allocation holds this vector
};

struct BufferSegment {
  UINT8 *AreaStart, *AreaEnd; // the whole block
  UINT8 *DataStart, *DataEnd; // the data window inside it
  UINT32 DataSize;
};

constexpr UINT32 kProtocolAreaSize = 64;

struct PacketBuffer {
  UINT32 Tag; // kPacketTag
  UINT32 RefCount;
  ListEntry QueueLink;
  UINT8 *HeaderPtr;
  alignas(8) UINT8 ProtocolArea[kProtocolAreaSize];
  StorageVector *Storage;
  UINT32 SegmentCount;
  UINT32 ByteCount;
  BufferSegment *Segments; // follows the record in the same allocation
};

// Same layout as EFI_IP4_FRAGMENT_DATA and MNP fragment tables.
struct ExternalFragment {
  UINT32 Length;
  void *Bytes;
};

PacketBuffer *MakeEmptyRecord(UINT32 BlockCount, UINT32 SegmentCount);
PacketBuffer *MakeBuffer(UINT32 Length);
PacketBuffer *WrapFragments(const ExternalFragment *Fragments, UINT32 Count, UINT32 HeadSpace, UINT32 HeadLen,
                            StorageFreeFn OnFree, void *Context);
// WrapFragments with AreaBytes more (zeroed, 8-byte aligned, *Area) in the
// same allocation for the caller's record of the storage: it is the Context
// OnFree receives, and it is freed with the storage once OnFree returns.
PacketBuffer *WrapFragmentsWithArea(const ExternalFragment *Fragments, UINT32 Count, UINT32 HeadSpace, UINT32 HeadLen,
                                    StorageFreeFn OnFree, UINT32 AreaBytes, void **Area);
// Writes {DataSize, DataStart} of each non-empty segment; *InOutCount in: room
// in Out, out: entries written. EFI_BUFFER_TOO_SMALL when Out is too short.
EFI_STATUS ExportSegments(const PacketBuffer *Buffer, ExternalFragment *Out, UINT32 *InOutCount);
UINT32 CountDataSegments(const PacketBuffer *Buffer);
PacketBuffer *ShareBuffer(PacketBuffer *Buffer);
PacketBuffer *CopyBuffer(const PacketBuffer *Buffer, UINT32 HeadSpace);
PacketBuffer *CarveRange(PacketBuffer *Buffer, UINT32 Offset, UINT32 Length, UINT32 HeadSpace);
bool OpenHeadRoom(PacketBuffer *Buffer, UINT32 Length);
UINT8 *ExtendData(PacketBuffer *Buffer, UINT32 Length, bool AtHead);
UINT32 CutData(PacketBuffer *Buffer, UINT32 Length, bool AtHead);
UINT8 *LocateByte(const PacketBuffer *Buffer, UINT32 Offset, UINT32 *OutIndex);
UINT32 ReadLeading(const PacketBuffer *Buffer, UINT32 Length, void *Dest);
// Copies Length bytes starting at Offset (bounded by ByteCount); returns the count.
UINT32 ReadRange(const PacketBuffer *Buffer, UINT32 Offset, UINT32 Length, void *Dest);
// RFC 1071 one's-complement sums; the 16-bit value, stored little-endian,
// is the sum in network order (not complemented).
UINT16 SumBytes(const void *Bytes, UINT32 Length);
UINT16 SumBuffer(const PacketBuffer *Buffer);
UINT16 AddChecksums(UINT16 A, UINT16 B);
void DropBuffer(PacketBuffer *Buffer);

inline PacketBuffer *PacketFromQueueLink(ListEntry *Link) { return RECORD_OF(Link, PacketBuffer, QueueLink); }
// True when the buffer's record or storage is shared with another buffer.
inline bool IsBufferShared(const PacketBuffer *Buffer) {
  return Buffer->RefCount > 1 || Buffer->Storage->RefCount > 1;
}
