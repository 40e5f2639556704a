// Packet buffers: segments over shared, reference-counted storage.
#include "packet_buffer.h"

#include "firmware/runtime/image.h"
#include "mem_util.h"

namespace {
// Represents a packet as a table of segments, each a data window inside a larger area, over
// storage blocks that several records can share. New records come from AllocateRecord and are
// given back through DropBuffer. Records and storage vectors are counted separately: the last
// reference to a record gives up one on its vector, and the last one on the vector frees the host
// allocation. Data grows and shrinks by moving window edges, so the DataSize fields must add up to
// ByteCount, and the table may contain empty segments.
constexpr UINT64 kMaxTableEntries = 1u << 16; // bounds record sizes computed from untrusted counts

// The last reference to the vector is gone: the caller's storage is handed
// back and the allocation holding the vector (its host record's) freed. The
// host record is dead by then: a live record holds a reference to its own.
void ReleaseVector(StorageVector *Vector) {
  if (--Vector->RefCount != 0) return;
  // Called before the allocation is freed, because the context may be the Area inside that same
  // allocation. For a carved fragment this releases the source's vector in turn, so nested carves
  // unwind from here.
  if (Vector->OnFree) Vector->OnFree(Vector->FreeContext);
  Vector->Tag = 0;
  rt::Free(Vector->Host);
}

// OnFree of a carved fragment's vector: lets go of the source storage.
void ReleaseSourceVector(void *Context) { ReleaseVector(static_cast<StorageVector *>(Context)); }

// One allocation for a record of SegmentCount segments (left unset) and, when
// BlockCount > 0, a vector of BlockCount blocks that the record hosts, then
// AreaBytes zeroed bytes for the vector's user (*Area, 8-byte aligned),
// followed by OwnedBytes bytes for the vector's own first block (*Owned, not
// zeroed). nullptr when a count is out of range or out of resources.
PacketBuffer *AllocateRecord(UINT32 SegmentCount, UINT32 BlockCount, UINT32 OwnedBytes, UINT8 **Owned,
                             UINT32 AreaBytes = 0, void **Area = nullptr) {
  if (SegmentCount == 0 || SegmentCount > kMaxTableEntries || BlockCount > kMaxTableEntries) return nullptr;
  const UINT64 record = sizeof(PacketBuffer) + static_cast<UINT64>(SegmentCount) * sizeof(BufferSegment);
  UINT64 vector = BlockCount ? sizeof(StorageVector) + static_cast<UINT64>(BlockCount) * sizeof(StorageBlock) : 0;
  // Rounding up to a multiple of 8 keeps what follows aligned: 61 becomes 64, and 64 stays 64.
  if (BlockCount) vector = (vector + 7) & ~7ull;
  const UINT64 area = BlockCount ? (static_cast<UINT64>(AreaBytes) + 7) & ~7ull : 0;
  // The counts are capped above and the sums are 64 bits wide, so this sees the true total before
  // it is narrowed.
  if (record + vector + area + OwnedBytes > 0xFFFFFFFFull) return nullptr;
  auto *bytes = static_cast<UINT8 *>(rt::Allocate(static_cast<UINTN>(record + vector + area + OwnedBytes)));
  if (!bytes) return nullptr;
  // A new record's null HeaderPtr, zero ByteCount and empty windows come from this fill; the owned
  // block lies beyond it.
  ZeroBytes(bytes, static_cast<UINTN>(record + vector + area));
  auto *b = reinterpret_cast<PacketBuffer *>(bytes);
  b->Tag = kPacketTag;
  b->RefCount = 1;
  InitList(&b->QueueLink);
  b->SegmentCount = SegmentCount;
  b->Segments = reinterpret_cast<BufferSegment *>(b + 1);
  if (BlockCount) {
    auto *v = reinterpret_cast<StorageVector *>(bytes + record);
    v->Tag = kStorageTag;
    v->RefCount = 1;
    v->BlockCount = BlockCount;
    v->Blocks = reinterpret_cast<StorageBlock *>(v + 1);
    v->Host = b;
    b->Storage = v;
    if (Area) *Area = bytes + record + vector;
    if (Owned) *Owned = bytes + record + vector + area;
  }
  return b;
}

// Sets a single segment; the caller has to bring ByteCount into line.
void SetWindow(BufferSegment *Seg, UINT8 *AreaStart, UINT8 *AreaEnd, UINT8 *DataStart, UINT8 *DataEnd) {
  Seg->AreaStart = AreaStart;
  Seg->AreaEnd = AreaEnd;
  Seg->DataStart = DataStart;
  Seg->DataEnd = DataEnd;
  Seg->DataSize = static_cast<UINT32>(DataEnd - DataStart);
}

UINT32 HeadRoom(const BufferSegment &s) { return static_cast<UINT32>(s.DataStart - s.AreaStart); }
UINT32 TailRoom(const BufferSegment &s) { return static_cast<UINT32>(s.AreaEnd - s.DataEnd); }

// Index of the segment holding byte Offset (< ByteCount) and the offset of
// that segment's first data byte.
UINT32 FindSegment(const PacketBuffer *Buffer, UINT32 Offset, UINT32 *SegmentStart) {
  // Empty segments are passed over, so the result always holds data when Offset is in range. With
  // sizes 0, 10 and 5, offset 12 gives index 2 and a segment start of 10.
  UINT32 pos = 0;
  for (UINT32 i = 0; i < Buffer->SegmentCount; ++i) {
    UINT32 size = Buffer->Segments[i].DataSize;
    if (size != 0 && Offset < pos + size) {
      *SegmentStart = pos;
      return i;
    }
    pos += size;
  }
  *SegmentStart = pos;
  return Buffer->SegmentCount;
}

// A record of SegmentCount segments whose one-block storage owns a fresh
// Size-byte block (returned in *Block); the segments are left unset.
// nullptr when out of resources.
PacketBuffer *MakeOwningRecord(UINT32 SegmentCount, UINT32 Size, UINT8 **Block) {
  PacketBuffer *b = AllocateRecord(SegmentCount, 1, Size, Block);
  if (!b) return nullptr;
  StorageVector *v = b->Storage;
  v->OwnFirst = TRUE;
  v->Length = Size;
  v->Blocks[0] = {Size, *Block};
  return b;
}
} // namespace

