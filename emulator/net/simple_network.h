// A network card: EFI_SIMPLE_NETWORK_PROTOCOL over a Link, on a handle with
// a device path ending in a MAC node (and a Vlan node when configured).
// The managed-network service above it uses the C++ members directly, as a
// driver holding the card BY_DRIVER would use the protocol.
#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "emulator/net/link.h"
#include "emulator/net/nic_desc.h"
#include "firmware/simple_network.h"

namespace emu::net {

constexpr size_t kNicRxQueueFrames = 1024;  // frames passed the filter, not yet taken
constexpr size_t kNicTxDoneSlots = 64;      // transmitted buffers GetStatus has not returned

struct Nic {
  EFI_SIMPLE_NETWORK_PROTOCOL Snp;  // first: This recovers the card
  EFI_SIMPLE_NETWORK_MODE Mode;
  EFI_NETWORK_STATISTICS Stats;
  NicDesc Desc;
  unsigned Index = 0;
  EFI_HANDLE Handle = nullptr;
  std::vector<uint8_t> DevicePath;  // ends with an end node
  std::unique_ptr<Link> Wire;
  std::deque<std::vector<uint8_t>> RxQueue;
  std::deque<void *> TxDone;
  int PollId = -1;
  bool ForcedMediaOff = false;      // test control (SetNicMedia)
  uint64_t NextMediaCheck = 0;
  std::function<void()> OnFrames;   // the managed network's wakeup
  std::vector<uint8_t> PullBuffer;  // one frame read from the link
  std::vector<std::vector<uint8_t>> Spare;  // buffers of taken frames, reused
  bool RoundOver = false;  // PopFrame handed out the only frame its Pull found

  // Reads the link into RxQueue (frames the filters accept) when nothing is
  // queued: everything it holds, or for a descriptor link up to the first
  // accepted frame (the read that finds it empty is left to the next call).
  void Pull();
  // Takes the next accepted frame; false when none. Reads the link only when
  // nothing is queued. When its read left nothing queued after the frame it
  // hands out, the next call answers false without asking the link again:
  // one read per delivery round, so a delivery round never ends with a read
  // that finds nothing. New frames signalled by the link, and every explicit
  // Pull, end that state.
  bool PopFrame(std::vector<uint8_t> &frame);
  // Sends a complete frame (media header included); counts it.
  EFI_STATUS SendFrame(const uint8_t *frame, size_t len);
  bool Accepts(const uint8_t *frame, size_t len) const;
  void RefreshMedia(bool force = false);
  // Largest frame on the wire: header, optional VLAN tag, MaxPacketSize.
  size_t MaxFrame() const { return 14 + 4 + Mode.MaxPacketSize; }
};

// Builds the card (not installed): mode, statistics, device path, link.
// null and a message when the link cannot be opened.
std::unique_ptr<Nic> CreateNic(const NicDesc &desc, unsigned index, std::string &error);
// Installs SNP and the device path on a new handle; registers the link's
// descriptor with the event pump.
EFI_STATUS InstallNic(Nic &nic);
void UninstallNic(Nic &nic);

} // namespace emu::net
