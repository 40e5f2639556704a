// ARP over one managed-network child of a card: EFI_ARP_SERVICE_BINDING on
// the card's handle and EFI_ARP_PROTOCOL children (IPv4 over Ethernet). The
// service answers requests for the station address of every configured
// child, learns from what it hears, caches with expiry and retries
// unanswered requests; a resolution that fails signals the waiting events
// with the hardware-address buffer left untouched.
#pragma once
#include <cstdint>
#include <vector>

#include "emulator/net/managed_network.h"
#include "firmware/arp.h"

namespace emu::net {

constexpr uint32_t kArpDefaultRetries = 3;
constexpr uint64_t kArpDefaultRetryTimeout = 5000000;     // 500 ms
constexpr uint64_t kArpDefaultEntryTimeout = 600000000;   // 60 s
constexpr uint64_t kArpTick = 500000;                     // 50 ms
constexpr size_t kArpCacheEntries = 1024;

struct ArpService;

struct ArpChild {
  EFI_ARP_PROTOCOL Proto;  // first
  ArpService *Svc = nullptr;
  EFI_HANDLE Handle = nullptr;
  bool InDestroy = false;  // DestroyChild is uninstalling it (consumers may call again)
  bool Configured = false;
  uint8_t Station[4] = {};
  uint64_t EntryTimeout = 0, RetryTimeout = 0;
  uint32_t RetryCount = 0;
};

struct ArpEntry {
  uint8_t Ip[4], Mac[6];
  bool Deny = false;
  uint64_t Expires = 0;  // 0: static
};

struct ArpWaiter {
  ArpChild *Child;
  EFI_EVENT Event;
  void *HwOut;
};

struct ArpPending {
  uint8_t Ip[4];
  uint32_t RetriesLeft;
  uint64_t Interval, NextSend, EntryTimeout;
  std::vector<ArpWaiter> Waiters;
};

struct ArpService {
  EFI_SERVICE_BINDING_PROTOCOL Sb;  // first
  Nic *Card = nullptr;
  MnpService *Mnp = nullptr;
  EFI_HANDLE MnpChildHandle = nullptr;
  EFI_MANAGED_NETWORK_PROTOCOL *Link = nullptr;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN RxToken{};
  EFI_EVENT Timer = nullptr;
  bool Stopping = false;
  std::vector<ArpChild *> Children;
  std::vector<ArpEntry> Cache;
  std::vector<ArpPending> Pending;
  uint64_t Requests = 0, Replies = 0, Ignored = 0;  // counters for tests
};

// Creates the MNP child (type 0x0806), installs the service binding.
EFI_STATUS StartArpService(Nic &card, MnpService &mnp, ArpService **out);
void StopArpService(ArpService *svc);
// Processes one received ARP body (untrusted): learning, answering,
// completing resolutions.
void ArpInput(ArpService &svc, const uint8_t *body, size_t len);

} // namespace emu::net