// With BlockCount 0 the record has no storage. DropBuffer allows for that, while ShareBuffer needs
// a source that has some.
PacketBuffer *MakeEmptyRecord(UINT32 BlockCount, UINT32 SegmentCount) {
  return AllocateRecord(SegmentCount, BlockCount, 0, nullptr);
}

PacketBuffer *MakeBuffer(UINT32 Length) {
  UINT8 *bytes;
  PacketBuffer *b = MakeOwningRecord(1, Length, &bytes);
  if (!b) return nullptr;
  // The data window starts empty at the front of the block, so the whole block is tail room until
  // OpenHeadRoom sets part of it aside.
  SetWindow(&b->Segments[0], bytes, bytes + Length, bytes, bytes);
  return b;
}

namespace {
// Refers to the caller's fragments in place and copies only leading bytes that must be contiguous.
// On nullptr OnFree has not been called, so the fragments remain the caller's to release.
PacketBuffer *Wrap(const ExternalFragment *Fragments, UINT32 Count, UINT32 HeadSpace, UINT32 HeadLen,
                   StorageFreeFn OnFree, void *Context, UINT32 AreaBytes, void **Area) {
  if (Count == 0 || Count > kMaxTableEntries || !Fragments) return nullptr;
  UINT64 total = 0;
  for (UINT32 i = 0; i < Count; ++i) total += Fragments[i].Length;
  if (total + HeadSpace > 0xFFFFFFFFull) return nullptr;

  // The first HeadLen bytes are copied together only if the first of several fragments is too
  // short for them. Lengths 8 and 100 with HeadLen 20 give copyLen 20: fragment 0 is consumed,
  // partial is 12, and the table becomes a 20-byte head segment followed by the other 88 bytes.
  UINT32 copyLen = 0;
  if (HeadLen > 0 && Count > 1 && Fragments[0].Length < HeadLen)
    copyLen = HeadLen < total ? HeadLen : static_cast<UINT32>(total);
  bool header = HeadSpace > 0 || copyLen > 0;
  if (static_cast<UINT64>(HeadSpace) + copyLen > 0xFFFFFFFFull) return nullptr;

  // Fragments wholly consumed by the header copy, and the part taken from
  // the first one that is not.
  UINT32 consumed = 0, partial = 0;
  // copyLen is no more than the total, so the walk ends within the fragments. A zero-length one
  // met on the way counts as consumed.
  for (UINT32 left = copyLen; left > 0;) {
    UINT32 len = Fragments[consumed].Length;
    if (len <= left) {
      left -= len;
      ++consumed;
    } else {
      partial = left;
      left = 0;
    }
  }
  // The head segment counts towards the table limit too: 65,536 fragments with a head make 65,537
  // entries, which AllocateRecord refuses.
  UINT32 segments = (header ? 1 : 0) + (Count - consumed);
  const UINT32 headBytes = header ? HeadSpace + copyLen : 0;
  UINT8 *block = nullptr;
  PacketBuffer *b = AllocateRecord(segments, segments, headBytes, &block, AreaBytes, Area);
  if (!b) return nullptr;
  // The area's address is known only after the allocation, so it takes the place of the context
  // argument.
  if (Area) Context = *Area;
  StorageVector *v = b->Storage;
  UINT32 seg = 0;
  if (header) {
    UINT8 *out = block + HeadSpace;
    for (UINT32 i = 0, left = copyLen; left > 0; ++i) {
      UINT32 n = Fragments[i].Length < left ? Fragments[i].Length : left;
      CopyBytes(out, Fragments[i].Bytes, n);
      out += n;
      left -= n;
    }
    v->OwnFirst = TRUE;
    v->Blocks[0] = {headBytes, block};
    // HeadSpace becomes head room and there is no tail room. With nothing copied, the segment is
    // empty and only offers room.
    SetWindow(&b->Segments[0], block, block + headBytes, block + HeadSpace, block + headBytes);
    seg = 1;
  }
  for (UINT32 i = consumed; i < Count; ++i, ++seg) {
    auto *bytes = static_cast<UINT8 *>(Fragments[i].Bytes);
    UINT32 len = Fragments[i].Length;
    UINT32 skip = i == consumed ? partial : 0;
    // Only the first fragment not wholly consumed loses bytes to the head copy. Area and data
    // coincide, so nothing can be prepended into the caller's memory around a fragment.
    v->Blocks[seg] = {len - skip, bytes + skip};
    SetWindow(&b->Segments[seg], bytes + skip, bytes + len, bytes + skip, bytes + len);
  }
  v->OnFree = OnFree;
  v->FreeContext = Context;
  v->Length = static_cast<UINT32>(HeadSpace + total);
  b->ByteCount = static_cast<UINT32>(total);
  return b;
}
} // namespace

