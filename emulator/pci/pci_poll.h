// Poll of pci_platform.h.
#pragma once
#include "emulator/core/firmware.h"

namespace emu::pci {

// Reads once before looking at the delay, then stalls and rereads in about sixteen steps, or fewer
// for short delays. A read error ends the polling at once, and result keeps the last value even on
// timeout.
template <typename Read>
EFI_STATUS Poll(Read read, uint64_t mask, uint64_t expected, uint64_t delay, UINT64 *result) {
  if (!result) return EFI_INVALID_PARAMETER;
  EFI_STATUS s = read(result);
  if (EFI_ERROR(s) || delay == 0 || (*result & mask) == expected) return s;
  uint64_t waited = 0, chunk = delay / 16 < 100 ? 100 : delay / 16;  // 10 us at least
  while (waited < delay) {
    uint64_t step = delay - waited < chunk ? delay - waited : chunk;
    // Rounds 100 ns units up to whole microseconds: 15 units stall for 2.
    BootServices()->Stall(UINTN((step + 9) / 10));
    waited += step;
    if (EFI_ERROR(s = read(result))) return s;
    if ((*result & mask) == expected) return EFI_SUCCESS;
  }
  return EFI_TIMEOUT;
}

} // namespace emu::pci
