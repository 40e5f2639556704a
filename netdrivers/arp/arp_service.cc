// EFI_ARP_PROTOCOL and its service binding.
#include "netdrivers/arp/arp_service.h"

#include "firmware/runtime/image.h"
#include "netdrivers/common/driver_support.h"
#include "netdrivers/wire/arp_packet.h"
#include "netdrivers/wire/wire_bytes.h"

namespace arp {
namespace {

using netdrv::DispatchDpcs;
using netdrv::TplSection;
using namespace netwire;

// Resolves IPv4 addresses to Ethernet addresses for the children of one controller, which share a
// cache and a list of pending resolutions. ArpRequest answers from the cache or queues a waiter
// and broadcasts; OnFrame passes incoming frames to ArpInput, which updates the cache, completes
// waiters and replies for the children's own addresses. OnTick advances the service clock that
// drives retries and expiry. StartArpService sets this up and StopArpService destroys the children
// before the service itself.
ArpChild *ToChild(EFI_ARP_PROTOCOL *p) { return reinterpret_cast<ArpChild *>(p); }
// The pointer is cast without adjustment, so Sb has to stay the first member of ArpService, just
// as Proto has to in ArpChild.
ArpService *ToService(EFI_SERVICE_BINDING_PROTOCOL *p) { return reinterpret_cast<ArpService *>(p); }
ArpChild *ChildOf(ListEntry *e) { return LIST_RECORD(e, ArpChild, Link); }
ArpPending *PendingOf(ListEntry *e) { return LIST_RECORD(e, ArpPending, Link); }
ArpWaiter *WaiterOf(ListEntry *e) { return LIST_RECORD(e, ArpWaiter, Link); }
bool Same4(const void *a, const void *b) { return __builtin_memcmp(a, b, 4) == 0; }

const UINT8 kZero[4] = {};

// Only configured children count; a child that was reset no longer makes the service answer for
// its address.
bool IsOurs(ArpService &s, const UINT8 ip[4]) {
  LIST_FOR_EACH(e, &s.Children) {
    ArpChild *c = ChildOf(e);
    if (c->Configured && Same4(c->Station, ip)) return true;
  }
  return false;
}

// Moves the last entry into the gap. Order is lost, pointers into the table may now show another
// entry, and a loop must look at index i again.
void EraseEntry(ArpService &s, UINTN i) { s.Cache[i] = s.Cache[--s.CacheCount]; }

// Expires 0 marks a static entry, which does not age. An entry is already expired at the tick that
// reaches its time.
bool Expired(const ArpService &s, const ArpEntry &e) { return e.Expires && e.Expires <= s.Now; }

// Drops an expired match on the way, so callers see live entries only. The pointer is valid until
// the table next changes.
ArpEntry *Lookup(ArpService &s, const UINT8 ip[4]) {
  for (UINTN i = 0; i < s.CacheCount; ++i) {
    ArpEntry &e = s.Cache[i];
    if (!Same4(e.Ip, ip)) continue;
    if (Expired(s, e)) {
      EraseEntry(s, i);
      return nullptr;
    }
    return &e;
  }
  return nullptr;
}

// Learns or refreshes a dynamic entry from the network; ArpAdd is the way to set static and deny
// entries.
void Store(ArpService &s, const UINT8 ip[4], const UINT8 mac[6], UINT64 timeout) {
  ArpEntry *e = Lookup(s, ip);
  if (e && (e->Deny || !e->Expires)) return;  // static and deny entries stay as set
  if (!e) {
    if (s.CacheCount >= kCacheEntries) {  // drop the entry closest to expiry
      // kCacheEntries is no valid index and stands for no victim found.
      UINTN victim = kCacheEntries;
      for (UINTN i = 0; i < s.CacheCount; ++i)
        if (s.Cache[i].Expires && (victim == kCacheEntries || s.Cache[i].Expires < s.Cache[victim].Expires))
          victim = i;
      // A table full of static entries has nothing to give up, so the new address is not cached.
      if (victim == kCacheEntries) return;
      EraseEntry(s, victim);
    }
    e = &s.Cache[s.CacheCount++];
    *e = ArpEntry{};
    __builtin_memcpy(e->Ip, ip, 4);
  }
  __builtin_memcpy(e->Mac, mac, 6);
  // A refresh starts the lifetime anew from the service clock, not from the old expiry.
  e->Expires = s.Now + timeout;
}

void SendArp(ArpService &s, UINT16 op, const UINT8 senderIp[4], const UINT8 *targetMac, const UINT8 targetIp[4],
             const UINT8 *dstMac) {
  ArpPacket p{};
  p.Op = op;
  __builtin_memcpy(p.SenderMac, s.Mac, 6);
  __builtin_memcpy(p.SenderIp, senderIp, 4);
  // A request does not know the target's hardware address and leaves it zero.
  if (targetMac) __builtin_memcpy(p.TargetMac, targetMac, 6);
  __builtin_memcpy(p.TargetIp, targetIp, 4);
  UINT8 body[kArpBody];
  BuildArp(p, body);
  netdrv::SendFrame(s.Link, dstMac, kEtherArp, body, UINT32(kArpBody));
}

// Uses the asking child's address, else that of the first configured child, else zeros. The
// pointer refers to the child itself, so it must be used before that child can go away.
const UINT8 *SenderFor(ArpService &s, ArpChild *preferred) {
  if (preferred && preferred->Configured) return preferred->Station;
  LIST_FOR_EACH(e, &s.Children)
  if (ChildOf(e)->Configured) return ChildOf(e)->Station;
  return kZero;
}

void SendRequest(ArpService &s, const UINT8 ip[4], ArpChild *from) {
  SendArp(s, kArpRequest, SenderFor(s, from), nullptr, ip, s.BroadcastMac);
}

// Ends a pending resolution: mac null means it failed.
void Complete(ArpPending *p, const UINT8 *mac) {
  // Unlinked before any event is signalled, so FindPending cannot return a record that is about to
  // be freed.
  RemoveEntry(&p->Link);
  while (!IsListEmpty(&p->Waiters)) {
    ArpWaiter *w = WaiterOf(p->Waiters.Next);
    RemoveEntry(&w->Link);
    // On failure the waiter's buffer is left as it was, and the event is signalled all the same.
    if (mac && w->HwOut) __builtin_memcpy(w->HwOut, mac, 6);
    if (w->Event) rt::gBS->SignalEvent(w->Event);
    rt::Free(w);
  }
  rt::Free(p);
}

ArpPending *FindPending(ArpService &s, const UINT8 ip[4]) {
  LIST_FOR_EACH(e, &s.Pending)
  if (Same4(PendingOf(e)->Ip, ip)) return PendingOf(e);
  return nullptr;
}

// Drops c's waiters (all of them, or those on event); the number dropped.
UINTN DropWaiters(ArpService &s, ArpChild *c, const void *ip, EFI_EVENT event) {
  UINTN removed = 0;
  // The safe form is needed because Complete frees the record being visited.
  LIST_FOR_EACH_SAFE(e, next, &s.Pending) {
    ArpPending *p = PendingOf(e);
    // A null ip matches every pending address, as a null event matches every waiter of c.
    if (ip && !Same4(p->Ip, ip)) continue;
    UINTN before = ListLength(&p->Waiters);
    LIST_FOR_EACH_SAFE(we, wnext, &p->Waiters) {
      ArpWaiter *w = WaiterOf(we);
      if (w->Child != c || (event && w->Event != event)) continue;
      RemoveEntry(&w->Link);
      rt::Free(w);
      ++removed;
    }
    // Only a resolution emptied by this call ends. One that had no waiters from the start belongs
    // to a caller polling without an event and goes on.
    if (before && IsListEmpty(&p->Waiters)) Complete(p, nullptr);
  }
  return removed;
}

VOID EFIAPI OnTick(EFI_EVENT, VOID *ctx) {
  auto &s = *static_cast<ArpService *>(ctx);
  s.Now += kTick;
  LIST_FOR_EACH_SAFE(e, next, &s.Pending) {
    ArpPending *p = PendingOf(e);
    if (s.Now < p->NextSend) continue;
    if (p->RetriesLeft) {
      --p->RetriesLeft;
      p->NextSend = s.Now + p->Interval;
      // Sent in the name of the first waiter's child; without waiters SenderFor picks a configured
      // child.
      SendRequest(s, p->Ip, IsListEmpty(&p->Waiters) ? nullptr : WaiterOf(p->Waiters.Next)->Child);
    } else {
      Complete(p, nullptr);
    }
  }
  for (UINTN i = 0; i < s.CacheCount;) {
    // No step forward after an erase, since the last entry has moved to index i.
    if (Expired(s, s.Cache[i])) EraseEntry(s, i);
    else ++i;
  }
  DispatchDpcs();
}

// Status EFI_SUCCESS afterwards: the receive completed at once.
void ArmReceive(ArpService &s) {
  // Set before Receive, which may complete at once and write its own status; setting it afterwards
  // would lose that frame.
  s.RxToken.Status = EFI_NOT_READY;
  s.RxToken.Packet.RxData = nullptr;
  // While stopping nothing is posted; the status stays EFI_NOT_READY and OnFrame's loop ends.
  if (!s.Stopping) s.Link->Receive(s.Link, &s.RxToken);
}

// A receive that completes while this runs (re-armed on a waiting frame) is
// taken in the loop: firmware may drop a signal of an event whose
// notification is running (U-Boot does), and a late call finds the token
// pending and leaves it.
VOID EFIAPI OnFrame(EFI_EVENT, VOID *ctx) {
  auto &s = *static_cast<ArpService *>(ctx);
  while (s.RxToken.Status == EFI_SUCCESS) {
    if (EFI_MANAGED_NETWORK_RECEIVE_DATA *rx = s.RxToken.Packet.RxData) {
      // Handled before the recycle signal, because the packet data goes back to the managed
      // network driver with it.
      ArpInput(s, static_cast<const UINT8 *>(rx->PacketData), rx->DataLength);
      rt::gBS->SignalEvent(rx->RecycleEvent);
    }
    ArmReceive(s);
  }
}

// ---- Protocol members ---------------------------------------------------------------
EFI_STATUS EFIAPI ArpConfigure(EFI_ARP_PROTOCOL *This, EFI_ARP_CONFIG_DATA *cfg) {
  if (!This) return EFI_INVALID_PARAMETER;
  TplSection tpl;
  ArpChild *c = ToChild(This);
  ArpService &s = *c->Svc;
  if (!cfg) {
    // The waiters go first, as they hold a pointer to this child. Cache entries stay, since the
    // other children share them.
    DropWaiters(s, c, nullptr, nullptr);
    c->Configured = false;
    return EFI_SUCCESS;
  }
  if (!cfg->StationAddress || cfg->SwAddressLength != 4) return EFI_INVALID_PARAMETER;
  if (cfg->SwAddressType != kEtherIpv4) return EFI_UNSUPPORTED;
  // A new station address needs a reset with a null configuration first. The same address may be
  // given again to change the timeouts and retries.
  if (c->Configured && !Same4(c->Station, cfg->StationAddress)) return EFI_ACCESS_DENIED;
  __builtin_memcpy(c->Station, cfg->StationAddress, 4);
  // A zero in any of these three fields selects the default.
  c->EntryTimeout = cfg->EntryTimeOut ? cfg->EntryTimeOut : kDefaultEntryTimeout;
  c->RetryTimeout = cfg->RetryTimeOut ? cfg->RetryTimeOut : kDefaultRetryTimeout;
  c->RetryCount = cfg->RetryCount ? cfg->RetryCount : kDefaultRetries;
  c->Configured = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ArpAdd(EFI_ARP_PROTOCOL *This, BOOLEAN deny, VOID *sw, VOID *hw, UINT32 timeout,
                         BOOLEAN overwrite) {
  // A normal entry needs both addresses; a deny entry needs at least one.
  if (!This || (!sw && !hw) || (!deny && (!sw || !hw))) return EFI_INVALID_PARAMETER;
  TplSection tpl;
  ArpChild *c = ToChild(This);
  if (!c->Configured) return EFI_NOT_STARTED;
  if (!sw) return EFI_UNSUPPORTED;  // denying by hardware address alone is not kept
  ArpService &s = *c->Svc;
  ArpEntry *e = Lookup(s, static_cast<UINT8 *>(sw));
  // Lookup has already removed an expired entry, so only a live one blocks the call.
  if (e && !overwrite) return EFI_ACCESS_DENIED;
  if (!e) {
    // Unlike Store, an explicit add does not push out another entry.
    if (s.CacheCount >= kCacheEntries) return EFI_OUT_OF_RESOURCES;
    e = &s.Cache[s.CacheCount++];
    *e = ArpEntry{};
    __builtin_memcpy(e->Ip, sw, 4);
  }
  e->Deny = deny;
  __builtin_memset(e->Mac, 0, 6);
  if (hw) __builtin_memcpy(e->Mac, hw, 6);
  // A timeout of 0 makes the entry static, which Store and ArpFlush then leave alone.
  e->Expires = timeout ? s.Now + timeout : 0;
  if (!deny)
    if (ArpPending *p = FindPending(s, static_cast<UINT8 *>(sw))) {
      UINT8 mac[6];
      // Copied because e points into the shared table, which may change once Complete signals the
      // waiters.
      __builtin_memcpy(mac, e->Mac, 6);
      Complete(p, mac);
    }
  return EFI_SUCCESS;
}

// A null address matches every entry, which lets ArpFind list and ArpDelete clear the whole table.
bool Matches(const ArpEntry &e, BOOLEAN bySw, const void *addr) {
  if (!addr) return true;
  return bySw ? Same4(e.Ip, addr) : __builtin_memcmp(e.Mac, addr, 6) == 0;
}

EFI_STATUS EFIAPI ArpFind(EFI_ARP_PROTOCOL *This, BOOLEAN bySw, VOID *addr, UINT32 *entryLength,
                          UINT32 *entryCount, EFI_ARP_FIND_DATA **entries, BOOLEAN refresh) {
  if (!This || (!entryLength && !entryCount && !entries)) return EFI_INVALID_PARAMETER;
  TplSection tpl;
  ArpChild *c = ToChild(This);
  if (!c->Configured) return EFI_NOT_STARTED;
  ArpService &s = *c->Svc;
  // The first pass sizes the table, the second fills it. Both must apply the same tests, or the
  // second would write past the allocation or leave records unset.
  UINT32 found = 0;
  for (UINTN i = 0; i < s.CacheCount; ++i)
    if (!Expired(s, s.Cache[i]) && Matches(s.Cache[i], bySw, addr)) ++found;
  // Returns before any output is written.
  if (!found) return EFI_NOT_FOUND;
  // Each record is the header followed by 6 hardware and 4 protocol address bytes: 12 + 10 = 22 in
  // the UEFI layout.
  const UINT32 len = sizeof(EFI_ARP_FIND_DATA) + 6 + 4;
  if (entryLength) *entryLength = len;
  if (entryCount) *entryCount = found;
  UINT8 *buf = nullptr;
  if (entries) {
    // The caller frees the table with FreePool.
    if (EFI_ERROR(rt::gBS->AllocatePool(EfiBootServicesData, UINTN(len) * found, reinterpret_cast<void **>(&buf))))
      return EFI_OUT_OF_RESOURCES;
    *entries = reinterpret_cast<EFI_ARP_FIND_DATA *>(buf);
  }
  UINTN at = 0;
  for (UINTN i = 0; i < s.CacheCount; ++i) {
    ArpEntry &e = s.Cache[i];
    if (Expired(s, e) || !Matches(e, bySw, addr)) continue;
    // Static entries have no lifetime to renew. The new one comes from the calling child's
    // setting.
    if (refresh && e.Expires) e.Expires = s.Now + c->EntryTimeout;
    // Without a table to fill, this pass still does the refresh.
    if (!buf) continue;
    EFI_ARP_FIND_DATA d{len, e.Deny, BOOLEAN(!e.Expires), 1, kEtherIpv4, 6, 4};
    // Copied bytewise since records at multiples of 22 are not aligned for the structure.
    __builtin_memcpy(buf + at * len, &d, sizeof d);
    __builtin_memcpy(buf + at * len + sizeof d, e.Mac, 6);
    __builtin_memcpy(buf + at * len + sizeof d + 6, e.Ip, 4);
    ++at;
  }
  return EFI_SUCCESS;
}

// Removes the entries pred accepts; EFI_NOT_FOUND when none did.
template <class Pred> EFI_STATUS RemoveEntries(ArpService &s, Pred pred) {
  UINTN before = s.CacheCount;
  for (UINTN i = 0; i < s.CacheCount;) {
    if (pred(s.Cache[i])) EraseEntry(s, i);
    else ++i;
  }
  return s.CacheCount == before ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS EFIAPI ArpDelete(EFI_ARP_PROTOCOL *This, BOOLEAN bySw, VOID *addr) {
  if (!This) return EFI_INVALID_PARAMETER;
  TplSection tpl;
  ArpChild *c = ToChild(This);
  if (!c->Configured) return EFI_NOT_STARTED;
  // Static and deny entries are removed too when they match.
  return RemoveEntries(*c->Svc, [&](const ArpEntry &e) { return Matches(e, bySw, addr); });
}

EFI_STATUS EFIAPI ArpFlush(EFI_ARP_PROTOCOL *This) {
  if (!This) return EFI_INVALID_PARAMETER;
  TplSection tpl;
  ArpChild *c = ToChild(This);
  if (!c->Configured) return EFI_NOT_STARTED;
  // Keeps the static entries; deny entries with a timeout are flushed like the rest.
  return RemoveEntries(*c->Svc, [](const ArpEntry &e) { return e.Expires != 0; });
}

EFI_STATUS EFIAPI ArpRequest(EFI_ARP_PROTOCOL *This, VOID *sw, EFI_EVENT event, VOID *hw) {
  if (!This || !hw) return EFI_INVALID_PARAMETER;
  TplSection tpl;
  ArpChild *c = ToChild(This);
  if (!c->Configured) return EFI_NOT_STARTED;
  ArpService &s = *c->Svc;
  // No address or an all-zero one asks for the broadcast address, which needs no resolution.
  if (!sw || Same4(sw, kZero)) {
    __builtin_memcpy(hw, s.BroadcastMac, 6);
    return EFI_SUCCESS;
  }
  auto *ip = static_cast<const UINT8 *>(sw);
  if (ArpEntry *e = Lookup(s, ip)) {
    if (e->Deny) return EFI_ACCESS_DENIED;
    __builtin_memcpy(hw, e->Mac, 6);
    return EFI_SUCCESS;
  }
  ArpWaiter *w = nullptr;
  // Without an event no waiter is kept: the caller asks again until the answer is in the cache.
  if (event) {
    w = static_cast<ArpWaiter *>(rt::AllocateZero(sizeof(ArpWaiter)));
    if (!w) return EFI_OUT_OF_RESOURCES;
    w->Child = c;
    w->Event = event;
    // The caller's buffer must stay valid until the event is signalled or the request is
    // cancelled.
    w->HwOut = hw;
  }
  // Requests for the same address share one record. The first asker's retry count, interval and
  // entry timeout apply, and only that one sends at once.
  ArpPending *p = FindPending(s, ip);
  bool fresh = !p;
  if (fresh) {
    p = static_cast<ArpPending *>(rt::AllocateZero(sizeof(ArpPending)));
    if (!p) {
      rt::Free(w);
      return EFI_OUT_OF_RESOURCES;
    }
    __builtin_memcpy(p->Ip, ip, 4);
    p->RetriesLeft = c->RetryCount;
    p->Interval = c->RetryTimeout;
    p->EntryTimeout = c->EntryTimeout;
    // The first request goes out below, so the first repeat is due one interval from now.
    p->NextSend = s.Now + p->Interval;
    InitList(&p->Waiters);
    InsertTail(&s.Pending, &p->Link);
  }
  if (w) InsertTail(&p->Waiters, &w->Link);
  if (fresh) SendRequest(s, ip, c);
  return EFI_NOT_READY;
}

EFI_STATUS EFIAPI ArpCancel(EFI_ARP_PROTOCOL *This, VOID *sw, EFI_EVENT event) {
  if (!This) return EFI_INVALID_PARAMETER;
  TplSection tpl;
  ArpChild *c = ToChild(This);
  if (!c->Configured) return EFI_NOT_STARTED;
  return DropWaiters(*c->Svc, c, sw, event) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// ---- Service binding ----------------------------------------------------------------
EFI_STATUS EFIAPI ArpCreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *handle) {
  if (!This || !handle) return EFI_INVALID_PARAMETER;
  TplSection tpl;
  ArpService *s = ToService(This);
  auto *c = static_cast<ArpChild *>(rt::AllocateZero(sizeof(ArpChild)));
  if (!c) return EFI_OUT_OF_RESOURCES;
  c->Svc = s;
  c->Proto = {ArpConfigure, ArpAdd, ArpFind, ArpDelete, ArpFlush, ArpRequest, ArpCancel};
  EFI_STATUS st = rt::gBS->InstallProtocolInterface(handle, &netdrv::gArpGuid, EFI_NATIVE_INTERFACE, &c->Proto);
  if (EFI_ERROR(st)) {
    rt::Free(c);
    return st;
  }
  // Read after the install, which creates the handle when the caller passed a null one. The child
  // joins the list only once it is published.
  c->Handle = *handle;
  InsertTail(&s->Children, &c->Link);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ArpDestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE handle) {
  if (!This || !handle) return EFI_INVALID_PARAMETER;
  TplSection tpl;
  ArpService *s = ToService(This);
  ArpChild *c = nullptr;
  LIST_FOR_EACH(e, &s->Children)
  if (ChildOf(e)->Handle == handle) c = ChildOf(e);
  if (!c) return EFI_UNSUPPORTED;
  // Uninstalling can disconnect a consumer that destroys this same child in turn; the inner call
  // has nothing left to do, as the outer one finishes the job.
  if (c->InDestroy) return EFI_SUCCESS;
  c->InDestroy = true;
  EFI_STATUS st = rt::gBS->UninstallProtocolInterface(handle, &netdrv::gArpGuid, &c->Proto);
  if (EFI_ERROR(st)) {
    // The protocol is still in use, so the child stays listed and can be destroyed later.
    c->InDestroy = false;
    return st;
  }
  RemoveEntry(&c->Link);
  // Resetting drops the child's waiters, which would otherwise point to freed memory.
  ArpConfigure(&c->Proto, nullptr);
  rt::Free(c);
  return EFI_SUCCESS;
}

// Serves both a failed start and a stop. The children must be gone and Stopping set, so that no
// receive is posted while the link is closed.
void FreeService(ArpService *s) {
  while (!IsListEmpty(&s->Pending)) Complete(PendingOf(s->Pending.Next), nullptr);
  netdrv::CloseMnpChild(s->Image, s->Controller, s->MnpChild, s->Link);
  if (s->Timer) rt::gBS->CloseEvent(s->Timer);
  if (s->RxToken.Event) rt::gBS->CloseEvent(s->RxToken.Event);
  rt::Free(s->Cache);
  rt::Free(s);
}

} // namespace

// Takes the ARP body of one frame; a body that ParseArp refuses is ignored.
void ArpInput(ArpService &s, const UINT8 *body, UINTN len) {
  ArpPacket p;
  if (!ParseArp(body, len, p)) return;
  if (__builtin_memcmp(p.SenderMac, s.Mac, 6) == 0) return;  // our own echo
  bool forUs = IsOurs(s, p.TargetIp);
  // A zero sender address is an address probe. There is nothing to learn from it, but it is still
  // answered below if it asks for one of ours.
  if (!Same4(p.SenderIp, kZero)) {
    // With several configured children the last one in the list sets the lifetime.
    UINT64 timeout = kDefaultEntryTimeout;
    LIST_FOR_EACH(e, &s.Children)
    if (ChildOf(e)->Configured) timeout = ChildOf(e)->EntryTimeout;
    // RFC 826: update what we know; add the sender only when it talks to us.
    if (forUs || Lookup(s, p.SenderIp)) Store(s, p.SenderIp, p.SenderMac, timeout);
    // Any packet from the awaited address settles the resolution, even one not directed to us.
    if (ArpPending *pending = FindPending(s, p.SenderIp)) {
      // Stored before Complete, which frees the pending record; a waiter that asks again then
      // finds the entry.
      Store(s, p.SenderIp, p.SenderMac, pending->EntryTimeout);
      Complete(pending, p.SenderMac);
    }
  }
  if (p.Op == kArpRequest && forUs) {
    UINT8 target[4];
    __builtin_memcpy(target, p.TargetIp, 4);
    // The reply goes straight to the asker, with sender and target changed round.
    SendArp(s, kArpReply, target, p.SenderMac, p.SenderIp, p.SenderMac);
  }
}

// st holds the first failure and the later steps are skipped, so a single error path frees
// whatever was set up.
EFI_STATUS StartArpService(EFI_HANDLE image, EFI_HANDLE controller, ArpService **out) {
  auto *s = static_cast<ArpService *>(rt::AllocateZero(sizeof(ArpService)));
  if (!s) return EFI_OUT_OF_RESOURCES;
  s->Sb = {ArpCreateChild, ArpDestroyChild};
  s->Controller = controller;
  s->Image = image;
  InitList(&s->Children);
  InitList(&s->Pending);
  EFI_STATUS st = EFI_SUCCESS;
  // Not zeroed: CacheCount is 0, and an entry is initialised when it is taken into use.
  s->Cache = static_cast<ArpEntry *>(rt::Allocate(sizeof(ArpEntry) * kCacheEntries));
  if (!s->Cache) st = EFI_OUT_OF_RESOURCES;
  if (!st) st = netdrv::OpenMnpChild(image, controller, &s->MnpChild, &s->Link);
  if (!st) {
    EFI_MANAGED_NETWORK_CONFIG_DATA cfg = netdrv::LinkConfig(kEtherArp);
    st = s->Link->Configure(s->Link, &cfg);
  }
  EFI_SIMPLE_NETWORK_MODE mode{};
  if (!st) {
    // Read once here; the service keeps these addresses for as long as it runs.
    s->Link->GetModeData(s->Link, nullptr, &mode);
    __builtin_memcpy(s->Mac, mode.CurrentAddress.Addr, 6);
    __builtin_memcpy(s->BroadcastMac, mode.BroadcastAddress.Addr, 6);
  }
  if (!st) st = rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnFrame, s, &s->RxToken.Event);
  if (!st) st = rt::gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnTick, s, &s->Timer);
  if (!st) st = rt::gBS->SetTimer(s->Timer, TimerPeriodic, kTick);
  EFI_HANDLE h = controller;
  // Installed after the link, events and timer are ready, as consumers may create children from
  // then on.
  if (!st) st = rt::gBS->InstallProtocolInterface(&h, &netdrv::gArpServiceBindingGuid, EFI_NATIVE_INTERFACE, &s->Sb);
  if (EFI_ERROR(st)) {
    s->Stopping = true;
    FreeService(s);
    return st;
  }
  // Posted last, so a failed start leaves no receive outstanding.
  ArmReceive(*s);
  *out = s;
  return EFI_SUCCESS;
}

EFI_STATUS StopArpService(ArpService *s) {
  // Hands over the distance from a child's Link to its Handle, so the common code can find the
  // handles without knowing ArpChild.
  netdrv::StopChildConsumers(&s->Children, __builtin_offsetof(ArpChild, Handle) - __builtin_offsetof(ArpChild, Link));
  TplSection tpl;
  while (!IsListEmpty(&s->Children)) {
    // Newest first, since children are added at the tail.
    ArpChild *c = ChildOf(s->Children.Prev);
    // This child is being destroyed further up the call chain, which still uses it, so the stop
    // has to be refused.
    if (c->InDestroy) return EFI_ACCESS_DENIED;
    EFI_STATUS st = ArpDestroyChild(&s->Sb, c->Handle);
    if (EFI_ERROR(st)) return st;
  }
  EFI_STATUS st = rt::gBS->UninstallProtocolInterface(s->Controller, &netdrv::gArpServiceBindingGuid, &s->Sb);
  // Until this uninstall succeeds the service keeps running, so a refused stop leaves it usable.
  if (EFI_ERROR(st)) return st;
  s->Stopping = true;
  FreeService(s);
  return EFI_SUCCESS;
}

} // namespace arp
