// The byte forms of the file protocol's information records.
#include "emulator/storage/file_info_records.h"

#include <cstring>

namespace emu {

// Converts between the file protocol's information records and byte vectors. The builders write a
// terminated label, after a fixed structure where the record has one, and CopyInfoOut hands
// finished bytes to a caller. ReadFileInfoRecord goes the other way and checks the sizes before it
// copies the name out.
size_t Ucs2Len(const CHAR16 *s, size_t max) {
  for (size_t i = 0; i < max; ++i)
    if (!s[i]) return i;
  return SIZE_MAX;
}

EFI_STATUS CopyInfoOut(const std::vector<uint8_t> &bytes, UINTN *size, VOID *buffer) {
  // The size check comes before the null check, so a caller can pass size 0 and a null buffer to
  // learn the size needed.
  if (*size < bytes.size()) {
    *size = bytes.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!buffer) return EFI_INVALID_PARAMETER;
  memcpy(buffer, bytes.data(), bytes.size());
  *size = bytes.size();
  return EFI_SUCCESS;
}

std::vector<uint8_t> FileSystemInfoBytes(const std::u16string &label, bool readOnly, uint64_t volumeSize,
                                         uint64_t freeSpace, uint32_t blockSize) {
  // A label of 3 characters adds (3 + 1) * 2 = 8 bytes to the fixed part.
  std::vector<uint8_t> b(SIZE_OF_EFI_FILE_SYSTEM_INFO + (label.size() + 1) * 2, 0);
  EFI_FILE_SYSTEM_INFO info{};
  info.Size = b.size();
  info.ReadOnly = readOnly;
  info.VolumeSize = volumeSize;
  info.FreeSpace = freeSpace;
  info.BlockSize = blockSize;
  memcpy(b.data(), &info, SIZE_OF_EFI_FILE_SYSTEM_INFO);
  memcpy(b.data() + SIZE_OF_EFI_FILE_SYSTEM_INFO, label.c_str(), (label.size() + 1) * 2);
  return b;
}

std::vector<uint8_t> VolumeLabelBytes(const std::u16string &label) {
  std::vector<uint8_t> b((label.size() + 1) * 2);
  memcpy(b.data(), label.c_str(), b.size());
  return b;
}

bool TimeGiven(const EFI_TIME &t) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(&t);
  for (size_t i = 0; i < sizeof t; ++i)
    if (p[i]) return true;
  return false;
}

EFI_STATUS ReadFileInfoRecord(UINTN bufferSize, const uint8_t *buffer, EFI_FILE_INFO &info, std::u16string &name) {
  if (bufferSize < SIZE_OF_EFI_FILE_INFO + 2) return EFI_BAD_BUFFER_SIZE;
  memcpy(&info, buffer, SIZE_OF_EFI_FILE_INFO);
  // Size is the caller's figure: it must leave room for a terminator and stay inside the buffer,
  // or the name copy below would read past its end.
  if (info.Size < SIZE_OF_EFI_FILE_INFO + 2 || info.Size > bufferSize) return EFI_BAD_BUFFER_SIZE;
  // An odd last byte is dropped by the division.
  size_t maxChars = size_t(info.Size - SIZE_OF_EFI_FILE_INFO) / 2;
  name.assign(maxChars, u'\0');
  memcpy(name.data(), buffer + SIZE_OF_EFI_FILE_INFO, maxChars * 2);
  size_t nameLen = Ucs2Len(name.c_str(), maxChars);
  if (nameLen == SIZE_MAX) return EFI_INVALID_PARAMETER;
  name.resize(nameLen);
  if (info.Attribute & ~EFI_FILE_VALID_ATTR) return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

} // namespace emu
