// Fuzzes bcfg's decoders: the input as a Boot#### variable (decoded against
// its size, then rendered as dump does, and encoded again from its fields,
// which must give the same bytes) and as UCS-2 text of an -opt value (the
// position and form, the quoted data, the hot key). Checks for memory
// errors and leaks.
#include <cstdint>
#include <cstring>
#include <vector>

#include "firmware/runtime/image.h"
#include "shell/commands/boot/load_option.h"
#include "shell/commands/boot/opt_value.h"
#include "shell/services/device_path_text.h"
#include "unit/common/pool_fixture.h"

namespace {
void FuzzOption(const std::vector<uint8_t> &Bytes) {
  LoadOptionView v;
  if (DecodeLoadOption(Bytes.data(), Bytes.size(), &v) != EFI_SUCCESS) return;
  if (v.FixedSize + v.OptionalDataSize != Bytes.size()) __builtin_trap();
  if (v.Description[v.DescriptionSize / 2 - 1] != 0) __builtin_trap();
  if (v.FilePathListLength != 0)
    rt::Free(RenderDevicePathBounded(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(v.FilePathList),
                                     v.FilePathListLength, TRUE, FALSE));
  // The description stops at its first NUL; re-encoding is exact when that
  // NUL is the terminator the decoder found.
  UINT8 *again = nullptr;
  UINTN size = 0;
  if (EncodeLoadOption(v.Attributes, v.Description, v.FilePathList, v.FilePathListLength, v.OptionalData,
                       v.OptionalDataSize, &again, &size) != EFI_SUCCESS)
    return;
  if (size != Bytes.size() || std::memcmp(again, Bytes.data(), size) != 0) __builtin_trap();
  rt::Free(again);
}

void FuzzOptText(const std::vector<CHAR16> &Text) {
  OptValue v;
  const CHAR16 *bad = nullptr;
  if (ParseOptValue(Text.data(), &v, &bad) != EFI_SUCCESS) return;
  if (v.Position > 0xFFFF) __builtin_trap();
  if (v.Form == OptDataForm::Quoted) {
    UINTN size = 0;
    rt::Free(CopyQuotedOptData(v.Data, &size));
  } else if (v.Form == OptDataForm::HotKey) {
    UINT8 *key = nullptr;
    UINTN size = 0;
    if (ParseHotKeyText(v.Data, &key, &size, &bad) == EFI_SUCCESS) {
      UINT32 keyData = key[0] | key[1] << 8 | key[2] << 16 | static_cast<UINT32>(key[3]) << 24;
      if (size != kKeyOptionHeaderSize + KeyDataKeyCount(keyData) * kKeyOptionKeySize) __builtin_trap();
      rt::Free(key);
    } else if (bad == nullptr) {
      return;
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size > 8192) return 0;
  pool_fixture::Scope pool;
  FuzzOption(std::vector<uint8_t>(Data, Data + Size));
  std::vector<CHAR16> text;
  for (size_t i = 0; i + 1 < Size; i += 2) text.push_back(static_cast<CHAR16>(Data[i] | Data[i + 1] << 8));
  text.push_back(0);
  FuzzOptText(text);
  if (pool.Leaked() != 0) __builtin_trap();
  return 0;
}
