// Reassembly: orders, duplicates, overlaps, ageing and the memory cap.
#include "netfour/reassembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "fragment_maker.h"
#include "unit/common/pool_fixture.h"

namespace {
// Checks reassembly by feeding fragments cut from a known datagram into one table and comparing
// what comes out with the source bytes. A Piece gives a fragment's place and its More flag; Feed
// turns it into a header and buffer and merges it, getting null until the datagram is complete.
// ExpectWhole runs a whole sequence this way and then drops the result, which belongs to the
// caller once the table returns it. TearDown clears the table before it looks for leaks, so tests
// may leave datagrams unfinished.
struct Piece {
  UINT32 Offset, Length;
  bool More;
};

class ReassemblyTest : public ::testing::Test {
protected:
  pool_fixture::Scope Pool;
  ReassemblyTable Table;
  std::vector<UINT8> Data = DatagramBytes(4000);
  void SetUp() override { InitReassemblyTable(&Table); }
  void TearDown() override {
    ClearReassemblyTable(&Table);
    // The table's own memory accounting must return to zero as well, apart from the pool's count
    // of live blocks.
    EXPECT_EQ(Table.HeldMemory, 0u);
    EXPECT_EQ(Pool.Leaked(), 0);
  }
  // MergeFragment takes over the buffer whatever the outcome, so nothing is dropped here. Pieces
  // fed with the same Id belong to the same datagram.
  PacketBuffer *Feed(const Piece &p, UINT16 Id = 7) {
    Ip4Header h;
    PacketBuffer *f = MakeFragment(Data, Id, p.Offset, p.Length, p.More, &h);
    return MergeFragment(&Table, h, f);
  }
  // Feeds every piece; expects the datagram after the last one only.
  void ExpectWhole(const std::vector<Piece> &Pieces, UINT32 Total) {
    PacketBuffer *whole = nullptr;
    for (size_t i = 0; i < Pieces.size(); ++i) {
      whole = Feed(Pieces[i]);
      if (i + 1 < Pieces.size()) ASSERT_EQ(whole, nullptr) << "complete early at piece " << i;
    }
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(whole->ByteCount, Total);
    std::vector<UINT8> out(Total);
    ReadLeading(whole, Total, out.data());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), Data.begin()));
    // The header has to be the one of the fragment at offset 0, whichever piece arrived first or
    // last. It is read before the drop because it lives in the buffer's memory.
    Ip4Header h = LoadHostHeader(whole->HeaderPtr);
    EXPECT_EQ(h.FragmentWord & kFragOffsetMask, 0) << "header of the first fragment";
    EXPECT_EQ(InfoOf(whole)->FragStart, 0u);
    // Holds only if no other datagram was pending in the table when the sequence began.
    EXPECT_EQ(Table.EntryCount, 0u);
    DropBuffer(whole);
  }
};

TEST_F(ReassemblyTest, InOrderAndReversedAndShuffled) {
  const std::vector<Piece> inOrder = {{0, 1480, true}, {1480, 1480, true}, {2960, 40, false}};
  ExpectWhole(inOrder, 3000);
  ExpectWhole({inOrder[2], inOrder[1], inOrder[0]}, 3000);
  ExpectWhole({inOrder[1], inOrder[2], inOrder[0]}, 3000);
  EXPECT_EQ(Table.Stats.Completed, 3u);

  std::vector<Piece> small; // enough to be indexed, several per index slot
  // Makes 250 pieces of 16 bytes; only the one at 3984 carries no More flag.
  for (UINT32 off = 0; off < 4000; off += 16) small.push_back({off, 16, off + 16 < 4000});
  ExpectWhole(small, 4000);
  std::reverse(small.begin(), small.end());
  ExpectWhole(small, 4000);
  std::mt19937 rng(1);
  std::shuffle(small.begin(), small.end(), rng);
  ExpectWhole(small, 4000);
}

TEST_F(ReassemblyTest, ReversedArrivalKnowsTheLengthFromTheFirst) {
  ASSERT_EQ(Feed({16, 8, false}), nullptr);
  // The bucket's first link is turned back into the entry that contains it. The bucket is computed
  // from the same addresses, id and protocol that the fed fragments carry, 7 being Feed's default
  // id.
  ReassemblyEntry *e = RECORD_OF(Table.Buckets[ReassemblyBucketOf(0x0A000002, 0x0A000001, 7, 17)].Next,
                                 ReassemblyEntry, Link);
  // The last fragment fixes the length at 16 + 8 = 24 before anything in front of it has arrived.
  EXPECT_EQ(e->FullLength, 24u);
  EXPECT_EQ(e->SecondsLeft, kReassemblyLifetime);
  ASSERT_EQ(Feed({8, 8, true}), nullptr);
  PacketBuffer *whole = Feed({0, 8, true});
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->ByteCount, 24u);
  DropBuffer(whole);
}

