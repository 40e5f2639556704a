// Reading a command's page out of the HII strings an image carries.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/device_path.h"

// Loads the image at ImagePath (it is not started), registers the HII
// package list it carries with the HII database under a handle of its own,
// and looks for Command's page in its strings 1 to 0xFFFE in turn, up to the
// first string that is missing. The registration, the handle and the image
// are gone again when this returns. *Text is new (the caller frees it).
// EFI_NOT_FOUND: no image, no package list, no page or no selected line;
// EFI_DEVICE_ERROR: the page's title line has no closing quote;
// EFI_OUT_OF_RESOURCES.
EFI_STATUS ReadManualPageFromImage(EFI_DEVICE_PATH_PROTOCOL *ImagePath, const CHAR16 *Command,
                                   const CHAR16 *Sections, CHAR16 **Text);
