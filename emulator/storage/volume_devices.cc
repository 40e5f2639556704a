// Volume handles over host directories.
#include "emulator/storage/volume_devices.h"

#include <limits.h>
#include <sys/stat.h>
#include <stdlib.h>

#include <cstring>
#include <vector>

#include "emulator/core/firmware.h"
#include "emulator/machine/device_path_builder.h"
#include "emulator/storage/file_system.h"

namespace emu {
namespace {

// Publishes host directories to the firmware as file-system handles and maps host files back to
// them. StartVolumeDevices works out a device path for each volume and passes it to AddVolume,
// which opens the directory, installs the two protocols on a new handle and records the result in
// gVolumes. That list drives both FindVolumeFilePath and the teardown in StopVolumeDevices, and it
// owns the FileSystem objects and path bytes that the installed interfaces point to.
struct VolumeDevice {
  FileSystem *Fs = nullptr;
  EFI_HANDLE Handle = nullptr;
  std::vector<uint8_t> DevicePath;
  std::string RealDir;
};

std::vector<VolumeDevice> *gVolumes = nullptr;
EFI_GUID gSfsGuid = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
EFI_GUID gDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;

constexpr uint64_t kDefaultPartitionLbas = 0x200000;  // 1 GiB in 512-byte sectors

// Builds a path for a volume without a configured one: the controller followed by an MBR
// hard-drive node for partition 1 at LBA 0x800. A sizeBytes of 1048576 gives 2048 sectors, and 0
// selects the default. The end node is left to AddVolume.
std::vector<uint8_t> DefaultPath(const char *controller, uint32_t signature, uint64_t sizeBytes) {
  std::vector<uint8_t> p;
  std::string error;
  AppendDevicePathText(controller, p, error);
  uint8_t sig[16] = {};
  memcpy(sig, &signature, 4);
  AppendHardDriveNode(p, 1, 0x800, sizeBytes ? sizeBytes / 512 : kDefaultPartitionLbas, sig,
                      MBR_TYPE_PCAT, SIGNATURE_TYPE_MBR);
  return p;
}

// Trailing slashes are dropped first, so "/srv/esp/" gives "esp"; a lone "/" gives an empty
// string.
std::string BaseName(const std::string &dir) {
  std::string d = dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  size_t s = d.rfind('/');
  return s == std::string::npos ? d : d.substr(s + 1);
}

EFI_STATUS AddVolume(const VolumeDesc &desc, const std::string &defaultLabel,
                     std::vector<uint8_t> path, std::string &error) {
  VolumeDevice dev;
  dev.Fs = new FileSystem{};
  if (!dev.Fs->Volume.Open(desc, defaultLabel, error)) {
    delete dev.Fs;
    return EFI_NOT_FOUND;
  }
  InitFileSystem(dev.Fs);
  char real[PATH_MAX];
  // Links are resolved here because FindVolumeFilePath compares this directory with a resolved
  // file path.
  dev.RealDir = realpath(desc.HostDir.c_str(), real) ? real : desc.HostDir;
  AppendEndNode(path);
  dev.DevicePath = std::move(path);
  EFI_BOOT_SERVICES *bs = BootServices();
  EFI_STATUS s = bs->InstallProtocolInterface(&dev.Handle, &gDevicePathGuid, EFI_NATIVE_INTERFACE,
                                              dev.DevicePath.data());
  if (!EFI_ERROR(s))
    s = bs->InstallProtocolInterface(&dev.Handle, &gSfsGuid, EFI_NATIVE_INTERFACE, &dev.Fs->Protocol);
  if (EFI_ERROR(s)) {
    error = "cannot install the file system of " + desc.HostDir;
    delete dev.Fs;
    return s;
  }
  // Moving the record keeps the vector's heap buffer, so the path address already given to the
  // firmware stays valid, also when gVolumes grows later.
  gVolumes->push_back(std::move(dev));
  return EFI_SUCCESS;
}

} // namespace

// On an error, volumes added earlier stay installed and listed until StopVolumeDevices runs, which
// the next start does first.
EFI_STATUS StartVolumeDevices(const Machine &m, std::string &error) {
  StopVolumeDevices();
  gVolumes = new std::vector<VolumeDevice>;
  auto addBoot = [&]() -> EFI_STATUS {
    if (m.BootImage.empty()) return EFI_SUCCESS;
    VolumeDesc boot;
    size_t slash = m.BootImage.rfind('/');
    // "dir/boot.efi" gives "dir", "/boot.efi" gives "/", and a bare file name gives the current
    // directory.
    boot.HostDir = slash == std::string::npos ? "." : slash == 0 ? "/" : m.BootImage.substr(0, slash);
    // No directory, no boot volume: loading the image then fails as it should.
    struct stat st;
    if (stat(boot.HostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return EFI_SUCCESS;
    boot.ReadOnly = true;
    boot.Label = m.BootVolumeLabel;
    std::vector<uint8_t> path;
    if (m.BootVolumeDevicePath.empty()) {
      path = DefaultPath("PciRoot(0x0)/Pci(0x2,0x0)/Sata(0x0,0xFFFF,0x0)", 0xB0070000U, 0);
    } else if (!AppendDevicePathText(m.BootVolumeDevicePath, path, error)) {
      return EFI_INVALID_PARAMETER;
    }
    return AddVolume(boot, m.BootVolumeLabel, path, error);
  };
  EFI_STATUS s = EFI_SUCCESS;
  if (m.BootVolumeFirst && EFI_ERROR(s = addBoot())) return s;
  for (size_t i = 0; i < m.Volumes.size(); ++i) {
    const VolumeDesc &v = m.Volumes[i];
    std::vector<uint8_t> path;
    if (v.DevicePath.empty()) {
      std::string ctrl = "PciRoot(0x0)/Pci(0x1,0x0)/Sata(" + std::to_string(i) + ",0xFFFF,0x0)";
      // The index goes into both the port and the signature so that default paths differ: volume 2
      // gets Sata(2,0xFFFF,0x0) and signature 0x5EED0002.
      path = DefaultPath(ctrl.c_str(), 0x5EED0000U + uint32_t(i), v.SizeBytes);
    } else if (!AppendDevicePathText(v.DevicePath, path, error)) {
      return EFI_INVALID_PARAMETER;
    }
    s = AddVolume(v, BaseName(v.HostDir), path, error);
    if (EFI_ERROR(s)) return s;
  }
  if (!m.BootVolumeFirst && EFI_ERROR(s = addBoot())) return s;
  return EFI_SUCCESS;
}

void StopVolumeDevices() {
  if (!gVolumes) return;
  // Volumes go in reverse order of installation. Open files are closed and the interfaces
  // withdrawn before the FileSystem behind them is deleted; with the firmware down, the protocol
  // calls are skipped.
  for (auto it = gVolumes->rbegin(); it != gVolumes->rend(); ++it) {
    CloseFileHandles(it->Fs);
    if (FirmwareIsUp()) {
      BootServices()->UninstallProtocolInterface(it->Handle, &gSfsGuid, &it->Fs->Protocol);
      BootServices()->UninstallProtocolInterface(it->Handle, &gDevicePathGuid, it->DevicePath.data());
    }
    delete it->Fs;
  }
  delete gVolumes;
  gVolumes = nullptr;
}

// Returns the handle of the first volume, in installation order, whose directory contains the
// file, plus a path relative to that volume. The file must exist, since realpath has to resolve
// it. On false the outputs are not written.
bool FindVolumeFilePath(const std::string &hostPath, EFI_HANDLE *device,
                        EFI_DEVICE_PATH_PROTOCOL **filePath) {
  if (!gVolumes || !device || !filePath) return false;
  char real[PATH_MAX];
  if (!realpath(hostPath.c_str(), real)) return false;
  std::string file = real;
  for (const VolumeDevice &v : *gVolumes) {
    const std::string &d = v.RealDir;
    // The added slash stops "/srv/esp" from matching "/srv/esp2/a.efi"; the root already ends in
    // one.
    std::string prefix = d == "/" ? d : d + "/";
    if (file.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rel = file.substr(prefix.size());
    std::u16string p = u"\\";
    // With "/srv/esp" as the volume, "/srv/esp/EFI/a.efi" becomes "\EFI\a.efi".
    for (char16_t c : Utf8ToUcs2(rel)) p.push_back(c == u'/' ? u'\\' : c);
    std::vector<uint8_t> node = FilePathDevicePath(p);
    // The copy outlives this call and is not tracked here, so releasing it, with delete[], falls
    // to the caller.
    uint8_t *copy = new uint8_t[node.size()];
    memcpy(copy, node.data(), node.size());
    *device = v.Handle;
    *filePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(copy);
    return true;
  }
  return false;
}

} // namespace emu
