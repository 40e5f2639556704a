// Record tags: every driver record starts with a 32-bit tag whose four bytes,
// stored little-endian, spell its name; a record is found again from a pointer
// into it and checked by its tag.
#pragma once
#include "firmware/uefi_base.h"

constexpr UINT32 MakeTag(char A, char B, char C, char D) {
  return static_cast<UINT32>(static_cast<UINT8>(A)) | static_cast<UINT32>(static_cast<UINT8>(B)) << 8 |
         static_cast<UINT32>(static_cast<UINT8>(C)) << 16 | static_cast<UINT32>(static_cast<UINT8>(D)) << 24;
}

constexpr UINT32 kNicServiceTag = MakeTag('I', 'P', '4', 'S');
constexpr UINT32 kChildTag = MakeTag('I', 'P', '4', 'P');
constexpr UINT32 kInterfaceTag = MakeTag('I', 'P', 'I', 'F');
constexpr UINT32 kSettingsTag = MakeTag('I', 'P', 'C', '2');
constexpr UINT32 kFormTag = MakeTag('I', 'F', 'C', 'I');
constexpr UINT32 kRxRequestTag = MakeTag('I', 'P', 'F', 'R');
constexpr UINT32 kTxRequestTag = MakeTag('I', 'P', 'F', 'T');
constexpr UINT32 kArpWaitTag = MakeTag('I', 'P', 'F', 'A');
constexpr UINT32 kPacketTag = MakeTag('n', 'b', 'u', 'f');
constexpr UINT32 kStorageTag = MakeTag('n', 'v', 'e', 'c');

// The record of type T that embeds Field at Pointer.
#define RECORD_OF(Pointer, Type, Field) \
  reinterpret_cast<Type *>(reinterpret_cast<UINT8 *>(Pointer) - __builtin_offsetof(Type, Field))
