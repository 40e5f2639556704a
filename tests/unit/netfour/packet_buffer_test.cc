// Packet buffers: every operation, ownership and the checksum over odd
// lengths and segment boundaries.
#include "netfour/packet_buffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "unit/common/pool_fixture.h"

namespace {
// Checks packet buffers on a pool that counts live allocations and can be told to fail one.
// Wrapped cuts a caller's bytes into external fragments and wraps them, the operation under test
// runs, and the result is compared with the Pattern bytes it came from. FreeCounter is the context
// of the free callback, so its count tells when the storage let go of the caller's memory. Tests
// drop their buffers by hand, because nothing here does it for them and TearDown checks the pool
// for leaks.
struct FreeCounter {
  int Calls = 0;
  static void Run(void *Context) { ++static_cast<FreeCounter *>(Context)->Calls; }
};

// The i >> 3 term stops the bytes from repeating after 256: byte i + 256 is byte i plus 32, so
// data shifted by 256 still compares unequal.
std::vector<UINT8> Pattern(size_t n, UINT8 seed = 1) {
  std::vector<UINT8> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<UINT8>(seed + i * 7 + (i >> 3));
  return v;
}

// Flattens the windows into one vector by way of ReadLeading, and also checks that the count read
// equals ByteCount.
std::vector<UINT8> Contents(const PacketBuffer *b) {
  std::vector<UINT8> v(b->ByteCount);
  EXPECT_EQ(ReadLeading(b, b->ByteCount, v.data()), b->ByteCount);
  return v;
}

// Wraps Data cut at the given split points (one external fragment per piece).
struct Wrapped {
  // Kept beside the buffer so a test can see whether wrapping changed the table, or wrap the same
  // table again.
  std::vector<ExternalFragment> Frags;
  PacketBuffer *Buffer = nullptr;
  // Splits are ascending offsets into Data, not lengths. The end is appended as the last one, so
  // {40} over 100 bytes gives pieces of 40 and 60, {} gives one piece, and a repeated offset gives
  // an empty piece. The pieces point into Data, which has to outlive the buffer.
  Wrapped(std::vector<UINT8> &Data, std::vector<size_t> Splits, UINT32 HeadSpace, UINT32 HeadLen,
          FreeCounter *Counter) {
    size_t at = 0;
    Splits.push_back(Data.size());
    for (size_t s : Splits) {
      Frags.push_back({static_cast<UINT32>(s - at), Data.data() + at});
      at = s;
    }
    Buffer = WrapFragments(Frags.data(), static_cast<UINT32>(Frags.size()), HeadSpace, HeadLen,
                           Counter ? FreeCounter::Run : nullptr, Counter);
  }
};

class PacketBufferTest : public ::testing::Test {
protected:
  pool_fixture::Scope Pool;
  void TearDown() override { EXPECT_EQ(Pool.Leaked(), 0); }
};

// The words are summed low byte first: 0x0201 + 0x0003 = 0x0204, the odd last byte counting as a
// word with a zero high half.
TEST_F(PacketBufferTest, SumBytesOfOddLengthPutsLastByteInLowHalf) {
  const UINT8 bytes[] = {0x01, 0x02, 0x03};
  UINT16 sum = SumBytes(bytes, 3);
  EXPECT_EQ(sum & 0xFF, 0x04);
  EXPECT_EQ(sum >> 8, 0x02);
  EXPECT_EQ(SumBytes(bytes, 0), 0);
}

// 1000 bytes are 500 words of 0xFFFF, which fold back to 0xFFFF. One more 0xFF gives 0xFFFF +
// 0x00FF = 0x100FE, and the carry folds in to make 0x00FF.
TEST_F(PacketBufferTest, SumBytesFoldsCarries) {
  std::vector<UINT8> ff(1001, 0xFF);
  EXPECT_EQ(SumBytes(ff.data(), 1000), 0xFFFF);
  EXPECT_EQ(SumBytes(ff.data(), 1001), 0x00FF) << "0xFFFF is the one's-complement zero";
}

TEST_F(PacketBufferTest, ChecksumOfAKnownHeaderVerifies) {
  // A header whose checksum field (0xb861) is known to be right.
  UINT8 h[20] = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
                 0xb8, 0x61, 0xc0, 0xa8, 0x00, 0x01, 0xc0, 0xa8, 0x00, 0xc7};
  // A sum that includes a correct checksum field comes out as all ones. With the field zeroed, the
  // complement of the sum is the field itself, its first wire byte in the low half.
  EXPECT_EQ(SumBytes(h, 20), 0xFFFF);
  h[10] = h[11] = 0;
  UINT16 c = static_cast<UINT16>(~SumBytes(h, 20));
  EXPECT_EQ(c & 0xFF, 0xb8);
  EXPECT_EQ(c >> 8, 0x61);
}

