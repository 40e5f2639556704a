// Device-path helpers of the mapping layer.
#include "shell/services/guids.h"
#include "shell/services/mapping_device_path.h"

#include "firmware/runtime/image.h"
#include "shell/services/device_path_text.h"
#include "shell/services/text_util.h"

namespace {
}

UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (!Path) return 0;
  // The length of the memory behind Path is not known here, so the limit is the largest UINTN.
  return DevicePathSizeBounded(Path, ~static_cast<UINTN>(0));
}

EFI_DEVICE_PATH_PROTOCOL *DuplicateDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  UINTN Size = DevicePathSize(Path);
  if (Size == 0) return nullptr;
  auto *Copy = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(rt::Allocate(Size));
  if (!Copy) return nullptr;
  const UINT8 *From = reinterpret_cast<const UINT8 *>(Path);
  UINT8 *To = reinterpret_cast<UINT8 *>(Copy);
  for (UINTN i = 0; i < Size; ++i) To[i] = From[i];
  return Copy;
}

EFI_DEVICE_PATH_PROTOCOL *AppendFilePathNode(const EFI_DEVICE_PATH_PROTOCOL *Path,
                                             const CHAR16 *FilePart) {
  UINTN Size = DevicePathSize(Path);
  // At least an end node must be present, since its 4 bytes are subtracted below.
  if (Size < 4 || !FilePart) return nullptr;
  UINTN Chars = StrLen(FilePart);
  // Header plus text with its terminator: "\a" needs 4 + 3 * 2 = 10 bytes.
  UINTN NodeSize = 4 + (Chars + 1) * sizeof(CHAR16);
  // The node's length field has 16 bits and would be cut short by a longer name.
  if (NodeSize > 0xFFFF) return nullptr;
  UINTN Prefix = Size - 4;  // without the end node
  auto *Out = static_cast<UINT8 *>(rt::Allocate(Prefix + NodeSize + 4));
  if (!Out) return nullptr;
  const UINT8 *From = reinterpret_cast<const UINT8 *>(Path);
  for (UINTN i = 0; i < Prefix; ++i) Out[i] = From[i];
  UINT8 *Node = Out + Prefix;
  Node[0] = MEDIA_DEVICE_PATH;
  Node[1] = MEDIA_FILEPATH_DP;
  Node[2] = static_cast<UINT8>(NodeSize & 0xFF);
  Node[3] = static_cast<UINT8>(NodeSize >> 8);
  for (UINTN i = 0; i <= Chars; ++i) {
    CHAR16 c = i < Chars ? FilePart[i] : 0;
    // Characters are stored bytewise, low byte first, because the preceding nodes may leave this
    // one at an odd address.
    Node[4 + 2 * i] = static_cast<UINT8>(c & 0xFF);
    Node[5 + 2 * i] = static_cast<UINT8>(c >> 8);
  }
  UINT8 *End = Node + NodeSize;
  End[0] = END_DEVICE_PATH_TYPE;
  End[1] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  End[2] = 4;
  End[3] = 0;
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Out);
}

EFI_HANDLE LocateHandleOnPath(EFI_GUID *Protocol, const EFI_DEVICE_PATH_PROTOCOL *Path,
                              const EFI_DEVICE_PATH_PROTOCOL **Remaining) {
  if (!Path || DevicePathSize(Path) == 0) return nullptr;
  // LocateDevicePath moves the pointer it is given, so it gets a local one and Path stays at the
  // start.
  EFI_DEVICE_PATH_PROTOCOL *Walker = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path);
  EFI_HANDLE Handle = nullptr;
  if (EFI_ERROR(rt::gBS->LocateDevicePath(Protocol, &Walker, &Handle))) return nullptr;
  // Left untouched on failure, so callers must check the handle first.
  if (Remaining) *Remaining = Walker;
  return Handle;
}

EFI_DEVICE_PATH_PROTOCOL *HandleDevicePath(EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  if (!Handle || EFI_ERROR(rt::gBS->HandleProtocol(Handle, &gDevicePathGuid, &Interface)))
    return nullptr;
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Interface);
}
