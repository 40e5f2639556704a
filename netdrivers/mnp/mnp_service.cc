// EFI_MANAGED_NETWORK_PROTOCOL and its service binding over a card's SNP.
#include "netdrivers/mnp/mnp_service.h"

#include "firmware/runtime/image.h"
#include "netdrivers/common/driver_support.h"
#include "netdrivers/wire/wire_bytes.h"

namespace mnp {
namespace {

using netdrv::DispatchDpcs;
using netdrv::TplSection;
using netwire::IsBroadcastMac;
using netwire::IsMulticastMac;

MnpChild *ToChild(EFI_MANAGED_NETWORK_PROTOCOL *p) { return reinterpret_cast<MnpChild *>(p); }
MnpService *ToService(EFI_SERVICE_BINDING_PROTOCOL *p) { return reinterpret_cast<MnpService *>(p); }
MnpChild *ChildOf(ListEntry *e) { return LIST_RECORD(e, MnpChild, Link); }
MnpFrame *FrameOf(ListEntry *e) { return LIST_RECORD(e, MnpFrame, Link); }

bool Alive(MnpService &svc, MnpChild *c) {
  LIST_FOR_EACH(e, &svc.Children)
  if (ChildOf(e) == c) return true;
  return false;
}

void UpdateFilters(MnpService &svc) {
  EFI_SIMPLE_NETWORK_PROTOCOL *snp = svc.Snp;
  UINT32 want = 0;
  EFI_MAC_ADDRESS groups[kGroupsPerChild * 4];
  UINTN count = 0;
  bool overflow = false;
  LIST_FOR_EACH(e, &svc.Children) {
    MnpChild *c = ChildOf(e);
    if (!c->Configured) continue;
    if (c->Config.EnableUnicastReceive) want |= EFI_SIMPLE_NETWORK_RECEIVE_UNICAST;
    if (c->Config.EnableBroadcastReceive) want |= EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST;
    if (c->Config.EnablePromiscuousReceive) want |= EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS;
    for (UINTN g = 0; g < c->GroupCount; ++g) {
      bool dup = false;
      for (UINTN o = 0; o < count && !dup; ++o) dup = __builtin_memcmp(groups[o].Addr, c->Groups[g].Addr, 6) == 0;
      if (dup) continue;
      if (count == sizeof groups / sizeof groups[0]) overflow = true;
      else groups[count++] = c->Groups[g];
    }
  }
  if (overflow || count > snp->Mode->MaxMCastFilterCount) {
    want |= EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST;
    count = 0;
  } else if (count) {
    want |= EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST;
  }
  UINT32 mask = snp->Mode->ReceiveFilterMask;
  if ((want & EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST) && !(mask & EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST)) {
    want = (want & ~EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST) | EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST;
    count = 0;
  }
  want &= mask;
  snp->ReceiveFilters(snp, want, mask & ~want, count == 0, count, count ? groups : nullptr);
}

bool BackgroundPolling(MnpService &svc) {
  LIST_FOR_EACH(e, &svc.Children) {
    MnpChild *c = ChildOf(e);
    if (c->Configured && !c->Config.DisableBackgroundPolling) return true;
  }
  return false;
}

void UpdateTimer(MnpService &svc) {
  rt::gBS->SetTimer(svc.PollTimer, BackgroundPolling(svc) ? TimerPeriodic : TimerCancel, kPollPeriod);
}

void FreeFrame(MnpFrame *f) {
  if (f->Rx.RecycleEvent) rt::gBS->CloseEvent(f->Rx.RecycleEvent);
  rt::Free(f);
}

// A frame back from its child's queue or its consumer: kept for reuse.
void SpareFrame(MnpService &svc, MnpFrame *f) {
  if (svc.SpareCount >= kSpareFrames) return FreeFrame(f);
  f->Owner = nullptr;
  InsertTail(&svc.Spare, &f->Link);
  ++svc.SpareCount;
}

VOID EFIAPI OnRecycle(EFI_EVENT, VOID *ctx) {
  auto *f = static_cast<MnpFrame *>(ctx);
  MnpService &svc = *f->Svc;
  bool lent = false;
  LIST_FOR_EACH(e, &svc.Lent) lent = lent || FrameOf(e) == f;
  if (!lent) return;  // recycled twice
  RemoveEntry(&f->Link);
  SpareFrame(svc, f);
}

MnpFrame *TakeFrame(MnpService &svc) {
  if (!IsListEmpty(&svc.Spare)) {
    MnpFrame *f = FrameOf(svc.Spare.Next);
    RemoveEntry(&f->Link);
    --svc.SpareCount;
    return f;
  }
  auto *f = static_cast<MnpFrame *>(rt::AllocateZero(sizeof(MnpFrame) + svc.FrameCapacity));
  if (!f) return nullptr;
  InitList(&f->Link);
  f->Svc = &svc;
  f->Bytes = reinterpret_cast<UINT8 *>(f + 1);
  if (EFI_ERROR(rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnRecycle, f, &f->Rx.RecycleEvent))) {
    rt::Free(f);
    return nullptr;
  }
  return f;
}

// Hands queued frames to waiting tokens. false when the child went away
// while a consumer's notification ran.
bool HandOver(MnpService &svc, MnpChild *c) {
  while (Alive(svc, c) && !IsListEmpty(&c->Queue) && !IsListEmpty(&c->RxTokens)) {
    MnpFrame *f = FrameOf(c->Queue.Next);
    RemoveEntry(&f->Link);
    --c->Queued;
    auto *t = LIST_RECORD(c->RxTokens.Next, RxTokenEntry, Link);
    RemoveEntry(&t->Link);
    EFI_MANAGED_NETWORK_COMPLETION_TOKEN *token = t->Token;
    rt::Free(t);
    InsertTail(&svc.Lent, &f->Link);
    token->Packet.RxData = &f->Rx;
    token->Status = EFI_SUCCESS;
    rt::gBS->SignalEvent(token->Event);
  }
  return Alive(svc, c);
}

// What a child makes of a frame: 0 not for it, 1 for it, 2 promiscuously.
int Wants(const MnpChild &c, const UINT8 *f, UINT16 type, const UINT8 *station) {
  const EFI_MANAGED_NETWORK_CONFIG_DATA &k = c.Config;
  if (k.ProtocolTypeFilter && k.ProtocolTypeFilter != type) return 0;
  bool promisc = k.EnablePromiscuousReceive;
  if (IsBroadcastMac(f)) return k.EnableBroadcastReceive ? 1 : promisc ? 2 : 0;
  if (IsMulticastMac(f)) {
    if (k.EnableMulticastReceive)
      for (UINTN g = 0; g < c.GroupCount; ++g)
        if (__builtin_memcmp(c.Groups[g].Addr, f, 6) == 0) return 1;
    return promisc ? 2 : 0;
  }
  if (__builtin_memcmp(f, station, 6) == 0) return k.EnableUnicastReceive ? 1 : promisc ? 2 : 0;
  return promisc ? 2 : 0;
}

void FlushChild(MnpChild *c, EFI_STATUS status) {
  while (!IsListEmpty(&c->Queue)) {
    MnpFrame *f = FrameOf(c->Queue.Next);
    RemoveEntry(&f->Link);
    SpareFrame(*c->Svc, f);
  }
  c->Queued = 0;
  while (!IsListEmpty(&c->RxTokens)) {
    auto *t = LIST_RECORD(c->RxTokens.Next, RxTokenEntry, Link);
    RemoveEntry(&t->Link);
    t->Token->Status = status;
    rt::gBS->SignalEvent(t->Token->Event);
    rt::Free(t);
  }
}

void ReleaseChild(MnpService &svc, MnpChild *c) {
  FlushChild(c, EFI_ABORTED);
  LIST_FOR_EACH(e, &svc.Lent)
  if (FrameOf(e)->Owner == c) FrameOf(e)->Owner = nullptr;
}

void AgeQueues(MnpService &svc) {
  LIST_FOR_EACH(e, &svc.Children) {
    MnpChild *c = ChildOf(e);
    UINT64 limit = UINT64(c->Config.ReceivedQueueTimeoutValue) * 10;
    if (!c->Configured || !limit) continue;
    while (!IsListEmpty(&c->Queue) && svc.Ticks - FrameOf(c->Queue.Next)->QueuedAt > limit) {
      MnpFrame *f = FrameOf(c->Queue.Next);
      RemoveEntry(&f->Link);
      --c->Queued;
      SpareFrame(svc, f);
    }
  }
}

VOID EFIAPI OnPollTimer(EFI_EVENT, VOID *ctx) {
  auto *svc = static_cast<MnpService *>(ctx);
  svc->Ticks += kPollPeriod;
  AgeQueues(*svc);
  if (MnpDeliver(*svc)) DispatchDpcs();
}

// The card's mode as consumers see it. A card that leaves the Ethernet
// broadcast address zero (U-Boot's) gets it filled in.
EFI_SIMPLE_NETWORK_MODE ModeOf(MnpService &svc) {
  EFI_SIMPLE_NETWORK_MODE m = *svc.Snp->Mode;
  bool zero = true;
  for (UINTN i = 0; i < 6; ++i) zero = zero && m.BroadcastAddress.Addr[i] == 0;
  if (zero && m.HwAddressSize == 6) __builtin_memset(m.BroadcastAddress.Addr, 0xff, 6);
  return m;
}

// Takes back transmit buffers the card is done with.
void ReclaimTx(MnpService &svc) {
  for (int i = 0; i < 64; ++i) {
    VOID *done = nullptr;
    UINT32 irq = 0;
    if (EFI_ERROR(svc.Snp->GetStatus(svc.Snp, &irq, &done)) || !done) return;
    for (UINTN b = 0; b < kTxBuffers; ++b)
      if (svc.TxBuffers[b] == done) svc.TxBusy[b] = false;
  }
}

UINT8 *FreeTxBuffer(MnpService &svc, UINTN *index) {
  ReclaimTx(svc);
  for (UINTN i = 0; i < kTxBuffers; ++i) {
    UINTN b = (svc.TxNext + i) % kTxBuffers;
    if (!svc.TxBusy[b]) {
      *index = b;
      return svc.TxBuffers[b];
    }
  }
  // A card that never gives buffers back copies them at Transmit: the
  // oldest is taken again.
  *index = svc.TxNext;
  return svc.TxBuffers[svc.TxNext];
}

// ---- Protocol members ---------------------------------------------------------------
EFI_STATUS EFIAPI MnpGetModeData(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_CONFIG_DATA *cfg,
                                 EFI_SIMPLE_NETWORK_MODE *snp) {
  if (!This) return EFI_INVALID_PARAMETER;
  TplSection tpl;
  MnpChild *c = ToChild(This);
  if (cfg) *cfg = c->Config;
  if (snp) *snp = ModeOf(*c->Svc);
  return c->Configured ? EFI_SUCCESS : EFI_NOT_STARTED;
}

EFI_STATUS EFIAPI MnpConfigure(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_CONFIG_DATA *cfg) {
  if (!This) return EFI_INVALID_PARAMETER;
  TplSection tpl;
  MnpChild *c = ToChild(This);
  MnpService &svc = *c->Svc;
  if (cfg && cfg->EnablePromiscuousReceive &&
      !(svc.Snp->Mode->ReceiveFilterMask & EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS))
    return EFI_UNSUPPORTED;
  if (!cfg) {
    // Reset: pending receives end, queued frames and groups go.
    bool was = c->Configured;
    c->Configured = false;
    c->Config = EFI_MANAGED_NETWORK_CONFIG_DATA{};
    c->GroupCount = 0;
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
  c->Configured = true;
  UpdateFilters(svc);
  UpdateTimer(svc);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MnpMcastIpToMac(EFI_MANAGED_NETWORK_PROTOCOL *This, BOOLEAN ipv6, EFI_IP_ADDRESS *ip,
                                  EFI_MAC_ADDRESS *mac) {
  if (!This || !ip || !mac) return EFI_INVALID_PARAMETER;
  TplSection tpl;
  MnpChild *c = ToChild(This);
  if (!c->Configured) return EFI_NOT_STARTED;
  EFI_SIMPLE_NETWORK_PROTOCOL *snp = c->Svc->Snp;
  return snp->MCastIpToMac(snp, ipv6, ip, mac);
}

EFI_STATUS EFIAPI MnpGroups(EFI_MANAGED_NETWORK_PROTOCOL *This, BOOLEAN join, EFI_MAC_ADDRESS *mac) {
  if (!This || (join && !mac)) return EFI_INVALID_PARAMETER;
  TplSection tpl;
  MnpChild *c = ToChild(This);
  if (mac && !IsMulticastMac(mac->Addr)) return EFI_INVALID_PARAMETER;
  if (!c->Configured) return EFI_NOT_STARTED;
  UINTN at = c->GroupCount;
  if (mac)
    for (UINTN g = 0; g < c->GroupCount; ++g)
      if (__builtin_memcmp(c->Groups[g].Addr, mac->Addr, 6) == 0) at = g;
  if (join) {
    if (at != c->GroupCount) return EFI_ALREADY_STARTED;
    if (c->GroupCount == kGroupsPerChild) return EFI_OUT_OF_RESOURCES;
    c->Groups[c->GroupCount] = EFI_MAC_ADDRESS{};
    __builtin_memcpy(c->Groups[c->GroupCount++].Addr, mac->Addr, 6);
  } else if (!mac) {
    if (!c->GroupCount) return EFI_NOT_FOUND;
    c->GroupCount = 0;
  } else {
    if (at == c->GroupCount) return EFI_NOT_FOUND;
    c->Groups[at] = c->Groups[--c->GroupCount];
  }
  UpdateFilters(*c->Svc);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MnpTransmit(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *t) {
  if (!This || !t || !t->Event || !t->Packet.TxData) return EFI_INVALID_PARAMETER;
  TplSection tpl;
  MnpChild *c = ToChild(This);
  if (!c->Configured) return EFI_NOT_STARTED;
  MnpService &svc = *c->Svc;
  EFI_SIMPLE_NETWORK_MODE &mode = *svc.Snp->Mode;
  const EFI_MANAGED_NETWORK_TRANSMIT_DATA *d = t->Packet.TxData;
  if (!d->FragmentCount || (!d->HeaderLength && !d->DestinationAddress)) return EFI_INVALID_PARAMETER;
  if (d->HeaderLength && d->HeaderLength != mode.MediaHeaderSize) return EFI_INVALID_PARAMETER;
  UINT64 total = 0;
  for (UINT16 i = 0; i < d->FragmentCount; ++i) {
    if (!d->FragmentTable[i].FragmentLength || !d->FragmentTable[i].FragmentBuffer) return EFI_INVALID_PARAMETER;
    total += d->FragmentTable[i].FragmentLength;
  }
  if (total != UINT64(d->DataLength) + d->HeaderLength) return EFI_INVALID_PARAMETER;
  if (d->DataLength > mode.MaxPacketSize) return EFI_INVALID_PARAMETER;

  UINTN index = 0;
  UINT8 *out = FreeTxBuffer(svc, &index);
  const UINTN header = d->HeaderLength ? 0 : netwire::kEtherHeader;
  const UINTN length = header + UINTN(total);
  if (header) {
    __builtin_memcpy(out, d->DestinationAddress->Addr, 6);
    __builtin_memcpy(out + 6, (d->SourceAddress ? d->SourceAddress : &mode.CurrentAddress)->Addr, 6);
    netwire::Put16(out + 12, d->ProtocolType);
  }
  UINTN at = header;
  for (UINT16 i = 0; i < d->FragmentCount; ++i) {
    __builtin_memcpy(out + at, d->FragmentTable[i].FragmentBuffer, d->FragmentTable[i].FragmentLength);
    at += d->FragmentTable[i].FragmentLength;
  }
  EFI_STATUS s = EFI_NOT_READY;
  for (int tries = 0; tries < 100 && s == EFI_NOT_READY; ++tries) {
    s = svc.Snp->Transmit(svc.Snp, 0, length, out, nullptr, nullptr, nullptr);
    if (s == EFI_NOT_READY) ReclaimTx(svc);
  }
  if (!EFI_ERROR(s)) {
    svc.TxBusy[index] = true;
    svc.TxNext = (index + 1) % kTxBuffers;
    ReclaimTx(svc);
  }
  t->Status = s == EFI_NOT_READY ? EFI_DEVICE_ERROR : s;
  rt::gBS->SignalEvent(t->Event);
  DispatchDpcs();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MnpReceive(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *t) {
  if (!This || !t || !t->Event) return EFI_INVALID_PARAMETER;
  TplSection tpl;
  MnpChild *c = ToChild(This);
  if (!c->Configured) return EFI_NOT_STARTED;
  LIST_FOR_EACH(e, &c->RxTokens) {
    auto *q = LIST_RECORD(e, RxTokenEntry, Link)->Token;
    if (q == t || q->Event == t->Event) return EFI_ACCESS_DENIED;
  }
  auto *entry = static_cast<RxTokenEntry *>(rt::Allocate(sizeof(RxTokenEntry)));
  if (!entry) return EFI_OUT_OF_RESOURCES;
  entry->Token = t;
  t->Status = EFI_NOT_READY;
  InsertTail(&c->RxTokens, &entry->Link);
  if (!IsListEmpty(&c->Queue)) {
    HandOver(*c->Svc, c);
    DispatchDpcs();
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MnpCancel(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *t) {
  if (!This) return EFI_INVALID_PARAMETER;
  TplSection tpl;
  MnpChild *c = ToChild(This);
  if (!c->Configured) return EFI_NOT_STARTED;
  ListEntry done;
  InitList(&done);
  LIST_FOR_EACH_SAFE(e, next, &c->RxTokens) {
    auto *entry = LIST_RECORD(e, RxTokenEntry, Link);
    if (t && entry->Token != t) continue;
    RemoveEntry(&entry->Link);
    InsertTail(&done, &entry->Link);
  }
  // Transmits complete before Transmit returns: nothing of theirs is pending.
  if (t && IsListEmpty(&done)) return EFI_NOT_FOUND;
  while (!IsListEmpty(&done)) {
    auto *entry = LIST_RECORD(done.Next, RxTokenEntry, Link);
    RemoveEntry(&entry->Link);
    entry->Token->Status = EFI_ABORTED;
    rt::gBS->SignalEvent(entry->Token->Event);
    rt::Free(entry);
  }
  DispatchDpcs();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MnpPoll(EFI_MANAGED_NETWORK_PROTOCOL *This) {
  if (!This) return EFI_INVALID_PARAMETER;
  TplSection tpl;
  MnpChild *c = ToChild(This);
  if (!c->Configured) return EFI_NOT_STARTED;
  bool any = MnpDeliver(*c->Svc);
  DispatchDpcs();
  return any ? EFI_SUCCESS : EFI_NOT_READY;
}

// ---- Service binding ----------------------------------------------------------------
EFI_STATUS EFIAPI MnpCreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *handle) {
  if (!This || !handle) return EFI_INVALID_PARAMETER;
  TplSection tpl;
  MnpService *svc = ToService(This);
  auto *c = static_cast<MnpChild *>(rt::AllocateZero(sizeof(MnpChild)));
  if (!c) return EFI_OUT_OF_RESOURCES;
  c->Svc = svc;
  c->Proto = {MnpGetModeData, MnpConfigure, MnpMcastIpToMac, MnpGroups,
              MnpTransmit,    MnpReceive,   MnpCancel,       MnpPoll};
  InitList(&c->RxTokens);
  InitList(&c->Queue);
  EFI_STATUS s = rt::gBS->InstallProtocolInterface(handle, &netdrv::gMnpGuid, EFI_NATIVE_INTERFACE, &c->Proto);
  if (EFI_ERROR(s)) {
    rt::Free(c);
    return s;
  }
  c->Handle = *handle;
  InsertTail(&svc->Children, &c->Link);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MnpDestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE handle) {
  if (!This || !handle) return EFI_INVALID_PARAMETER;
  TplSection tpl;
  MnpService *svc = ToService(This);
  MnpChild *c = nullptr;
  LIST_FOR_EACH(e, &svc->Children)
  if (ChildOf(e)->Handle == handle) c = ChildOf(e);
  if (!c) return EFI_UNSUPPORTED;
  if (c->InDestroy) return EFI_SUCCESS;
  c->InDestroy = true;
  EFI_STATUS s = rt::gBS->UninstallProtocolInterface(handle, &netdrv::gMnpGuid, &c->Proto);
  if (EFI_ERROR(s)) {
    c->InDestroy = false;
    return s;
  }
  RemoveEntry(&c->Link);
  ReleaseChild(*svc, c);
  rt::Free(c);
  UpdateFilters(*svc);
  UpdateTimer(*svc);
  DispatchDpcs();
  return EFI_SUCCESS;
}

void FreeService(MnpService *svc) {
  while (!IsListEmpty(&svc->Lent)) {
    MnpFrame *f = FrameOf(svc->Lent.Next);
    RemoveEntry(&f->Link);
    FreeFrame(f);
  }
  while (!IsListEmpty(&svc->Spare)) {
    MnpFrame *f = FrameOf(svc->Spare.Next);
    RemoveEntry(&f->Link);
    FreeFrame(f);
  }
  if (svc->PollTimer) rt::gBS->CloseEvent(svc->PollTimer);
  rt::Free(svc->RxBuffer);
  for (UINT8 *b : svc->TxBuffers) rt::Free(b);
  rt::Free(svc);
}

} // namespace

void MnpDeliverFrame(MnpService &svc, const UINT8 *frame, UINTN length) {
  if (length < netwire::kEtherHeader || length > svc.FrameCapacity) return;
  UINT16 type = netwire::Get16(frame + 12);
  const bool broadcast = IsBroadcastMac(frame), multicast = !broadcast && IsMulticastMac(frame);
  const UINT8 *station = svc.Snp->Mode->CurrentAddress.Addr;
  bool stamped = false;
  EFI_TIME stamp{};
  MnpChild *touched[64];
  UINTN touchedCount = 0;
  LIST_FOR_EACH(e, &svc.Children) {
    MnpChild *c = ChildOf(e);
    if (!c->Configured) continue;
    int w = Wants(*c, frame, type, station);
    if (!w) continue;
    if (c->Queued >= kChildQueueFrames) {
      MnpFrame *old = FrameOf(c->Queue.Next);
      RemoveEntry(&old->Link);
      --c->Queued;
      SpareFrame(svc, old);
    }
    MnpFrame *f = TakeFrame(svc);
    if (!f) continue;
    EFI_EVENT recycle = f->Rx.RecycleEvent;
    f->Rx = EFI_MANAGED_NETWORK_RECEIVE_DATA{};
    f->Rx.RecycleEvent = recycle;
    __builtin_memcpy(f->Bytes, frame, length);
    f->Owner = c;
    f->QueuedAt = svc.Ticks;
    if (c->Config.EnableReceiveTimestamps) {
      if (!stamped && rt::gRT) rt::gRT->GetTime(&stamp, nullptr);
      stamped = true;
      f->Rx.Timestamp = stamp;
    }
    UINT8 *b = f->Bytes;
    f->Rx.PacketLength = UINT32(length);
    f->Rx.HeaderLength = UINT32(netwire::kEtherHeader);
    f->Rx.AddressLength = 6;
    f->Rx.DataLength = UINT32(length - netwire::kEtherHeader);
    f->Rx.BroadcastFlag = broadcast;
    f->Rx.MulticastFlag = multicast;
    f->Rx.PromiscuousFlag = w == 2;
    f->Rx.ProtocolType = type;
    f->Rx.DestinationAddress = b;
    f->Rx.SourceAddress = b + 6;
    f->Rx.MediaHeader = b;
    f->Rx.PacketData = b + netwire::kEtherHeader;
    InsertTail(&c->Queue, &f->Link);
    ++c->Queued;
    if (touchedCount < sizeof touched / sizeof touched[0]) touched[touchedCount++] = c;
  }
  // Tokens are completed per frame so one slow child does not hold the rest.
  for (UINTN i = 0; i < touchedCount; ++i) HandOver(svc, touched[i]);
}

bool MnpDeliver(MnpService &svc) {
  if (svc.Delivering) return false;  // a consumer's notification polled again
  svc.Delivering = true;
  bool any = false;
  // A budget per round keeps a flood from starving the caller.
  for (int budget = 512; budget > 0; --budget) {
    UINTN header = 0, size = svc.FrameCapacity;
    EFI_STATUS s = svc.Snp->Receive(svc.Snp, &header, &size, svc.RxBuffer, nullptr, nullptr, nullptr);
    if (s == EFI_BUFFER_TOO_SMALL) {
      any = true;
      continue;
    }
    if (EFI_ERROR(s)) break;
    any = true;
    MnpDeliverFrame(svc, svc.RxBuffer, size);
  }
  svc.Delivering = false;
  return any;
}

EFI_STATUS StartMnpService(EFI_HANDLE controller, EFI_SIMPLE_NETWORK_PROTOCOL *snp, MnpService **out) {
  if (snp->Mode->State == EfiSimpleNetworkStopped && EFI_ERROR(snp->Start(snp))) return EFI_DEVICE_ERROR;
  if (snp->Mode->State == EfiSimpleNetworkStarted && EFI_ERROR(snp->Initialize(snp, 0, 0))) return EFI_DEVICE_ERROR;
  auto *svc = static_cast<MnpService *>(rt::AllocateZero(sizeof(MnpService)));
  if (!svc) return EFI_OUT_OF_RESOURCES;
  svc->Sb = {MnpCreateChild, MnpDestroyChild};
  svc->Controller = controller;
  svc->Snp = snp;
  InitList(&svc->Children);
  InitList(&svc->Lent);
  InitList(&svc->Spare);
  // Room for a VLAN tag a card may leave in.
  svc->FrameCapacity = snp->Mode->MediaHeaderSize + snp->Mode->MaxPacketSize + 4;
  EFI_STATUS s = EFI_SUCCESS;
  svc->RxBuffer = static_cast<UINT8 *>(rt::Allocate(svc->FrameCapacity));
  if (!svc->RxBuffer) s = EFI_OUT_OF_RESOURCES;
  for (UINT8 *&b : svc->TxBuffers)
    if (!s && !(b = static_cast<UINT8 *>(rt::Allocate(svc->FrameCapacity)))) s = EFI_OUT_OF_RESOURCES;
  if (!s) s = rt::gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnPollTimer, svc, &svc->PollTimer);
  EFI_HANDLE h = controller;
  if (!s) s = rt::gBS->InstallProtocolInterface(&h, &netdrv::gMnpServiceBindingGuid, EFI_NATIVE_INTERFACE, &svc->Sb);
  if (EFI_ERROR(s)) {
    FreeService(svc);
    return s;
  }
  *out = svc;
  return EFI_SUCCESS;
}

EFI_STATUS StopMnpService(MnpService *svc) {
  netdrv::StopChildConsumers(&svc->Children, __builtin_offsetof(MnpChild, Handle) - __builtin_offsetof(MnpChild, Link));
  TplSection tpl;
  while (!IsListEmpty(&svc->Children)) {
    MnpChild *c = ChildOf(svc->Children.Prev);
    if (c->InDestroy) return EFI_ACCESS_DENIED;
    EFI_STATUS s = MnpDestroyChild(&svc->Sb, c->Handle);
    if (EFI_ERROR(s)) return s;
  }
  EFI_STATUS s = rt::gBS->UninstallProtocolInterface(svc->Controller, &netdrv::gMnpServiceBindingGuid, &svc->Sb);
  if (EFI_ERROR(s)) return s;
  rt::gBS->SetTimer(svc->PollTimer, TimerCancel, 0);
  FreeService(svc);
  return EFI_SUCCESS;
}

} // namespace mnp
