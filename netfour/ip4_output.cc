// IPv4 output: header building, next hop, fragmentation, ARP and MNP.
#include "ip4_output.h"

#include "firmware/runtime/owned_pool.h"
#include "byte_order.h"
#include "driver_state.h"
#include "link_interface.h"
#include "mem_util.h"
#include "packet_info.h"

namespace {
// Adding 3 and clearing the two low bits rounds up to the 4-byte unit in which IPv4 counts its
// header length: 5 becomes 8, while 8 stays 8.
UINT32 RoundUp4(UINT32 n) { return (n + 3) & ~3u; }

// Runs no callback and unlinks nothing. The request must already be off its list, and its outcome
// must reach the sender some other way: by a returned status or by a callback the caller runs
// itself.
void FreeTxRequest(LinkTxRequest *Req) {
  if (Req->Token.Event) rt::gBS->CloseEvent(Req->Token.Event);
  Req->Tag = 0;
  rt::Free(Req);
}

// The callback takes its arguments out of Req, so it has to run before the request is freed. Req
// must already be unlinked.
void CompleteTxRequest(LinkTxRequest *Req, EFI_STATUS Status) {
  Req->Callback(Req->Child, Req->Packet, Status, 0, Req->Context);
  FreeTxRequest(Req);
}

// The event's notification runs at TPL_NOTIFY, so the real work is queued for later. If queuing
// fails it is done on the spot, since otherwise the frame would never be completed.
void EFIAPI OnTxTokenSignalled(EFI_EVENT, void *Context) {
  if (EFI_ERROR(QueueDeferred(OnFrameSent, Context))) OnFrameSent(Context);
}

// The caller unlinks Queue from ArpWaits first. The frames move to a local list so that the queue
// and its event are gone before the first callback runs; a callback that sends or withdraws frames
// then cannot meet a half-emptied queue. Status goes to each frame still queued, and with none
// left this only frees the queue.
void FreeArpQueue(ArpWaitQueue *Queue, EFI_STATUS Status) {
  ListEntry done;
  InitList(&done);
  while (!IsListEmpty(&Queue->Frames)) {
    ListEntry *e = Queue->Frames.Next;
    RemoveEntry(e);
    InsertTail(&done, e);
  }
  if (Queue->ResolvedEvent) rt::gBS->CloseEvent(Queue->ResolvedEvent);
  Queue->Tag = 0;
  rt::Free(Queue);
  while (!IsListEmpty(&done)) {
    ListEntry *e = done.Next;
    RemoveEntry(e);
    CompleteTxRequest(RECORD_OF(e, LinkTxRequest, Link), Status);
  }
}

// Hands a frame whose destination MAC is known to MNP.
EFI_STATUS TransmitAtLink(LinkTxRequest *Req) {
  LinkInterface *If = Req->Interface;
  // Linked before Transmit because OnFrameSent unlinks the request and may run before Transmit
  // returns. On an error the entry is taken off again and the request stays with the caller.
  InsertTail(&If->FramesAtLink, &Req->Link);
  EFI_STATUS s = If->Mnp ? If->Mnp->Transmit(If->Mnp, &Req->Token) : EFI_NOT_STARTED;
  if (EFI_ERROR(s)) RemoveEntry(&Req->Link);
  return s;
}

void EFIAPI OnArpResolved(void *Context) {
  auto *q = static_cast<ArpWaitQueue *>(Context);
  // Unlinked first, so that a PostLinkFrame running meanwhile cannot append a frame to a queue
  // that is being emptied.
  RemoveEntry(&q->Link);
  bool resolved = false;
  // Mac was zeroed when the queue was allocated, so if all its bytes are still zero no address was
  // found and the waiting frames end with EFI_NO_MAPPING. The second bound keeps the loop inside
  // the array should MacLength be larger.
  for (UINT32 i = 0; i < q->Interface->MacLength && i < sizeof q->Mac.Addr; ++i) resolved |= q->Mac.Addr[i] != 0;
  if (!resolved) {
    FreeArpQueue(q, EFI_NO_MAPPING);
    return;
  }
  ListEntry failed;
  InitList(&failed);
  while (!IsListEmpty(&q->Frames)) {
    auto *req = RECORD_OF(q->Frames.Next, LinkTxRequest, Link);
    RemoveEntry(&req->Link);
    req->DestinationMac = q->Mac;
    EFI_STATUS s = TransmitAtLink(req);
    if (EFI_ERROR(s)) {
      // The error is parked in the token and the frame on a local list, so that no callback runs
      // while the queue is still being walked.
      req->Token.Status = s;
      InsertTail(&failed, &req->Link);
    }
  }
  // The queue has no frames by now, so this status reaches nobody; the call only closes the event
  // and frees the memory.
  FreeArpQueue(q, EFI_SUCCESS);
  while (!IsListEmpty(&failed)) {
    auto *req = RECORD_OF(failed.Next, LinkTxRequest, Link);
    RemoveEntry(&req->Link);
    CompleteTxRequest(req, req->Token.Status);
  }
}

void EFIAPI OnArpEvent(EFI_EVENT, void *Context) {
  if (EFI_ERROR(QueueDeferred(OnArpResolved, Context))) OnArpResolved(Context);
}

// Interface for a datagram the driver itself sends.
LinkInterface *SelectInterface(NicService *Service, UINT32 Destination, UINT32 Source) {
  // An addressed interface whose subnet contains the destination wins outright.
  LIST_FOR_EACH(e, &Service->Interfaces) {
    LinkInterface *If = InterfaceFromLink(e);
    if (If->Configured && If->Ip != 0 && InSubnetOf(If, Destination)) return If;
  }
  // Next comes the interface that owns Source. A zero Source is skipped because it would match an
  // interface that has no address yet.
  if (Source != 0)
    LIST_FOR_EACH(e, &Service->Interfaces) {
      LinkInterface *If = InterfaceFromLink(e);
      if (If->Configured && If->Ip == Source) return If;
    }
  // Failing that, the first configured interface with an address is taken, or else the last
  // configured one without. The result is null only when no interface is configured.
  LinkInterface *last = nullptr;
  LIST_FOR_EACH(e, &Service->Interfaces) {
    LinkInterface *If = InterfaceFromLink(e);
    if (!If->Configured) continue;
    if (If->Ip != 0) return If;
    last = If;
  }
  return last;
}

// Frame callback of the non-first fragments: the fragment is done.
void ReleaseFragment(Ip4Child *, PacketBuffer *Packet, EFI_STATUS, UINT32, void *) { DropBuffer(Packet); }

// ---- Transmit -----------------------------------------------------------------
void TokenSent(Ip4Child *, PacketBuffer *Packet, EFI_STATUS Status, UINT32, void *Context) {
  // Only the status is recorded here. The caller's event waits until the packet's storage is
  // released, which can be later if other fragments of the datagram are still at the link.
  static_cast<TransmitRecord *>(Context)->Token->Status = Status;
  DropBuffer(Packet);
}

// The last reference to the caller's fragments is gone.
void OnTransmitStorageReleased(void *Context) {
  auto *rec = static_cast<TransmitRecord *>(Context);
  if (rec->IpsecRecycle) rt::gBS->SignalEvent(rec->IpsecRecycle);
  // The token leaves SendTokens before its event is signalled, so a handler may submit the same
  // token again without TokenOrEventQueued finding the old entry.
  if (TokenMapItem *item = FindToken(&rec->Child->SendTokens, rec->Token)) RemoveTokenItem(&rec->Child->SendTokens, item);
  // Sent is false when the transmit call itself fails; the caller then learns of it from the
  // returned status and must not get an event as well.
  if (rec->Sent) {
    rt::gBS->SignalEvent(rec->Token->Event);
    DispatchDeferred();
  }
  // rec is freed with the storage it lives beside.
}

// Events are compared as well as token pointers, because a signal on an event shared by two tokens
// would not tell which of them had finished.
bool TokenOrEventQueued(TokenMap *Map, EFI_IP4_COMPLETION_TOKEN *Token) {
  LIST_FOR_EACH(e, &Map->Used) {
    auto *t = static_cast<EFI_IP4_COMPLETION_TOKEN *>(RECORD_OF(e, TokenMapItem, Link)->Key);
    if (t == Token || t->Event == Token->Event) return true;
  }
  return false;
}

// Checks the token, builds a host-order header, wraps the caller's fragments in a packet and
// passes it to EmitDatagram. On success the token stays in SendTokens until the last reference to
// those fragments goes; when sending fails it is removed again and its event stays unsignalled.
EFI_STATUS CheckedTransmit(Ip4Child *Child, EFI_IP4_COMPLETION_TOKEN *Token) {
  NicService *service = Child->Owner;
  LinkInterface *If = Child->BoundInterface;
  const EFI_IP4_CONFIG_DATA &cfg = Child->ConfigData;
  if (cfg.UseDefaultAddress && (!If || !If->Configured)) return EFI_NO_MAPPING;
  if (!Token || !Token->Event || !Token->Packet.TxData) return EFI_INVALID_PARAMETER;
  EFI_IP4_TRANSMIT_DATA *tx = Token->Packet.TxData;
  if (tx->TotalDataLength == 0 || tx->FragmentCount == 0) return EFI_INVALID_PARAMETER;
  if (tx->TotalDataLength > 0xFFFF) return EFI_BAD_BUFFER_SIZE;
  // Summed in 64 bits so that wrapped lengths cannot pass: fragments of 0x80000000, 0x80000000 and
  // 100 bytes would add up to 100 in 32 bits.
  UINT64 sum = 0;
  for (UINT32 i = 0; i < tx->FragmentCount; ++i) {
    if (!tx->FragmentTable[i].FragmentBuffer || tx->FragmentTable[i].FragmentLength == 0) return EFI_INVALID_PARAMETER;
    sum += tx->FragmentTable[i].FragmentLength;
  }
  if (sum != tx->TotalDataLength) return EFI_INVALID_PARAMETER;
  if (!If) return EFI_NO_MAPPING;

  const auto *options = static_cast<const UINT8 *>(tx->OptionsBuffer);
  UINT32 optionsLength = tx->OptionsLength;
  if (!cfg.RawData) {
    if (optionsLength > kIp4MaxOptions || (optionsLength && !options) ||
        (optionsLength && !OptionsAreValid(options, optionsLength, false)))
      return EFI_INVALID_PARAMETER;
    if (EFI_IP4_OVERRIDE_DATA *o = tx->OverrideData) {
      UINT32 src = AddressToHost(o->SourceAddress);
      if (!IsClassAbcAddress(src) || src == 0xFFFFFFFFu || IsBroadcastClass(ClassifyAddress(If, src)))
        return EFI_INVALID_PARAMETER;
      // A zero gateway means none was given, and EmitDatagram then looks up a route. Any other
      // value becomes the next hop as it stands, so it has to be a host address within the
      // interface's own subnet.
      UINT32 gw = AddressToHost(o->GatewayAddress);
      if (gw != 0 && (!IsClassAbcAddress(gw) || !InSubnetOf(If, gw) || IsBroadcastClass(ClassifyAddress(If, gw))))
        return EFI_INVALID_PARAMETER;
    }
    UINT32 hl = kIp4MinHeader + RoundUp4(optionsLength);
    // Header and data must fit the 16-bit total length field: without options, 65515 data bytes
    // pass and 65516 do not.
    if (hl > kIp4MaxHeader || hl + tx->TotalDataLength > 0xFFFF) return EFI_BAD_BUFFER_SIZE;
  }
  if (TokenOrEventQueued(&Child->SendTokens, Token)) return EFI_ACCESS_DENIED;

  Ip4Header h{};
  UINT32 gateway = 0;
  const auto *frags = reinterpret_cast<const ExternalFragment *>(tx->FragmentTable);
  UINT32 fragCount = tx->FragmentCount;
  ExternalFragment *rawFrags = nullptr;
  UINT8 rawOptions[kIp4MaxOptions];
  if (cfg.RawData) {
    const auto *first = static_cast<const UINT8 *>(tx->FragmentTable[0].FragmentBuffer);
    UINT32 firstLen = tx->FragmentTable[0].FragmentLength;
    if (firstLen < kIp4MinHeader) return EFI_INVALID_PARAMETER;
    // The low four bits count 4-byte words, so a first byte of 0x46 means a 24-byte header with 4
    // bytes of options. The whole header must lie in the first fragment, because it is parsed from
    // there alone.
    UINT32 ihl = (first[0] & 0x0F) * 4u;
    if (ihl < kIp4MinHeader || ihl > firstLen) return EFI_INVALID_PARAMETER;
    ParseHeaderBytes(first, &h);
    // EmitDatagram refuses to split a raw datagram, so the caller's header must already carry the
    // don't-fragment bit.
    if (!(h.FragmentWord & kFragDontFragment)) return EFI_INVALID_PARAMETER;
    if (tx->TotalDataLength > service->MaxPacketSize) return EFI_BAD_BUFFER_SIZE;
    optionsLength = ihl - kIp4MinHeader;
    CopyBytes(rawOptions, first + kIp4MinHeader, optionsLength);
    options = rawOptions;
    // WriteHeader will build the header anew, so the caller's header bytes are cut off the front
    // of the data. This is done in a copy of the table, which leaves the caller's FragmentTable
    // unchanged.
    rawFrags = static_cast<ExternalFragment *>(rt::Allocate(fragCount * sizeof(ExternalFragment)));
    if (!rawFrags) return EFI_OUT_OF_RESOURCES;
    CopyBytes(rawFrags, frags, fragCount * sizeof(ExternalFragment));
    rawFrags[0].Length -= ihl;
    rawFrags[0].Bytes = static_cast<UINT8 *>(rawFrags[0].Bytes) + ihl;
    frags = rawFrags;
    if (rawFrags[0].Length == 0 && fragCount > 1) { // a header-only first fragment adds no window
      ++frags;
      --fragCount;
    }
  } else {
    h.Destination = AddressToHost(tx->DestinationAddress);
    bool df;
    if (EFI_IP4_OVERRIDE_DATA *o = tx->OverrideData) {
      h.Protocol = o->Protocol;
      h.TypeOfService = o->TypeOfService;
      h.TimeToLive = o->TimeToLive;
      df = o->DoNotFragment;
      h.Source = AddressToHost(o->SourceAddress);
      gateway = AddressToHost(o->GatewayAddress);
    } else {
      h.Source = If->Ip;
      h.Protocol = cfg.DefaultProtocol;
      h.TypeOfService = cfg.TypeOfService;
      h.TimeToLive = cfg.TimeToLive;
      df = cfg.DoNotFragment;
    }
    h.FragmentWord = df ? kFragDontFragment : 0;
    // The fixed header is left out on both sides: EmitDatagram adds kIp4MinHeader to MaxPacketSize
    // for its own limit. Testing here refuses an oversized don't-fragment datagram before any
    // packet is built.
    if (df && RoundUp4(optionsLength) + tx->TotalDataLength > service->MaxPacketSize) return EFI_BAD_BUFFER_SIZE;
  }

  // The record lives in the packet's own allocation, as long as the
  // caller's fragments are referenced.
  void *area = nullptr;
  PacketBuffer *packet = WrapFragmentsWithArea(frags, fragCount, kIp4HeadSpace, 0, OnTransmitStorageReleased,
                                               sizeof(TransmitRecord), &area);
  // Freed through rawFrags, since frags may have moved on to the second entry.
  rt::Free(rawFrags);
  if (!packet) return EFI_OUT_OF_RESOURCES;
  auto *rec = static_cast<TransmitRecord *>(area);
  rec->Child = Child;
  rec->Token = Token;
  // Rounds up to whole seconds: 1500000 gives 2, 1 gives 1 and 0 stays 0. The addition is done in
  // 64 bits so that a timeout near the 32-bit limit does not wrap.
  rec->SecondsLeft = static_cast<UINT32>((static_cast<UINT64>(cfg.TransmitTimeout) + 999999) / 1000000);
  rec->Packet = packet;
  Token->Status = EFI_NOT_READY;
  if (EFI_ERROR(InsertToken(&Child->SendTokens, Token, rec))) {
    DropBuffer(packet);
    return EFI_OUT_OF_RESOURCES;
  }
  // Set before the call, so that a completion arriving while EmitDatagram is still running does
  // signal the token's event.
  rec->Sent = TRUE;
  EFI_STATUS s = EmitDatagram(service, Child, packet, &h, options, optionsLength, gateway, TokenSent, rec);
  if (EFI_ERROR(s)) {
    // Cleared before the reference is dropped, because dropping the last one runs
    // OnTransmitStorageReleased, which then removes the token without signalling it.
    rec->Sent = FALSE;
    DropBuffer(packet);
    return s;
  }
  return EFI_SUCCESS;
}
} // namespace

