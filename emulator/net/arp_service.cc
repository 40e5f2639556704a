// EFI_ARP_PROTOCOL and its service binding.
#include "emulator/net/arp_service.h"

#include <algorithm>
#include <cstring>

#include "netdrivers/wire/arp_packet.h"
#include "emulator/net/dpc_queue.h"
#include "emulator/net/net_util.h"

namespace emu::net {
using namespace netwire;
namespace {

// Clients hold a pointer to the protocol structure that lives inside the record, so each member
// gets from it back to its own state without a lookup table.
ArpChild *ToChild(EFI_ARP_PROTOCOL *p) { return RecordOf<ArpChild>(p); }
ArpService *ToService(EFI_SERVICE_BINDING_PROTOCOL *p) { return RecordOf<ArpService>(p); }

// The Configured test is needed because a reset child keeps its old Station bytes; without it the
// service would go on answering for an address that was given up.
bool IsOurs(ArpService &s, const uint8_t ip[4]) {
  for (ArpChild *c : s.Children)
    if (c->Configured && memcmp(c->Station, ip, 4) == 0) return true;
  return false;
}

// Finds the entry for ip and removes it if it has run out, so callers never see a stale mapping.
// That makes this a modifying call: pointers into the cache taken earlier may be invalid
// afterwards, and the returned one holds only until the next insertion or removal.
ArpEntry *Lookup(ArpService &s, const uint8_t ip[4]) {
  for (size_t i = 0; i < s.Cache.size(); ++i) {
    ArpEntry &e = s.Cache[i];
    if (memcmp(e.Ip, ip, 4)) continue;
    // Expires 0 marks a static entry, which has no end time.
    if (e.Expires && HasPassed(e.Expires)) {
      s.Cache.erase(s.Cache.begin() + long(i));
      return nullptr;
    }
    return &e;
  }
  return nullptr;
}

// Records a mapping learned from the network. A known dynamic entry gets the new MAC and a fresh
// lifetime; an unknown address gets a new entry, if need be in place of another.
void Store(ArpService &s, const uint8_t ip[4], const uint8_t mac[6], uint64_t timeout) {
  ArpEntry *e = Lookup(s, ip);
  if (e && (e->Deny || !e->Expires)) return;  // static and deny entries stay as set
  if (!e) {
    if (s.Cache.size() >= kArpCacheEntries) {  // drop the entry closest to expiry
      auto victim = std::min_element(s.Cache.begin(), s.Cache.end(), [](const ArpEntry &a, const ArpEntry &b) {
        // Static entries rank as UINT64_MAX, behind everything that expires. With expiries 0, 900
        // and 400 the entry with 400 goes.
        return (a.Expires ? a.Expires : UINT64_MAX) < (b.Expires ? b.Expires : UINT64_MAX);
      });
      // The best candidate is static only when all entries are, and then the new mapping is
      // dropped rather than one set by a client.
      if (!victim->Expires) return;
      s.Cache.erase(victim);
    }
    s.Cache.push_back(ArpEntry{});
    e = &s.Cache.back();
    memcpy(e->Ip, ip, 4);
  }
  memcpy(e->Mac, mac, 6);
  // Timeouts are in 100 ns units, so 50000000 keeps the entry for five seconds.
  e->Expires = Now100ns() + timeout;
}

// Builds one ARP packet and sends it through the managed network link. dstMac is the Ethernet
// destination and is separate from targetMac in the body: a request goes to the broadcast address
// while its target MAC, passed as null, stays zero.
void SendArp(ArpService &s, uint16_t op, const uint8_t senderIp[4], const uint8_t targetMac[6],
             const uint8_t targetIp[4], const uint8_t *dstMac) {
  ArpPacket p{};
  p.Op = op;
  memcpy(p.SenderMac, s.Card->Mode.CurrentAddress.Addr, 6);
  memcpy(p.SenderIp, senderIp, 4);
  if (targetMac) memcpy(p.TargetMac, targetMac, 6);
  memcpy(p.TargetIp, targetIp, 4);
  uint8_t body[kArpBody];
  BuildArp(p, body);
  EFI_MAC_ADDRESS dst{};
  memcpy(dst.Addr, dstMac, 6);
  EFI_MANAGED_NETWORK_TRANSMIT_DATA tx{};
  tx.DestinationAddress = &dst;
  tx.ProtocolType = kEtherArp;
  tx.DataLength = kArpBody;
  tx.FragmentCount = 1;
  tx.FragmentTable[0] = {uint32_t(kArpBody), body};
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN t{};
  t.Packet.TxData = &tx;
  // The completion is synchronous: a plain wait event serves as the token's.
  if (BootServices()->CreateEvent(0, 0, nullptr, nullptr, &t.Event)) return;
  // body, dst, tx and the token are all on this stack frame, so the send must be over when
  // Transmit returns. Its status is not used; a lost request is made up for by the retries in
  // OnTick.
  s.Link->Transmit(s.Link, &t);
  BootServices()->CloseEvent(t.Event);
}

// Chooses the sender address of a request: the asking child's, else that of the first configured
// child, else 0.0.0.0. The fallbacks matter for retries whose waiters have gone.
const uint8_t *SenderFor(ArpService &s, ArpChild *preferred) {
  if (preferred && preferred->Configured) return preferred->Station;
  for (ArpChild *c : s.Children)
    if (c->Configured) return c->Station;
  static const uint8_t kZero[4] = {};
  return kZero;
}

void SendRequest(ArpService &s, const uint8_t ip[4], ArpChild *from) {
  static const uint8_t kBroadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  ++s.Requests;
  SendArp(s, kArpRequest, SenderFor(s, from), nullptr, ip, kBroadcast);
}

// Ends a pending resolution: mac null means it failed.
void Complete(ArpService &s, size_t index, const uint8_t *mac) {
  // The waiters are moved out and the entry erased before an event is signalled, so a notification
  // that starts or cancels a request finds the list consistent. Later entries shift down by one,
  // which callers looping over Pending must allow for.
  std::vector<ArpWaiter> waiters = std::move(s.Pending[index].Waiters);
  s.Pending.erase(s.Pending.begin() + long(index));
  for (ArpWaiter &w : waiters) {
    // On failure the waiter's buffer is left untouched, so the client has to fill it with a known
    // value beforehand to tell failure from success.
    if (mac && w.HwOut) memcpy(w.HwOut, mac, 6);
    if (w.Event) BootServices()->SignalEvent(w.Event);
  }
}

// Periodic work: repeats unanswered requests, gives up on those out of retries and clears expired
// cache entries. With 2 retries and an interval of one second, requests go out at about 0, 1 and 2
// seconds and the waiters are told of the failure at about 3, each rounded up to a tick.
VOID EFIAPI OnTick(EFI_EVENT, VOID *ctx) {
  auto &s = *static_cast<ArpService *>(ctx);
  uint64_t now = Now100ns();
  for (size_t i = 0; i < s.Pending.size();) {
    ArpPending &p = s.Pending[i];
    if (now < p.NextSend) {
      ++i;
    } else if (p.RetriesLeft) {
      --p.RetriesLeft;
      // Counted from now and not from the old deadline, so a late tick does not cause a burst of
      // overdue requests.
      p.NextSend = now + p.Interval;
      // The address is copied because p refers into Pending, which may change while the frame is
      // being sent.
      uint8_t ip[4];
      memcpy(ip, p.Ip, 4);
      SendRequest(s, ip, p.Waiters.empty() ? nullptr : p.Waiters.front().Child);
      ++i;
    } else {
      // i stays as it is, because Complete erased this entry and the next one now has its index.
      Complete(s, i, nullptr);
    }
  }
  s.Cache.erase(std::remove_if(s.Cache.begin(), s.Cache.end(),
                               [&](const ArpEntry &e) { return e.Expires && e.Expires <= now; }),
                s.Cache.end());
  DispatchDpcs();
}

// Hands the single receive token to the link again. It is reused for each frame, so the old status
// and data pointer are cleared first, lest OnFrame take them for a new result.
void ArmReceive(ArpService &s) {
  if (s.Stopping) return;
  s.RxToken.Status = EFI_NOT_READY;
  s.RxToken.Packet.RxData = nullptr;
  s.Link->Receive(s.Link, &s.RxToken);
}

VOID EFIAPI OnFrame(EFI_EVENT, VOID *ctx) {
  auto &s = *static_cast<ArpService *>(ctx);
  EFI_MANAGED_NETWORK_RECEIVE_DATA *rx = s.RxToken.Packet.RxData;
  if (s.RxToken.Status == EFI_SUCCESS && rx) {
    // The packet is handled in place and must not be kept: signalling RecycleEvent on the next
    // line gives the buffer back to the link.
    ArpInput(s, static_cast<const uint8_t *>(rx->PacketData), rx->DataLength);
    BootServices()->SignalEvent(rx->RecycleEvent);
  }
  // Other errors are passed over and reception goes on. An aborted token means that the receive
  // was cancelled, and queueing it again would work against that.
  if (s.RxToken.Status != EFI_ABORTED) ArmReceive(s);
}

// ---- Protocol members ---------------------------------------------------------------
EFI_STATUS EFIAPI ArpConfigure(EFI_ARP_PROTOCOL *This, EFI_ARP_CONFIG_DATA *cfg) {
  if (!This) return EFI_INVALID_PARAMETER;
  TplGuard tpl;
  ArpChild *c = ToChild(This);
  ArpService &s = *c->Svc;
  // A null cfg resets the child. Its waiters are taken off all pending requests without a signal,
  // so none keeps a pointer to it, but the requests themselves stay and run out in OnTick. The
  // shared cache is not touched.
  if (!cfg) {
    for (auto &p : s.Pending)
      p.Waiters.erase(std::remove_if(p.Waiters.begin(), p.Waiters.end(),
                                     [&](const ArpWaiter &w) { return w.Child == c; }),
                      p.Waiters.end());
    c->Configured = false;
    return EFI_SUCCESS;
  }
  if (!cfg->StationAddress || cfg->SwAddressLength != 4) return EFI_INVALID_PARAMETER;
  if (cfg->SwAddressType != kEtherIpv4) return EFI_UNSUPPORTED;
  // A configured child may change its timeouts, but to change its address it must first be reset.
  if (c->Configured && memcmp(c->Station, cfg->StationAddress, 4)) return EFI_ACCESS_DENIED;
  memcpy(c->Station, cfg->StationAddress, 4);
  // A zero in any of the three fields selects the default.
  c->EntryTimeout = cfg->EntryTimeOut ? cfg->EntryTimeOut : kArpDefaultEntryTimeout;
  c->RetryTimeout = cfg->RetryTimeOut ? cfg->RetryTimeOut : kArpDefaultRetryTimeout;
  c->RetryCount = cfg->RetryCount ? cfg->RetryCount : kArpDefaultRetries;
  c->Configured = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ArpAdd(EFI_ARP_PROTOCOL *This, BOOLEAN deny, VOID *sw, VOID *hw, UINT32 timeout,
                         BOOLEAN overwrite) {
  // A normal entry needs both addresses, while a deny entry passes this test with either one.
  if (!This || (!sw && !hw) || (!deny && (!sw || !hw))) return EFI_INVALID_PARAMETER;
  TplGuard tpl;
  ArpChild *c = ToChild(This);
  if (!c->Configured) return EFI_NOT_STARTED;
  if (!sw) return EFI_UNSUPPORTED;  // denying by hardware address alone is not kept
  ArpService &s = *c->Svc;
  // Lookup discards an expired entry, so an old mapping does not count as existing and needs no
  // overwrite.
  ArpEntry *e = Lookup(s, static_cast<uint8_t *>(sw));
  if (e && !overwrite) return EFI_ACCESS_DENIED;
  if (!e) {
    // Unlike Store, an explicit add does not push out another entry; it fails when the cache is
    // full.
    if (s.Cache.size() >= kArpCacheEntries) return EFI_OUT_OF_RESOURCES;
    s.Cache.push_back(ArpEntry{});
    e = &s.Cache.back();
    memcpy(e->Ip, sw, 4);
  }
  e->Deny = deny;
  memset(e->Mac, 0, 6);
  if (hw) memcpy(e->Mac, hw, 6);
  // A timeout of 0 makes the entry static: it survives ticks, ArpFlush and packets that claim
  // another MAC.
  e->Expires = timeout ? Now100ns() + timeout : 0;
  if (!deny)
    for (size_t i = 0; i < s.Pending.size(); ++i)
      if (memcmp(s.Pending[i].Ip, sw, 4) == 0) {
        // The new entry may answer a request still under way. Complete gets a copy of the MAC, so
        // its result does not depend on the cache entry staying in place while events are
        // signalled.
        uint8_t mac[6];
        memcpy(mac, e->Mac, 6);
        Complete(s, i, mac);
        break;
      }
  return EFI_SUCCESS;
}

// A null address matches every entry, so a find or delete without one covers the whole cache. bySw
// selects a comparison of 4 IP bytes or of 6 MAC bytes.
bool Matches(const ArpEntry &e, BOOLEAN bySw, const void *addr) {
  if (!addr) return true;
  return bySw ? memcmp(e.Ip, addr, 4) == 0 : memcmp(e.Mac, addr, 6) == 0;
}

EFI_STATUS EFIAPI ArpFind(EFI_ARP_PROTOCOL *This, BOOLEAN bySw, VOID *addr, UINT32 *entryLength,
                          UINT32 *entryCount, EFI_ARP_FIND_DATA **entries, BOOLEAN refresh) {
  if (!This || (!entryLength && !entryCount && !entries)) return EFI_INVALID_PARAMETER;
  // Must be read in this function itself, where the return address lies in the calling image. The
  // result buffer is then allocated in the name of that image, which has to free it.
  EFI_HANDLE caller = ImageContaining(__builtin_return_address(0));
  TplGuard tpl;
  ArpChild *c = ToChild(This);
  if (!c->Configured) return EFI_NOT_STARTED;
  ArpService &s = *c->Svc;
  std::vector<ArpEntry *> found;
  uint64_t now = Now100ns();
  // Expired entries are skipped and not erased, since found holds pointers into the cache that a
  // removal would invalidate.
  for (ArpEntry &e : s.Cache)
    if ((!e.Expires || e.Expires > now) && Matches(e, bySw, addr)) found.push_back(&e);
  if (found.empty()) return EFI_NOT_FOUND;
  // One record is the 12-byte header, 6 bytes of MAC and 4 of IP, 22 in all, so three matches need
  // 66 bytes and the second starts at offset 22.
  const uint32_t len = sizeof(EFI_ARP_FIND_DATA) + 6 + 4;
  if (entryLength) *entryLength = len;
  if (entryCount) *entryCount = uint32_t(found.size());
  // Refreshing restarts the lifetime with this child's timeout. Static entries are left out, as a
  // nonzero Expires would turn them into dynamic ones.
  if (refresh)
    for (ArpEntry *e : found)
      if (e->Expires) e->Expires = now + c->EntryTimeout;
  if (entries) {
    auto *buf = static_cast<uint8_t *>(AllocatePoolFor(caller, EfiBootServicesData, len * found.size()));
    if (!buf) return EFI_OUT_OF_RESOURCES;
    for (size_t i = 0; i < found.size(); ++i) {
      EFI_ARP_FIND_DATA d{len, found[i]->Deny, BOOLEAN(!found[i]->Expires), 1, kEtherIpv4, 6, 4};
      // Copied from a local because records 22 bytes apart are not all aligned for direct access
      // to the header.
      memcpy(buf + i * len, &d, sizeof d);
      memcpy(buf + i * len + sizeof d, found[i]->Mac, 6);
      memcpy(buf + i * len + sizeof d + 6, found[i]->Ip, 4);
    }
    *entries = reinterpret_cast<EFI_ARP_FIND_DATA *>(buf);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ArpDelete(EFI_ARP_PROTOCOL *This, BOOLEAN bySw, VOID *addr) {
  if (!This) return EFI_INVALID_PARAMETER;
  TplGuard tpl;
  ArpChild *c = ToChild(This);
  if (!c->Configured) return EFI_NOT_STARTED;
  auto &cache = c->Svc->Cache;
  size_t before = cache.size();
  // Static and deny entries are removed as well, in contrast to ArpFlush, and entries added by
  // other children too, since the cache is shared.
  cache.erase(std::remove_if(cache.begin(), cache.end(), [&](const ArpEntry &e) { return Matches(e, bySw, addr); }),
              cache.end());
  return cache.size() == before ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS EFIAPI ArpFlush(EFI_ARP_PROTOCOL *This) {
  if (!This) return EFI_INVALID_PARAMETER;
  TplGuard tpl;
  ArpChild *c = ToChild(This);
  if (!c->Configured) return EFI_NOT_STARTED;
  auto &cache = c->Svc->Cache;
  size_t before = cache.size();
  // The test is for an expiry time, so a deny entry added with a timeout goes too, while static
  // ones stay.
  cache.erase(std::remove_if(cache.begin(), cache.end(), [](const ArpEntry &e) { return e.Expires != 0; }),
              cache.end());
  return cache.size() == before ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS EFIAPI ArpRequest(EFI_ARP_PROTOCOL *This, VOID *sw, EFI_EVENT event, VOID *hw) {
  if (!This || !hw) return EFI_INVALID_PARAMETER;
  TplGuard tpl;
  ArpChild *c = ToChild(This);
  if (!c->Configured) return EFI_NOT_STARTED;
  ArpService &s = *c->Svc;
  static const uint8_t kZero[4] = {};
  if (!sw || memcmp(sw, kZero, 4) == 0) {
    memcpy(hw, s.Card->Mode.BroadcastAddress.Addr, 6);
    return EFI_SUCCESS;
  }
  auto *ip = static_cast<const uint8_t *>(sw);
  if (ArpEntry *e = Lookup(s, ip)) {
    if (e->Deny) return EFI_ACCESS_DENIED;
    memcpy(hw, e->Mac, 6);
    return EFI_SUCCESS;
  }
  auto it = std::find_if(s.Pending.begin(), s.Pending.end(),
                         [&](const ArpPending &p) { return memcmp(p.Ip, ip, 4) == 0; });
  // Children asking for the same address share one pending request. The first asker's retry count,
  // interval and entry timeout apply; later ones just join the waiters.
  if (it == s.Pending.end()) {
    ArpPending p{};
    memcpy(p.Ip, ip, 4);
    p.RetriesLeft = c->RetryCount;
    p.Interval = c->RetryTimeout;
    p.EntryTimeout = c->EntryTimeout;
    p.NextSend = Now100ns() + p.Interval;
    s.Pending.push_back(p);
    it = s.Pending.end() - 1;
    // Recorded before the request is sent, so an answer that comes in quickly already finds its
    // waiter. hw must stay valid until the event is signalled, as Complete writes to it.
    if (event) it->Waiters.push_back({c, event, hw});
    SendRequest(s, ip, c);
  } else if (event) {
    it->Waiters.push_back({c, event, hw});
  }
  // Returned whether the request is new or already running. A caller without an event is not
  // recorded as a waiter and has to ask again, which finds the answer in the cache once it has
  // arrived.
  return EFI_NOT_READY;
}

// Takes this child's waiters off the pending requests; a null sw covers all addresses and a null
// event all of the child's events. Waiters of other children stay.
EFI_STATUS EFIAPI ArpCancel(EFI_ARP_PROTOCOL *This, VOID *sw, EFI_EVENT event) {
  if (!This) return EFI_INVALID_PARAMETER;
  TplGuard tpl;
  ArpChild *c = ToChild(This);
  if (!c->Configured) return EFI_NOT_STARTED;
  ArpService &s = *c->Svc;
  size_t removed = 0;
  for (size_t i = 0; i < s.Pending.size();) {
    ArpPending &p = s.Pending[i];
    if (sw && memcmp(p.Ip, sw, 4)) {
      ++i;
      continue;
    }
    size_t before = p.Waiters.size();
    p.Waiters.erase(std::remove_if(p.Waiters.begin(), p.Waiters.end(),
                                   [&](const ArpWaiter &w) { return w.Child == c && (!event || w.Event == event); }),
                    p.Waiters.end());
    removed += before - p.Waiters.size();
    // A request that just lost its last waiter is dropped, which ends its retries. The before test
    // leaves alone one that had no waiters to begin with.
    if (p.Waiters.empty() && before) s.Pending.erase(s.Pending.begin() + long(i));
    else ++i;
  }
  return removed ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// ---- Service binding ----------------------------------------------------------------
EFI_STATUS EFIAPI ArpCreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *handle) {
  if (!This || !handle) return EFI_INVALID_PARAMETER;
  TplGuard tpl;
  ArpService *s = ToService(This);
  auto *c = new ArpChild;
  c->Svc = s;
  // The order must be that of the members of EFI_ARP_PROTOCOL, as they are filled by position.
  c->Proto = {ArpConfigure, ArpAdd, ArpFind, ArpDelete, ArpFlush, ArpRequest, ArpCancel};
  return AddChild(s->Children, c, kArpGuid, handle);
}

EFI_STATUS EFIAPI ArpDestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE handle) {
  if (!This || !handle) return EFI_INVALID_PARAMETER;
  TplGuard tpl;
  ArpService *s = ToService(This);
  // The reset through ArpConfigure takes the child out of all waiter lists; otherwise OnTick could
  // later use a pointer to a deleted child.
  return RemoveChild(s->Children, handle, kArpGuid, [](ArpChild *c) { ArpConfigure(&c->Proto, nullptr); });
}

} // namespace

// Handles one received ARP body: first learns the sender's address, then answers if it was a
// request for one of our stations. Replies and requests teach equally, so a request from a host
// being resolved also ends the wait for it.
void ArpInput(ArpService &s, const uint8_t *body, size_t len) {
  ArpPacket p;
  if (!ParseArp(body, len, p)) {
    ++s.Ignored;
    return;
  }
  static const uint8_t kZero[4] = {};
  if (memcmp(p.SenderMac, s.Card->Mode.CurrentAddress.Addr, 6) == 0) return;  // our own echo
  bool forUs = IsOurs(s, p.TargetIp);
  if (memcmp(p.SenderIp, kZero, 4) != 0) {
    uint64_t timeout = kArpDefaultEntryTimeout;
    // The cache is shared, so no single child's timeout fits by nature; the last configured child
    // in the list decides.
    for (ArpChild *c : s.Children)
      if (c->Configured) timeout = c->EntryTimeout;
    // RFC 826: update what we know; add the sender only when it talks to us.
    if (forUs || Lookup(s, p.SenderIp)) Store(s, p.SenderIp, p.SenderMac, timeout);
    // An awaited sender is stored even if the packet was not addressed to us, here with the
    // timeout of the child that asked first. The loop must end after Complete, which has erased
    // entry i.
    for (size_t i = 0; i < s.Pending.size(); ++i)
      if (memcmp(s.Pending[i].Ip, p.SenderIp, 4) == 0) {
        Store(s, p.SenderIp, p.SenderMac, s.Pending[i].EntryTimeout);
        Complete(s, i, p.SenderMac);
        break;
      }
  }
  if (p.Op == kArpRequest && forUs) {
    ++s.Replies;
    uint8_t target[4];
    memcpy(target, p.TargetIp, 4);
    SendArp(s, kArpReply, target, p.SenderMac, p.SenderIp, p.SenderMac);
  }
}

// Each step runs only if those before it succeeded, so st keeps the first error. On failure the
// half-built service is torn down and *out is not written.
EFI_STATUS StartArpService(Nic &card, MnpService &mnp, ArpService **out) {
  auto *s = new ArpService;
  s->Sb = {ArpCreateChild, ArpDestroyChild};
  s->Card = &card;
  s->Mnp = &mnp;
  EFI_BOOT_SERVICES *bs = BootServices();
  EFI_STATUS st = OpenMnpLink(mnp, kEtherArp, &s->MnpChildHandle, &s->Link);
  if (!st) st = bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnFrame, s, &s->RxToken.Event);
  if (!st) st = bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnTick, s, &s->Timer);
  if (!st) st = bs->SetTimer(s->Timer, TimerPeriodic, kArpTick);
  EFI_GUID g = kArpServiceBindingGuid;
  // Installed after the link and timer exist, because from here on clients can create children and
  // send requests.
  if (!st) st = bs->InstallProtocolInterface(&card.Handle, &g, EFI_NATIVE_INTERFACE, &s->Sb);
  if (EFI_ERROR(st)) {
    StopArpService(s);
    return st;
  }
  // Starts reception. OnFrame queues the token again after each frame, so this one call keeps it
  // going until the service stops.
  ArmReceive(*s);
  *out = s;
  return EFI_SUCCESS;
}

// Also cleans up after a failed start, hence the tests for events that were never created.
void StopArpService(ArpService *s) {
  if (!s) return;
  EFI_BOOT_SERVICES *bs = BootServices();
  // Set first, so that an OnFrame caused by closing the link does not queue the token again.
  s->Stopping = true;
  RemoveAllChildren(s->Children, [s](EFI_HANDLE h) { return ArpDestroyChild(&s->Sb, h); }, [](ArpChild *) {});
  EFI_GUID g = kArpServiceBindingGuid;
  bs->UninstallProtocolInterface(s->Card->Handle, &g, &s->Sb);
  // Closed before the receive event, since the link may still hold the token that refers to it.
  // The record goes last because OnTick and OnFrame have it as their context.
  CloseMnpLink(*s->Mnp, s->MnpChildHandle, s->Link);
  if (s->Timer) bs->CloseEvent(s->Timer);
  if (s->RxToken.Event) bs->CloseEvent(s->RxToken.Event);
  delete s;
}

} // namespace emu::net