// A segment that starts at an odd offset has its bytes in the opposite halves of the 16-bit words,
// so its partial sum must be swapped before it is added. {1, 2, 3, 4, 5} flips the parity at each
// cut, while {2, 4, 6} keeps it even.
TEST_F(PacketBufferTest, SumBufferMatchesContiguousSumAcrossOddSegments) {
  std::vector<UINT8> data = Pattern(203);
  const std::vector<std::vector<size_t>> splits = {
      {}, {1}, {3, 4}, {1, 2, 3, 4, 5}, {7, 100, 101}, {2, 4, 6}, {102}, {101, 150, 151, 202}};
  UINT16 expect = SumBytes(data.data(), 203);
  for (const auto &s : splits) {
    Wrapped w(data, s, 0, 0, nullptr);
    ASSERT_NE(w.Buffer, nullptr);
    EXPECT_EQ(SumBuffer(w.Buffer), expect) << "split count " << s.size();
    DropBuffer(w.Buffer);
  }
}

TEST_F(PacketBufferTest, SumBufferSkipsEmptySegmentsAndHeadRoom) {
  std::vector<UINT8> data = Pattern(33);
  // The pieces are 5, 0, 1 and 27 bytes long. The empty one must leave the parity odd for the
  // single byte that follows it.
  Wrapped w(data, {5, 5, 6}, 60, 0, nullptr); // one empty fragment
  ASSERT_NE(w.Buffer, nullptr);
  EXPECT_EQ(SumBuffer(w.Buffer), SumBytes(data.data(), 33));
  DropBuffer(w.Buffer);
}

TEST_F(PacketBufferTest, MakeBufferHasOnlyTailRoom) {
  PacketBuffer *b = MakeBuffer(68);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Tag, kPacketTag);
  EXPECT_EQ(b->Storage->Tag, kStorageTag);
  EXPECT_EQ(b->ByteCount, 0u);
  EXPECT_EQ(ExtendData(b, 1, true), nullptr); // no head room
  // Moves the empty window 60 bytes into the 68-byte block, which leaves 8 bytes of tail room. The
  // extends below use up exactly those 8 and 60 bytes.
  ASSERT_TRUE(OpenHeadRoom(b, 60));
  EXPECT_FALSE(OpenHeadRoom(b, 60)) << "only on an empty first window with the room";
  UINT8 *tail = ExtendData(b, 8, false);
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(ExtendData(b, 1, false), nullptr);
  UINT8 *head = ExtendData(b, 60, true);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head + 60, tail);
  EXPECT_EQ(b->ByteCount, 68u);
  DropBuffer(b);
}

TEST_F(PacketBufferTest, WrapWithHeadSpaceExtendsUpToItsRoom) {
  std::vector<UINT8> data = Pattern(100);
  FreeCounter freed;
  Wrapped w(data, {40}, 60, 0, &freed);
  ASSERT_NE(w.Buffer, nullptr);
  // The segments are the empty head window, then 40 and 60 bytes. The storage length includes the
  // head room: 60 + 100 = 160.
  EXPECT_EQ(w.Buffer->SegmentCount, 3u);
  EXPECT_TRUE(w.Buffer->Storage->OwnFirst);
  EXPECT_EQ(w.Buffer->Storage->Length, 160u);
  EXPECT_EQ(ExtendData(w.Buffer, 61, true), nullptr);
  EXPECT_EQ(w.Buffer->ByteCount, 100u) << "a failed extend changes nothing";
  UINT8 *h = ExtendData(w.Buffer, 60, true);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(w.Buffer->ByteCount, 160u);
  EXPECT_EQ(ExtendData(w.Buffer, 1, true), nullptr);
  std::vector<UINT8> out = Contents(w.Buffer);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin() + 60));
  DropBuffer(w.Buffer);
  EXPECT_EQ(freed.Calls, 1);
}

