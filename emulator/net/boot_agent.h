// The card's boot agent: EFI_LOAD_FILE_PROTOCOL on a card's handle that
// hands out the [nic] boot-file, as a PXE ROM hands out the network boot
// program it downloaded. LoadImage with a device path ending at the card
// (a boot option naming MAC()) loads it; its DeviceHandle is the card.
#pragma once
#include <string>

#include "firmware/load_file.h"

namespace emu::net {

struct Nic;

struct BootAgent {
  EFI_LOAD_FILE_PROTOCOL LoadFile;  // first: This recovers the agent
  Nic *Card = nullptr;
  std::string HostFile;
};

// Installs the agent's protocol on the card's handle. Returns the agent,
// owned by the caller until StopBootAgent; null when the card has no boot
// file (s EFI_SUCCESS) or the install failed (s its status).
BootAgent *StartBootAgent(Nic &card, EFI_STATUS &s);
// Uninstalls and frees the agent; null is a no-op.
void StopBootAgent(BootAgent *agent);

} // namespace emu::net