EFI_STATUS TransmitFromChild(EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token) {
  if (!This) return EFI_INVALID_PARAMETER;
  Ip4Child *child = ChildFromProtocol(This);
  if (!child) return EFI_INVALID_PARAMETER;
  if (child->State != kChildConfigured) return EFI_NOT_STARTED;
  CallbackTpl tpl;
  return CheckedTransmit(child, Token);
}

bool FrameOfChild(const LinkTxRequest *Frame, void *Child) { return Frame->Child == Child; }
// The second test finds the carved fragments of a datagram: EmitDatagram posts them with the
// original packet as their Context.
bool FrameOfPacket(const LinkTxRequest *Frame, void *Packet) {
  return Frame->Packet == Packet || Frame->Context == Packet;
}

// The options are chosen first, as their length fixes the header size; then the header is put in
// front of the data already in Packet. With 1480 data bytes and no options the length is 20,
// VersionIhl 0x45 and TotalLength 1500. A failure for lack of room leaves Packet as it was before
// the call.
EFI_STATUS WriteHeader(PacketBuffer *Packet, Ip4Header *Header, const UINT8 *Options, UINT32 OptionsLength,
                       bool FirstFragment) {
  UINT8 opts[kIp4MaxOptions + 4];
  UINT32 n = OptionsLength ? SelectFragmentOptions(Options, OptionsLength, FirstFragment, opts) : 0;
  UINT32 hl = kIp4MinHeader + n;
  if (Packet->ByteCount + hl > 0xFFFF) return EFI_BAD_BUFFER_SIZE;
  UINT8 *p = ExtendData(Packet, hl, true);
  if (!p) return EFI_BAD_BUFFER_SIZE;
  Header->VersionIhl = static_cast<UINT8>(0x40 | hl / 4);
  Header->TotalLength = static_cast<UINT16>(Packet->ByteCount);
  // The checksum covers the header with this field at zero, so the field is cleared before the
  // bytes are stored and summed.
  Header->Checksum = 0;
  StoreHeaderBytes(*Header, p);
  CopyBytes(p + kIp4MinHeader, opts, n);
  UINT16 sum = static_cast<UINT16>(~SumBytes(p, hl));
  WriteLe16(p + 10, sum);
  Header->Checksum = ReadBe16(p + 10);
  Packet->HeaderPtr = p;
  return EFI_SUCCESS;
}

