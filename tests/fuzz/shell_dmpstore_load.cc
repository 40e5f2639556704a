// Fuzzes the dmpstore save-file loader: any bytes are whole good records or
// refused as corrupted (or out of memory), never read past; what is taken
// is freed; and a file taken whole is rebuilt record for record into the
// very same bytes.
//
// Input: a mode byte, then the file. Mode bit 0: every record whose lengths
// fit gets its right CRC, so the checks behind the CRC are reached. Bit 1:
// the allocation (mode >> 2) from the start fails.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/commands/debug/dmpstore_save_file.h"
#include "unit/common/pool_fixture.h"

namespace {
EFI_STATUS EFIAPI Crc32(VOID *Data, UINTN Size, UINT32 *Crc) {
  UINT32 crc = 0xFFFFFFFF;
  for (UINTN i = 0; i < Size; ++i) {
    crc ^= static_cast<UINT8 *>(Data)[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  *Crc = ~crc;
  return EFI_SUCCESS;
}

void FixCrcs(std::vector<uint8_t> &File) {
  size_t at = 0;
  while (File.size() - at >= 8) {
    uint32_t name, data;
    memcpy(&name, &File[at], 4);
    memcpy(&data, &File[at + 4], 4);
    uint64_t size = uint64_t(name) + data + 32;
    if (size > File.size() - at) return;
    UINT32 crc;
    Crc32(&File[at], size_t(size) - 4, &crc);
    memcpy(&File[at + size_t(size) - 4], &crc, 4);
    at += size_t(size);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) return 0;
  pool_fixture::Scope pool;
  pool_fixture::Table()->CalculateCrc32 = Crc32;
  std::vector<uint8_t> file(Data + 1, Data + Size);
  if (Data[0] & 1) FixCrcs(file);
  if (Data[0] & 2) pool.FailAfter(Data[0] >> 2);
  ListEntry entries;
  InitList(&entries);
  // A copy of exactly the file's size, so reading past it is caught.
  uint8_t *bytes = static_cast<uint8_t *>(malloc(file.size() ? file.size() : 1));
  if (!file.empty()) memcpy(bytes, file.data(), file.size());
  EFI_STATUS status = ParseSaveFile(bytes, file.size(), &entries);
  pool_fixture::Pool().FailAt = -1;
  if (status == EFI_SUCCESS) {
    std::vector<uint8_t> again;
    LIST_FOR_EACH(link, &entries) {
      SavedVariable *v = LIST_RECORD(link, SavedVariable, Link);
      UINTN recordSize = 0;
      UINT8 *record = BuildSaveRecord(v->Name, &v->Guid, v->Attributes, v->Data, v->DataSize, &recordSize);
      if (!record) abort();
      again.insert(again.end(), record, record + recordSize);
      rt::Free(record);
    }
    if (again != file) abort();
  } else if (status != EFI_VOLUME_CORRUPTED && status != EFI_OUT_OF_RESOURCES) {
    abort();
  }
  FreeSavedVariables(&entries);
  free(bytes);
  if (pool.Leaked() != 0) abort();
  return 0;
}
