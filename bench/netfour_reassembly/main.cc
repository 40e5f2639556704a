// Reassembly time per fragment, against a plain memcpy of the same payload
// bytes (the floor: reassembly never copies, but it must at least touch each
// fragment once). Two series, each in three arrival orders (in order,
// reversed, shuffled with a fixed seed):
//   - a fixed datagram of 56,000 bytes cut into 2 to 1,400 fragments;
//   - fixed fragments of 1,480 bytes, 2 to 44 of them (the largest datagram
//     the input path accepts is 65,515 payload bytes).
// Fragments are built outside the timed region; each run merges them and
// releases the datagram. The ns/fragment column must stay flat for the cost
// to be linear.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "netfour/reassembly.h"
#include "tests/unit/netfour/fragment_maker.h"
#include "tests/unit/common/pool_fixture.h"

namespace {
using Clock = std::chrono::steady_clock;

enum class Order { InOrder, Reversed, Shuffled };
const char *OrderName(Order o) {
  return o == Order::InOrder ? "in order" : o == Order::Reversed ? "reversed" : "shuffled";
}

struct Row {
  double Ours;  // ns per datagram
  double Floor; // ns per datagram
};

// Merges `count` fragments of `size` bytes (the last may be shorter) of a
// `payload`-byte datagram, `reps` times; nullopt-like Ours < 0 on failure.
Row Measure(ReassemblyTable *table, const std::vector<UINT8> &data, UINT32 payload, UINT32 size, Order order,
            int reps) {
  const UINT32 count = (payload + size - 1) / size;
  std::vector<UINT32> sequence(count);
  for (UINT32 i = 0; i < count; ++i) sequence[i] = i;
  if (order == Order::Reversed) std::reverse(sequence.begin(), sequence.end());
  std::mt19937 rng(12345);
  std::vector<PacketBuffer *> frags(count);
  std::vector<Ip4Header> headers(count);
  double total = 0;
  for (int r = 0; r < reps; ++r) {
    if (order == Order::Shuffled) std::shuffle(sequence.begin(), sequence.end(), rng);
    for (UINT32 i = 0; i < count; ++i) {
      UINT32 offset = i * size;
      UINT32 length = std::min(size, payload - offset);
      frags[i] = MakeFragment(data, static_cast<UINT16>(r), offset, length, i + 1 < count, &headers[i]);
    }
    auto t0 = Clock::now();
    PacketBuffer *whole = nullptr;
    for (UINT32 i : sequence) whole = MergeFragment(table, headers[i], frags[i]);
    DropBuffer(whole);
    total += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    if (!whole) return {-1, 0};
  }
  alignas(4096) static UINT8 sink[65536];
  alignas(4096) static UINT8 source[65536];
  std::memcpy(source, data.data(), payload);
  auto t0 = Clock::now();
  for (int r = 0; r < reps; ++r) {
    for (UINT32 i = 0; i < count; ++i) {
      UINT32 offset = i * size;
      std::memcpy(sink + offset, source + offset, std::min(size, payload - offset));
    }
    asm volatile("" ::"r"(sink) : "memory");
  }
  double floor = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / reps;
  return {total / reps, floor};
}

bool Series(ReassemblyTable *table, const char *title, const std::vector<UINT8> &data,
            const std::vector<std::pair<UINT32, UINT32>> &shapes) { // (payload, fragment size)
  std::printf("\n%s\n%-9s %-9s %9s %12s %10s %9s %12s\n", title, "fragments", "order", "bytes", "reassembly",
              "memcpy", "ratio", "ns/fragment");
  for (auto [payload, size] : shapes)
    for (Order order : {Order::InOrder, Order::Reversed, Order::Shuffled}) {
      const UINT32 count = (payload + size - 1) / size;
      const int reps = std::max(20, static_cast<int>(200000 / count));
      Row row = Measure(table, data, payload, size, order, reps);
      if (row.Ours < 0) {
        std::fprintf(stderr, "reassembly failed: %u fragments %s\n", count, OrderName(order));
        return false;
      }
      std::printf("%-9u %-9s %9u %10.0fns %8.0fns %8.2fx %10.1fns\n", count, OrderName(order), payload, row.Ours,
                  row.Floor, row.Ours / row.Floor, row.Ours / count);
    }
  return true;
}
} // namespace

int main() {
  pool_fixture::Scope pool;
  std::vector<UINT8> data = DatagramBytes(65515);
  ReassemblyTable table;
  InitReassemblyTable(&table);
  // 56,000 = 1,400 x 40: every count below divides it into 8-byte multiples.
  std::vector<std::pair<UINT32, UINT32>> fixedDatagram;
  for (UINT32 n : {2u, 5u, 10u, 25u, 50u, 100u, 175u, 350u, 700u, 1400u}) fixedDatagram.push_back({56000, 56000 / n});
  std::vector<std::pair<UINT32, UINT32>> fixedFragment;
  for (UINT32 n : {2u, 4u, 8u, 16u, 32u, 44u}) fixedFragment.push_back({1480 * n, 1480});
  bool ok = Series(&table, "Fixed datagram of 56,000 bytes", data, fixedDatagram) &&
            Series(&table, "Fixed fragments of 1,480 bytes", data, fixedFragment);
  ClearReassemblyTable(&table);
  return ok && pool.Leaked() == 0 ? 0 : 1;
}
