// The firmware's memory map for the debug commands: reading it, and the
// check that keeps direct memory access inside what the map describes.
#pragma once
#include "firmware/runtime/owned_pool.h"
#include "firmware/uefi_base.h"

// The map in a pool block of its own (*Map owns it) with its size and the
// firmware's descriptor size (at least the structure's); false when the
// firmware does not give one.
bool ReadMemoryMap(OwnedPool<UINT8> *Map, UINTN *MapSize, UINTN *DescriptorSize);

// True when every byte of [Address, Address + Size) lies in descriptors of
// the memory map (of any type; adjacent descriptors join) and the range does
// not wrap. Size 0 is a range of one byte.
bool IsRangeInMemoryMap(UINT64 Address, UINT64 Size);
