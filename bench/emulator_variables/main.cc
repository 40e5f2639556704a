// The emulator's variable store (the bodies of GetVariable, SetVariable and
// GetNextVariableName) at 10, 1,000 and 10,000 volatile variables, against a
// peer doing the same work in the same process: a std::unordered_map keyed
// by (GUID, name), each value in its own vector, looked up without making a
// key string.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "emulator/variables/variable_store.h"
#include "firmware/system_table.h"

namespace {
using Clock = std::chrono::steady_clock;
// Times four operations on the emulator's variable store and on a hash map, at three table sizes.
// For each size, main fills a new store and a new Peer with the same names and values, then Time
// runs each operation on one and then the other. Results land in cols as store and peer pairs,
// which the printed row turns into ratios. The operations must leave the number of variables
// unchanged, and a final count check confirms it.
constexpr UINT32 kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr EFI_GUID kShellGuid = {0x158def5a, 0xf656, 0x419c, {0xb0, 0x27, 0x7a, 0x31, 0x92, 0xc0, 0x79, 0xd2}};
constexpr int kRounds = 5;
constexpr size_t kOps = 200000;

struct Peer {
  struct Key {
    EFI_GUID Guid;
    std::u16string Name;
  };
  struct View {
    EFI_GUID Guid;
    std::u16string_view Name;
  };
  // The transparent Hash and Equal let find() take a View, so a lookup borrows the caller's name
  // instead of building a Key.
  struct Hash {
    using is_transparent = void;
    size_t operator()(const View &k) const {
      size_t h = std::hash<std::u16string_view>{}(k.Name);
      size_t g = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char *>(&k.Guid), 16));
      // The shifts and the constant make the result depend on the order of the two hashes, where a
      // plain xor would cancel out equal ones.
      return h ^ (g + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
    // Goes through the View overload, so a stored key and a borrowed one with the same contents
    // hash alike, as find() requires.
    size_t operator()(const Key &k) const { return (*this)(View{k.Guid, k.Name}); }
  };
  struct Equal {
    using is_transparent = void;
    static View V(const Key &k) { return {k.Guid, k.Name}; }
    static View V(const View &k) { return k; }
    template <class A, class B> bool operator()(const A &a, const B &b) const {
      View x = V(a), y = V(b);
      return x.Name == y.Name && memcmp(&x.Guid, &y.Guid, 16) == 0;
    }
  };
  struct Value {
    UINT32 Attributes;
    std::vector<uint8_t> Data;
  };
  std::unordered_map<Key, Value, Hash, Equal> Vars;

  // On entry *size is the buffer's capacity, on success the value's length. A missing name or a
  // short buffer returns false and leaves both outputs untouched.
  bool Get(const std::u16string &name, UINTN *size, void *data) const {
    auto it = Vars.find(View{kShellGuid, name});
    if (it == Vars.end() || *size < it->second.Data.size()) return false;
    memcpy(data, it->second.Data.data(), it->second.Data.size());
    *size = it->second.Data.size();
    return true;
  }
  void Set(const std::u16string &name, size_t size, const void *data) {
    auto *b = static_cast<const uint8_t *>(data);
    auto it = Vars.find(View{kShellGuid, name});
    // An existing entry keeps its node and attributes, and assign reuses the vector's storage when
    // the new value fits.
    if (it != Vars.end()) it->second.Data.assign(b, b + size);
    else Vars.emplace(Key{kShellGuid, name}, Value{kVolatile, std::vector<uint8_t>(b, b + size)});
  }
  void Delete(const std::u16string &name) {
    auto it = Vars.find(View{kShellGuid, name});
    if (it != Vars.end()) Vars.erase(it);
  }
  // Steps to the following entry in the map's own iteration order, so the last entry returns
  // false. outChars must leave room for the terminator, which is copied too.
  bool Next(const std::u16string &name, CHAR16 *out, size_t outChars) const {
    auto it = Vars.find(View{kShellGuid, name});
    if (it == Vars.end() || ++it == Vars.end()) return false;
    if (it->first.Name.size() + 1 > outChars) return false;
    memcpy(out, it->first.Name.c_str(), (it->first.Name.size() + 1) * 2);
    return true;
  }
};

std::u16string Name(const char *prefix, size_t i) {
  std::string a = prefix + std::to_string(i);
  return std::u16string(a.begin(), a.end());
}

// Best of kRounds: ns per call of f(k) for k = 0 .. kOps-1.
template <class F> double Time(F f) {
  double best = 1e300;
  for (int r = 0; r < kRounds; ++r) {
    auto t0 = Clock::now();
    // The clock is read once around all kOps calls, so its own cost is spread thin.
    for (size_t k = 0; k < kOps; ++k) f(k);
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / double(kOps);
    best = std::min(best, ns);
  }
  return best;
}

int Fail(const char *what) {
  std::fprintf(stderr, "bench_emulator_variables: %s failed\n", what);
  return 1;
}
} // namespace