PacketBuffer *WrapFragments(const ExternalFragment *Fragments, UINT32 Count, UINT32 HeadSpace, UINT32 HeadLen,
                            StorageFreeFn OnFree, void *Context) {
  return Wrap(Fragments, Count, HeadSpace, HeadLen, OnFree, Context, 0, nullptr);
}

PacketBuffer *WrapFragmentsWithArea(const ExternalFragment *Fragments, UINT32 Count, UINT32 HeadSpace, UINT32 HeadLen,
                                    StorageFreeFn OnFree, UINT32 AreaBytes, void **Area) {
  return Wrap(Fragments, Count, HeadSpace, HeadLen, OnFree, nullptr, AreaBytes, Area);
}

UINT32 CountDataSegments(const PacketBuffer *Buffer) {
  UINT32 n = 0;
  for (UINT32 i = 0; i < Buffer->SegmentCount; ++i) n += Buffer->Segments[i].DataSize != 0;
  return n;
}

EFI_STATUS ExportSegments(const PacketBuffer *Buffer, ExternalFragment *Out, UINT32 *InOutCount) {
  UINT32 room = *InOutCount, n = 0;
  // Checked before anything is written, so a refused call leaves Out and the count as they were.
  // Exported entries point into the buffer's storage and are good only while that storage is held.
  if (CountDataSegments(Buffer) > room) return EFI_BUFFER_TOO_SMALL;
  for (UINT32 i = 0; i < Buffer->SegmentCount; ++i) {
    const BufferSegment &s = Buffer->Segments[i];
    if (s.DataSize == 0) continue;
    Out[n++] = {s.DataSize, s.DataStart};
  }
  *InOutCount = n;
  return EFI_SUCCESS;
}

