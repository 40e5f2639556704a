// EFI_SIMPLE_FILE_SYSTEM_PROTOCOL and EFI_FILE_PROTOCOL (revision 1) over a
// HostVolume, with the behaviour of a FAT file system driver.
#pragma once
#include "emulator/storage/host_volume.h"
#include "firmware/simple_file_system.h"

namespace emu {

// One file system instance. Protocol is what gets installed on the volume's
// handle; the instance owns the volume and every file handle opened on it.
struct FileSystem {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL Protocol;  // first: the instance is found from it
  HostVolume Volume;
};

// Fills fs->Protocol (the volume must be open).
void InitFileSystem(FileSystem *fs);
// Closes every file handle still open on fs (at shutdown); their protocol
// pointers become invalid and later calls through them are refused.
void CloseFileHandles(FileSystem *fs);
// Number of file handles open on fs.
size_t OpenFileHandles(const FileSystem *fs);

} // namespace emu
