#include "shell/commands/debug/memory_map.h"
#include "firmware/runtime/image.h"

bool ReadMemoryMap(OwnedPool<UINT8> *Map, UINTN *MapSize, UINTN *DescriptorSize) {
  UINTN size = 0;
  UINTN key = 0;
  UINT32 version = 0;
  EFI_STATUS status = rt::gBS->GetMemoryMap(&size, nullptr, &key, DescriptorSize, &version);
  // The map can grow between the calls (the allocation below adds to it).
  for (int attempt = 0; attempt < 4 && status == EFI_BUFFER_TOO_SMALL; ++attempt) {
    size += 1024;
    *Map = AllocateOwned<UINT8>(size);
    if (!*Map) return false;
    status = rt::gBS->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map->get()), &key,
                                   DescriptorSize, &version);
  }
  if (EFI_ERROR(status) || !*Map || *DescriptorSize < sizeof(EFI_MEMORY_DESCRIPTOR)) return false;
  *MapSize = size;
  return true;
}

bool IsRangeInMemoryMap(UINT64 Address, UINT64 Size) {
  if (Size == 0) Size = 1;
  if (Address + (Size - 1) < Address) return false;
  OwnedPool<UINT8> map;
  UINTN mapSize = 0;
  UINTN descriptorSize = 0;
  if (!ReadMemoryMap(&map, &mapSize, &descriptorSize)) return false;
  // Grow the covered prefix [Address, covered) until no descriptor extends
  // it; the map is small, so the repeated passes cost little.
  UINT64 covered = Address;
  UINT64 last = Address + (Size - 1);
  for (bool grew = true; grew;) {
    grew = false;
    for (UINTN offset = 0; offset + sizeof(EFI_MEMORY_DESCRIPTOR) <= mapSize; offset += descriptorSize) {
      const auto *d = reinterpret_cast<const EFI_MEMORY_DESCRIPTOR *>(map.get() + offset);
      if (d->NumberOfPages == 0 || d->NumberOfPages > (~0ULL - d->PhysicalStart) / EFI_PAGE_SIZE) continue;
      UINT64 end = d->PhysicalStart + d->NumberOfPages * EFI_PAGE_SIZE;  // exclusive
      if (d->PhysicalStart <= covered && covered < end) {
        if (end - 1 >= last) return true;
        covered = end;
        grew = true;
      }
    }
  }
  return false;
}