// The segment table is copied but the bytes are not: cutting one record leaves the other's windows
// alone, while a write to the data shows in both.
PacketBuffer *ShareBuffer(PacketBuffer *Buffer) {
  PacketBuffer *b = AllocateRecord(Buffer->SegmentCount, 0, 0, nullptr);
  if (!b) return nullptr;
  CopyBytes(b->Segments, Buffer->Segments, Buffer->SegmentCount * sizeof(BufferSegment));
  b->HeaderPtr = Buffer->HeaderPtr;
  b->ByteCount = Buffer->ByteCount;
  CopyBytes(b->ProtocolArea, Buffer->ProtocolArea, kProtocolAreaSize);
  b->Storage = Buffer->Storage;
  ++b->Storage->RefCount;
  return b;
}

PacketBuffer *CopyBuffer(const PacketBuffer *Buffer, UINT32 HeadSpace) {
  if (static_cast<UINT64>(Buffer->ByteCount) + HeadSpace > 0xFFFFFFFFull) return nullptr;
  PacketBuffer *b = MakeBuffer(Buffer->ByteCount + HeadSpace);
  if (!b) return nullptr;
  CopyBytes(b->ProtocolArea, Buffer->ProtocolArea, kProtocolAreaSize);
  // Head room can be opened only while the segment is empty, hence before the data goes in. For
  // 100 bytes and HeadSpace 20 the block has 120 bytes and the data begins at 20. The copy is one
  // contiguous segment, and its HeaderPtr stays null.
  OpenHeadRoom(b, HeadSpace);
  UINT8 *data = ExtendData(b, Buffer->ByteCount, false);
  ReadLeading(Buffer, Buffer->ByteCount, data);
  return b;
}

PacketBuffer *CarveRange(PacketBuffer *Buffer, UINT32 Offset, UINT32 Length, UINT32 HeadSpace) {
  // Comparing Length with what remains after Offset avoids a sum that could wrap.
  if (Length == 0 || Offset >= Buffer->ByteCount || Length > Buffer->ByteCount - Offset) return nullptr;
  UINT32 firstStart, lastStart;
  UINT32 first = FindSegment(Buffer, Offset, &firstStart);
  UINT32 last = FindSegment(Buffer, Offset + Length - 1, &lastStart);
  UINT8 *block;
  PacketBuffer *b = MakeOwningRecord(last - first + 2, HeadSpace, &block);
  if (!b) return nullptr;
  StorageVector *v = b->Storage;
  v->OnFree = ReleaseSourceVector;
  // The fragment holds a reference to the source's storage, not to its record, so the source may
  // be dropped first.
  v->FreeContext = Buffer->Storage;
  ++Buffer->Storage->RefCount;
  // An empty window at the end of the block makes all of HeadSpace head room.
  SetWindow(&b->Segments[0], block, block + HeadSpace, block + HeadSpace, block + HeadSpace);

  // Only the first and last windows are trimmed. From segments of 10, 20 and 30 bytes, Offset 5
  // and Length 30 take the last 5, all 20 and the first 5.
  for (UINT32 i = first; i <= last; ++i) {
    const BufferSegment &src = Buffer->Segments[i];
    UINT8 *start = i == first ? src.DataStart + (Offset - firstStart) : src.DataStart;
    UINT8 *end = i == last ? src.DataStart + (Offset + Length - lastStart) : src.DataEnd;
    // The window owns no room: the bytes around it belong to other fragments
    // or to the consumer, so headers go into the fragment's own head block.
    SetWindow(&b->Segments[1 + i - first], start, end, start, end);
  }
  b->ByteCount = Length;
  CopyBytes(b->ProtocolArea, Buffer->ProtocolArea, kProtocolAreaSize);
  return b;
}