TEST_F(PacketBufferTest, WrapCopiesAShortFirstFragmentIntoAHeaderBlock) {
  std::vector<UINT8> data = Pattern(50);
  // The pieces are 4, 5, 21 and 20 bytes, and the header block takes 4 + 5 + 11 of them.
  Wrapped w(data, {4, 9, 30}, 0, 20, nullptr); // first fragment 4 bytes < 20
  ASSERT_NE(w.Buffer, nullptr);
  // Header block (20 bytes: fragments 1-2 whole, 11 of fragment 3), rest of 3, fragment 4.
  EXPECT_EQ(w.Buffer->SegmentCount, 3u);
  EXPECT_EQ(w.Buffer->Segments[0].DataSize, 20u);
  EXPECT_EQ(w.Buffer->Segments[1].DataSize, 10u);
  // Only the header bytes were copied; what follows still points into the caller's memory.
  EXPECT_EQ(w.Buffer->Segments[1].DataStart, data.data() + 20);
  EXPECT_EQ(Contents(w.Buffer), data);
  EXPECT_EQ(w.Frags[2].Length, 21u) << "the caller's table is left as it was";
  DropBuffer(w.Buffer);
}

TEST_F(PacketBufferTest, ShareBufferRunsOnFreeOnlyAfterBothAreDropped) {
  std::vector<UINT8> data = Pattern(10);
  FreeCounter freed;
  Wrapped w(data, {}, 0, 0, &freed);
  ASSERT_NE(w.Buffer, nullptr);
  w.Buffer->ProtocolArea[0] = 0x5A;
  w.Buffer->HeaderPtr = data.data();
  // The clone is a second record over the same storage. It starts with the source's protocol area
  // and header pointer, and the callback waits for the last of the two records.
  PacketBuffer *clone = ShareBuffer(w.Buffer);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->Storage, w.Buffer->Storage);
  EXPECT_EQ(clone->ProtocolArea[0], 0x5A);
  EXPECT_EQ(clone->HeaderPtr, data.data());
  EXPECT_TRUE(IsBufferShared(clone));
  DropBuffer(clone);
  EXPECT_EQ(freed.Calls, 0);
  EXPECT_FALSE(IsBufferShared(w.Buffer));
  DropBuffer(w.Buffer);
  EXPECT_EQ(freed.Calls, 1);
}

TEST_F(PacketBufferTest, CutDataAcrossSegmentsFromEitherEnd) {
  std::vector<UINT8> data = Pattern(30);
  Wrapped w(data, {5, 10, 20}, 0, 0, nullptr);
  ASSERT_NE(w.Buffer, nullptr);
  // The pieces are 5, 5, 10 and 10 bytes. Cutting 7 in front takes the first and 2 of the second,
  // and cutting 12 at the end takes the last and 2 of the third. That leaves 3 + 8 = 11 bytes in
  // two windows.
  EXPECT_EQ(CutData(w.Buffer, 7, true), 7u);
  EXPECT_EQ(CutData(w.Buffer, 12, false), 12u);
  std::vector<UINT8> out = Contents(w.Buffer);
  EXPECT_EQ(out, std::vector<UINT8>(data.begin() + 7, data.begin() + 18));
  EXPECT_EQ(CountDataSegments(w.Buffer), 2u);
  EXPECT_EQ(CutData(w.Buffer, 1000, true), 11u) << "more than held empties the buffer";
  EXPECT_EQ(w.Buffer->ByteCount, 0u);
  EXPECT_EQ(CountDataSegments(w.Buffer), 0u);
  EXPECT_EQ(ReadLeading(w.Buffer, 10, out.data()), 0u);
  DropBuffer(w.Buffer);
}