int main() {
  std::printf("ns per call, best of %d rounds of %zu calls; peer: unordered_map of the same keys\n", kRounds,
              kOps);
  std::printf("%-7s %18s %18s %18s %18s\n", "", "GetVariable", "SetVariable", "set new + delete",
              "GetNextName");
  std::printf("%-7s", "vars");
  for (int c = 0; c < 4; ++c) std::printf(" %6s %5s %5s", "store", "peer", "ratio");
  std::printf("\n");
  for (size_t n : {size_t(10), size_t(1000), size_t(10000)}) {
    emu::VariableStore store;
    emu::VariableStoreLimits limits;
    // 64 << 20 is 67,108,864 bytes, far more than 10,000 small variables need.
    limits.VolatileBytes = 64ULL << 20;
    std::string message;
    if (!store.Open("", limits, message)) return Fail("Open");
    Peer peer;
    std::vector<std::u16string> names, fresh;
    for (size_t i = 0; i < n; ++i) names.push_back(Name("var", i));
    // The different prefix keeps these names out of the filled set, so setting one always creates
    // a variable.
    for (size_t i = 0; i < 64; ++i) fresh.push_back(Name("fresh", i));
    UINT64 value = 0x0123456789abcdefULL;
    EFI_GUID guid = kShellGuid;
    for (const std::u16string &nm : names) {
      if (store.Set(nm.c_str(), &guid, kVolatile, sizeof value, &value) != EFI_SUCCESS) return Fail("fill");
      peer.Set(nm, sizeof value, &value);
    }
    uint64_t sink = 0;
    UINT64 out = 0;
    // 7919 shares no factor with 10, 1,000 or 10,000, so the stride reaches every name in
    // scattered order: with n = 10, k = 0, 1, 2, 3 picks 0, 9, 8, 7.
    auto pick = [&](size_t k) -> const std::u16string & { return names[(k * 7919) % n]; };
    double cols[8];
    cols[0] = Time([&](size_t k) {
      UINTN size = sizeof out;
      UINT32 attrs;
      store.Get(pick(k).c_str(), &guid, &attrs, &size, &out);
      sink += out;
    });
    cols[1] = Time([&](size_t k) {
      UINTN size = sizeof out;
      peer.Get(pick(k), &size, &out);
      sink += out;
    });
    cols[2] = Time([&](size_t k) {
      UINT64 v = k;
      store.Set(pick(k).c_str(), &guid, kVolatile, sizeof v, &v);
    });
    cols[3] = Time([&](size_t k) {
      UINT64 v = k;
      peer.Set(pick(k), sizeof v, &v);
    });
    cols[4] = Time([&](size_t k) {
      const std::u16string &nm = fresh[k % fresh.size()];
      store.Set(nm.c_str(), &guid, kVolatile, sizeof value, &value);
      // A size of zero deletes the variable, so the next use of this name creates it again and the
      // store stays at n entries.
      store.Set(nm.c_str(), &guid, kVolatile, 0, nullptr);
    });
    cols[5] = Time([&](size_t k) {
      const std::u16string &nm = fresh[k % fresh.size()];
      peer.Set(nm, sizeof value, &value);
      peer.Delete(nm);
    });
    CHAR16 next[64];
    cols[6] = Time([&](size_t k) {
      const std::u16string &nm = pick(k);
      // GetNextName overwrites the name and GUID it is given, so each call starts from fresh
      // copies. Its size is in bytes, while Peer::Next counts characters.
      memcpy(next, nm.c_str(), (nm.size() + 1) * 2);
      UINTN size = sizeof next;
      EFI_GUID g = guid;
      store.GetNextName(&size, next, &g);
      sink += next[0];
    });
    cols[7] = Time([&](size_t k) {
      peer.Next(pick(k), next, 64);
      sink += next[0];
    });
    // Any failed delete or stray insert during the timed loops would show up here as a count other
    // than n.
    if (store.Count() != n || peer.Vars.size() != n) return Fail("count");
    std::printf("%-7zu", n);
    // Even columns hold the store and odd ones the peer: 150 ns against 100 ns prints a ratio of
    // 1.50.
    for (int c = 0; c < 4; ++c) std::printf(" %6.1f %5.1f %5.2f", cols[2 * c], cols[2 * c + 1], cols[2 * c] / cols[2 * c + 1]);
    std::printf("\n");
    // Using sink in a condition keeps the compiler from discarding the reads that feed it.
    if (sink == 42) std::printf(" ");
  }
  return 0;
}