bool OpenHeadRoom(PacketBuffer *Buffer, UINT32 Length) {
  BufferSegment &s = Buffer->Segments[0];
  // Moving the start of existing data would lose bytes, so only an empty first segment is
  // accepted.
  if (s.DataSize != 0 || TailRoom(s) < Length) return false;
  s.DataStart += Length;
  s.DataEnd = s.DataStart;
  return true;
}

// The new bytes lie together in one segment, or the call returns nullptr and changes nothing. They
// are not initialised; the caller fills them through the returned pointer.
UINT8 *ExtendData(PacketBuffer *Buffer, UINT32 Length, bool AtHead) {
  if (static_cast<UINT64>(Buffer->ByteCount) + Length > 0xFFFFFFFFull) return nullptr;
  UINT32 idx = 0, start;
  if (AtHead) {
    if (Buffer->ByteCount != 0) {
      idx = FindSegment(Buffer, 0, &start);
      // The segment before the first data is empty, so using its room keeps the byte order. This
      // is how headers for a carved fragment land in its head block.
      if (idx > 0 && HeadRoom(Buffer->Segments[idx]) < Length) --idx;
    }
    BufferSegment &s = Buffer->Segments[idx];
    if (HeadRoom(s) < Length) return nullptr;
    s.DataStart -= Length;
    s.DataSize += Length;
    Buffer->ByteCount += Length;
    return s.DataStart;
  }
  if (Buffer->ByteCount != 0) {
    idx = FindSegment(Buffer, Buffer->ByteCount - 1, &start);
    // The segment after the last data byte is likewise empty, so new bytes placed there still
    // follow the old ones.
    if (idx + 1 < Buffer->SegmentCount && TailRoom(Buffer->Segments[idx]) < Length) ++idx;
  }
  BufferSegment &s = Buffer->Segments[idx];
  if (TailRoom(s) < Length) return nullptr;
  UINT8 *old = s.DataEnd;
  s.DataEnd += Length;
  s.DataSize += Length;
  Buffer->ByteCount += Length;
  return old;
}

UINT32 CutData(PacketBuffer *Buffer, UINT32 Length, bool AtHead) {
  if (Length > Buffer->ByteCount) Length = Buffer->ByteCount;
  Buffer->ByteCount -= Length;
  UINT32 left = Length;
  for (UINT32 k = 0; k < Buffer->SegmentCount && left > 0; ++k) {
    // Works inwards from the chosen end. Cutting 12 from the head of segments of 10 and 20 bytes
    // empties the first and moves the second's start by 2. Emptied segments stay in the table, and
    // the areas are unchanged, so the cut bytes become room that ExtendData can take back.
    BufferSegment &s = Buffer->Segments[AtHead ? k : Buffer->SegmentCount - 1 - k];
    if (s.DataSize == 0) continue;
    UINT32 n = s.DataSize < left ? s.DataSize : left;
    if (AtHead)
      s.DataStart += n;
    else
      s.DataEnd -= n;
    s.DataSize -= n;
    left -= n;
  }
  return Length;
}

// Bytes can be read on from the result only to the end of its segment. When nullptr is returned,
// OutIndex is not written.
UINT8 *LocateByte(const PacketBuffer *Buffer, UINT32 Offset, UINT32 *OutIndex) {
  if (Offset >= Buffer->ByteCount) return nullptr;
  UINT32 start;
  UINT32 idx = FindSegment(Buffer, Offset, &start);
  if (OutIndex) *OutIndex = idx;
  return Buffer->Segments[idx].DataStart + (Offset - start);
}

