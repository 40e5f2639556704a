// EFI_SIMPLE_FILE_SYSTEM_PROTOCOL and EFI_FILE_PROTOCOL (revision 1) over a
// mounted FAT file system.
#pragma once
#include "emulator/fat/fat_file_system.h"
#include "firmware/simple_file_system.h"

namespace emu::fat {

// One mounted volume. Protocol is what gets installed on the partition's
// handle; the instance owns the file system and every file handle opened on it.
struct SimpleFileSystem {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL Protocol;  // first: the instance is found from it
  FileSystem Fs;
};

// Fills sfs->Protocol (the file system must be mounted).
void InitSimpleFileSystem(SimpleFileSystem *sfs);
// Closes every file handle still open on sfs; later calls through them are
// refused with EFI_INVALID_PARAMETER.
void CloseFatHandles(SimpleFileSystem *sfs);

} // namespace emu::fat
