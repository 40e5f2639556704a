// Fuzzes the variable store file: the input, framed as a store file (magic,
// the input, its CRC32, so the record layout is reached), is opened as the
// store. A store that opens enumerates each of its variables once, each one
// readable, and writing it back and opening it again gives the same
// variables in the same order.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "emulator/storage/crc32.h"
#include "emulator/variables/variable_store.h"
#include "firmware/system_table.h"

namespace {

struct Entry {
  std::u16string Name;
  EFI_GUID Guid;
};

std::string StorePath() {
  static std::string path = [] {
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(base) + "/fuzz-variable-store." + std::to_string(getpid());
  }();
  return path;
}

// Every variable in enumeration order; aborts when the enumeration does not
// end after count names or a name it gives cannot be read.
std::vector<Entry> Enumerate(const emu::VariableStore &store) {
  std::vector<Entry> out;
  std::vector<CHAR16> name(1, 0);
  EFI_GUID guid{};
  for (;;) {
    UINTN size = name.size() * 2;
    EFI_STATUS s = store.GetNextName(&size, name.data(), &guid);
    if (s == EFI_BUFFER_TOO_SMALL) {
      name.resize(size / 2);
      continue;
    }
    if (s == EFI_NOT_FOUND) break;
    if (s != EFI_SUCCESS || out.size() == store.Count()) abort();
    out.push_back({std::u16string(name.data()), guid});
    UINTN dataSize = 0;
    UINT32 attrs = 0;
    if (store.Get(name.data(), &guid, &attrs, &dataSize, nullptr) != EFI_BUFFER_TOO_SMALL || dataSize == 0) abort();
  }
  if (out.size() != store.Count()) abort();
  return out;
}

bool Same(const std::vector<Entry> &a, const std::vector<Entry> &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].Name != b[i].Name || !(a[i].Guid == b[i].Guid)) return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1U << 20)) return 0;
  std::vector<uint8_t> file = {'E', 'M', 'U', 'V', 'A', 'R', 'S', '1'};
  file.insert(file.end(), data, data + size);
  uint32_t crc = emu::Crc32(file.data(), file.size());
  file.insert(file.end(), reinterpret_cast<uint8_t *>(&crc), reinterpret_cast<uint8_t *>(&crc) + 4);
  const std::string path = StorePath();
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  fwrite(file.data(), 1, file.size(), f);
  fclose(f);

  emu::VariableStoreLimits limits;
  limits.NonVolatileBytes = 64ULL << 20;
  std::string message;
  emu::VariableStore store;
  if (store.Open(path, limits, message)) {
    std::vector<Entry> before = Enumerate(store);
    // A change rewrites the file; the store read back holds the same.
    EFI_GUID guid = {0x0f0f0f0f, 0x1111, 0x2222, {3, 3, 3, 3, 3, 3, 3, 3}};
    UINT32 attrs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
    uint8_t one = 1;
    bool held = false;
    for (const Entry &e : before) held = held || (e.Name == u"FuzzProbe" && e.Guid == guid);
    if (!held && store.Set(const_cast<CHAR16 *>(u"FuzzProbe"), &guid, attrs, 1, &one) == EFI_SUCCESS &&
        store.Set(const_cast<CHAR16 *>(u"FuzzProbe"), &guid, attrs, 0, nullptr) == EFI_SUCCESS) {
      emu::VariableStore again;
      if (!again.Open(path, limits, message) || !Same(before, Enumerate(again))) abort();
    }
  }
  unlink(path.c_str());
  unlink((path + ".corrupt").c_str());
  return 0;
}
