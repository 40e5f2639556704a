// Device-path helpers of the mapping layer: node walking, copies, the
// file-path node and locating the handle a path leads to. Paths handed in
// come from the firmware or the table; every walk is bounded by the path's
// checked size.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/device_path.h"

inline UINTN DevicePathNodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return static_cast<UINTN>(Node->Length[0]) | (static_cast<UINTN>(Node->Length[1]) << 8);
}
inline BOOLEAN IsDevicePathEndNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == END_DEVICE_PATH_TYPE;
}
inline const EFI_DEVICE_PATH_PROTOCOL *NextDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(
      reinterpret_cast<const UINT8 *>(Node) + DevicePathNodeLength(Node));
}

// Size including the end node; 0 for null or a malformed path.
UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path);
// New copy (caller frees) or null.
EFI_DEVICE_PATH_PROTOCOL *DuplicateDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path);
// New path: Path (its end node dropped) + a file-path node holding FilePart
// + end node (caller frees), or null.
EFI_DEVICE_PATH_PROTOCOL *AppendFilePathNode(const EFI_DEVICE_PATH_PROTOCOL *Path,
                                             const CHAR16 *FilePart);
// The handle carrying Protocol nearest to the end of Path (LocateDevicePath);
// *Remaining (optional) points behind the matched part, into Path. Null when
// none.
EFI_HANDLE LocateHandleOnPath(EFI_GUID *Protocol, const EFI_DEVICE_PATH_PROTOCOL *Path,
                              const EFI_DEVICE_PATH_PROTOCOL **Remaining);
// The device path of Handle (the firmware's) or null.
EFI_DEVICE_PATH_PROTOCOL *HandleDevicePath(EFI_HANDLE Handle);
