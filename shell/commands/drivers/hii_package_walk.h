// Walks a buffer of HII package lists (an import file, or what the HII
// database exported) to their device-path packages. The bytes are
// untrusted: every header and length is checked against the buffer, and a
// zero or too short length ends the walk where it stands.
#pragma once
#include "firmware/device_path.h"
#include "firmware/uefi_base.h"

// One device-path package: its list (List, ListSize bytes, header
// included, within the buffer) and the device path after the package's
// header (PathSize bytes; not checked for well-formedness). Returns FALSE
// to stop the walk.
using DevicePathPackageVisitor = BOOLEAN (*)(void *Context, const UINT8 *List, UINTN ListSize,
                                             const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN PathSize);

// Visits, in order, each device-path package of each package list of
// Buffer. A list runs PackageLength bytes (cut at the buffer's end); its
// packages are visited up to the end package or the list's end. FALSE
// when the visitor stopped the walk.
BOOLEAN WalkDevicePathPackages(const UINT8 *Buffer, UINTN Size, DevicePathPackageVisitor Visit,
                               void *Context);
