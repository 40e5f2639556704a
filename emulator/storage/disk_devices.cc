// Disk images as block devices.
#include "emulator/storage/disk_devices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include "emulator/core/firmware.h"
#include "emulator/fat/fat_driver.h"
#include "emulator/machine/device_path_builder.h"
#include "emulator/storage/partition_table.h"
#include "firmware/block_io.h"
#include "firmware/disk_io.h"

namespace emu {
namespace {

// Serves disk image files, and the partitions found in them, as block and byte-addressed devices
// on firmware handles. StartDiskDevices opens an image, installs a device for the whole disk, then
// reads the partition layout through that device and installs a child for each entry. A read or
// write call gets back to its BlockDevice by pointer arithmetic, is looked up in gDevices, checked
// against Media and ends in Transfer, which adds the partition's start. Partitions borrow the
// descriptor of their disk, so StopDiskDevices goes through the list backwards.
struct BlockDevice {
  EFI_BLOCK_IO_PROTOCOL BlockIo;  // first
  EFI_DISK_IO_PROTOCOL DiskIo;
  // BlockIo.Media points at this member, so a device must stay at its address once NewDevice has
  // built it.
  EFI_BLOCK_IO_MEDIA Media;
  int Fd = -1;                    // shared with the parent for partitions
  uint64_t FirstLba = 0;          // of the partition within the image
  EFI_HANDLE Handle = nullptr;
  std::vector<uint8_t> DevicePath;
  BlockDevice *Parent = nullptr;
};

// In installation order, a disk before its partitions; null while stopped.
std::vector<BlockDevice *> *gDevices = nullptr;
EFI_GUID gBlockIoGuid = EFI_BLOCK_IO_PROTOCOL_GUID;
EFI_GUID gDiskIoGuid = EFI_DISK_IO_PROTOCOL_GUID;
EFI_GUID gDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;

BlockDevice *FromBlockIo(EFI_BLOCK_IO_PROTOCOL *p) { return reinterpret_cast<BlockDevice *>(p); }
BlockDevice *FromDiskIo(EFI_DISK_IO_PROTOCOL *p) {
  // DiskIo is not the first member, so its offset has to be taken off to reach the device.
  return reinterpret_cast<BlockDevice *>(reinterpret_cast<uint8_t *>(p) - offsetof(BlockDevice, DiskIo));
}

// Compares addresses only and does not read through d, so a pointer that belongs to no device just
// gives false.
bool Known(BlockDevice *d) {
  if (!gDevices) return false;
  for (BlockDevice *x : *gDevices)
    if (x == d) return true;
  return false;
}

// LastBlock is an index, hence the + 1: LastBlock 99 with 512-byte blocks gives 51200 bytes.
uint64_t MediaBytes(const BlockDevice *d) { return (d->Media.LastBlock + 1) * d->Media.BlockSize; }

// The offset is in bytes from the start of this device, and callers have already checked the
// range. For a partition at LBA 2048 with 512-byte blocks, offset 512 becomes image byte 1048576 +
// 512 = 1049088.
EFI_STATUS Transfer(BlockDevice *d, uint64_t offset, UINTN size, void *buffer, bool write) {
  uint64_t base = d->FirstLba * d->Media.BlockSize;
  uint64_t done = 0;
  while (done < size) {
    ssize_t n = write ? pwrite(d->Fd, static_cast<uint8_t *>(buffer) + done, size - done, off_t(base + offset + done))
                      : pread(d->Fd, static_cast<uint8_t *>(buffer) + done, size - done, off_t(base + offset + done));
    // An interrupted call moved no data, so the same piece is asked for again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += uint64_t(n);
  }
  if (done < size && !write) {
    memset(static_cast<uint8_t *>(buffer) + done, 0, size - done);  // past a short image: zeros
    return EFI_SUCCESS;
  }
  return done == size ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

EFI_STATUS CheckBlocks(BlockDevice *d, UINT32 mediaId, EFI_LBA lba, UINTN size, VOID *buffer) {
  if (!buffer) return EFI_INVALID_PARAMETER;
  if (mediaId != d->Media.MediaId) return EFI_MEDIA_CHANGED;
  if (size % d->Media.BlockSize) return EFI_BAD_BUFFER_SIZE;
  uint64_t blocks = size / d->Media.BlockSize;
  // Compared by subtraction so that a huge lba or count cannot wrap; the first test keeps the
  // difference from going below zero. With LastBlock 99, lba 98 leaves room for 99 - 98 + 1 = 2
  // blocks.
  if (lba > d->Media.LastBlock || blocks > d->Media.LastBlock - lba + 1) return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Reset(EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN) {
  // There is no device state to reset, so the call only tells whether This is a known device.
  return Known(FromBlockIo(This)) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI ReadBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 mediaId, EFI_LBA lba, UINTN size, VOID *buffer) {
  BlockDevice *d = FromBlockIo(This);
  if (!Known(d)) return EFI_INVALID_PARAMETER;
  // A zero-length request needs neither a buffer nor a valid lba; only the media id counts.
  if (size == 0) return mediaId == d->Media.MediaId ? EFI_SUCCESS : EFI_MEDIA_CHANGED;
  EFI_STATUS s = CheckBlocks(d, mediaId, lba, size, buffer);
  return EFI_ERROR(s) ? s : Transfer(d, lba * d->Media.BlockSize, size, buffer, false);
}

EFI_STATUS EFIAPI WriteBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 mediaId, EFI_LBA lba, UINTN size, VOID *buffer) {
  BlockDevice *d = FromBlockIo(This);
  if (!Known(d)) return EFI_INVALID_PARAMETER;
  // Write protection is answered ahead of a wrong media id or a bad range.
  if (d->Media.ReadOnly) return EFI_WRITE_PROTECTED;
  if (size == 0) return mediaId == d->Media.MediaId ? EFI_SUCCESS : EFI_MEDIA_CHANGED;
  EFI_STATUS s = CheckBlocks(d, mediaId, lba, size, buffer);
  return EFI_ERROR(s) ? s : Transfer(d, lba * d->Media.BlockSize, size, buffer, true);
}

EFI_STATUS EFIAPI FlushBlocks(EFI_BLOCK_IO_PROTOCOL *This) {
  BlockDevice *d = FromBlockIo(This);
  if (!Known(d)) return EFI_INVALID_PARAMETER;
  if (d->Media.ReadOnly) return EFI_WRITE_PROTECTED;
  // The descriptor is shared, so flushing a partition syncs the whole image.
  return fdatasync(d->Fd) == 0 ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

// Common body of ReadDisk and WriteDisk. Offset and size are in bytes and need not be multiples of
// the block size, since Transfer addresses the image by byte.
EFI_STATUS DiskTransfer(EFI_DISK_IO_PROTOCOL *This, UINT32 mediaId, UINT64 offset, UINTN size, VOID *buffer,
                        bool write) {
  BlockDevice *d = FromDiskIo(This);
  if (!Known(d)) return EFI_INVALID_PARAMETER;
  if (write && d->Media.ReadOnly) return EFI_WRITE_PROTECTED;
  if (mediaId != d->Media.MediaId) return EFI_MEDIA_CHANGED;
  if (size == 0) return EFI_SUCCESS;
  if (!buffer) return EFI_INVALID_PARAMETER;
  uint64_t total = MediaBytes(d);
  // A transfer may end exactly at total. Comparing size with what remains avoids the overflow that
  // offset + size could have.
  if (offset > total || size > total - offset) return EFI_INVALID_PARAMETER;
  return Transfer(d, offset, size, buffer, write);
}

EFI_STATUS EFIAPI ReadDisk(EFI_DISK_IO_PROTOCOL *This, UINT32 mediaId, UINT64 offset, UINTN size, VOID *buffer) {
  return DiskTransfer(This, mediaId, offset, size, buffer, false);
}

EFI_STATUS EFIAPI WriteDisk(EFI_DISK_IO_PROTOCOL *This, UINT32 mediaId, UINT64 offset, UINTN size, VOID *buffer) {
  return DiskTransfer(This, mediaId, offset, size, buffer, true);
}

// Fills in what disks and partitions have in common; the caller still sets the descriptor,
// geometry and device path before Install.
BlockDevice *NewDevice() {
  BlockDevice *d = new BlockDevice{};
  d->BlockIo.Revision = EFI_BLOCK_IO_PROTOCOL_REVISION3;
  d->BlockIo.Media = &d->Media;
  d->BlockIo.Reset = Reset;
  d->BlockIo.ReadBlocks = ReadBlocks;
  d->BlockIo.WriteBlocks = WriteBlocks;
  d->BlockIo.FlushBlocks = FlushBlocks;
  d->DiskIo.Revision = EFI_DISK_IO_PROTOCOL_REVISION;
  d->DiskIo.ReadDisk = ReadDisk;
  d->DiskIo.WriteDisk = WriteDisk;
  d->Media.MediaPresent = TRUE;
  d->Media.IoAlign = 0;
  d->Media.LogicalBlocksPerPhysicalBlock = 1;
  return d;
}

// The null Handle makes the first call create a handle, and the next two add to it. DevicePath
// must be complete by now: the firmware is given its data pointer, and a later append could move
// the vector's storage.
EFI_STATUS Install(BlockDevice *d) {
  EFI_BOOT_SERVICES *bs = BootServices();
  EFI_STATUS s = bs->InstallProtocolInterface(&d->Handle, &gDevicePathGuid, EFI_NATIVE_INTERFACE, d->DevicePath.data());
  if (!EFI_ERROR(s)) s = bs->InstallProtocolInterface(&d->Handle, &gBlockIoGuid, EFI_NATIVE_INTERFACE, &d->BlockIo);
  if (!EFI_ERROR(s)) s = bs->InstallProtocolInterface(&d->Handle, &gDiskIoGuid, EFI_NATIVE_INTERFACE, &d->DiskIo);
  gDevices->push_back(d);  // uninstalled on stop whatever succeeded
  if (!EFI_ERROR(s) && d->Parent) {
    VOID *iface = nullptr;
    // Records the partition as a child user of the disk's block protocol; StopDiskDevices closes
    // this again with the same arguments.
    bs->OpenProtocol(d->Parent->Handle, &gBlockIoGuid, &iface, FirmwareImageHandle(), d->Handle,
                     EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  }
  return s;
}

// The index is the position among all disks, not among those of one kind: a CD-ROM listed after
// two other disks gets Sata(2,...). CdRom is tested first and wins over Removable.
std::string DefaultDiskPath(const DiskDesc &d, size_t index) {
  std::string i = std::to_string(index);
  if (d.CdRom) return "PciRoot(0x0)/Pci(0x1,0x1)/Sata(" + i + ",0xFFFF,0x0)";
  if (d.Removable) return "PciRoot(0x0)/Pci(0x14,0x0)/Usb(" + i + ",0x0)";
  return "PciRoot(0x0)/Pci(0x3,0x0)/Scsi(" + i + ",0x0)";
}

} // namespace

EFI_STATUS StartDiskDevices(const Machine &m, std::string &error) {
  StopDiskDevices();
  gDevices = new std::vector<BlockDevice *>;
  for (size_t i = 0; i < m.Disks.size(); ++i) {
    const DiskDesc &desc = m.Disks[i];
    bool readOnly = desc.ReadOnly || desc.CdRom;
    int fd = open(desc.ImageFile.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      error = "disk " + desc.ImageFile + ": " + (fd < 0 ? strerror(errno) : "not a regular file");
      if (fd >= 0) close(fd);
      return EFI_NOT_FOUND;
    }
    uint32_t bs = desc.CdRom && desc.BlockSize == 512 ? 2048 : desc.BlockSize;
    if (uint64_t(st.st_size) < bs) {
      error = "disk " + desc.ImageFile + ": smaller than one block";
      close(fd);
      return EFI_INVALID_PARAMETER;
    }
    BlockDevice *disk = NewDevice();
    disk->Fd = fd;
    disk->Media.MediaId = 1;
    disk->Media.BlockSize = bs;
    disk->Media.LastBlock = uint64_t(st.st_size) / bs - 1;
    disk->Media.ReadOnly = readOnly;
    disk->Media.RemovableMedia = desc.Removable || desc.CdRom;
    std::string text = desc.DevicePath.empty() ? DefaultDiskPath(desc, i) : desc.DevicePath;
    if (!AppendDevicePathText(text, disk->DevicePath, error)) {
      close(fd);
      delete disk;
      return EFI_INVALID_PARAMETER;
    }
    std::vector<uint8_t> parentPath = disk->DevicePath;
    AppendEndNode(disk->DevicePath);
    EFI_STATUS s = Install(disk);
    if (EFI_ERROR(s)) return s;
    auto read = [disk](uint64_t lba, uint32_t count, uint8_t *out) {
      if (lba > disk->Media.LastBlock || count > disk->Media.LastBlock - lba + 1) return false;
      return Transfer(disk, lba * disk->Media.BlockSize, UINTN(count) * disk->Media.BlockSize, out, false) ==
             EFI_SUCCESS;
    };
    std::vector<PartitionEntry> parts = desc.CdRom ? ReadElToritoImages(bs, disk->Media.LastBlock + 1, read)
                                                   : ReadPartitionTable(bs, disk->Media.LastBlock + 1, read);
    for (const PartitionEntry &pe : parts) {
      BlockDevice *part = NewDevice();
      part->Fd = fd;
      part->Parent = disk;
      part->FirstLba = pe.StartLba;
      part->Media = disk->Media;
      part->Media.LogicalPartition = TRUE;
      part->Media.LastBlock = pe.SizeLba - 1;
      part->DevicePath = parentPath;
      if (desc.CdRom)
        AppendCdromNode(part->DevicePath, pe.Number, pe.StartLba, pe.SizeLba);
      else
        AppendHardDriveNode(part->DevicePath, pe.Number, pe.StartLba, pe.SizeLba, pe.Signature,
                            pe.Gpt ? MBR_TYPE_EFI_PARTITION_TABLE_HEADER : MBR_TYPE_PCAT,
                            pe.Gpt ? SIGNATURE_TYPE_GUID : SIGNATURE_TYPE_MBR);
      AppendEndNode(part->DevicePath);
      s = Install(part);
      if (EFI_ERROR(s)) return s;
    }
  }
  // Volumes on the disks get their file systems when they are connected.
  return m.Disks.empty() ? EFI_SUCCESS : StartFatDriver();
}

void StopDiskDevices() {
  StopFatDriver();
  if (!gDevices) return;
  bool up = FirmwareIsUp();
  for (auto it = gDevices->rbegin(); it != gDevices->rend(); ++it) {
    BlockDevice *d = *it;
    if (up && d->Handle) {
      EFI_BOOT_SERVICES *bs = BootServices();
      if (d->Parent) bs->CloseProtocol(d->Parent->Handle, &gBlockIoGuid, FirmwareImageHandle(), d->Handle);
      bs->UninstallProtocolInterface(d->Handle, &gDiskIoGuid, &d->DiskIo);
      bs->UninstallProtocolInterface(d->Handle, &gBlockIoGuid, &d->BlockIo);
      bs->UninstallProtocolInterface(d->Handle, &gDevicePathGuid, d->DevicePath.data());
    }
    if (!d->Parent && d->Fd >= 0) close(d->Fd);
    delete d;
  }
  delete gDevices;
  gDevices = nullptr;
}

} // namespace emu
