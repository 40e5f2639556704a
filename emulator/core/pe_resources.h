// The HII package list a placed PE image carries as its resource of type
// "HII" (the resource directory: type "HII" -> first name -> first language
// -> data entry). Works on untrusted bytes: every offset is checked against
// the resource directory and the image.
#pragma once
#include <cstdint>

#include "emulator/core/pe_loader.h"

namespace emu {

// The image-relative address and size of the package list in the placed
// image at base (info.SizeOfImage bytes); false when the image has none or
// its resource directory is malformed. The list's own length is checked to
// lie within the data.
bool FindHiiPackageList(const uint8_t *base, const PeImageInfo &info, uint32_t *rva, uint32_t *size);

}  // namespace emu
