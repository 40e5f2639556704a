// Encoding and checked decoding of the persisted configuration image.
#include "settings_image.h"

#include "byte_order.h"
#include "firmware/runtime/image.h"
#include "mem_util.h"
#include "packet_buffer.h"

// Packs up to five settings records into one checksummed image and unpacks them again. Encoding
// sizes everything first, then fills the table forwards and the data backwards. Decoding copies
// nothing: its views point into Image, which must outlive them.
EFI_STATUS DecodeSettingsImage(const UINT8 *Image, UINTN Size, SettingsRecordView Out[kSettingsTypes]) {
  for (UINT32 t = 0; t < kSettingsTypes; ++t) Out[t] = {nullptr, 0};
  if (!Image || Size < 4 || Size > kSettingsMaxImage) return EFI_VOLUME_CORRUPTED;
  if (SumBytes(Image, static_cast<UINT32>(Size)) != 0xFFFF) return EFI_VOLUME_CORRUPTED;
  UINTN count = ReadLe16(Image + 2);
  // A 40-byte image has room for (40 - 4) / 12 = 3 records, whatever count it claims.
  if (count > (Size - 4) / 12) count = (Size - 4) / 12;
  for (UINTN k = 0; k < count; ++k) {
    const UINT8 *r = Image + 4 + 12 * k;
    UINT64 offset = ReadLe16(r);
    UINT64 size = ReadLe32(r + 4);
    UINT32 type = ReadLe32(r + 8);
    if (type >= kSettingsTypes || offset + size > Size) continue;
    Out[type] = {Image + offset, static_cast<UINT32>(size)};
  }
  return EFI_SUCCESS;
}

UINT8 *EncodeSettingsImage(const SettingsRecordInput In[kSettingsTypes], UINT32 *OutSize) {
  UINT64 total = 4;
  UINT32 count = 0;
  for (UINT32 t = 0; t < kSettingsTypes; ++t)
    if (In[t].Data) {
      total += 12 + static_cast<UINT64>(In[t].Size);
      ++count;
    }
  if (total > kSettingsMaxImage) return nullptr;
  auto *image = static_cast<UINT8 *>(rt::AllocateZero(static_cast<UINTN>(total)));
  if (!image) return nullptr;
  WriteLe16(image + 2, static_cast<UINT16>(count));
  UINT32 end = static_cast<UINT32>(total), k = 0;
  for (UINT32 t = 0; t < kSettingsTypes; ++t) {
    if (!In[t].Data) continue;
    // Data of 10 and 6 bytes makes total 44: the blocks start at 34 and 28, the latter right
    // behind the table.
    end -= In[t].Size;
    UINT8 *r = image + 4 + 12 * k++;
    WriteLe16(r, static_cast<UINT16>(end));
    WriteLe32(r + 4, In[t].Size);
    WriteLe32(r + 8, t);
    CopyBytes(image + end, In[t].Data, In[t].Size);
  }
  // The checksum field is still zero here; storing the complement makes the whole image sum to
  // 0xFFFF.
  WriteLe16(image, static_cast<UINT16>(~SumBytes(image, static_cast<UINT32>(total))));
  *OutSize = static_cast<UINT32>(total);
  return image;
}