// Picks the interface and next hop, then sends the datagram whole or in fragments. Callback is
// given only to the frame carrying Packet itself, so it runs once per datagram. When an error is
// returned Callback does not run for that frame, and the caller still has its reference to drop.
EFI_STATUS EmitDatagram(NicService *Service, Ip4Child *Child, PacketBuffer *Packet, Ip4Header *Header,
                        const UINT8 *Options, UINT32 OptionsLength, UINT32 Gateway, FrameDoneCallback Callback,
                        void *Context) {
  LinkInterface *If = Child ? Child->BoundInterface : SelectInterface(Service, Header->Destination, Header->Source);
  if (!If) return EFI_NO_MAPPING;
  if (!Child && Header->Source == 0) Header->Source = If->Ip;
  const UINT32 hl = kIp4MinHeader + RoundUp4(OptionsLength);
  const bool raw = Child && Child->ConfigData.RawData;
  // A raw sender keeps the identification from its own header. Other datagrams take the next
  // counter value, which all their fragments share because each copies Header.
  if (!raw) {
    Header->VersionIhl = static_cast<UINT8>(0x40 | hl / 4);
    Header->Identification = Driver().PacketIdCounter++;
  }
  if (Driver().IpsecPresent) {
    EFI_IPSEC2_PROTOCOL *ipsec = Driver().Ipsec;
    if (ipsec && !ipsec->DisabledFlag) return EFI_UNSUPPORTED; // no protected output on this platform yet
    Service->MaxPacketSize = Service->BaseMaxPacketSize;
  }

  const UINT32 dest = Header->Destination;
  UINT32 nextHop;
  // Broadcast and multicast destinations are settled before any gateway or route is considered,
  // since they are delivered on the link itself and need no router.
  if (IsBroadcastClass(ClassifyAddress(If, dest)) || dest == 0xFFFFFFFFu) {
    nextHop = 0xFFFFFFFFu;
  } else if (IsMulticastAddress(dest)) {
    nextHop = dest;
  } else if (Gateway != 0) {
    nextHop = Gateway;
  } else {
    // The child's own routes are asked before the service's default ones. The cache entry is
    // released once its next hop has been copied.
    CachedRoute *c = Child && Child->OwnRoutes ? FindNextHop(Child->OwnRoutes, dest, Header->Source) : nullptr;
    if (!c && Service->DefaultRoutes) c = FindNextHop(Service->DefaultRoutes, dest, Header->Source);
    if (!c) return EFI_NOT_FOUND;
    nextHop = c->NextHop;
    ReleaseCachedRoute(c);
  }

  const UINT32 mtu = Service->MaxPacketSize + kIp4MinHeader;
  if (hl + Packet->ByteCount <= mtu) {
    EFI_STATUS s = WriteHeader(Packet, Header, Options, OptionsLength, true);
    if (EFI_ERROR(s)) return s;
    return PostLinkFrame(If, Child, Packet, nextHop, Callback, Context);
  }
  if (raw) return EFI_BAD_BUFFER_SIZE;
  // Leaves at least 9 bytes after the header, so the rounded-down p below is at least 8 and the
  // division by it cannot fail.
  if (mtu <= hl + 8) return EFI_BAD_BUFFER_SIZE;

  // Fragment offsets count 8-byte units, so p is a multiple of 8. With an mtu of 1500, a 20-byte
  // header and 4000 data bytes, p is 1480 and n is 3: the last piece starts at 2960 with 1040
  // bytes, the middle one at 1480, and the first is sent from Packet itself.
  const UINT32 p = (mtu - hl) & ~7u;
  const UINT32 total = Packet->ByteCount;
  const UINT32 n = (total + p - 1) / p;
  UINT32 offset = p * (n - 1), length = total - offset;
  EFI_STATUS s = EFI_SUCCESS;
  ResolvedHop hop{};
  // Runs from the last fragment back to the second. The first must come after the loop, because it
  // is made by trimming Packet, from which the others are carved.
  for (UINT32 i = 0; i + 1 < n; ++i) {
    PacketBuffer *frag = CarveRange(Packet, offset, length, kIp4HeadSpace);
    if (!frag) {
      s = EFI_OUT_OF_RESOURCES;
      break;
    }
    Ip4Header fh = *Header;
    // The piece sent first is the datagram's tail, so it alone goes without the more-fragments
    // bit.
    fh.FragmentWord = static_cast<UINT16>((i > 0 ? kFragMoreFragments : 0) | offset / 8);
    s = WriteHeader(frag, &fh, Options, OptionsLength, false);
    if (!EFI_ERROR(s)) s = PostLinkFrame(If, Child, frag, nextHop, ReleaseFragment, Packet, &hop);
    if (EFI_ERROR(s)) {
      // A failed PostLinkFrame keeps nothing and runs no callback, so the fragment's reference is
      // still ours to drop.
      DropBuffer(frag);
      break;
    }
    offset -= p;
    length = p;
  }
  if (!EFI_ERROR(s)) {
    // Cuts from the tail, leaving the first p bytes for the fragment at offset 0.
    CutData(Packet, total - p, false);
    Header->FragmentWord = kFragMoreFragments;
    s = WriteHeader(Packet, Header, Options, OptionsLength, true);
    if (!EFI_ERROR(s)) s = PostLinkFrame(If, Child, Packet, nextHop, Callback, Context, &hop);
  }
  // Fragments already posted are useless without the rest, so they are recalled; ReleaseFragment
  // drops each one.
  if (EFI_ERROR(s)) WithdrawLinkFrames(If, s, FrameOfPacket, Packet);
  return s;
}