// Dropped counts arriving fragments that add nothing, not held ones that a larger arrival
// replaces. In the last case 200-600 loses its front to the held 0-400, and the remaining 400-600
// lies inside the held 400-800, so it is dropped.
TEST_F(ReassemblyTest, DuplicatesAreDroppedAndOverlapsTrimmed) {
  struct Case {
    const char *Name;
    std::vector<Piece> Pieces;
    UINT64 Dropped;
  } cases[] = {
      {"exact duplicate", {{0, 800, true}, {0, 800, true}, {800, 200, false}}, 1},
      {"inside a held one", {{0, 800, true}, {8, 16, true}, {800, 200, false}}, 1},
      {"extends a held one", {{0, 400, true}, {200, 600, true}, {800, 200, false}}, 0},
      {"covers held ones", {{8, 16, true}, {40, 16, true}, {0, 800, true}, {800, 200, false}}, 0},
      {"overlaps the next", {{400, 600, false}, {0, 800, true}}, 0},
      {"same start as next after trim", {{0, 400, true}, {400, 400, true}, {200, 400, true}, {800, 200, false}}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    // The counters add up over the table's life, so they are cleared for each case.
    Table.Stats = {};
    ExpectWhole(c.Pieces, 1000);
    EXPECT_EQ(Table.Stats.Dropped, c.Dropped);
  }
}

// Random overlapping pieces over a datagram, in 8-byte units; the pieces that
// reach the end carry no More flag.
std::vector<Piece> RandomPieces(std::mt19937 &Rng, UINT32 Units, size_t Count) {
  std::vector<Piece> pieces;
  for (UINT32 u = 0; u < Units;) { // one cover without gaps
    // Takes 1 to 6 units, limited to what is left. This first pass reaches every unit, so the
    // datagram can complete however the pieces are shuffled later.
    UINT32 n = std::min<UINT32>(1 + Rng() % 6, Units - u);
    pieces.push_back({u * 8, n * 8, u + n < Units});
    u += n;
  }
  // Adds up to 40 units at a time from any start. If the cover alone already has Count pieces,
  // nothing is added.
  while (pieces.size() < Count) { // duplicates, overlaps and covering pieces
    UINT32 start = Rng() % Units, n = std::min<UINT32>(1 + Rng() % 40, Units - start);
    pieces.push_back({start * 8, n * 8, start + n < Units});
  }
  std::shuffle(pieces.begin(), pieces.end(), Rng);
  return pieces;
}

TEST_F(ReassemblyTest, ManyOverlappingPiecesInAnyOrderCompleteWhenCovered) {
  const UINT32 units = 400;
  Data = DatagramBytes(units * 8);
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::vector<Piece> pieces = RandomPieces(rng, units, 300);
    std::vector<bool> covered(units);
    UINT32 left = units;
    PacketBuffer *whole = nullptr;
    for (const Piece &p : pieces) {
      // Keeps a separate record of the units delivered so far. The datagram must complete on
      // exactly the piece that fills the last gap, neither sooner nor later.
      for (UINT32 u = p.Offset / 8; u < (p.Offset + p.Length) / 8; ++u)
        if (!covered[u]) covered[u] = true, --left;
      whole = Feed(p, static_cast<UINT16>(seed));
      ASSERT_EQ(whole != nullptr, left == 0);
      // Later pieces would find no entry and start a new datagram under the same id.
      if (whole) break;
    }
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(whole->ByteCount, units * 8);
    std::vector<UINT8> out(units * 8);
    ReadLeading(whole, units * 8, out.data());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), Data.begin()));
    DropBuffer(whole);
    EXPECT_EQ(Table.EntryCount, 0u);
  }
}

// Every allocation of a many-fragment datagram failing in turn, the index's
// among them: nothing leaks and a datagram that completes is whole.
TEST_F(ReassemblyTest, FailingEachAllocationOfAnIndexedDatagram) {
  const UINT32 units = 60;
  Data = DatagramBytes(units * 8);
  std::mt19937 rng(7);
  std::vector<Piece> pieces = RandomPieces(rng, units, 40);
  for (long failAt = 0;; ++failAt) {
    SCOPED_TRACE(failAt);
    std::vector<Ip4Header> headers(pieces.size());
    // The fragments are all built before the failure is armed, so it can only hit an allocation
    // made while merging.
    std::vector<PacketBuffer *> frags;
    for (size_t i = 0; i < pieces.size(); ++i)
      frags.push_back(MakeFragment(Data, 3, pieces[i].Offset, pieces[i].Length, pieces[i].More, &headers[i]));
    Pool.FailAfter(failAt);
    PacketBuffer *whole = nullptr;
    for (size_t i = 0; i < frags.size(); ++i) {
      // Once the datagram is complete the remaining fragments are not handed to the table, so they
      // are still the test's to drop.
      if (whole) {
        DropBuffer(frags[i]);
        continue;
      }
      whole = MergeFragment(&Table, headers[i], frags[i]);
    }
    // The setting goes negative once the failure has fired. If it has not, merging made no more
    // than failAt allocations and the loop has covered them all.
    const bool failureReached = pool_fixture::Pool().FailAt < 0;
    pool_fixture::Pool().FailAt = -1;
    if (whole) {
      ASSERT_EQ(whole->ByteCount, units * 8);
      std::vector<UINT8> out(units * 8);
      ReadLeading(whole, units * 8, out.data());
      EXPECT_TRUE(std::equal(out.begin(), out.end(), Data.begin()));
      DropBuffer(whole);
    }
    // A lost fragment can leave the datagram unfinished, and its entry must go before leaks are
    // counted.
    ClearReassemblyTable(&Table);
    ASSERT_EQ(Pool.Leaked(), 0);
    if (!failureReached) {
      EXPECT_NE(whole, nullptr) << "without a failure the datagram completes";
      break;
    }
  }
}

