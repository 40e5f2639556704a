// Boot manager variables.
#include "emulator/boot/boot_variables.h"

#include <cstring>
#include <sstream>

#include "emulator/core/firmware.h"
#include "emulator/machine/device_path_builder.h"
#include "emulator/platform_services.h"
#include "emulator/variables/variable_services.h"
#include "firmware/device_path.h"
#include "firmware/global_variable.h"

namespace emu {
namespace {

// Turns the machine description into the boot manager's UEFI variables and seeds them into the
// active store. ApplyBootManagerVariables drives it: console paths first, then boot options,
// driver options and last BootCurrent, which comes from the BootOrder the store holds by then.
// BuildLoadOption encodes an option, and ParseLoadOption is its counterpart for reading, keeping
// only the first device path of the list. Multi-byte values are little-endian. A path text that
// cannot be built stops the work with false, and what was seeded before stays.
const EFI_GUID kGlobal = EFI_GLOBAL_VARIABLE;
constexpr UINT32 kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kNonVolatile = kVolatile | EFI_VARIABLE_NON_VOLATILE;

void PutLe(std::vector<uint8_t> &out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Four upper-case hex digits follow the prefix: Boot and 31 give Boot001F.
std::u16string OptionName(const char16_t *list, uint16_t number) {
  char hex[5];
  snprintf(hex, sizeof hex, "%04X", number);
  std::u16string name = list;
  for (char c : std::string(hex)) name.push_back(char16_t(c));
  return name;
}

// Device-path instances separated by ';' as one multi-instance path.
bool InstancesPath(const std::string &text, std::vector<uint8_t> &out, std::string &error) {
  std::stringstream ss(text);
  std::string item;
  bool first = true;
  while (std::getline(ss, item, ';')) {
    // The separator goes between instances only: A;B becomes A, end-instance, B, end-entire.
    if (!first) AppendNode(out, END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, nullptr, 0);
    if (!AppendDevicePathText(item, out, error)) return false;
    first = false;
  }
  AppendEndNode(out);
  return true;
}

// The console device's path (the handle of ConIn, ConOut and StdErr);
// empty when it has none.
std::vector<uint8_t> ConsoleDevicePath() {
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  EFI_GUID dpGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
  EFI_HANDLE console = SystemTable()->ConsoleOutHandle;
  if (!console || BootServices()->HandleProtocol(console, &dpGuid, reinterpret_cast<void **>(&path)) != EFI_SUCCESS)
    return {};
  size_t size = DevicePathSize(path);
  const auto *bytes = reinterpret_cast<const uint8_t *>(path);
  return std::vector<uint8_t>(bytes, bytes + size);
}

bool SeedConsoleVariables(VariableStore &store, const Machine &m, std::string &error) {
  const BootManagerDesc &bm = m.BootManager;
  const std::vector<uint8_t> console = ConsoleDevicePath();
  struct Entry {
    const char16_t *Name;
    const std::string *Text;
    bool Dev;
  };
  const Entry entries[] = {{u"ConInDev", &bm.ConInDev, true}, {u"ConOutDev", &bm.ConOutDev, true},
                           {u"ErrOutDev", &bm.ErrOutDev, true}, {u"ConIn", &bm.ConIn, false},
                           {u"ConOut", &bm.ConOut, false},      {u"ErrOut", &bm.ErrOut, false}};
  // A described path wins. Without one, a Dev variable takes the console's own path, and the other
  // three do so only with the default seeds; a console without a path leaves data empty and no
  // variable is made.
  for (const Entry &e : entries) {
    std::vector<uint8_t> data;
    if (!e.Text->empty()) {
      if (!InstancesPath(*e.Text, data, error)) return false;
    } else if (!e.Dev && !m.DefaultVariableSeeds) {
      continue;  // the chosen consoles are default seeds
    } else {
      data = console;
    }
    if (!data.empty()) store.Seed(e.Name, kGlobal, e.Dev ? kVolatile : kNonVolatile, data);
  }
  return true;
}

// The default boot option: the boot image on the boot volume.
bool DefaultBootOption(const Machine &m, std::vector<uint8_t> &option) {
  EFI_HANDLE device = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *file = nullptr;
  if (m.BootImage.empty() || !FindBootDevicePath(m.BootImage, &device, &file)) return false;
  EFI_DEVICE_PATH_PROTOCOL *volume = nullptr;
  EFI_GUID dpGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
  std::vector<uint8_t> path;
  if (BootServices()->HandleProtocol(device, &dpGuid, reinterpret_cast<void **>(&volume)) == EFI_SUCCESS) {
    size_t size = DevicePathSize(volume);
    // Drops the volume's 4-byte end node, so that the file nodes continue the same path instead of
    // following its end.
    if (size >= 4) path.assign(reinterpret_cast<uint8_t *>(volume), reinterpret_cast<uint8_t *>(volume) + size - 4);
  }
  size_t fileSize = DevicePathSize(file);
  path.insert(path.end(), reinterpret_cast<uint8_t *>(file), reinterpret_cast<uint8_t *>(file) + fileSize);
  FreeBootFilePath(file);
  // rfind gives npos when there is no slash, and npos + 1 is 0, so the whole name is taken.
  // /EFI/BOOT/BOOTX64.EFI ends up as UEFI BOOTX64.
  std::string name = m.BootImage.substr(m.BootImage.rfind('/') + 1);
  if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".efi") == 0) name.resize(name.size() - 4);
  option = BuildLoadOption(LOAD_OPTION_ACTIVE, Utf8ToUcs2("UEFI " + name), path, {});
  return true;
}

// Writes one list of options and its order (the explicit one, else the
// options in file order).
bool SeedOptions(VariableStore &store, const char16_t *list, const char16_t *orderName,
                 const std::vector<LoadOptionDesc> &options, bool orderSet, std::vector<uint16_t> order,
                 std::string &error) {
  // Explicit numbers are reserved before any is handed out, wherever they stand in the list.
  // Options numbered auto, 0, auto become 1, 0, 2, and without an explicit order that is also the
  // order written.
  std::vector<bool> taken(0x10000, false);
  for (const LoadOptionDesc &o : options)
    if (o.Number < 0x10000) taken[o.Number] = true;
  uint32_t next = 0;
  std::vector<uint16_t> fileOrder;
  for (const LoadOptionDesc &o : options) {
    uint32_t number = o.Number;
    if (number >= 0x10000) {
      while (next < 0x10000 && taken[next]) ++next;
      if (next >= 0x10000) return error = o.Origin + ": no option number left", false;
      number = next;
      taken[next] = true;
    }
    std::vector<uint8_t> path;
    if (!o.DevicePath.empty() && !AppendDevicePathText(o.DevicePath, path, error)) return false;
    // The file's path is added as it comes; only a device path without a file gets its end node
    // here. With neither, the list stays empty.
    if (!o.File.empty()) {
      std::vector<uint8_t> file = FilePathDevicePath(Utf8ToUcs2(o.File));
      path.insert(path.end(), file.begin(), file.end());
    } else if (!path.empty()) {
      AppendEndNode(path);
    }
    store.Seed(OptionName(list, uint16_t(number)), kGlobal, kNonVolatile,
               BuildLoadOption(o.Attributes, Utf8ToUcs2(o.Description), path, o.OptionalData));
    fileOrder.push_back(uint16_t(number));
  }
  if (!orderSet) order = fileOrder;
  if (order.empty()) return true;  // an empty variable cannot exist
  std::vector<uint8_t> data;
  for (uint16_t n : order) PutLe(data, n, 2);
  store.Seed(orderName, kGlobal, kNonVolatile, data);
  return true;
}

}  // namespace