namespace {
// A cleared transmit request with room for Segments fragments: the
// interface's spare when it is large enough, else a new one (null when that
// cannot be had). The caller owns it (FreeTxRequest).
LinkTxRequest *TakeTxRequest(LinkInterface *If, UINT32 Segments, UINTN TxSize) {
  LinkTxRequest *req = If->SpareTx;
  if (req && req->FragmentCapacity >= Segments) {
    // The spare's event is idle (its notification has run); the rest is
    // cleared as a fresh allocation would be.
    If->SpareTx = nullptr;
    EFI_EVENT event = req->Token.Event;
    UINT32 capacity = req->FragmentCapacity;
    ZeroBytes(req, sizeof(LinkTxRequest) + TxSize);
    req->Token.Event = event;
    req->FragmentCapacity = capacity;
    return req;
  }
  req = static_cast<LinkTxRequest *>(rt::AllocateZero(sizeof(LinkTxRequest) + TxSize));
  if (req) req->FragmentCapacity = Segments > 1 ? Segments : 1;
  return req;
}

// Req waits for ARP to resolve Hop: in the interface's queue for Hop, made
// when there is none. Success with *Queued set: the queue holds Req now;
// success without: ARP answered in between and Req has its MAC. On failure
// Req stays the caller's.
EFI_STATUS QueueForArp(LinkInterface *If, LinkTxRequest *Req, const EFI_IPv4_ADDRESS &Hop, bool *Queued) {
  LIST_FOR_EACH(e, &If->ArpWaits) {
    auto *q = RECORD_OF(e, ArpWaitQueue, Link);
    if (SameBytes(&q->NextHop, &Hop, sizeof Hop)) {
      InsertTail(&q->Frames, &Req->Link);
      *Queued = true;
      return EFI_SUCCESS;
    }
  }
  OwnedPool<ArpWaitQueue> q = AllocateOwnedZero<ArpWaitQueue>();
  if (!q) return EFI_OUT_OF_RESOURCES;
  q->Tag = kArpWaitTag;
  InitList(&q->Link);
  InitList(&q->Frames);
  q->Interface = If;
  q->NextHop = Hop;
  if (EFI_ERROR(rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnArpEvent, q.get(), &q->ResolvedEvent)))
    return EFI_OUT_OF_RESOURCES;
  EFI_STATUS s = If->Arp->Request(If->Arp, &q->NextHop, q->ResolvedEvent, &q->Mac);
  if (s == EFI_NOT_READY) {
    ArpWaitQueue *queue = q.release();
    InsertHead(&queue->Frames, &Req->Link);
    InsertHead(&If->ArpWaits, &queue->Link);
    *Queued = true;
    return EFI_SUCCESS;
  }
  rt::gBS->CloseEvent(q->ResolvedEvent);
  if (s != EFI_SUCCESS) return EFI_NO_MAPPING;
  Req->DestinationMac = q->Mac;  // resolved in between
  return EFI_SUCCESS;
}

