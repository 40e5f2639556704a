// Device paths to text and back (the UEFI device path text representation).
// A node shorter than its header, or one running past the given size, ends
// the walk; a node too short for its kind prints in the generic hex form, so
// no printer reads past its node. Paths from untrusted buffers go through
// the Bounded forms; the others rely on the path's end node.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/device_path.h"

// Text of the whole path (instances separated by ','), or null for a null
// path or allocation failure. New string; the caller frees it.
CHAR16 *RenderDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, BOOLEAN DisplayOnly,
                         BOOLEAN AllowShortcuts);
// As RenderDevicePath with an explicit byte limit on the path (untrusted
// buffers): the walk never reads past DevicePath + MaxSize.
CHAR16 *RenderDevicePathBounded(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN MaxSize,
                                BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts);
// Text of one node (no separator). New string or null.
CHAR16 *RenderDeviceNode(const EFI_DEVICE_PATH_PROTOCOL *Node, BOOLEAN DisplayOnly,
                         BOOLEAN AllowShortcuts);

// New device path (end node included; caller frees) or null for null text,
// malformed text or allocation failure.
EFI_DEVICE_PATH_PROTOCOL *ParseDevicePathText(const CHAR16 *Text);
// New single node (no end node; caller frees) or null.
EFI_DEVICE_PATH_PROTOCOL *ParseDeviceNodeText(const CHAR16 *Text);

// Size in bytes of a well-formed path including its end node, or 0 when a
// node is malformed or the path runs past MaxSize (pass ~0 when unknown).
UINTN DevicePathSizeBounded(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN MaxSize);
