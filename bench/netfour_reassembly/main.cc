// Reassembly time as the fragment count grows from 2 to 45, against a plain
// memcpy of the same payload bytes (the floor: reassembly never copies, but
// it must at least touch each fragment once). Fragments are built outside
// the timed region; each run merges them in order and releases the datagram.
// The ns-per-fragment column must stay flat for the growth to be linear.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "netfour/reassembly.h"
#include "tests/unit/netfour/fragment_maker.h"
#include "tests/unit/netfour/pool_fixture.h"

namespace {
using Clock = std::chrono::steady_clock;

double NsSince(Clock::time_point t0, int reps) {
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / reps;
}
} // namespace

int main() {
  pool_fixture::Scope pool;
  const UINT32 kPayload = 1480;
  std::vector<UINT8> data = DatagramBytes(kPayload * 45);
  std::vector<UINT8> sink(data.size());
  ReassemblyTable table;
  InitReassemblyTable(&table);
  std::printf("%-9s %12s %12s %10s %14s\n", "fragments", "reassembly", "memcpy", "ratio", "ns/fragment");
  for (UINT32 n = 2; n <= 45; n += (n < 10 ? 1 : 5)) {
    const int reps = 2000;
    std::vector<PacketBuffer *> frags;
    std::vector<Ip4Header> headers(n);
    double total = 0;
    for (int r = 0; r < reps; ++r) {
      frags.clear();
      for (UINT32 i = 0; i < n; ++i)
        frags.push_back(MakeFragment(data, static_cast<UINT16>(r), i * kPayload, kPayload, i + 1 < n, &headers[i]));
      auto t0 = Clock::now();
      PacketBuffer *whole = nullptr;
      for (UINT32 i = 0; i < n; ++i) whole = MergeFragment(&table, headers[i], frags[i]);
      DropBuffer(whole);
      total += NsSince(t0, 1);
      if (!whole) return std::fprintf(stderr, "reassembly failed at %u fragments\n", n), 1;
    }
    double ours = total / reps;
    auto t0 = Clock::now();
    for (int r = 0; r < reps; ++r) {
      for (UINT32 i = 0; i < n; ++i) std::memcpy(sink.data() + i * kPayload, data.data() + i * kPayload, kPayload);
      asm volatile("" ::"r"(sink.data()) : "memory");
    }
    double peer = NsSince(t0, reps);
    std::printf("%-9u %10.0fns %10.0fns %9.2fx %12.1fns\n", n, ours, peer, ours / peer, ours / n);
  }
  ClearReassemblyTable(&table);
  return pool.Leaked() == 0 ? 0 : 1;
}