// Req's destination MAC for NextHop: broadcast, the multicast mapping, the
// hop already resolved for this datagram, or ARP (which may queue Req, as
// QueueForArp tells). On failure Req stays the caller's.
EFI_STATUS ResolveDestinationMac(LinkInterface *If, LinkTxRequest *Req, UINT32 NextHop, ResolvedHop *Hop,
                                 bool *Queued) {
  *Queued = false;
  if (NextHop == 0xFFFFFFFFu) {
    Req->DestinationMac = If->BroadcastMac;
    return EFI_SUCCESS;
  }
  if (IsMulticastAddress(NextHop)) {
    EFI_IP_ADDRESS ip{};
    ip.v4 = AddressFromHost(NextHop);
    return If->Mnp ? If->Mnp->McastIpToMac(If->Mnp, FALSE, &ip, &Req->DestinationMac) : EFI_NOT_STARTED;
  }
  if (Hop && Hop->Known) {
    Req->DestinationMac = Hop->Mac;
    return EFI_SUCCESS;
  }
  if (!If->Arp) return EFI_NO_MAPPING;
  EFI_IPv4_ADDRESS hop = AddressFromHost(NextHop);
  EFI_STATUS s = If->Arp->Request(If->Arp, &hop, nullptr, &Req->DestinationMac);
  if (s == EFI_SUCCESS && Hop) *Hop = {true, Req->DestinationMac};
  if (s == EFI_NOT_READY) return QueueForArp(If, Req, hop, Queued);
  return s;
}
}  // namespace

