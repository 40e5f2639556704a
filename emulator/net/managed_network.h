// The managed network over one card: EFI_MANAGED_NETWORK_SERVICE_BINDING
// on the card's handle and EFI_MANAGED_NETWORK_PROTOCOL children. Every
// configured child gets its own copy of each frame it accepts, with its own
// recycle event; a transmit completes through its token exactly once,
// before Transmit returns. Frames wait in a bounded queue per child (oldest
// dropped and counted) until a receive token takes them.
#pragma once
#include <array>
#include <deque>
#include <set>
#include <utility>
#include <vector>

#include "emulator/net/simple_network.h"
#include "firmware/managed_network.h"

namespace emu::net {

constexpr size_t kMnpChildQueueFrames = 256;
constexpr uint64_t kMnpPollPeriod = 100000;  // background polling: 10 ms

struct MnpChild;

// One child's copy of a received frame; lent to the consumer from the token
// until it signals Rx.RecycleEvent.
struct MnpRxFrame {
  EFI_MANAGED_NETWORK_RECEIVE_DATA Rx;
  std::vector<uint8_t> Bytes;
  MnpChild *Owner;     // null while spare or after its child went away
  struct MnpService *Svc;
  uint64_t QueuedAt;
  size_t LentAt = kNotLent;  // index in Svc->Lent while a consumer holds it
  static constexpr size_t kNotLent = ~size_t(0);
};

struct MnpService;

struct MnpChild {
  EFI_MANAGED_NETWORK_PROTOCOL Proto;  // first: This recovers the child
  MnpService *Svc = nullptr;
  EFI_HANDLE Handle = nullptr;
  bool InDestroy = false;  // DestroyChild is uninstalling it (consumers may call again)
  bool Configured = false;
  EFI_MANAGED_NETWORK_CONFIG_DATA Config{};
  std::deque<EFI_MANAGED_NETWORK_COMPLETION_TOKEN *> RxTokens;
  std::deque<MnpRxFrame *> Queue;
  std::vector<std::array<uint8_t, 6>> Groups;
  uint64_t Dropped = 0;  // frames dropped from a full queue or aged out
};

struct MnpService {
  EFI_SERVICE_BINDING_PROTOCOL Sb;  // first
  Nic *Card = nullptr;
  std::vector<MnpChild *> Children;
  std::vector<MnpRxFrame *> Lent;  // frames a consumer still holds (LendFrame, TakeBack)
  std::vector<MnpRxFrame *> Spare;  // recycled frames, their events kept for reuse
  EFI_EVENT PollTimer = nullptr, RxEvent = nullptr;
  bool Delivering = false;
  std::vector<uint8_t> TxFrame;  // the frame being sent, reused
  // MnpDeliver's working set, kept so its buffers are reused: the frame
  // taken from the card, the children it goes to (with what they make of it:
  // see Wants) and the children that got a frame this round.
  std::vector<uint8_t> RxFrame;
  std::vector<std::pair<MnpChild *, int>> Takers;
  std::vector<MnpChild *> Touched;
};

// Installs the service binding on the card's handle and starts the card.
EFI_STATUS StartMnpService(Nic &card, MnpService **out);
// Destroys the children, frees lent frames, uninstalls; *svc is freed.
void StopMnpService(MnpService *svc);
// Reads the card and hands frames to the children (what Poll does).
// true when a frame was taken from the card.
bool MnpDeliver(MnpService &svc);

// Opens an MNP child for an in-emulator service: creates it, takes its
// protocol into *link and configures it to receive etherType frames sent to
// the card (unicast and broadcast). *child and *link are set as far as it
// got, also on failure; the caller releases them with CloseMnpLink.
EFI_STATUS OpenMnpLink(MnpService &mnp, uint16_t etherType, EFI_HANDLE *child, EFI_MANAGED_NETWORK_PROTOCOL **link);
// The configuration OpenMnpLink gives its child: frames of etherType,
// unicast and broadcast.
EFI_MANAGED_NETWORK_CONFIG_DATA MnpLinkConfig(uint16_t etherType);
// Resets link (when set) and destroys child (when set).
void CloseMnpLink(MnpService &mnp, EFI_HANDLE child, EFI_MANAGED_NETWORK_PROTOCOL *link);

} // namespace emu::net
