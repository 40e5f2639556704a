// The DHCPv4 client of a card, on its own managed-network child:
// EFI_DHCP4_SERVICE_BINDING on the card's handle and EFI_DHCP4_PROTOCOL
// children. One child at a time is configured. Start runs DISCOVER, OFFER,
// REQUEST, ACK with retries and doubling timeouts; the lease is then
// readable through GetModeData (ReplyPacket is the ACK). Stop sends no
// release. RenewRebind, Release, Build and TransmitReceive are not offered
// (EFI_UNSUPPORTED).
#pragma once
#include "firmware/dhcp4.h"
#include "firmware/managed_network.h"
#include "firmware/runtime/list.h"

namespace dhcp4 {

constexpr UINT64 kTick = 1000000;  // 100 ms

struct Dhcp4Service;

struct Dhcp4Child {
  EFI_DHCP4_PROTOCOL Proto;  // first
  ListEntry Link;            // in Svc->Children
  Dhcp4Service *Svc;
  EFI_HANDLE Handle;
  bool InDestroy;
  EFI_DHCP4_STATE State;
  // The configuration, deep-copied into Copied (timeouts, option pointers,
  // option bytes); Config's pointers point into it.
  EFI_DHCP4_CONFIG_DATA Config;
  void *Copied;
  // The exchange
  EFI_EVENT Completion;
  UINT32 Xid, Attempt;
  UINT64 Deadline, StartedAt;
  UINT8 OfferedIp[4], ServerId[4];
  // The lease
  UINT8 ClientIp[4], Server[4], Router[4], Mask[4];
  UINT32 LeaseSeconds;
  EFI_DHCP4_PACKET *Reply;  // the ACK (pool)
};

struct Dhcp4Service {
  EFI_SERVICE_BINDING_PROTOCOL Sb;  // first
  EFI_HANDLE Controller, Image;
  EFI_HANDLE MnpChild;
  EFI_MANAGED_NETWORK_PROTOCOL *Link;
  UINT8 Mac[6];
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN RxToken;
  EFI_EVENT Timer;
  UINT64 Now;  // 100 ns units, advanced by the timer
  bool Stopping;
  // The MNP child takes IPv4 frames only while an exchange waits for an
  // answer (every frame would be copied to it otherwise).
  bool Listening, InFrame;
  bool RxArmed;  // RxToken was handed to Receive and not taken back yet
  ListEntry Children;
  Dhcp4Child *Active;
};

// Creates the MNP child of Controller, opened by Image, and installs the
// service binding. *Out owns it all; StopDhcp4Service undoes it.
EFI_STATUS StartDhcp4Service(EFI_HANDLE Image, EFI_HANDLE Controller, Dhcp4Service **Out);
// Destroys the children and the MNP child, uninstalls; Svc is freed on
// success.
EFI_STATUS StopDhcp4Service(Dhcp4Service *Svc);
// Processes one received IPv4 packet (untrusted).
void Dhcp4Input(Dhcp4Service &Svc, const UINT8 *Ip, UINTN Length);

} // namespace dhcp4