EFI_STATUS PostLinkFrame(LinkInterface *If, Ip4Child *Child, PacketBuffer *Packet, UINT32 NextHop,
                         FrameDoneCallback Callback, void *Context, ResolvedHop *Hop) {
  UINT32 segments = CountDataSegments(Packet);
  if (segments > 0xFFFF) return EFI_BAD_BUFFER_SIZE;
  UINTN txSize = sizeof(EFI_MANAGED_NETWORK_TRANSMIT_DATA) +
                 (segments > 1 ? segments - 1 : 0) * sizeof(EFI_MANAGED_NETWORK_FRAGMENT_DATA);
  LinkTxRequest *req = TakeTxRequest(If, segments, txSize);
  if (!req) return EFI_OUT_OF_RESOURCES;
  req->Tag = kTxRequestTag;
  InitList(&req->Link);
  req->Interface = If;
  req->Child = Child;
  req->Callback = Callback;
  req->Context = Context;
  req->Packet = Packet;
  req->SourceMac = If->StationMac;
  req->Token.Status = EFI_NOT_READY;
  req->TxData = reinterpret_cast<EFI_MANAGED_NETWORK_TRANSMIT_DATA *>(req + 1);
  EFI_MANAGED_NETWORK_TRANSMIT_DATA *tx = req->TxData;
  tx->DestinationAddress = &req->DestinationMac;
  tx->SourceAddress = &req->SourceMac;
  tx->ProtocolType = 0x0800;
  tx->DataLength = Packet->ByteCount;
  tx->HeaderLength = 0;
  UINT32 count = segments;
  ExportSegments(Packet, reinterpret_cast<ExternalFragment *>(tx->FragmentTable), &count);
  tx->FragmentCount = static_cast<UINT16>(count);
  req->Token.Packet.TxData = tx;

  EFI_STATUS s = EFI_SUCCESS;
  bool queued = false;
  if (!req->Token.Event &&
      EFI_ERROR(rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnTxTokenSignalled, req, &req->Token.Event)))
    s = EFI_OUT_OF_RESOURCES;
  if (!EFI_ERROR(s)) s = ResolveDestinationMac(If, req, NextHop, Hop, &queued);
  if (!EFI_ERROR(s) && queued) return EFI_SUCCESS;  // the ARP queue sends it
  if (!EFI_ERROR(s)) s = TransmitAtLink(req);
  if (EFI_ERROR(s)) FreeTxRequest(req);
  return s;
}