std::vector<uint8_t> BuildLoadOption(uint32_t attributes, const std::u16string &description,
                                     const std::vector<uint8_t> &filePathList,
                                     const std::vector<uint8_t> &optionalData) {
  std::vector<uint8_t> o;
  PutLe(o, attributes, 4);
  // The length field has 16 bits, so filePathList must stay below 65536 bytes.
  PutLe(o, filePathList.size(), 2);
  for (char16_t c : description) PutLe(o, c, 2);
  PutLe(o, 0, 2);
  o.insert(o.end(), filePathList.begin(), filePathList.end());
  o.insert(o.end(), optionalData.begin(), optionalData.end());
  return o;
}

bool ParseLoadOption(const uint8_t *b, size_t size, LoadOption &o) {
  if (size < 6) return false;
  o.Attributes = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  size_t listLength = size_t(b[4]) | size_t(b[5]) << 8;
  size_t at = 6;
  o.Description.clear();
  // at starts at 6 and moves by 2 only after two bytes were seen to remain, so size - at cannot
  // wrap.
  for (;; at += 2) {
    if (size - at < 2) return false;
    char16_t c = char16_t(b[at] | b[at + 1] << 8);
    if (!c) break;
    o.Description.push_back(c);
  }
  at += 2;
  if (listLength > size - at) return false;
  // Walks the nodes by their own lengths. Requiring at least 4 makes each step advance, so the
  // loop ends; an empty list fails at once, as it has no end node.
  size_t end = at + listLength, p = at;
  for (;;) {
    if (end - p < 4) return false;
    size_t len = size_t(b[p + 2]) | size_t(b[p + 3]) << 8;
    if (len < 4 || len > end - p) return false;
    if (b[p] == END_DEVICE_PATH_TYPE) break;
    p += len;
  }
  // The walk stops at either kind of end node, so the node found is left out and an end-entire
  // node takes its place. Optional data starts at end, after the whole list, even if more
  // instances follow the first.
  o.DevicePath.assign(b + at, b + p);
  const uint8_t endNode[4] = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
  o.DevicePath.insert(o.DevicePath.end(), endNode, endNode + 4);
  o.OptionalData.assign(b + end, b + size);
  return true;
}

