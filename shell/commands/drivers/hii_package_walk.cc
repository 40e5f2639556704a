#include "shell/commands/drivers/hii_package_walk.h"

#include "firmware/hii.h"

namespace {

constexpr UINTN kListHeaderSize = sizeof(EFI_HII_PACKAGE_LIST_HEADER);  // GUID + 32-bit length
constexpr UINTN kPackageHeaderSize = sizeof(EFI_HII_PACKAGE_HEADER);    // 24-bit length + type

UINT32 ReadLength32(const UINT8 *P) { return P[0] | (UINT32)P[1] << 8 | (UINT32)P[2] << 16 | (UINT32)P[3] << 24; }
UINT32 ReadLength24(const UINT8 *P) { return P[0] | (UINT32)P[1] << 8 | (UINT32)P[2] << 16; }

// The packages of one list; FALSE when the visitor stopped.
BOOLEAN WalkList(const UINT8 *List, UINTN ListSize, DevicePathPackageVisitor Visit, void *Context) {
  for (UINTN offset = kListHeaderSize; ListSize - offset >= kPackageHeaderSize;) {
    const UINT8 *package = List + offset;
    const UINT32 length = ReadLength24(package);
    const UINT8 type = package[3];
    if (length < kPackageHeaderSize || length > ListSize - offset || type == EFI_HII_PACKAGE_END) break;
    if (type == EFI_HII_PACKAGE_DEVICE_PATH &&
        !Visit(Context, List, ListSize, reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(package + kPackageHeaderSize),
               length - kPackageHeaderSize))
      return FALSE;
    offset += length;
  }
  return TRUE;
}

}  // namespace

BOOLEAN WalkDevicePathPackages(const UINT8 *Buffer, UINTN Size, DevicePathPackageVisitor Visit, void *Context) {
  if (Buffer == nullptr || Visit == nullptr) return TRUE;
  for (UINTN offset = 0; Size - offset >= kListHeaderSize;) {
    const UINT8 *list = Buffer + offset;
    UINTN length = ReadLength32(list + sizeof(EFI_GUID));
    if (length < kListHeaderSize) break;  // would not advance
    if (length > Size - offset) length = Size - offset;
    if (!WalkList(list, length, Visit, Context)) return FALSE;
    offset += length;
  }
  return TRUE;
}
