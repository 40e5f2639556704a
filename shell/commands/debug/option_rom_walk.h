// The walk over the images of a PCI option ROM: which of them are EFI
// drivers a firmware would start, and where their bytes are. Every offset
// and length comes from the ROM and is checked against the buffer.
#pragma once
#include "firmware/uefi_base.h"

// One EFI driver image of a ROM, as it lies in the buffer (still
// compressed when Compressed).
struct OptionRomDriver {
  UINTN ImageNumber;     // 0 for the ROM's first image
  const UINT8 *Bytes;    // into the ROM buffer (borrowed)
  UINTN Size;
  bool Compressed;       // UEFI compression (type 1)
};

// Why a walk stopped: at the last image or the buffer's end (RomWalkEnd),
// or at an image without the 0xAA55 signature (RomWalkCorrupt, whose
// number the walker keeps), or at a PCI data structure that is missing or
// points or reaches out of the buffer, or a zero image length (RomWalkBad).
enum RomWalkStop { RomWalkEnd, RomWalkCorrupt, RomWalkBad };

class OptionRomWalker {
public:
  OptionRomWalker(const UINT8 *Rom, UINTN Size) : Rom_(Rom), Size_(Size) {}
  // The next EFI driver image (true), or false once the walk has stopped;
  // images of other code types or with inconsistent EFI headers are passed
  // over.
  bool Next(OptionRomDriver *Driver);
  RomWalkStop Stop() const { return Stop_; }
  UINTN StopImage() const { return Image_; }  // the image the walk stopped at

private:
  const UINT8 *Rom_;
  UINTN Size_;
  UINTN Offset_ = 0;
  UINTN Image_ = 0;
  bool Done_ = false;
  RomWalkStop Stop_ = RomWalkEnd;
};
