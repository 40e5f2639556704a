// The byte forms of the file protocol's information records, shared by the
// emulator's file systems (directory volumes and FAT).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/simple_file_system.h"

namespace emu {

// Length of a UCS-2 string within max characters; SIZE_MAX when no
// terminator comes before max.
size_t Ucs2Len(const CHAR16 *s, size_t max);
// GetInfo's copy-out: EFI_BUFFER_TOO_SMALL with the size needed, or the
// bytes and their size.
EFI_STATUS CopyInfoOut(const std::vector<uint8_t> &bytes, UINTN *size, VOID *buffer);
// EFI_FILE_SYSTEM_INFO with the label after it.
std::vector<uint8_t> FileSystemInfoBytes(const std::u16string &label, bool readOnly, uint64_t volumeSize,
                                         uint64_t freeSpace, uint32_t blockSize);
// EFI_FILE_SYSTEM_VOLUME_LABEL: the label and its terminator.
std::vector<uint8_t> VolumeLabelBytes(const std::u16string &label);
// Whether any byte of t is set (a zero time means "leave it").
bool TimeGiven(const EFI_TIME &t);
// Reads an EFI_FILE_INFO handed to SetInfo: its sizes against bufferSize
// (EFI_BAD_BUFFER_SIZE), its name within them (EFI_INVALID_PARAMETER
// without a terminator) and its attribute bits (EFI_INVALID_PARAMETER for
// unknown ones).
EFI_STATUS ReadFileInfoRecord(UINTN bufferSize, const uint8_t *buffer, EFI_FILE_INFO &info, std::u16string &name);

} // namespace emu
