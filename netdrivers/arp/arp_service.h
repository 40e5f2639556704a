// ARP over one managed-network child of a card: EFI_ARP_SERVICE_BINDING on
// the card's handle and EFI_ARP_PROTOCOL children (IPv4 over Ethernet). The
// service answers requests for the station address of every configured
// child, learns from what it hears, caches with expiry and retries
// unanswered requests; a resolution that fails signals the waiting events
// with the hardware-address buffer left untouched.
#pragma once
#include "firmware/arp.h"
#include "firmware/managed_network.h"
#include "firmware/runtime/list.h"

namespace arp {

constexpr UINT32 kDefaultRetries = 3;
constexpr UINT64 kDefaultRetryTimeout = 5000000;    // 500 ms
constexpr UINT64 kDefaultEntryTimeout = 600000000;  // 60 s
constexpr UINT64 kTick = 500000;                    // 50 ms
constexpr UINTN kCacheEntries = 1024;

struct ArpService;

struct ArpChild {
  EFI_ARP_PROTOCOL Proto;  // first
  ListEntry Link;          // in Svc->Children
  ArpService *Svc;
  EFI_HANDLE Handle;
  bool InDestroy;
  bool Configured;
  UINT8 Station[4];
  UINT64 EntryTimeout, RetryTimeout;
  UINT32 RetryCount;
};

struct ArpEntry {
  UINT8 Ip[4], Mac[6];
  bool Deny;
  UINT64 Expires;  // service time; 0: static
};

struct ArpWaiter {
  ListEntry Link;
  ArpChild *Child;
  EFI_EVENT Event;
  void *HwOut;
};

struct ArpPending {
  ListEntry Link;  // in Svc->Pending
  UINT8 Ip[4];
  UINT32 RetriesLeft;
  UINT64 Interval, NextSend, EntryTimeout;
  ListEntry Waiters;  // ArpWaiter
};

struct ArpService {
  EFI_SERVICE_BINDING_PROTOCOL Sb;  // first
  EFI_HANDLE Controller, Image;
  EFI_HANDLE MnpChild;
  EFI_MANAGED_NETWORK_PROTOCOL *Link;
  UINT8 Mac[6], BroadcastMac[6];
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN RxToken;
  EFI_EVENT Timer;
  UINT64 Now;  // 100 ns units, advanced by the timer
  bool Stopping;
  ListEntry Children;
  ArpEntry *Cache;  // kCacheEntries
  UINTN CacheCount;
  ListEntry Pending;  // ArpPending
};

// Creates the MNP child (type 0x0806) of Controller, opened by Image, and
// installs the service binding. *Out owns it all; StopArpService undoes it.
EFI_STATUS StartArpService(EFI_HANDLE Image, EFI_HANDLE Controller, ArpService **Out);
// Destroys the children and the MNP child, uninstalls; Svc is freed on
// success (EFI_ACCESS_DENIED when a consumer keeps a child).
EFI_STATUS StopArpService(ArpService *Svc);
// Processes one received ARP body (untrusted): learning, answering,
// completing resolutions.
void ArpInput(ArpService &Svc, const UINT8 *Body, UINTN Length);

} // namespace arp
