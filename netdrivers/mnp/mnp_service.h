// The managed network over one card's EFI_SIMPLE_NETWORK_PROTOCOL:
// EFI_MANAGED_NETWORK_SERVICE_BINDING on the card's handle and
// EFI_MANAGED_NETWORK_PROTOCOL children. Every configured child gets its own
// copy of each frame it accepts, with its own recycle event; frames wait in
// a bounded queue per child (oldest dropped) until a receive token takes
// them. A transmit completes through its token before Transmit returns.
#pragma once
#include "firmware/managed_network.h"
#include "firmware/runtime/list.h"
#include "firmware/simple_network.h"

namespace mnp {

constexpr UINTN kChildQueueFrames = 256;
constexpr UINTN kSpareFrames = 1024;  // a burst of fragmented datagrams held at once
constexpr UINTN kGroupsPerChild = 16;
constexpr UINTN kTxBuffers = 8;
constexpr UINT64 kPollPeriod = 100000;  // background polling: 10 ms

struct MnpService;
struct MnpChild;

// One child's copy of a received frame; lent to the consumer from the token
// until it signals Rx.RecycleEvent. Bytes follow the record.
struct MnpFrame {
  ListEntry Link;  // in the owner's queue, the service's lent list or its spares
  EFI_MANAGED_NETWORK_RECEIVE_DATA Rx;
  MnpService *Svc;
  MnpChild *Owner;  // null while lent after its child went away
  UINT8 *Bytes;
  UINT64 QueuedAt;
};

struct RxTokenEntry {
  ListEntry Link;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token;
};

struct MnpChild {
  EFI_MANAGED_NETWORK_PROTOCOL Proto;  // first: This recovers the child
  ListEntry Link;                      // in Svc->Children
  MnpService *Svc;
  EFI_HANDLE Handle;
  bool InDestroy;  // DestroyChild is uninstalling it (consumers may call again)
  bool Configured;
  EFI_MANAGED_NETWORK_CONFIG_DATA Config;
  ListEntry RxTokens;  // RxTokenEntry
  ListEntry Queue;     // MnpFrame
  UINTN Queued;
  EFI_MAC_ADDRESS Groups[kGroupsPerChild];
  UINTN GroupCount;
};

struct MnpService {
  EFI_SERVICE_BINDING_PROTOCOL Sb;  // first
  EFI_HANDLE Controller;
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp;
  ListEntry Children;
  ListEntry Lent, Spare;  // MnpFrame
  UINTN SpareCount;
  UINTN FrameCapacity;  // media header plus the card's largest packet
  EFI_EVENT PollTimer;
  UINT64 Ticks;  // 100 ns units of background polling, for queue ageing
  bool Delivering;
  UINT8 *RxBuffer;
  UINT8 *TxBuffers[kTxBuffers];
  bool TxBusy[kTxBuffers];
  UINTN TxNext;
};

// Starts the card when needed and installs the service binding on its
// handle. *Out owns everything; StopMnpService undoes it.
EFI_STATUS StartMnpService(EFI_HANDLE Controller, EFI_SIMPLE_NETWORK_PROTOCOL *Snp, MnpService **Out);
// Destroys the children (EFI_ACCESS_DENIED, nothing freed, when a consumer
// keeps one), frees lent frames and uninstalls; Svc is freed on success.
EFI_STATUS StopMnpService(MnpService *Svc);
// Reads the card and hands frames to the children (what Poll does). true
// when a frame was taken from the card.
bool MnpDeliver(MnpService &Svc);
// Hands one frame (untrusted bytes, destination MAC first) to the children
// as if the card had received it.
void MnpDeliverFrame(MnpService &Svc, const UINT8 *Frame, UINTN Length);

} // namespace mnp