TEST_F(PacketBufferTest, ExportSegmentsListsNonEmptyWindows) {
  std::vector<UINT8> data = Pattern(30);
  Wrapped w(data, {5, 5, 20}, 60, 0, nullptr); // header (empty), 5, 0, 15, 10
  ASSERT_NE(w.Buffer, nullptr);
  ExternalFragment out[4];
  UINT32 n = 2;
  EXPECT_EQ(ExportSegments(w.Buffer, out, &n), EFI_BUFFER_TOO_SMALL);
  // The count is the table's capacity on entry and the number of entries used on return, so it is
  // set again before the second try.
  n = 4;
  ASSERT_EQ(ExportSegments(w.Buffer, out, &n), EFI_SUCCESS);
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(out[0].Length, 5u);
  EXPECT_EQ(out[1].Length, 15u);
  EXPECT_EQ(out[2].Bytes, data.data() + 20);
  DropBuffer(w.Buffer);
}

TEST_F(PacketBufferTest, LocateByteAndReadRange) {
  std::vector<UINT8> data = Pattern(30);
  Wrapped w(data, {5, 10}, 0, 0, nullptr);
  ASSERT_NE(w.Buffer, nullptr);
  UINT32 idx = 99;
  // The pieces are 5, 5 and 20 bytes, so offset 12 lies in the third, index 2. Offset 30 is the
  // first one past the end.
  EXPECT_EQ(LocateByte(w.Buffer, 12, &idx), data.data() + 12);
  EXPECT_EQ(idx, 2u);
  EXPECT_EQ(LocateByte(w.Buffer, 30, &idx), nullptr);
  UINT8 out[10];
  // Bytes 3 to 12 cross both cuts, at 5 and at 10. The read from 25 finds only 5 bytes and returns
  // that shorter count.
  EXPECT_EQ(ReadRange(w.Buffer, 3, 10, out), 10u);
  EXPECT_TRUE(std::equal(out, out + 10, data.begin() + 3));
  EXPECT_EQ(ReadRange(w.Buffer, 25, 10, out), 5u);
  DropBuffer(w.Buffer);
}

TEST_F(PacketBufferTest, CarveRangeViewsTheSourceAndKeepsItAlive) {
  std::vector<UINT8> data = Pattern(3000);
  FreeCounter freed;
  // The pieces are 1000, 1, 1499 and 500 bytes. The range from 0 to 1479 takes the first two and
  // 479 bytes of the third, hence three windows.
  Wrapped w(data, {1000, 1001, 2500}, 60, 0, &freed);
  ASSERT_NE(w.Buffer, nullptr);
  struct Case {
    UINT32 Offset, Length, Windows;
  } cases[] = {{0, 1480, 3}, {1480, 1480, 2}, {2960, 40, 1}, {10, 5, 1}, {999, 3, 3}};
  for (const Case &c : cases) {
    PacketBuffer *f = CarveRange(w.Buffer, c.Offset, c.Length, 60);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ByteCount, c.Length);
    EXPECT_EQ(CountDataSegments(f), c.Windows) << c.Offset;
    std::vector<UINT8> out = Contents(f);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + c.Offset)) << c.Offset;
    EXPECT_NE(ExtendData(f, 60, true), nullptr) << "header room of the fragment";
    EXPECT_EQ(ExtendData(f, 1, true), nullptr);
    if (c.Offset == 0) {
      // The carved buffer holds its own reference on the source's storage, so the callback runs
      // only when that buffer is dropped too.
      DropBuffer(w.Buffer); // the fragment outlives the datagram's record
      w.Buffer = nullptr;
      EXPECT_EQ(freed.Calls, 0);
      DropBuffer(f);
      EXPECT_EQ(freed.Calls, 1);
      break;
    }
    DropBuffer(f);
  }
  EXPECT_EQ(CarveRange(w.Buffer, 0, 0, 60), nullptr);
}

