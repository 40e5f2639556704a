// The persisted interface configuration: one variable image holding a
// checksum, a record table and the records' data packed from the end.
//
//   0       2  Checksum (one's complement of the RFC 1071 sum with this field 0)
//   2       2  RecordCount
//   4+12k   2  record k: Offset of its data, 2 reserved, 4 DataSize, 4 DataType
//   data blocks from the end backwards (the first record's data ends last)
//
// Little-endian throughout. Decoding checks every offset and size against the
// image before any byte of a record is used.
#pragma once
#include "firmware/uefi_base.h"

constexpr UINT32 kSettingsTypes = 5; // interface info, policy, manual address, gateway, DNS
constexpr UINT32 kSettingsMaxImage = 0xFFFF; // offsets are 16-bit

struct SettingsRecordView {
  const UINT8 *Data; // inside the decoded image; nullptr when absent
  UINT32 Size;
};

struct SettingsRecordInput {
  const void *Data; // nullptr: not written
  UINT32 Size;
};

// EFI_VOLUME_CORRUPTED when the image is too short or its checksum is wrong.
// Records of an unknown type or with data outside the image are skipped;
// when a type repeats, the last valid record wins.
EFI_STATUS DecodeSettingsImage(const UINT8 *Image, UINTN Size, SettingsRecordView Out[kSettingsTypes]);

// Builds an image of the given records in type order. Returns a pool buffer
// the caller frees (rt::Free), with its size; nullptr when out of memory or
// when the image would exceed kSettingsMaxImage.
UINT8 *EncodeSettingsImage(const SettingsRecordInput In[kSettingsTypes], UINT32 *OutSize);