TEST_F(ReassemblyTest, DuplicateAfterCompletionStartsANewDatagram) {
  ExpectWhole({{0, 8, true}, {8, 8, false}}, 16);
  ASSERT_EQ(Feed({8, 8, false}), nullptr);
  EXPECT_EQ(Table.EntryCount, 1u);
}

TEST_F(ReassemblyTest, DistinctKeysDoNotMix) {
  ASSERT_EQ(Feed({0, 8, true}, 1), nullptr);
  // Under a single key these two pieces would complete a 16-byte datagram.
  ASSERT_EQ(Feed({8, 8, false}, 2), nullptr);
  EXPECT_EQ(Table.EntryCount, 2u);
}

// The held piece ends at 1200, but the arriving last fragment puts the end at 1000. The two cannot
// both be right, so the whole entry goes.
TEST_F(ReassemblyTest, DataPastTheLastFragmentIsGivenUp) {
  ASSERT_EQ(Feed({800, 400, true}), nullptr);
  EXPECT_EQ(Feed({0, 1000, false}), nullptr) << "held data runs past the declared end";
  EXPECT_EQ(Table.EntryCount, 0u);
}

TEST_F(ReassemblyTest, AnIncompleteDatagramExpiresAfter120Ticks) {
  ASSERT_EQ(Feed({0, 8, true}), nullptr);
  long live = pool_fixture::Pool().Live;
  // One call ages the table by one tick: the entry survives 119 and goes on the 120th.
  for (int i = 0; i < 119; ++i) AgeReassemblyTable(&Table);
  EXPECT_EQ(Table.EntryCount, 1u);
  AgeReassemblyTable(&Table);
  EXPECT_EQ(Table.EntryCount, 0u);
  EXPECT_EQ(Table.Stats.Expired, 1u);
  EXPECT_LT(pool_fixture::Pool().Live, live) << "the fragments were released";
}

TEST_F(ReassemblyTest, AFloodOfFragmentIdsStaysUnderTheCap) {
  for (UINT32 id = 0; id < 5000; ++id) {
    // Each id opens a datagram that lacks its end, so room can only come from evicting older ones.
    ASSERT_EQ(Feed({0, 1400, true}, static_cast<UINT16>(id)), nullptr);
    ASSERT_LE(Table.HeldMemory, kReassemblyMemoryCap);
    ASSERT_LE(Table.EntryCount, kReassemblyMaxEntries);
  }
  EXPECT_GT(Table.Stats.Evicted, 0u);
  // The newest datagrams survive the flood and still complete.
  PacketBuffer *whole = Feed({1400, 8, false}, 4999);
  ASSERT_NE(whole, nullptr);
  DropBuffer(whole);
}

TEST_F(ReassemblyTest, ADatagramOfTinyFragmentsCannotExceedTheCap) {
  std::vector<UINT8> big = DatagramBytes(65535);
  Data = big;
  UINT64 peak = 0;
  // Every second 8-byte unit is left out, so the datagram cannot complete. The 4063 fragments
  // carry only 32504 bytes of data between them.
  for (UINT32 off = 0; off + 8 <= 65000; off += 16) {
    Feed({off, 8, true});
    peak = std::max(peak, Table.HeldMemory);
  }
  EXPECT_LE(peak, kReassemblyMemoryCap);
}

TEST_F(ReassemblyTest, AllocationFailureDropsTheFragment) {
  Ip4Header h;
  PacketBuffer *f = MakeFragment(Data, 9, 0, 8, true, &h);
  // Armed after the fragment is built, so the first allocation inside the merge fails. The
  // fragment is consumed all the same, which the leak check in TearDown confirms.
  Pool.FailAfter(0);
  EXPECT_EQ(MergeFragment(&Table, h, f), nullptr);
  EXPECT_EQ(Table.EntryCount, 0u);
  EXPECT_EQ(Table.Stats.Dropped, 1u);
}
} // namespace
