// The boot manager: BootOrder walked, each load option parsed, loaded and
// started.
#include "emulator/boot/boot_manager.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "emulator/boot/boot_variables.h"
#include "emulator/core/firmware.h"
#include "firmware/device_path.h"
#include "firmware/global_variable.h"
#include "firmware/loaded_image.h"

namespace emu {
namespace {

// Walks the BootOrder variable and starts each bootable option in turn. BootFromBootOrder reads
// the order and then the Boot#### variables through ReadVariable, which asks for the size with an
// empty buffer before it fetches the data. ParseLoadOption splits the bytes, and the image is
// loaded, given its optional data and started. An option that is missing, malformed or cannot be
// loaded is passed over, and an image that returns also leads on to the next.
bool ReadVariable(const char16_t *name, std::vector<uint8_t> &out) {
  EFI_GUID global = EFI_GLOBAL_VARIABLE;
  UINTN size = 0;
  auto *n = const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(name));
  if (RuntimeServices()->GetVariable(n, &global, nullptr, &size, nullptr) != EFI_BUFFER_TOO_SMALL) return false;
  out.assign(size, 0);
  return RuntimeServices()->GetVariable(n, &global, nullptr, &size, out.data()) == EFI_SUCCESS &&
         (out.resize(size), true);
}

} // namespace

EFI_STATUS BootFromBootOrder(bool armWatchdog, bool &started) {
  started = false;
  EFI_STATUS last = EFI_NOT_FOUND;
  std::vector<uint8_t> order;
  if (!ReadVariable(u"BootOrder", order) || order.size() < 2) {
    fprintf(stderr, "uefi-emu: boot manager: no BootOrder\n");
    return last;
  }
  EFI_BOOT_SERVICES *bs = BootServices();
  // Two little-endian bytes per entry: 0A 00 is 0x000A and names Boot000A. An odd byte at the end
  // is ignored.
  for (size_t i = 0; i + 1 < order.size(); i += 2) {
    uint16_t number = uint16_t(order[i] | order[i + 1] << 8);
    char name8[9];
    snprintf(name8, sizeof name8, "Boot%04X", number);
    std::u16string name(name8, name8 + 8);
    std::vector<uint8_t> raw;
    LoadOption o;
    if (!ReadVariable(name.c_str(), raw)) {
      fprintf(stderr, "uefi-emu: boot manager: %s does not exist\n", name8);
      continue;
    }
    if (!ParseLoadOption(raw.data(), raw.size(), o)) {
      fprintf(stderr, "uefi-emu: boot manager: %s is not a valid load option\n", name8);
      continue;
    }
    std::string desc = Ucs2ToUtf8(reinterpret_cast<const CHAR16 *>(o.Description.c_str()), o.Description.size());
    // Inactive options, and applications (chosen from a menu, never booted
    // by the order), are passed over.
    if (!(o.Attributes & LOAD_OPTION_ACTIVE) || (o.Attributes & LOAD_OPTION_CATEGORY) != LOAD_OPTION_CATEGORY_BOOT)
      continue;
    EFI_HANDLE image = nullptr;
    EFI_STATUS s = bs->LoadImage(TRUE, FirmwareImageHandle(),
                                 reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(o.DevicePath.data()), nullptr, 0,
                                 &image);
    if (EFI_ERROR(s)) {
      fprintf(stderr, "uefi-emu: boot manager: %s \"%s\" cannot be loaded (status 0x%llx)\n", name8,
              desc.c_str(), (unsigned long long)s);
      continue;
    }
    EFI_GUID loadedGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
    EFI_LOADED_IMAGE_PROTOCOL *li = nullptr;
    // Done between load and start, as the image reads its options once it runs. The pointer goes
    // into o, which lives to the end of this pass and so through StartImage.
    if (bs->HandleProtocol(image, &loadedGuid, reinterpret_cast<void **>(&li)) == EFI_SUCCESS && li &&
        !o.OptionalData.empty()) {
      li->LoadOptions = o.OptionalData.data();
      li->LoadOptionsSize = UINT32(o.OptionalData.size());
    }
    if (armWatchdog) bs->SetWatchdogTimer(300, 0, 0, nullptr);
    UINTN exitSize = 0;
    CHAR16 *exitData = nullptr;
    // Set before the call, so an image that starts and returns an error still counts as started.
    started = true;
    last = bs->StartImage(image, &exitSize, &exitData);
    // Disarms the watchdog, which would otherwise go on counting while the next option is loaded.
    bs->SetWatchdogTimer(0, 0, 0, nullptr);
    FlushConsole();
    if (exitData) bs->FreePool(exitData);
    fprintf(stderr, "uefi-emu: boot manager: %s \"%s\" returned (status 0x%llx)\n", name8, desc.c_str(),
            (unsigned long long)last);
  }
  return last;
}

} // namespace emu