bool ApplyBootManagerVariables(const Machine &m, std::string &error) {
  VariableStore *store = ActiveVariableStore();
  if (!store) return true;
  if (!SeedConsoleVariables(*store, m, error)) return false;
  const BootManagerDesc &bm = m.BootManager;
  std::vector<uint16_t> bootOrder = bm.BootOrder;
  if (bm.BootOptions.empty()) {
    std::vector<uint8_t> option;
    if (m.DefaultVariableSeeds && DefaultBootOption(m, option)) {
      store->Seed(u"Boot0000", kGlobal, kNonVolatile, option);
      // An order given in the description stays, even though Boot0000 is the only option made
      // here.
      if (!bm.BootOrderSet) bootOrder = {0};
    }
    if (!bootOrder.empty()) {
      std::vector<uint8_t> data;
      for (uint16_t n : bootOrder) PutLe(data, n, 2);
      store->Seed(u"BootOrder", kGlobal, kNonVolatile, data);
    }
  } else if (!SeedOptions(*store, u"Boot", u"BootOrder", bm.BootOptions, bm.BootOrderSet, bm.BootOrder, error)) {
    return false;
  }
  if (!SeedOptions(*store, u"Driver", u"DriverOrder", bm.DriverOptions, bm.DriverOrderSet, bm.DriverOrder, error))
    return false;
  // The option booted now: the first of BootOrder as the store holds it.
  UINTN size = 0;
  EFI_GUID global = kGlobal;
  // With a size of 0 the first Get only reports the length. The store is asked, not bootOrder,
  // because a kept store may hold another order; its first two bytes, say 03 00, are copied
  // unchanged into BootCurrent.
  if (store->Get(u"BootOrder", &global, nullptr, &size, nullptr) == EFI_BUFFER_TOO_SMALL && size >= 2) {
    std::vector<uint8_t> order(size);
    if (store->Get(u"BootOrder", &global, nullptr, &size, order.data()) == EFI_SUCCESS)
      store->Seed(u"BootCurrent", kGlobal, kVolatile, {order[0], order[1]});
  }
  return true;
}

} // namespace emu
