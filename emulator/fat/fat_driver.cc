// FAT driver binding over disk I/O.
#include "emulator/fat/fat_driver.h"

#include <vector>

#include "emulator/core/firmware.h"
#include "emulator/fat/fat_file_protocol.h"
#include "firmware/block_io.h"
#include "firmware/component_name.h"
#include "firmware/disk_io.h"
#include "firmware/driver_binding.h"

namespace emu {
namespace {

// Offers a UEFI driver binding that mounts FAT volumes from disk I/O and publishes a file-system
// protocol on the same handle. Supported probes a controller, Start mounts it and records it in
// gMounted, and Stop undoes both. StartFatDriver has to create gMounted before it installs the
// binding, because Start appends to it unchecked. StopFatDriver disconnects the volumes while the
// firmware is up and then frees whatever is still listed.
struct Mounted {
  // Owned by this entry: allocated in Start, deleted in Stop or StopFatDriver.
  fat::SimpleFileSystem *Sfs;
  EFI_HANDLE Controller;
};

EFI_GUID gDiskIoGuid = EFI_DISK_IO_PROTOCOL_GUID;
EFI_GUID gBlockIoGuid = EFI_BLOCK_IO_PROTOCOL_GUID;
EFI_GUID gSfsGuid = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
EFI_GUID gBindingGuid = EFI_DRIVER_BINDING_PROTOCOL_GUID;
EFI_GUID gName2Guid = EFI_COMPONENT_NAME2_PROTOCOL_GUID;
EFI_GUID gNameGuid = EFI_COMPONENT_NAME_PROTOCOL_GUID;

// These three stay at fixed addresses because the handle database keeps pointers to them, not
// copies.
EFI_DRIVER_BINDING_PROTOCOL gBinding;
EFI_COMPONENT_NAME2_PROTOCOL gName2;
EFI_COMPONENT_NAME_PROTOCOL gName;
// Non-null also means the driver is already started.
EFI_HANDLE gDriverHandle = nullptr;
std::vector<Mounted> *gMounted = nullptr;
CHAR16 gDriverName[] = u"FAT File System Driver";
CHAR16 gControllerName[] = u"FAT File System";
// The newer name protocol uses RFC 4646 codes, the older one three-letter ISO 639-2 codes.
CHAR8 gLanguages2[] = "en";
CHAR8 gLanguages[] = "eng";

// The result points into the vector, so the next push_back or erase can invalidate it.
Mounted *FindMounted(EFI_HANDLE controller) {
  if (!gMounted) return nullptr;
  for (Mounted &m : *gMounted)
    if (m.Controller == controller) return &m;
  return nullptr;
}

// A disk whose block I/O has partition children is not a volume itself.
bool HasPartitionChildren(EFI_HANDLE controller) {
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *entries = nullptr;
  UINTN count = 0;
  EFI_BOOT_SERVICES *bs = BootServices();
  // A failed query counts as having no children.
  if (bs->OpenProtocolInformation(controller, &gBlockIoGuid, &entries, &count) != EFI_SUCCESS) return false;
  bool children = false;
  for (UINTN i = 0; i < count; ++i) children |= (entries[i].Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0;
  bs->FreePool(entries);
  return children;
}

EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL *) {
  EFI_BOOT_SERVICES *bs = BootServices();
  VOID *iface = nullptr;
  // TEST_PROTOCOL just checks presence and needs no matching close.
  if (bs->OpenProtocol(controller, &gBlockIoGuid, &iface, This->DriverBindingHandle, controller,
                       EFI_OPEN_PROTOCOL_TEST_PROTOCOL) != EFI_SUCCESS)
    return EFI_UNSUPPORTED;
  // Opening BY_DRIVER is the real probe: it fails while a driver, this one included, already holds
  // disk I/O. It is closed again at once because Supported must leave the controller as it found
  // it.
  EFI_STATUS s = bs->OpenProtocol(controller, &gDiskIoGuid, &iface, This->DriverBindingHandle, controller,
                                  EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(s)) return s;
  bs->CloseProtocol(controller, &gDiskIoGuid, This->DriverBindingHandle, controller);
  return HasPartitionChildren(controller) ? EFI_UNSUPPORTED : EFI_SUCCESS;
}

// Clock handed to Mount; a failed GetTime gives an all-zero time instead of an error.
EFI_TIME FirmwareNow() {
  EFI_TIME t{};
  if (RuntimeServices()->GetTime(&t, nullptr) != EFI_SUCCESS) t = EFI_TIME{};
  return t;
}

EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL *) {
  EFI_BOOT_SERVICES *bs = BootServices();
  EFI_BLOCK_IO_PROTOCOL *blockIo = nullptr;
  EFI_DISK_IO_PROTOCOL *diskIo = nullptr;
  EFI_STATUS s = bs->OpenProtocol(controller, &gBlockIoGuid, reinterpret_cast<VOID **>(&blockIo),
                                  This->DriverBindingHandle, controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(s)) return s;
  // This open lasts as long as the mount and is released in Stop, which keeps a second driver from
  // taking the disk.
  s = bs->OpenProtocol(controller, &gDiskIoGuid, reinterpret_cast<VOID **>(&diskIo), This->DriverBindingHandle,
                       controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(s)) return s;
  EFI_BLOCK_IO_MEDIA *media = blockIo->Media;
  auto *sfs = new fat::SimpleFileSystem{};
  if (!media->MediaPresent) {
    s = EFI_NO_MEDIA;
  } else {
    // The id is fixed at mount time. After a media change, disk I/O refuses the old id and the
    // callbacks below return false.
    UINT32 mediaId = media->MediaId;
    // LastBlock is inclusive, hence the +1: LastBlock 2879 with 512-byte blocks gives 2880 * 512 =
    // 1474560 bytes.
    uint64_t bytes = (media->LastBlock + 1) * uint64_t(media->BlockSize);
    // Both callbacks capture by value because the mounted file system uses them after Start has
    // returned.
    auto read = [diskIo, mediaId](uint64_t offset, size_t size, void *out) {
      return diskIo->ReadDisk(diskIo, mediaId, offset, size, out) == EFI_SUCCESS;
    };
    auto write = [diskIo, mediaId](uint64_t offset, size_t size, const void *in) {
      return diskIo->WriteDisk(diskIo, mediaId, offset, size, const_cast<void *>(in)) == EFI_SUCCESS;
    };
    s = sfs->Fs.Mount(bytes, read, write, media->ReadOnly, FirmwareNow);
  }
  if (!EFI_ERROR(s)) {
    fat::InitSimpleFileSystem(sfs);
    EFI_HANDLE h = controller;
    s = bs->InstallProtocolInterface(&h, &gSfsGuid, EFI_NATIVE_INTERFACE, &sfs->Protocol);
  }
  // Shared cleanup for missing media, a failed mount and a failed install. Block I/O was opened
  // with GET_PROTOCOL and needs no close.
  if (EFI_ERROR(s)) {
    delete sfs;
    bs->CloseProtocol(controller, &gDiskIoGuid, This->DriverBindingHandle, controller);
    return s;
  }
  gMounted->push_back({sfs, controller});
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE controller, UINTN, EFI_HANDLE *) {
  Mounted *m = FindMounted(controller);
  if (!m) return EFI_DEVICE_ERROR;
  EFI_BOOT_SERVICES *bs = BootServices();
  // Open files go first: closing one may still write its modification stamp, which needs the
  // mounted volume and disk I/O.
  fat::CloseFatHandles(m->Sfs);
  EFI_STATUS s = bs->UninstallProtocolInterface(controller, &gSfsGuid, &m->Sfs->Protocol);
  // The entry stays in gMounted here, so a later Stop can find the controller again.
  if (EFI_ERROR(s)) return s;
  bs->CloseProtocol(controller, &gDiskIoGuid, This->DriverBindingHandle, controller);
  delete m->Sfs;
  // Pointer minus data() is the index of the entry. The erase comes last because m points into the
  // vector.
  gMounted->erase(gMounted->begin() + (m - gMounted->data()));
  return EFI_SUCCESS;
}

// Exact match, not a prefix match: "en-US" passes the loop for "en" but fails on the '-' after it.
// A shorter string fails at its terminator, so nothing beyond it is read.
bool LanguageIn(const CHAR8 *language, const char *want) {
  if (!language) return false;
  size_t i = 0;
  for (; want[i]; ++i)
    if (language[i] != want[i]) return false;
  return language[i] == 0;
}

EFI_STATUS NameFor(EFI_COMPONENT_NAME_PROTOCOL *This, CHAR8 *language, CHAR16 *name, CHAR16 **out) {
  if (!language || !out) return EFI_INVALID_PARAMETER;
  // Both name protocols share these functions, so the address in This decides which language code
  // is expected.
  if (!LanguageIn(language, This == &gName ? "eng" : "en")) return EFI_UNSUPPORTED;
  *out = name;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME_PROTOCOL *This, CHAR8 *language, CHAR16 **name) {
  return NameFor(This, language, gDriverName, name);
}

EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME_PROTOCOL *This, EFI_HANDLE controller, EFI_HANDLE child,
                                    CHAR8 *language, CHAR16 **name) {
  // The driver creates no child handles, so a query naming a child is refused.
  if (!controller || child || !FindMounted(controller)) return EFI_UNSUPPORTED;
  return NameFor(This, language, gControllerName, name);
}

} // namespace