TEST_F(PacketBufferTest, CarveRangeRefusesRangesPastTheEnd) {
  std::vector<UINT8> data = Pattern(10);
  Wrapped w(data, {}, 0, 0, nullptr);
  EXPECT_EQ(CarveRange(w.Buffer, 5, 6, 0), nullptr);
  EXPECT_EQ(CarveRange(w.Buffer, 10, 1, 0), nullptr);
  // In 32 bits 4 + 0xFFFFFFFF wraps to 3, which would pass a plain comparison with the 10 bytes
  // held.
  EXPECT_EQ(CarveRange(w.Buffer, 4, 0xFFFFFFFF, 0), nullptr);
  DropBuffer(w.Buffer);
}

TEST_F(PacketBufferTest, CopyBufferIsIndependentWithHeadRoom) {
  std::vector<UINT8> data = Pattern(40);
  FreeCounter freed;
  Wrapped w(data, {13}, 0, 0, &freed);
  ASSERT_NE(w.Buffer, nullptr);
  w.Buffer->ProtocolArea[63] = 7;
  PacketBuffer *copy = CopyBuffer(w.Buffer, 60);
  ASSERT_NE(copy, nullptr);
  DropBuffer(w.Buffer);
  EXPECT_EQ(freed.Calls, 1) << "the copy holds nothing of the source";
  EXPECT_EQ(copy->ProtocolArea[63], 7);
  EXPECT_EQ(Contents(copy), data);
  EXPECT_NE(ExtendData(copy, 60, true), nullptr);
  DropBuffer(copy);
}

TEST_F(PacketBufferTest, EveryAllocatingOperationFailsCleanly) {
  std::vector<UINT8> data = Pattern(100);
  // The pieces are 10, 40 and 50 bytes. The first is shorter than the 20 header bytes
  // WrapFragments is asked for below, so that call has to gather its header from two pieces.
  Wrapped source(data, {10, 50}, 0, 0, nullptr);
  ASSERT_NE(source.Buffer, nullptr);
  const UINT32 countBefore = source.Buffer->ByteCount;
  const UINT32 refsBefore = source.Buffer->Storage->RefCount;
  struct Op {
    const char *Name;
    PacketBuffer *(*Run)(Wrapped &);
  } ops[] = {
      {"MakeBuffer", [](Wrapped &) { return MakeBuffer(100); }},
      {"MakeEmptyRecord", [](Wrapped &) { return MakeEmptyRecord(2, 3); }},
      {"WrapFragments", [](Wrapped &s) { return WrapFragments(s.Frags.data(), 3, 60, 20, nullptr, nullptr); }},
      {"ShareBuffer", [](Wrapped &s) { return ShareBuffer(s.Buffer); }},
      {"CopyBuffer", [](Wrapped &s) { return CopyBuffer(s.Buffer, 60); }},
      {"CarveRange", [](Wrapped &s) { return CarveRange(s.Buffer, 5, 80, 60); }},
  };
  for (const Op &op : ops) {
    // Fails the first allocation, then the second, and so on until the operation succeeds because
    // it needs no more than k. Success at k = 0 would mean that it allocated nothing and the test
    // proved nothing.
    for (long k = 0;; ++k) {
      long live = pool_fixture::Pool().Live;
      Pool.FailAfter(k);
      PacketBuffer *b = op.Run(source);
      if (b) {
        DropBuffer(b);
        EXPECT_GT(k, 0) << op.Name;
        break;
      }
      EXPECT_EQ(pool_fixture::Pool().Live, live) << op.Name << " failing allocation " << k;
      EXPECT_EQ(source.Buffer->ByteCount, countBefore);
      // A failed share or carve has to give back any reference it took on the source's storage.
      EXPECT_EQ(source.Buffer->Storage->RefCount, refsBefore) << op.Name;
    }
  }
  // The last successful run leaves its failure still pending, so it is disarmed here.
  pool_fixture::Pool().FailAt = -1;
  DropBuffer(source.Buffer);
}
} // namespace