void EFIAPI OnFrameSent(void *Context) {
  auto *req = static_cast<LinkTxRequest *>(Context);
  RemoveEntry(&req->Link);
  // The request is done with before the callback runs: its interface (alive
  // while the frame is in its FramesAtLink) keeps it, with its now idle
  // event, for the next frame.
  FrameDoneCallback callback = req->Callback;
  Ip4Child *child = req->Child;
  PacketBuffer *packet = req->Packet;
  void *context = req->Context;
  EFI_STATUS status = req->Token.Status;
  LinkInterface *If = req->Interface;
  if (If && !If->SpareTx) If->SpareTx = req;
  else FreeTxRequest(req);
  callback(child, packet, status, 0, context);
}

void DropSpareTxRequest(LinkInterface *If) {
  if (If->SpareTx) FreeTxRequest(If->SpareTx);
  If->SpareTx = nullptr;
}

// Waiting frames are taken out first and completed with Status; frames already at MNP are
// cancelled there and end through OnFrameSent with their token's status. A wait queue that still
// has other senders' frames keeps its ARP request running.
void WithdrawLinkFrames(LinkInterface *If, EFI_STATUS Status, FramePredicate Predicate, void *Context) {
  // A resolution already signalled runs first, so no queue is freed under it.
  if (!IsListEmpty(&If->ArpWaits)) DispatchDeferred();
  ListEntry done;
  InitList(&done);
  LIST_FOR_EACH_SAFE(qe, qn, &If->ArpWaits) {
    auto *q = RECORD_OF(qe, ArpWaitQueue, Link);
    LIST_FOR_EACH_SAFE(e, n, &q->Frames) {
      auto *req = RECORD_OF(e, LinkTxRequest, Link);
      if (Predicate && !Predicate(req, Context)) continue;
      RemoveEntry(e);
      InsertTail(&done, e);
    }
    if (IsListEmpty(&q->Frames)) {
      if (If->Arp) If->Arp->Cancel(If->Arp, &q->NextHop, q->ResolvedEvent);
      RemoveEntry(&q->Link);
      FreeArpQueue(q, Status);
    }
  }
  // Callbacks run only after the walk over the wait queues is over, because they may post or
  // withdraw frames and so change those lists.
  while (!IsListEmpty(&done)) {
    ListEntry *e = done.Next;
    RemoveEntry(e);
    CompleteTxRequest(RECORD_OF(e, LinkTxRequest, Link), Status);
  }
  bool cancelled = false;
  LIST_FOR_EACH(e, &If->FramesAtLink) {
    auto *req = RECORD_OF(e, LinkTxRequest, Link);
    if (Predicate && !Predicate(req, Context)) continue;
    if (If->Mnp) If->Mnp->Cancel(If->Mnp, &req->Token);
    cancelled = true;
  }
  // Runs the queued OnFrameSent calls now, so that the cancelled frames are unlinked before a
  // caller such as ReleaseInterface goes on to free the interface.
  if (cancelled) DispatchDeferred();
}