UINT32 ReadRange(const PacketBuffer *Buffer, UINT32 Offset, UINT32 Length, void *Dest) {
  if (Offset >= Buffer->ByteCount) return 0;
  if (Length > Buffer->ByteCount - Offset) Length = Buffer->ByteCount - Offset;
  auto *out = static_cast<UINT8 *>(Dest);
  UINT32 pos = 0, left = Length;
  for (UINT32 i = 0; i < Buffer->SegmentCount && left > 0; ++i) {
    const BufferSegment &s = Buffer->Segments[i];
    if (s.DataSize == 0) continue;
    // Offset advances with the bytes copied, so later segments are read from their start. With
    // sizes 10 and 20, Offset 8 and Length 6 take 2 bytes from the first and 4 from the second.
    if (Offset < pos + s.DataSize) {
      UINT32 from = Offset > pos ? Offset - pos : 0;
      UINT32 n = s.DataSize - from < left ? s.DataSize - from : left;
      CopyBytes(out, s.DataStart + from, n);
      out += n;
      left -= n;
      Offset += n;
    }
    pos += s.DataSize;
  }
  return Length;
}

UINT32 ReadLeading(const PacketBuffer *Buffer, UINT32 Length, void *Dest) {
  return ReadRange(Buffer, 0, Length, Dest);
}

UINT16 SumBytes(const void *Bytes, UINT32 Length) {
  const auto *p = static_cast<const UINT8 *>(Bytes);
  // The words are read low byte first and an odd last byte counts as a low byte: 01 02 03 gives
  // 0x0201 + 0x0003 = 0x0204. Carries collect in the upper bits and are folded back at the end;
  // the result is not complemented.
  UINT64 sum = 0;
  UINT32 i = 0;
  for (; i + 8 <= Length; i += 8)
    sum += static_cast<UINT32>(p[i] | p[i + 1] << 8) + static_cast<UINT32>(p[i + 2] | p[i + 3] << 8) +
           static_cast<UINT32>(p[i + 4] | p[i + 5] << 8) + static_cast<UINT32>(p[i + 6] | p[i + 7] << 8);
  for (; i + 2 <= Length; i += 2) sum += static_cast<UINT32>(p[i] | p[i + 1] << 8);
  if (i < Length) sum += p[i];
  while (sum >> 16) sum = (sum >> 16) + (sum & 0xFFFF);
  return static_cast<UINT16>(sum);
}

UINT16 AddChecksums(UINT16 A, UINT16 B) {
  UINT32 s = static_cast<UINT32>(A) + B;
  // One fold is enough: the largest sum, 0x1FFFE, becomes 0xFFFF.
  return static_cast<UINT16>((s & 0xFFFF) + (s >> 16));
}

UINT16 SumBuffer(const PacketBuffer *Buffer) {
  UINT16 total = 0;
  UINT32 offset = 0;
  for (UINT32 i = 0; i < Buffer->SegmentCount; ++i) {
    const BufferSegment &s = Buffer->Segments[i];
    if (s.DataSize == 0) continue;
    UINT16 part = SumBytes(s.DataStart, s.DataSize);
    // A segment starting at an odd offset has its bytes in the opposite halves of the words. For
    // 01 followed by 02 03, the second part sums to 0x0302, is swapped to 0x0203, and the total is
    // 0x0204, as for the bytes in one piece.
    if (offset & 1) part = static_cast<UINT16>(part << 8 | part >> 8);
    total = AddChecksums(total, part);
    offset += s.DataSize;
  }
  return total;
}

void DropBuffer(PacketBuffer *Buffer) {
  // Null is accepted, and a record with other references left only loses one.
  if (!Buffer || --Buffer->RefCount != 0) return;
  StorageVector *v = Buffer->Storage;
  Buffer->Tag = 0;
  // A record hosting its vector is freed with the vector, when the records
  // sharing that storage are gone too.
  if (v && v->Host == Buffer) {
    ReleaseVector(v);
    return;
  }
  // A record sharing another's vector has an allocation of its own, so it gives up its reference
  // to the vector and is then freed separately.
  if (v) ReleaseVector(v);
  rt::Free(Buffer);
}