EFI_STATUS StartFatDriver() {
  if (gDriverHandle) return EFI_SUCCESS;
  gMounted = new std::vector<Mounted>;
  // The binding handle is still unknown here; it is filled in once the first install has created
  // it.
  gBinding = {Supported, Start, Stop, 0x10, FirmwareImageHandle(), nullptr};
  gName2 = {GetDriverName, GetControllerName, gLanguages2};
  gName = {GetDriverName, GetControllerName, gLanguages};
  EFI_BOOT_SERVICES *bs = BootServices();
  // A null gDriverHandle makes this install create the handle; the next two add to it.
  EFI_STATUS s = bs->InstallProtocolInterface(&gDriverHandle, &gBindingGuid, EFI_NATIVE_INTERFACE, &gBinding);
  gBinding.DriverBindingHandle = gDriverHandle;
  if (!EFI_ERROR(s)) s = bs->InstallProtocolInterface(&gDriverHandle, &gName2Guid, EFI_NATIVE_INTERFACE, &gName2);
  if (!EFI_ERROR(s)) s = bs->InstallProtocolInterface(&gDriverHandle, &gNameGuid, EFI_NATIVE_INTERFACE, &gName);
  return s;
}

void StopFatDriver() {
  if (!gMounted) return;
  // With the firmware down, protocol calls are skipped and just the memory below is freed.
  if (FirmwareIsUp() && gDriverHandle) {
    EFI_BOOT_SERVICES *bs = BootServices();
    // Disconnecting reaches Stop, which erases the entry and so shrinks the list. If that fails
    // Stop is called directly, and if both fail the break prevents an endless loop.
    while (!gMounted->empty()) {
      EFI_HANDLE c = gMounted->back().Controller;
      if (bs->DisconnectController(c, gDriverHandle, nullptr) != EFI_SUCCESS &&
          Stop(&gBinding, c, 0, nullptr) != EFI_SUCCESS)
        break;
    }
    bs->UninstallProtocolInterface(gDriverHandle, &gNameGuid, &gName);
    bs->UninstallProtocolInterface(gDriverHandle, &gName2Guid, &gName2);
    bs->UninstallProtocolInterface(gDriverHandle, &gBindingGuid, &gBinding);
  }
  // Frees entries that could not be stopped, or all of them when the firmware was already down.
  for (Mounted &m : *gMounted) {
    fat::CloseFatHandles(m.Sfs);
    delete m.Sfs;
  }
  delete gMounted;
  gMounted = nullptr;
  gDriverHandle = nullptr;
}

} // namespace emu
