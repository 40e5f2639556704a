// The DHCPv4 client of a card, on its own managed-network child:
// EFI_DHCP4_SERVICE_BINDING on the card's handle (at start, later, or not at
// all, per the machine description) and EFI_DHCP4_PROTOCOL children. One
// child at a time is configured. Start runs DISCOVER, OFFER, REQUEST, ACK
// with retries and doubling timeouts; the lease is then readable through
// GetModeData (ReplyPacket is the ACK). Stop sends no release. RenewRebind,
// Release, Build and TransmitReceive are not offered (EFI_UNSUPPORTED).
#pragma once
#include <vector>

#include "emulator/net/managed_network.h"
#include "firmware/dhcp4.h"

namespace emu::net {

constexpr uint64_t kDhcpTick = 1000000;  // 100 ms

struct Dhcp4Service;

struct Dhcp4Child {
  EFI_DHCP4_PROTOCOL Proto;  // first
  Dhcp4Service *Svc = nullptr;
  EFI_HANDLE Handle = nullptr;
  bool InDestroy = false;  // DestroyChild is uninstalling it (consumers may call again)
  EFI_DHCP4_STATE State = Dhcp4Stopped;
  // The configuration, deep-copied; Config's pointers point into these.
  EFI_DHCP4_CONFIG_DATA Config{};
  std::vector<UINT32> DiscoverTimeouts, RequestTimeouts;
  std::vector<std::vector<uint8_t>> Options;
  std::vector<EFI_DHCP4_PACKET_OPTION *> OptionPointers;
  // The exchange
  EFI_EVENT Completion = nullptr;
  uint32_t Xid = 0, Attempt = 0;
  uint64_t Deadline = 0, StartedAt = 0;
  uint8_t OfferedIp[4] = {}, ServerId[4] = {};
  // The lease
  uint8_t ClientIp[4] = {}, Server[4] = {}, Router[4] = {}, Mask[4] = {};
  uint32_t LeaseSeconds = 0;
  std::vector<uint8_t> Reply;  // EFI_DHCP4_PACKET of the ACK
};

struct Dhcp4Service {
  EFI_SERVICE_BINDING_PROTOCOL Sb;  // first
  Nic *Card = nullptr;
  MnpService *Mnp = nullptr;
  EFI_HANDLE MnpChildHandle = nullptr;
  EFI_MANAGED_NETWORK_PROTOCOL *Link = nullptr;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN RxToken{};
  EFI_EVENT Timer = nullptr, LateInstall = nullptr;
  bool Installed = false, Stopping = false;
  // The MNP child takes IPv4 frames only while an exchange waits for an
  // answer (every frame would be copied to it otherwise).
  bool Listening = false, InFrame = false;
  std::vector<Dhcp4Child *> Children;
  Dhcp4Child *Active = nullptr;
  uint64_t Discovers = 0, Requests = 0;  // counters for tests
};

// Creates the MNP child; installs the service binding now, or after
// delaySeconds when delayed is set.
EFI_STATUS StartDhcp4Service(Nic &card, MnpService &mnp, bool delayed, uint32_t delaySeconds,
                             Dhcp4Service **out);
void StopDhcp4Service(Dhcp4Service *svc);
// Processes one received IPv4 packet (untrusted).
void Dhcp4Input(Dhcp4Service &svc, const uint8_t *ip, size_t len);

} // namespace emu::net
