/*
 * Turns each placed image into lines of start, size and name that perf can use to label addresses.
 * NotePlacedImage drives it: it opens the output on first use, looks through the registered
 * directories for a matching linker map, and converts the symbols' RVAs to addresses in this
 * process. One shared state holds the switch, the directories and the output file. The map must be
 * enabled and the directories added before an image is placed, as earlier images are not
 * revisited.
 */
#include "emulator/core/perf_map.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace emu {
namespace {

struct PerfMapState {
  bool Enabled = false;
  std::vector<std::string> Dirs;
  FILE *Out = nullptr;
};

// A function-local static, built on first use, so callers do not depend on the initialization
// order of other globals.
PerfMapState &State() {
  static PerfMapState s;
  return s;
}

struct MapSymbol {
  uint64_t Rva;
  std::string Name;
};

// "?Name@Inner@Outer@@..." -> "Outer::Inner::Name"; other names unchanged.
std::string Undecorate(const std::string &m) {
  if (m.size() < 2 || m[0] != '?' || m[1] == '?') return m;
  size_t end = m.find("@@", 1);
  if (end == std::string::npos) return m;
  std::vector<std::string> parts;
  size_t at = 1;
  while (at < end) {
    size_t next = m.find('@', at);
    if (next == std::string::npos || next > end) next = end;
    std::string part = m.substr(at, next - at);
    parts.push_back(part.rfind("?A0x", 0) == 0 ? "(anonymous)" : part);
    at = next + 1;
  }
  std::string out;
  // The parts are stored innermost first, so they are joined backwards: "?Read@File@emu@@QEAA"
  // gives Read, File, emu and becomes "emu::File::Read".
  for (size_t i = parts.size(); i-- > 0;) {
    out += parts[i];
    if (i) out += "::";
  }
  return out;
}

std::string BaseNameNoExtension(const std::string &path) {
  // Both separators count, since a name can be a host path or a volume path: "\EFI\BOOT\app.efi"
  // gives "app".
  size_t slash = path.find_last_of("/\\");
  std::string b = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = b.find_last_of('.');
  return dot == std::string::npos ? b : b.substr(0, dot);
}

// Reads the code symbols of a linker map; false when it is not this image's.
bool ReadLinkerMap(const std::string &file, uint32_t timeStamp, std::vector<MapSymbol> &out) {
  FILE *f = fopen(file.c_str(), "r");
  if (!f) return false;
  char line[4096];
  bool stampOk = false;
  uint64_t preferred = 0;
  while (fgets(line, sizeof line, f)) {
    unsigned stamp = 0;
    unsigned long long pref = 0;
    if (sscanf(line, " Timestamp is %x", &stamp) == 1) stampOk = stamp == timeStamp;
    if (sscanf(line, " Preferred load address is %llx", &pref) == 1) preferred = pref;
    unsigned section = 0, offset = 0;
    char name[2048];
    unsigned long long va = 0;
    // A symbol line such as "0001:00000010 main 0000000140001010" yields RVA 0x1010 when the
    // preferred base is 0x140000000. Section 0 is skipped, and so is anything seen before the
    // preferred address is known.
    if (sscanf(line, " %x:%x %2047s %llx", &section, &offset, name, &va) == 4 && section != 0 && va >= preferred &&
        preferred)
      out.push_back({va - preferred, Undecorate(name)});
  }
  fclose(f);
  // out can hold symbols even when the result is false; the caller has to discard them.
  return stampOk && !out.empty();
}

}  // namespace

void EnablePerfMap() { State().Enabled = true; }

void AddSymbolDirectory(const std::string &dir) {
  auto &s = State();
  if (std::find(s.Dirs.begin(), s.Dirs.end(), dir) == s.Dirs.end()) s.Dirs.push_back(dir);
}

void NotePlacedImage(const std::string &name, const uint8_t *base, uint32_t size, uint32_t timeStamp) {
  auto &s = State();
  if (!s.Enabled) return;
  if (!s.Out) {
    std::string path = "/tmp/perf-" + std::to_string(getpid()) + ".map";
    // If this fails, the image is skipped and the next one tries again.
    s.Out = fopen(path.c_str(), "w");
    if (!s.Out) return;
  }
  std::string stem = BaseNameNoExtension(name);
  std::vector<MapSymbol> syms;
  for (const std::string &d : s.Dirs) {
    syms.clear();
    if (ReadLinkerMap(d + "/" + stem + ".map", timeStamp, syms)) break;
    // Drops symbols of a rejected map, so that the empty test below selects the whole-image entry.
    syms.clear();
  }
  auto addr = reinterpret_cast<uintptr_t>(base);
  if (syms.empty()) {
    fprintf(s.Out, "%lx %x %s\n", (unsigned long)addr, size, stem.c_str());
  } else {
    // Sorting is required because a symbol's size is taken as the distance to the next one.
    std::sort(syms.begin(), syms.end(), [](const MapSymbol &a, const MapSymbol &b) { return a.Rva < b.Rva; });
    for (size_t i = 0; i < syms.size(); ++i) {
      uint64_t end = i + 1 < syms.size() ? syms[i + 1].Rva : size;
      // Of several symbols at one RVA only the last gets a range: for 0x1000, 0x1000, 0x1040 the
      // first is empty and skipped, the second covers 0x40 bytes.
      if (syms[i].Rva >= size || end <= syms[i].Rva) continue;
      fprintf(s.Out, "%lx %lx %s!%s\n", (unsigned long)(addr + syms[i].Rva), (unsigned long)(end - syms[i].Rva),
              stem.c_str(), syms[i].Name.c_str());
    }
  }
  // Flushed per image because the file is never closed here, and EndEmulator leaves through _Exit,
  // which does not write out stdio buffers.
  fflush(s.Out);
}

}  // namespace emu
