// Reassembly of fragmented inbound datagrams.
//
// The table holds fragments keyed by (destination, source, identification,
// protocol) in 31 buckets. Held memory is bounded: every fragment is charged
// the size of the storage it keeps alive, and when a fragment would push the
// total over kReassemblyMemoryCap (or a new datagram would exceed
// kReassemblyMaxEntries) the oldest other datagrams are evicted first; a
// datagram that alone exceeds the cap is given up.
//
// Ownership: MergeFragment takes the fragment in every case. A returned
// datagram belongs to the caller (one reference); releasing it frees the
// fragments it was built from.
#pragma once
#include "firmware/uefi_base.h"
#include "ip4_header.h"
#include "firmware/runtime/list.h"
#include "packet_buffer.h"
#include "packet_info.h"

constexpr UINT32 kReassemblyBuckets = 31;
constexpr UINT32 kReassemblyLifetime = 120; // seconds
constexpr UINT64 kReassemblyMemoryCap = 1024 * 1024;
constexpr UINT32 kReassemblyMaxEntries = 64;
// A datagram held in many fragments gets an index of its fragment starts in
// slots of 256 bytes over the 64 KB offset space, so that an insert point is
// found within a slot or two whatever the arrival order.
constexpr UINT32 kReassemblyIndexAt = 8; // fragments held before indexing
constexpr UINT32 kReassemblySlotShift = 8;
constexpr UINT32 kReassemblySlots = 65536 >> kReassemblySlotShift;

struct ReassemblyIndex {
  UINT64 SlotUsed[kReassemblySlots / 64];
  PacketBuffer *SlotFirst[kReassemblySlots]; // lowest-starting fragment per used slot
};

struct ReassemblyTable;

struct ReassemblyEntry {
  ListEntry Link;
  ReassemblyTable *Table;
  UINT32 Destination;
  UINT32 Source;
  UINT16 Identification;
  UINT8 Protocol;
  UINT32 FullLength; // 0 until the last fragment arrived
  UINT32 HeldBytes;
  ListEntry Fragments; // sorted by FragStart, non-overlapping
  UINT32 FragmentCount;
  ReassemblyIndex *Index; // owned; nullptr below kReassemblyIndexAt fragments or when out of memory
  UINT32 SecondsLeft;
  UINT8 *FirstHeader;
  RxPacketInfo FirstInfo;
  UINT64 Charge; // memory charged for the held fragments
  UINT64 Serial; // creation order, for eviction of the oldest
};

struct ReassemblyStats {
  UINT64 Completed;  // datagrams rebuilt
  UINT64 Dropped;    // fragments refused (duplicates, no memory, given up)
  UINT64 Expired;    // datagrams aged out
  UINT64 Evicted;    // datagrams evicted to stay under the cap
};

struct ReassemblyTable {
  ListEntry Buckets[kReassemblyBuckets];
  UINT32 EntryCount;
  UINT64 HeldMemory;
  UINT64 NextSerial;
  ReassemblyStats Stats;
};

void InitReassemblyTable(ReassemblyTable *Table);
// Frees every entry with its fragments.
void ClearReassemblyTable(ReassemblyTable *Table);
// Header: the fragment's host-order header; Fragment's RxPacketInfo has
// FragStart/FragEnd/FragLength set and its data is the payload.
PacketBuffer *MergeFragment(ReassemblyTable *Table, const Ip4Header &Header, PacketBuffer *Fragment);
// One-second ageing.
void AgeReassemblyTable(ReassemblyTable *Table);
UINT32 ReassemblyBucketOf(UINT32 Destination, UINT32 Source, UINT16 Identification, UINT8 Protocol);
