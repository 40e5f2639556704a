// EFI_MANAGED_NETWORK_PROTOCOL and its service binding.
#include "emulator/net/managed_network.h"

#include <algorithm>
#include <cstring>

#include "emulator/net/dpc_queue.h"
#include "emulator/net/net_util.h"

namespace emu::net {
namespace {

MnpChild *ToChild(EFI_MANAGED_NETWORK_PROTOCOL *p) { return RecordOf<MnpChild>(p); }

MnpService *ToService(EFI_SERVICE_BINDING_PROTOCOL *p) { return RecordOf<MnpService>(p); }

// TplGuard for the per-frame members (Transmit, Receive, Poll): raises to
// TPL_CALLBACK only from below it. A caller already there or above (a
// driver's own TPL_CALLBACK section, a notification) keeps its level, and
// raising to where it runs and restoring would change nothing: nothing waits
// above the current level, and timers fall due at the caller's own restore.
class DataPathTpl {
public:
  DataPathTpl() : Raised(CurrentTpl() < TPL_CALLBACK), Old(Raised ? BootServices()->RaiseTPL(TPL_CALLBACK) : 0) {}
  ~DataPathTpl() {
    if (Raised) BootServices()->RestoreTPL(Old);
  }
  DataPathTpl(const DataPathTpl &) = delete;
  DataPathTpl &operator=(const DataPathTpl &) = delete;

private:
  // Must stay declared before Old: members are initialised in declaration order, and Old's
  // initialiser reads Raised.
  bool Raised;
  EFI_TPL Old;
};

// Compares the pointer without dereferencing it, so it may be asked about a child that has already
// been deleted.
bool Alive(MnpService &svc, MnpChild *c) {
  return std::find(svc.Children.begin(), svc.Children.end(), c) != svc.Children.end();
}

// Programs the card with the union of what the configured children want. Call it after a change to
// a child's configuration, its groups or the child list. The card may therefore pass frames that a
// given child did not ask for; Wants sorts those out per child.
void UpdateFilters(MnpService &svc) {
  Nic &n = *svc.Card;
  uint32_t want = 0;
  std::vector<EFI_MAC_ADDRESS> groups;
  for (MnpChild *c : svc.Children) {
    if (!c->Configured) continue;
    if (c->Config.EnableUnicastReceive) want |= EFI_SIMPLE_NETWORK_RECEIVE_UNICAST;
    if (c->Config.EnableBroadcastReceive) want |= EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST;
    if (c->Config.EnablePromiscuousReceive) want |= EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS;
    for (auto &g : c->Groups) {
      EFI_MAC_ADDRESS m{};
      memcpy(m.Addr, g.data(), 6);
      bool dup = false;
      for (auto &o : groups) dup = dup || memcmp(o.Addr, m.Addr, 6) == 0;
      if (!dup) groups.push_back(m);
    }
  }
  // Too many groups for the hardware list: take all multicast and let Wants match the groups in
  // software. With a limit of 16, a 17th distinct group switches to this mode. Clearing the list
  // also makes the call below reset the card's multicast list.
  if (groups.size() > n.Mode.MaxMCastFilterCount) {
    want |= EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST;
    groups.clear();
  } else if (!groups.empty()) {
    want |= EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST;
  }
  // The third argument turns off each supported filter that no child wants any more; without it,
  // filters would only accumulate.
  n.Snp.ReceiveFilters(&n.Snp, want, n.Mode.ReceiveFilterMask & ~want, groups.empty(), groups.size(),
                       groups.empty() ? nullptr : groups.data());
}

// One configured child that allows background polling keeps the timer running for the whole
// service. With the timer cancelled, frames still arrive through RxEvent and Poll, but AgeQueues
// no longer runs, as only OnPollTimer calls it.
bool BackgroundPolling(MnpService &svc) {
  for (MnpChild *c : svc.Children)
    if (c->Configured && !c->Config.DisableBackgroundPolling) return true;
  return false;
}

void UpdateTimer(MnpService &svc) {
  BootServices()->SetTimer(svc.PollTimer, BackgroundPolling(svc) ? TimerPeriodic : TimerCancel,
                           kMnpPollPeriod);
}

constexpr size_t kSpareFrames = 1024;  // a burst of fragmented datagrams held at once

// Frees a frame no consumer holds (its recycle event, if any, with it).
void FreeFrame(MnpRxFrame *f) {
  // The event's context is f, so it is closed before f is deleted.
  if (f->Rx.RecycleEvent) BootServices()->CloseEvent(f->Rx.RecycleEvent);
  delete f;
}

// A frame back from its child's queue or its consumer: kept for reuse.
void SpareFrame(MnpService &svc, MnpRxFrame *f) {
  if (svc.Spare.size() >= kSpareFrames) return FreeFrame(f);
  f->Owner = nullptr;
  // The recycle event stays with the frame, so HandOver needs to create one only on the frame's
  // first loan.
  svc.Spare.push_back(f);
}

// Records the frame's position in Lent, so that TakeBack finds it without a search.
void LendFrame(MnpService &svc, MnpRxFrame *f) {
  f->LentAt = svc.Lent.size();
  svc.Lent.push_back(f);
}

// false when f was not lent.
bool TakeBack(MnpService &svc, MnpRxFrame *f) {
  size_t at = f->LentAt;
  if (at >= svc.Lent.size() || svc.Lent[at] != f) return false;
  // Fills the gap with the last entry. With Lent holding a, b, c, taking a back moves c to slot 0
  // and sets its LentAt to 0. If f is itself the last entry, the two lines write f's own values
  // back, which is why kNotLent is stored only afterwards.
  svc.Lent[at] = svc.Lent.back();
  svc.Lent[at]->LentAt = at;
  svc.Lent.pop_back();
  f->LentAt = MnpRxFrame::kNotLent;
  return true;
}

VOID EFIAPI OnRecycle(EFI_EVENT, VOID *ctx) {
  auto *f = static_cast<MnpRxFrame *>(ctx);
  MnpService *svc = f->Svc;
  // TakeBack fails for a frame already returned, so signalling the recycle event twice does not
  // put the frame into Spare twice, where two children could be given the same buffer.
  if (svc && TakeBack(*svc, f)) SpareFrame(*svc, f);
  // else the service is gone or the frame was orphaned: it is freed with
  // the service (its event stays until then).
}

// Hands queued frames to waiting tokens. false when the child went away
// while a consumer's notification ran.
bool HandOver(MnpService &svc, MnpChild *c) {
  EFI_BOOT_SERVICES *bs = BootServices();
  // Alive comes first because SignalEvent below can run a notification that destroys c. The
  // notification may also post another token, which this loop then serves.
  while (Alive(svc, c) && !c->Queue.empty() && !c->RxTokens.empty()) {
    MnpRxFrame *f = c->Queue.front();
    c->Queue.pop_front();
    EFI_MANAGED_NETWORK_COMPLETION_TOKEN *t = c->RxTokens.front();
    c->RxTokens.pop_front();
    if (!f->Rx.RecycleEvent &&
        bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnRecycle, f, &f->Rx.RecycleEvent)) {
      // Without a recycle event the consumer could not return the frame. Both go back to the
      // front, which keeps their order for the next attempt.
      c->Queue.push_front(f);
      c->RxTokens.push_front(t);
      return true;
    }
    // Lent before the signal: the consumer may recycle the frame from within its notification, and
    // TakeBack would refuse a frame not yet listed. The token is not touched after the signal,
    // since its owner may already be reusing it.
    LendFrame(svc, f);
    t->Packet.RxData = &f->Rx;
    t->Status = EFI_SUCCESS;
    bs->SignalEvent(t->Event);
  }
  return Alive(svc, c);
}

// What a child makes of a frame: 0 not for it, 1 for it, 2 promiscuously.
int Wants(const MnpChild &c, const uint8_t *f, uint16_t type, const uint8_t *station) {
  const EFI_MANAGED_NETWORK_CONFIG_DATA &k = c.Config;
  // The type filter binds promiscuous children too: one that filters for ARP gets 0 for an IPv4
  // frame. A filter of zero takes all types.
  if (k.ProtocolTypeFilter && k.ProtocolTypeFilter != type) return 0;
  bool promisc = k.EnablePromiscuousReceive;
  // Tested before multicast because the broadcast address has the group bit set as well and would
  // otherwise be looked up among the joined groups.
  if (IsBroadcastMac(f)) return k.EnableBroadcastReceive ? 1 : promisc ? 2 : 0;
  if (IsMulticastMac(f)) {
    if (k.EnableMulticastReceive)
      for (auto &g : c.Groups)
        if (memcmp(g.data(), f, 6) == 0) return 1;
    return promisc ? 2 : 0;
  }
  if (memcmp(f, station, 6) == 0) return k.EnableUnicastReceive ? 1 : promisc ? 2 : 0;
  return promisc ? 2 : 0;
}

void FlushChild(MnpChild *c, EFI_STATUS status) {
  for (MnpRxFrame *f : c->Queue) SpareFrame(*c->Svc, f);
  c->Queue.clear();
  while (!c->RxTokens.empty()) {
    EFI_MANAGED_NETWORK_COMPLETION_TOKEN *t = c->RxTokens.front();
    // Unlisted before the signal, so a notification that looks at or changes the list does not
    // meet a token that is already finished.
    c->RxTokens.pop_front();
    t->Status = status;
    BootServices()->SignalEvent(t->Event);
  }
}

// Aborts a departing child's receives; frames it still has lent are spared
// when recycled. The caller has unlisted c and deletes it.
void ReleaseChild(MnpService &svc, MnpChild *c) {
  FlushChild(c, EFI_ABORTED);
  // Clears the back pointers of frames that consumers still hold; they would otherwise point at a
  // deleted child.
  for (MnpRxFrame *f : svc.Lent)
    if (f->Owner == c) f->Owner = nullptr;
}

void AgeQueues(MnpService &svc) {
  uint64_t now = Now100ns();
  for (MnpChild *c : svc.Children) {
    // The timeout is in microseconds and the clock in 100 ns units: 2000 gives 20000 units, or 2
    // ms. The cast comes first so that large values do not wrap in 32 bits. Zero means frames do
    // not expire.
    uint64_t limit = uint64_t(c->Config.ReceivedQueueTimeoutValue) * 10;
    if (!c->Configured || !limit) continue;
    // Frames are queued in arrival order, so the scan can stop at the first one still young
    // enough. Expiry happens only on poll ticks, so a frame may outlive its limit by up to a
    // period.
    while (!c->Queue.empty() && now - c->Queue.front()->QueuedAt > limit) {
      SpareFrame(svc, c->Queue.front());
      c->Queue.pop_front();
      ++c->Dropped;
    }
  }
}

VOID EFIAPI OnPollTimer(EFI_EVENT, VOID *ctx) {
  auto *svc = static_cast<MnpService *>(ctx);
  svc->Card->RefreshMedia();
  AgeQueues(*svc);
  // Consumers' notifications may have queued deferred procedures; dispatching runs those at or
  // above the current priority now instead of waiting for it to drop.
  if (MnpDeliver(*svc)) DispatchDpcs();
}

VOID EFIAPI OnFramesArrived(EFI_EVENT, VOID *ctx) {
  if (MnpDeliver(*static_cast<MnpService *>(ctx))) DispatchDpcs();
}

// ---- Protocol members ---------------------------------------------------------------
EFI_STATUS EFIAPI MnpGetModeData(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_CONFIG_DATA *cfg,
                                 EFI_SIMPLE_NETWORK_MODE *snp) {
  if (!This) return EFI_INVALID_PARAMETER;
  TplGuard tpl;
  MnpChild *c = ToChild(This);
  // Both outputs are filled even for an unconfigured child, which then still gets EFI_NOT_STARTED.
  // After a reset, the configuration read here is all zero.
  if (cfg) *cfg = c->Config;
  if (snp) {
    c->Svc->Card->RefreshMedia();
    *snp = c->Svc->Card->Mode;
  }
  return c->Configured ? EFI_SUCCESS : EFI_NOT_STARTED;
}

EFI_STATUS EFIAPI MnpConfigure(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_CONFIG_DATA *cfg) {
  if (!This) return EFI_INVALID_PARAMETER;
  TplGuard tpl;
  MnpChild *c = ToChild(This);
  MnpService &svc = *c->Svc;
  // Checked before anything changes, so a refused configuration leaves the previous one in force.
  if (cfg && cfg->EnablePromiscuousReceive &&
      !(svc.Card->Mode.ReceiveFilterMask & EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS))
    return EFI_UNSUPPORTED;
  if (!cfg) {
    // Reset: pending receives end, queued frames and groups go.
    bool was = c->Configured;
    // Cleared before FlushChild signals the aborted tokens: a notification that posts its token
    // again is then refused with EFI_NOT_STARTED. Otherwise the flush loop would abort the same
    // token over and over.
    c->Configured = false;
    c->Config = EFI_MANAGED_NETWORK_CONFIG_DATA{};
    c->Groups.clear();
    FlushChild(c, EFI_ABORTED);
    if (was) {
      UpdateFilters(svc);
      UpdateTimer(svc);
    }
    DispatchDpcs();
    return EFI_SUCCESS;
  }
  // A new configuration keeps pending receive tokens and joined groups.
  c->Config = *cfg;
  // Set before the two updates, which skip children that are not configured.
  c->Configured = true;
  UpdateFilters(svc);
  UpdateTimer(svc);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MnpMcastIpToMac(EFI_MANAGED_NETWORK_PROTOCOL *This, BOOLEAN ipv6, EFI_IP_ADDRESS *ip,
                                  EFI_MAC_ADDRESS *mac) {
  if (!This || !ip || !mac) return EFI_INVALID_PARAMETER;
  TplGuard tpl;
  MnpChild *c = ToChild(This);
  if (!c->Configured) return EFI_NOT_STARTED;
  Nic &n = *c->Svc->Card;
  return n.Snp.MCastIpToMac(&n.Snp, ipv6, ip, mac);
}

EFI_STATUS EFIAPI MnpGroups(EFI_MANAGED_NETWORK_PROTOCOL *This, BOOLEAN join, EFI_MAC_ADDRESS *mac) {
  if (!This || (join && !mac)) return EFI_INVALID_PARAMETER;
  TplGuard tpl;
  MnpChild *c = ToChild(This);
  if (mac && !IsMulticastMac(mac->Addr)) return EFI_INVALID_PARAMETER;
  if (!c->Configured) return EFI_NOT_STARTED;
  auto it = c->Groups.end();
  if (mac)
    it = std::find_if(c->Groups.begin(), c->Groups.end(),
                      [&](const std::array<uint8_t, 6> &g) { return memcmp(g.data(), mac->Addr, 6) == 0; });
  // Joining a group twice gives EFI_ALREADY_STARTED. Leaving with a null address drops all groups
  // at once, and leaving when there is nothing to leave gives EFI_NOT_FOUND.
  if (join) {
    if (it != c->Groups.end()) return EFI_ALREADY_STARTED;
    std::array<uint8_t, 6> g;
    memcpy(g.data(), mac->Addr, 6);
    c->Groups.push_back(g);
  } else if (!mac) {
    if (c->Groups.empty()) return EFI_NOT_FOUND;
    c->Groups.clear();
  } else {
    if (it == c->Groups.end()) return EFI_NOT_FOUND;
    c->Groups.erase(it);
  }
  UpdateFilters(*c->Svc);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MnpTransmit(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *t) {
  if (!This || !t || !t->Event || !t->Packet.TxData) return EFI_INVALID_PARAMETER;
  DataPathTpl tpl;
  MnpChild *c = ToChild(This);
  if (!c->Configured) return EFI_NOT_STARTED;
  Nic &n = *c->Svc->Card;
  const EFI_MANAGED_NETWORK_TRANSMIT_DATA *d = t->Packet.TxData;
  if (!d->FragmentCount || (!d->HeaderLength && !d->DestinationAddress)) return EFI_INVALID_PARAMETER;
  // A non-zero HeaderLength means the fragments already begin with the complete media header; zero
  // means it is built below from the addresses and ProtocolType.
  if (d->HeaderLength && d->HeaderLength != n.Mode.MediaHeaderSize) return EFI_INVALID_PARAMETER;
  uint64_t total = 0;
  for (UINT16 i = 0; i < d->FragmentCount; ++i) {
    if (!d->FragmentTable[i].FragmentLength || !d->FragmentTable[i].FragmentBuffer) return EFI_INVALID_PARAMETER;
    total += d->FragmentTable[i].FragmentLength;
  }
  // The fragments must add up exactly. With a caller's header of 14 and DataLength 46 they hold 60
  // bytes; with HeaderLength 0 they hold just the 46. The 64-bit sum cannot wrap, so the buffer
  // sized from it holds all the copies.
  if (total != uint64_t(d->DataLength) + d->HeaderLength) return EFI_INVALID_PARAMETER;
  uint16_t vlan = n.Desc.VlanId;
  // The tag counts against the payload limit: with a maximum of 1500, a card on a VLAN accepts
  // 1496 bytes of data.
  if (d->DataLength + (vlan ? kVlanTag : 0) > n.Mode.MaxPacketSize) return EFI_INVALID_PARAMETER;

  // The frame is assembled in the service's buffer, which only grows: no
  // per-frame allocation or zero fill.
  std::vector<uint8_t> &frame = c->Svc->TxFrame;
  const size_t header = d->HeaderLength ? 0 : kEtherHeader, tag = vlan ? kVlanTag : 0;
  const size_t length = header + size_t(total) + tag;
  if (frame.size() < length) frame.resize(length);
  uint8_t *out = frame.data();
  if (header) {
    memcpy(out, d->DestinationAddress->Addr, 6);
    memcpy(out + 6, (d->SourceAddress ? d->SourceAddress : &n.Mode.CurrentAddress)->Addr, 6);
    Put16(out + 12, d->ProtocolType);
  }
  size_t at = header;
  for (UINT16 i = 0; i < d->FragmentCount; ++i) {
    memcpy(out + at, d->FragmentTable[i].FragmentBuffer, d->FragmentTable[i].FragmentLength);
    at += d->FragmentTable[i].FragmentLength;
  }
  if (tag) {
    // Opens a gap after the two addresses. In a 60-byte frame, 48 bytes move from offset 12 to 16,
    // which makes room for the tag and gives 64 in all. The ranges overlap, hence memmove.
    memmove(out + 12 + tag, out + 12, at - 12);
    Put16(out + 12, kEtherVlan);
    Put16(out + 14, vlan & 0x0fff);
  }
  // The result of the send goes into the token; Transmit itself returns success once the request
  // was valid. The shared buffer is no longer needed after this call, so a notification may
  // transmit again and overwrite it.
  t->Status = n.SendFrame(out, length);
  BootServices()->SignalEvent(t->Event);
  DispatchDpcs();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MnpReceive(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *t) {
  if (!This || !t || !t->Event) return EFI_INVALID_PARAMETER;
  DataPathTpl tpl;
  MnpChild *c = ToChild(This);
  if (!c->Configured) return EFI_NOT_STARTED;
  // A token or event already waiting is refused, since one signal could not tell which of two
  // receives has finished.
  for (auto *q : c->RxTokens)
    if (q == t || q->Event == t->Event) return EFI_ACCESS_DENIED;
  // Must precede HandOver, which may complete this very token and set its final status.
  t->Status = EFI_NOT_READY;
  c->RxTokens.push_back(t);
  if (!c->Queue.empty()) {
    HandOver(*c->Svc, c);
    DispatchDpcs();
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MnpCancel(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *t) {
  if (!This) return EFI_INVALID_PARAMETER;
  TplGuard tpl;
  MnpChild *c = ToChild(This);
  if (!c->Configured) return EFI_NOT_STARTED;
  std::vector<EFI_MANAGED_NETWORK_COMPLETION_TOKEN *> done;
  // Collects the matching tokens before signalling any, because a notification may post or cancel
  // receives and invalidate the iterator. A null t takes all of them and succeeds even if none was
  // waiting.
  for (auto it = c->RxTokens.begin(); it != c->RxTokens.end();) {
    if (!t || *it == t) {
      done.push_back(*it);
      it = c->RxTokens.erase(it);
    } else {
      ++it;
    }
  }
  // Transmits complete before Transmit returns: nothing of theirs is pending.
  if (t && done.empty()) return EFI_NOT_FOUND;
  for (auto *d : done) {
    d->Status = EFI_ABORTED;
    BootServices()->SignalEvent(d->Event);
  }
  DispatchDpcs();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MnpPoll(EFI_MANAGED_NETWORK_PROTOCOL *This) {
  if (!This) return EFI_INVALID_PARAMETER;
  DataPathTpl tpl;
  MnpChild *c = ToChild(This);
  if (!c->Configured) return EFI_NOT_STARTED;
  // Delivers for all children of the card, so success may stem from a frame meant for another
  // child. A notification may destroy c here, so it is not used afterwards.
  bool any = MnpDeliver(*c->Svc);
  DispatchDpcs();
  return any ? EFI_SUCCESS : EFI_NOT_READY;
}

// ---- Service binding ----------------------------------------------------------------
EFI_STATUS EFIAPI MnpCreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *handle) {
  if (!This || !handle) return EFI_INVALID_PARAMETER;
  TplGuard tpl;
  MnpService *svc = ToService(This);
  auto *c = new MnpChild;
  c->Svc = svc;
  // Filled by position: the order must match the protocol structure's fields.
  c->Proto = {MnpGetModeData, MnpConfigure, MnpMcastIpToMac, MnpGroups,
              MnpTransmit,    MnpReceive,   MnpCancel,       MnpPoll};
  return AddChild(svc->Children, c, kMnpGuid, handle);
}

EFI_STATUS EFIAPI MnpDestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE handle) {
  if (!This || !handle) return EFI_INVALID_PARAMETER;
  TplGuard tpl;
  MnpService *svc = ToService(This);
  bool removed = false;
  EFI_STATUS s = RemoveChild(svc->Children, handle, kMnpGuid, [&](MnpChild *c) {
    ReleaseChild(*svc, c);
    removed = true;
  });
  // The departed child may have been the only one needing a filter or the timer, so both are
  // worked out again from those that remain.
  if (removed) {
    UpdateFilters(*svc);
    UpdateTimer(*svc);
    DispatchDpcs();
  }
  return s;
}

} // namespace

// Fields left at zero mean no promiscuous or multicast reception, no queue timeout, and background
// polling left on.
EFI_MANAGED_NETWORK_CONFIG_DATA MnpLinkConfig(uint16_t etherType) {
  EFI_MANAGED_NETWORK_CONFIG_DATA cfg{};
  cfg.ProtocolTypeFilter = etherType;
  cfg.EnableUnicastReceive = TRUE;
  cfg.EnableBroadcastReceive = TRUE;
  cfg.FlushQueuesOnReset = TRUE;
  return cfg;
}

// Stops at the first failing step without undoing earlier ones: once the child exists, *child
// stays set and the caller has to release it with CloseMnpLink.
EFI_STATUS OpenMnpLink(MnpService &mnp, uint16_t etherType, EFI_HANDLE *child, EFI_MANAGED_NETWORK_PROTOCOL **link) {
  EFI_GUID mg = kMnpGuid;
  EFI_STATUS st = mnp.Sb.CreateChild(&mnp.Sb, child);
  if (!st) st = BootServices()->HandleProtocol(*child, &mg, reinterpret_cast<void **>(link));
  if (!st) {
    EFI_MANAGED_NETWORK_CONFIG_DATA cfg = MnpLinkConfig(etherType);
    st = (*link)->Configure(*link, &cfg);
  }
  return st;
}

void CloseMnpLink(MnpService &mnp, EFI_HANDLE child, EFI_MANAGED_NETWORK_PROTOCOL *link) {
  // The reset aborts pending receives while the child still exists; the null checks allow closing
  // a link that was only partly opened.
  if (link) link->Configure(link, nullptr);
  if (child) mnp.Sb.DestroyChild(&mnp.Sb, child);
}

bool MnpDeliver(MnpService &svc) {
  // RxFrame, Takers and Touched are shared by the whole service, so a nested round would overwrite
  // those of the outer one. The nested caller sees false, as if nothing had arrived.
  if (svc.Delivering) return false;  // a consumer's notification polled again
  svc.Delivering = true;
  Nic &n = *svc.Card;
  bool any = false;
  std::vector<uint8_t> &frame = svc.RxFrame;
  std::vector<std::pair<MnpChild *, int>> &takers = svc.Takers;
  std::vector<MnpChild *> &touched = svc.Touched;
  // A budget per round keeps a flood from starving the caller.
  for (int budget = 512; budget > 0 && n.PopFrame(frame); --budget) {
    any = true;
    if (frame.size() < kEtherHeader) continue;
    uint16_t type = Get16(frame.data() + 12);
    if (n.Desc.VlanId) {
      // A card on a VLAN drops untagged frames and those of other VLANs. The length test comes
      // before the read at offset 14.
      if (type != kEtherVlan || frame.size() < kEtherHeader + kVlanTag ||
          (Get16(frame.data() + 14) & 0x0fff) != n.Desc.VlanId)
        continue;
      // Removes the four tag bytes so that children see an ordinary frame: 81 00 00 05 08 00 at
      // offset 12 becomes 08 00, and the type is read again.
      frame.erase(frame.begin() + 12, frame.begin() + 16);
      type = Get16(frame.data() + 12);
    }
    takers.clear();
    for (MnpChild *c : svc.Children)
      if (c->Configured)
        if (int w = Wants(*c, frame.data(), type, n.Mode.CurrentAddress.Addr)) takers.emplace_back(c, w);
    // Worked out before the copies, because the last taker swaps the bytes out of frame.
    const bool broadcast = IsBroadcastMac(frame.data()), multicast = !broadcast && IsMulticastMac(frame.data());
    bool stamped = false;
    EFI_TIME stamp{};
    for (size_t i = 0; i < takers.size(); ++i) {
      auto [c, w] = takers[i];
      // Unlike a hub port, a full child queue gives up its oldest frame to make room for the new
      // one.
      if (c->Queue.size() >= kMnpChildQueueFrames) {
        SpareFrame(svc, c->Queue.front());
        c->Queue.pop_front();
        ++c->Dropped;
        ++n.Stats.RxDroppedFrames;
      }
      MnpRxFrame *f;
      if (!svc.Spare.empty()) {
        f = svc.Spare.back();
        svc.Spare.pop_back();
      } else {
        f = new MnpRxFrame;
        f->Rx.RecycleEvent = nullptr;
        f->Svc = &svc;
      }
      // Saved across the memset, which would otherwise lose the event of a reused frame.
      EFI_EVENT recycle = f->Rx.RecycleEvent;
      memset(&f->Rx, 0, sizeof f->Rx);
      f->Rx.RecycleEvent = recycle;
      // Each child gets its own copy; the last one takes the card's buffer
      // (the spare frame's old buffer goes back to the card in its place).
      if (i + 1 == takers.size()) f->Bytes.swap(frame);
      else f->Bytes.assign(frame.begin(), frame.end());
      f->Owner = c;
      f->QueuedAt = c->Config.ReceivedQueueTimeoutValue ? Now100ns() : 0;
      if (c->Config.EnableReceiveTimestamps) {
        // Read at most once per frame, so children that want timestamps get the same one.
        if (!stamped) RuntimeServices()->GetTime(&stamp, nullptr);
        stamped = true;
        f->Rx.Timestamp = stamp;
      }
      // Taken after the swap or assign, both of which can change where the bytes live; the
      // pointers below refer into this buffer. A 60-byte frame gives HeaderLength 14 and
      // DataLength 46.
      uint8_t *b = f->Bytes.data();
      f->Rx.PacketLength = uint32_t(f->Bytes.size());
      f->Rx.HeaderLength = uint32_t(kEtherHeader);
      f->Rx.AddressLength = 6;
      f->Rx.DataLength = uint32_t(f->Bytes.size() - kEtherHeader);
      f->Rx.BroadcastFlag = broadcast;
      f->Rx.MulticastFlag = multicast;
      f->Rx.PromiscuousFlag = w == 2;
      f->Rx.ProtocolType = type;
      f->Rx.DestinationAddress = b;
      f->Rx.SourceAddress = b + 6;
      f->Rx.MediaHeader = b;
      f->Rx.PacketData = b + kEtherHeader;
      c->Queue.push_back(f);
      if (std::find(touched.begin(), touched.end(), c) == touched.end()) touched.push_back(c);
    }
    // Tokens are completed per frame so one slow child does not hold the rest.
    for (MnpChild *c : touched) HandOver(svc, c);
    touched.clear();
  }
  svc.Delivering = false;
  return any;
}

EFI_STATUS StartMnpService(Nic &card, MnpService **out) {
  auto *svc = new MnpService;
  svc->Sb = {MnpCreateChild, MnpDestroyChild};
  svc->Card = &card;
  EFI_BOOT_SERVICES *bs = BootServices();
  // Each step runs only if the ones before it succeeded, and the cleanup below closes just the
  // events that were created.
  EFI_STATUS s = bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnPollTimer, svc, &svc->PollTimer);
  if (!s) s = bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnFramesArrived, svc, &svc->RxEvent);
  EFI_GUID g = kMnpServiceBindingGuid;
  if (!s) s = bs->InstallProtocolInterface(&card.Handle, &g, EFI_NATIVE_INTERFACE, &svc->Sb);
  if (EFI_ERROR(s)) {
    if (svc->PollTimer) bs->CloseEvent(svc->PollTimer);
    if (svc->RxEvent) bs->CloseEvent(svc->RxEvent);
    delete svc;
    return s;
  }
  card.Snp.Start(&card.Snp);
  card.Snp.Initialize(&card.Snp, 0, 0);
  EFI_EVENT rx = svc->RxEvent;
  // Only signals, so delivery runs in OnFramesArrived at TPL_CALLBACK. The event is captured by
  // value, and StopMnpService has to clear this hook before closing it.
  card.OnFrames = [rx] { BootServices()->SignalEvent(rx); };
  *out = svc;
  return EFI_SUCCESS;
}

void StopMnpService(MnpService *svc) {
  if (!svc) return;
  EFI_BOOT_SERVICES *bs = BootServices();
  svc->Card->OnFrames = nullptr;
  // Children go before the frame lists, because releasing them moves their queued frames to Spare,
  // which is emptied below.
  RemoveAllChildren(svc->Children, [svc](EFI_HANDLE h) { return MnpDestroyChild(&svc->Sb, h); },
                    [svc](MnpChild *c) { ReleaseChild(*svc, c); });
  // Includes frames that consumers have not recycled: their RxData and recycle events are invalid
  // from here on.
  for (MnpRxFrame *f : svc->Lent) FreeFrame(f);
  svc->Lent.clear();
  for (MnpRxFrame *f : svc->Spare) FreeFrame(f);
  svc->Spare.clear();
  EFI_GUID g = kMnpServiceBindingGuid;
  bs->UninstallProtocolInterface(svc->Card->Handle, &g, &svc->Sb);
  bs->CloseEvent(svc->PollTimer);
  bs->CloseEvent(svc->RxEvent);
  svc->Card->Snp.Shutdown(&svc->Card->Snp);
  svc->Card->Snp.Stop(&svc->Card->Snp);
  delete svc;
}

} // namespace emu::net
