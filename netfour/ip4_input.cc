// IPv4 input path.
#include "ip4_input.h"

#include "byte_order.h"
#include "driver_state.h"
#include "icmp_igmp.h"
#include "ip4_output.h"
#include "link_interface.h"
#include "mem_util.h"
#include "tpl_lock.h"

namespace {
// Consumes the packet, so a caller returns the null result at once and must not touch Packet
// afterwards.
PacketBuffer *Refuse(UINT64 *Counter, PacketBuffer *Packet) {
  ++*Counter;
  DropBuffer(Packet);
  return nullptr;
}

// The header bytes, when the first data segment holds at least Length of them.
UINT8 *ContiguousHead(PacketBuffer *Packet, UINT32 Length) {
  // Empty leading segments are passed over, so the header may start in a later segment, but it may
  // not span two.
  for (UINT32 i = 0; i < Packet->SegmentCount; ++i) {
    BufferSegment &s = Packet->Segments[i];
    if (s.DataSize == 0) continue;
    return s.DataSize >= Length ? s.DataStart : nullptr;
  }
  return nullptr;
}

// Filters by protocol first, then by destination class; a promiscuous child skips both. The
// packet's data must already start behind the IP header, since the offsets read here count from
// the ICMP header.
bool ChildAccepts(const Ip4Child *Child, const Ip4Header &H, const PacketBuffer *Packet, UINT64 Class) {
  const EFI_IP4_CONFIG_DATA &cfg = Child->ConfigData;
  if (cfg.AcceptPromiscuous) return true;
  UINT8 proto = H.Protocol;
  if (proto == kProtoIcmp && !cfg.AcceptAnyProtocol && cfg.DefaultProtocol != kProtoIcmp) {
    UINT8 type;
    if (ReadRange(Packet, 0, 1, &type) != 1) return false;
    if (IsIcmpErrorType(type)) {
      if (!cfg.AcceptIcmpErrors) return false;
      // An ICMP error is matched by the protocol of the datagram it quotes: 8 bytes of ICMP header
      // plus offset 9 in the quoted IP header give 17.
      if (ReadRange(Packet, 17, 1, &proto) != 1) return false;
    }
  }
  if (!cfg.AcceptAnyProtocol && proto != cfg.DefaultProtocol) return false;
  if (IsBroadcastClass(Class)) return cfg.AcceptBroadcast;
  if (Class == kClassMulticast) {
    // While the bound interface still has no address, a child that does not use the default
    // address gets multicasts without having joined the group.
    if (!cfg.UseDefaultAddress && Child->BoundInterface && Child->BoundInterface->Ip == 0) return true;
    for (UINT32 i = 0; i < Child->JoinedCount; ++i)
      if (AddressToHost(Child->JoinedGroups[i]) == H.Destination) return true;
    return false;
  }
  return true;
}

// 0.0.0.0 is the source of hosts without an address yet: DHCP clients
// broadcast from it, and IGMP members may report from it (RFC 3376 4.2.13).
bool FromHostWithoutAddress(const Ip4Header &H) {
  return H.Source == 0 &&
         (H.Destination == 0xFFFFFFFFu || (H.Protocol == kProtoIgmp && IsMulticastAddress(H.Destination)));
}

// A raw child receives the datagram with its header and options in front, in
// its own copy (other receivers never see the rebuilt header).
PacketBuffer *RawCopyOf(PacketBuffer *Packet) {
  Ip4Header h = LoadHostHeader(Packet->HeaderPtr);
  UINT32 hl = HeaderLengthOf(h);
  // Reserves hl bytes of head room, which ExtendData then claims for the rebuilt header.
  PacketBuffer *copy = CopyBuffer(Packet, hl);
  if (!copy) return nullptr;
  UINT8 *p = ExtendData(copy, hl, true);
  StoreHeaderBytes(h, p);
  CopyBytes(p + kIp4MinHeader, Packet->HeaderPtr + kIp4MinHeader, hl - kIp4MinHeader);
  // The header is now ordinary data in network order, while HeaderPtr stands for a host-order
  // header kept beside the data.
  copy->HeaderPtr = nullptr;
  return copy;
}

void EFIAPI OnRecycleSignal(EFI_EVENT Event, void *Context) {
  auto *rec = static_cast<LoanRecord *>(Context);
  PacketBuffer *packet = rec->Packet;
  if (!packet) return; // a spare: a second recycle of the same datagram
  // Cleared before anything else so that a repeated signal on a kept record stops at the test
  // above and cannot drop the packet twice.
  rec->Packet = nullptr;
  Ip4Child *child = rec->Child;
  if (child) { // else the child went away first and detached the loan
    bool locked = AcquireTplLock(&child->OnLoanLock) == EFI_SUCCESS;
    RemoveEntry(&rec->Link);
    if (locked) ReleaseTplLock(&child->OnLoanLock);
  }
  // The event's notification is this one: once it returns the event is
  // idle and the record can serve the child's next datagram.
  if (child && !child->SpareLoan) {
    child->SpareLoan = rec;
  } else {
    rt::gBS->CloseEvent(Event);
    rt::Free(rec);
  }
  DropBuffer(packet);
}

void DropInboxHead(Ip4Child *Child) {
  PacketBuffer *p = PacketFromQueueLink(Child->Inbox.Next);
  RemoveEntry(&p->QueueLink);
  --Child->InboxCount;
  DropBuffer(p);
}

// Queues Packet (the caller's reference) in the child's inbox, the oldest
// datagram dropped when it is full.
void EnqueueForChild(NicService *Service, Ip4Child *Child, PacketBuffer *Packet) {
  // Converts microseconds to whole seconds, rounded up: 1 gives 1, 1500000 gives 2, and 0 stays 0,
  // which AgeChildQueues treats as no time limit. The 64-bit cast keeps the addition from wrapping
  // for large timeouts.
  InfoOf(Packet)->SecondsLeft = (static_cast<UINT64>(Child->ConfigData.ReceiveTimeout) + 999999) / 1000000;
  if (Child->InboxCount >= kInboxLimit) {
    ++Service->Counters.InboxFull;
    DropInboxHead(Child);
  }
  InsertTail(&Child->Inbox, &Packet->QueueLink);
  ++Child->InboxCount;
}
} // namespace

bool IsRemoteHostAddress(NicService *Service, UINT32 Address) {
  if (!CanNameHost(Address)) return false;
  LIST_FOR_EACH(e, &Service->Interfaces) {
    LinkInterface *If = InterfaceFromLink(e);
    if (If->Configured && ClassifyAddress(If, Address) != kClassNone) return false;
  }
  return true;
}

// The first configured interface that ranks D above the starting class decides, in list order;
// later interfaces are not compared. With promiscuous receive on, the result is never kClassNone,
// so ValidateInbound does not refuse the packet as not addressed here.
DestinationClass ClassifyDestination(NicService *Service, UINT32 S, UINT32 D) {
  UINT32 cls = Service->LinkConfig.EnablePromiscuousReceive ? kClassPromiscuous : kClassNone;
  LIST_FOR_EACH(e, &Service->Interfaces) {
    LinkInterface *If = InterfaceFromLink(e);
    // An interface on which the source S is a broadcast address has no say, since a broadcast
    // address cannot name a sender.
    if (!If->Configured || IsBroadcastClass(ClassifyAddress(If, S))) continue;
    UINT32 c = ClassifyAddress(If, D);
    if (c > cls) return static_cast<DestinationClass>(c);
  }
  if (D == 0xFFFFFFFFu) {
    LIST_FOR_EACH(e, &Service->Interfaces) {
      LinkInterface *If = InterfaceFromLink(e);
      // A limited broadcast names no subnet, so the source must lie in the subnet of a configured
      // interface instead.
      if (If->Configured && InSubnetOf(If, S) && !IsBroadcastClass(ClassifyAddress(If, S)))
        return kClassLimitedBroadcast;
    }
  } else if (IsMulticastAddress(D) && FindGroup(Service, D)) {
    return kClassMulticast;
  }
  return static_cast<DestinationClass>(cls);
}

PacketBuffer *ValidateInbound(NicService *Service, PacketBuffer *Packet, UINT32 FrameFlags, const UINT8 **Options,
                              UINT32 *OptionsLength) {
  InputCounters &n = Service->Counters;
  UINT8 *raw = ContiguousHead(Packet, kIp4MinHeader);
  if (Packet->ByteCount < kIp4MinHeader || !raw) return Refuse(&n.BadHeader, Packet);
  Ip4Header h;
  ParseHeaderBytes(raw, &h);
  if (h.TotalLength < Packet->ByteCount) CutData(Packet, Packet->ByteCount - h.TotalLength, false);
  const UINT32 hl = HeaderLengthOf(h);
  if ((h.VersionIhl >> 4) != 4 || hl < kIp4MinHeader || hl > h.TotalLength || h.TotalLength != Packet->ByteCount ||
      !ContiguousHead(Packet, hl))
    return Refuse(&n.BadHeader, Packet);
  if (h.Checksum != 0 && SumBytes(raw, hl) != 0xFFFF) return Refuse(&n.BadHeader, Packet);

  ConvertHeaderToHost(raw);
  Packet->HeaderPtr = raw;
  RxPacketInfo *info = InfoOf(Packet);
  *info = {};
  info->FrameFlags = FrameFlags;
  // RFC 1122 3.2.1.3: a source that is no single remote host is discarded.
  if (!IsRemoteHostAddress(Service, h.Source) && !FromHostWithoutAddress(h)) return Refuse(&n.BadSource, Packet);
  info->DestinationClass = ClassifyDestination(Service, h.Source, h.Destination);
  if (info->DestinationClass == kClassNone) return Refuse(&n.NotForUs, Packet);
  info->FragStart = static_cast<UINT64>(h.FragmentWord & kFragOffsetMask) * 8;
  info->FragLength = h.TotalLength - hl;
  info->FragEnd = info->FragStart + info->FragLength;
  if (info->FragEnd > 0xFFFF) return Refuse(&n.BadFragment, Packet);
  *Options = raw + kIp4MinHeader;
  *OptionsLength = hl - kIp4MinHeader;
  if (*OptionsLength && !OptionsAreValid(*Options, *OptionsLength, true)) return Refuse(&n.BadHeader, Packet);
  CutData(Packet, hl, true);

  const bool more = h.FragmentWord & kFragMoreFragments;
  if (!more && info->FragStart == 0) return Packet;
  if ((h.FragmentWord & kFragDontFragment) || (more && info->FragLength % 8 != 0))
    return Refuse(&n.BadFragment, Packet);
  PacketBuffer *whole = MergeFragment(&Service->Reassembly, h, Packet);
  if (whole) {
    const UINT8 *first = whole->HeaderPtr;
    *Options = first + kIp4MinHeader;
    *OptionsLength = HeaderLengthOf(LoadHostHeader(first)) - kIp4MinHeader;
  }
  return whole;
}

// Keeps reception going by arming the next receive after each handled frame. An error status or a
// service being destroyed drops the frame and arms nothing, which ends the cycle.
void OnLinkFrame(PacketBuffer *Packet, EFI_STATUS Status, UINT32 FrameFlags, void *Context) {
  auto *service = static_cast<NicService *>(Context);
  if (EFI_ERROR(Status) || service->State == kServiceDestroying) {
    DropBuffer(Packet);
    return;
  }
  ++service->Counters.Frames;
  const UINT8 *options = nullptr;
  UINT32 optionsLength = 0;
  PacketBuffer *datagram = Packet ? ValidateInbound(service, Packet, FrameFlags, &options, &optionsLength) : nullptr;
  if (datagram) {
    InfoOf(datagram)->DeliveryStatus = EFI_SUCCESS;
    UINT8 proto = LoadHostHeader(datagram->HeaderPtr).Protocol;
    if (proto == kProtoIcmp)
      IcmpInput(service, datagram);
    else if (proto == kProtoIgmp)
      IgmpInput(service, datagram);
    else
      FanOutToChildren(service, datagram, options, optionsLength);
  }
  DispatchDeferred();
  // The state is tested again because protocol handlers and deferred work have run since the first
  // test.
  if (service->DefaultInterface && service->State != kServiceDestroying)
    ArmLinkReceive(service->DefaultInterface, nullptr, OnLinkFrame, service);
}

// Takes over Packet. Works in two passes: all accepting children get the datagram queued first,
// and only then are their inboxes drained, so no token completes while the datagram is still being
// handed out. EFI_NOT_FOUND means that no child took it.
EFI_STATUS FanOutToChildren(NicService *Service, PacketBuffer *Packet, const UINT8 *Options, UINT32 OptionsLength) {
  const Ip4Header h = LoadHostHeader(Packet->HeaderPtr);
  const UINT64 destinationClass = InfoOf(Packet)->DestinationClass;
  UINT32 taken = 0;
  Ip4Child *last = nullptr;
  LIST_FOR_EACH(e, &Service->Interfaces) {
    LinkInterface *If = InterfaceFromLink(e);
    if (!If->Configured) continue;
    UINT64 cls = destinationClass;
    if (cls != kClassMulticast && cls != kClassLimitedBroadcast) {
      // An interface without an address cannot match the destination, so its children see the
      // datagram as their own.
      if (If->Ip == 0) {
        cls = kClassOwnAddress;
      } else {
        cls = ClassifyAddress(If, h.Destination);
        if (cls == kClassNone) {
          if (!If->PromiscuousReceive) continue;
          cls = kClassPromiscuous;
        }
      }
    }
    LIST_FOR_EACH(ce, &If->BoundChildren) {
      Ip4Child *child = ChildFromInterfaceLink(ce);
      if (child->State != kChildConfigured || child->ConfigData.ReceiveTimeout == 0xFFFFFFFFu ||
          !ChildAccepts(child, h, Packet, cls))
        continue;
      if (child->ConfigData.RawData) {
        if (PacketBuffer *copy = RawCopyOf(Packet)) {
          EnqueueForChild(Service, child, copy);
          ++taken;
        }
        continue;
      }
      // The datagram itself goes to the last child that takes it; the ones
      // before get a share.
      if (last) {
        PacketBuffer *share = ShareBuffer(Packet);
        // Without a share this child misses the datagram; last keeps its claim on Packet.
        if (!share) continue;
        EnqueueForChild(Service, last, share);
        ++taken;
      }
      last = child;
    }
  }
  if (last) {
    EnqueueForChild(Service, last, Packet);
    ++taken;
  } else {
    // Raw children hold their own copies, so the original is still unspent here even if taken is
    // above 0.
    DropBuffer(Packet);
  }
  if (taken == 0) {
    ++Service->Counters.NoReceiver;
    return EFI_NOT_FOUND;
  }
  ++Service->Counters.Delivered;
  LIST_FOR_EACH(e, &Service->Interfaces) {
    LinkInterface *If = InterfaceFromLink(e);
    if (!If->Configured) continue;
    LIST_FOR_EACH_SAFE(ce, cn, &If->BoundChildren) DrainChildQueue(ChildFromInterfaceLink(ce));
  }
  return EFI_SUCCESS;
}

// Pairs the oldest datagram with the first token until either side runs out. When memory runs
// short, the datagram stays in the inbox and the token in the map, so a later call can try again.
EFI_STATUS DrainChildQueue(Ip4Child *Child) {
  const bool raw = Child->ConfigData.RawData;
  while (!IsListEmpty(&Child->Inbox) && !IsTokenMapEmpty(&Child->ReceiveTokens)) {
    PacketBuffer *pkt = PacketFromQueueLink(Child->Inbox.Next);
    // The receiver gets direct pointers into the buffer and the header is rewritten in place, so a
    // buffer shared with other children is copied first. The 60 bytes of head room fit the largest
    // header, placed to end where the data begins.
    if (IsBufferShared(pkt)) {
      PacketBuffer *dup = CopyBuffer(pkt, raw ? 0 : kIp4MaxHeader);
      if (!dup) return EFI_OUT_OF_RESOURCES;
      if (!raw) {
        UINT32 hl = HeaderLengthOf(LoadHostHeader(pkt->HeaderPtr));
        UINT8 *p = dup->Segments[0].DataStart - hl;
        CopyBytes(p, pkt->HeaderPtr, hl);
        dup->HeaderPtr = p;
      }
      // The copy takes the original's place in the queue before that is unlinked, which keeps the
      // delivery order and leaves InboxCount right.
      InsertAfter(&pkt->QueueLink, &dup->QueueLink);
      RemoveEntry(&pkt->QueueLink);
      DropBuffer(pkt);
      pkt = dup;
    }
    UINT32 segs = CountDataSegments(pkt);
    // EFI_IP4_RECEIVE_DATA already contains one fragment entry: three segments add two more, one
    // or none adds nothing.
    UINTN rxSize = sizeof(EFI_IP4_RECEIVE_DATA) + (segs > 1 ? segs - 1 : 0) * sizeof(EFI_IP4_FRAGMENT_DATA);
    LoanRecord *rec = Child->SpareLoan;
    EFI_IP4_RECEIVE_DATA *rx;
    if (rec && rec->FragmentCapacity >= segs) {
      Child->SpareLoan = nullptr;
      rx = rec->RxData;
      // The event was created for this very record and is saved across the zeroing; losing it
      // would leave the receiver no way to give the buffer back.
      EFI_EVENT recycle = rx->RecycleSignal;
      ZeroBytes(rx, rxSize);
      rx->RecycleSignal = recycle;
    } else {
      // Record and receive data share one allocation, so a single Free releases both.
      rec = static_cast<LoanRecord *>(rt::AllocateZero(sizeof(LoanRecord) + rxSize));
      if (!rec) return EFI_OUT_OF_RESOURCES;
      rec->FragmentCapacity = segs > 1 ? segs : 1;
      rec->RxData = reinterpret_cast<EFI_IP4_RECEIVE_DATA *>(rec + 1);
      rx = rec->RxData;
      if (EFI_ERROR(rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnRecycleSignal, rec, &rx->RecycleSignal))) {
        rt::Free(rec);
        return EFI_OUT_OF_RESOURCES;
      }
    }
    rec->Child = Child;
    rec->Packet = pkt;
    // A raw datagram carries its header within the data, so its header fields stay zero. Otherwise
    // the header is turned back to network order, the form EFI_IP4_HEADER has.
    if (!raw && pkt->HeaderPtr) {
      UINT32 hl = HeaderLengthOf(LoadHostHeader(pkt->HeaderPtr));
      ConvertHeaderToNetwork(pkt->HeaderPtr);
      rx->HeaderLength = hl;
      rx->Header = reinterpret_cast<EFI_IP4_HEADER *>(pkt->HeaderPtr);
      rx->OptionsLength = hl - kIp4MinHeader;
      rx->Options = hl > kIp4MinHeader ? pkt->HeaderPtr + kIp4MinHeader : nullptr;
      pkt->HeaderPtr = nullptr; // now in network order: no longer the host-order header
    }
    rx->DataLength = pkt->ByteCount;
    UINT32 count = segs;
    ExportSegments(pkt, reinterpret_cast<ExternalFragment *>(rx->FragmentTable), &count);
    rx->FragmentCount = count;
    RemoveEntry(&pkt->QueueLink);
    --Child->InboxCount;
    // OnRecycleSignal unlinks records from this list at TPL_NOTIFY and can interrupt this code, so
    // the insertion needs the lock.
    AcquireTplLock(&Child->OnLoanLock);
    InsertHead(&Child->OnLoan, &rec->Link);
    ReleaseTplLock(&Child->OnLoanLock);
    void *value = nullptr;
    // The token leaves the map before its event is signalled, so the receiver can submit it again
    // without meeting the duplicate test in Ip4Receive.
    auto *token = static_cast<EFI_IP4_COMPLETION_TOKEN *>(RemoveFirstToken(&Child->ReceiveTokens, &value));
    token->Status = InfoOf(pkt)->DeliveryStatus;
    token->Packet.RxData = rx;
    rt::gBS->SignalEvent(token->Event);
  }
  return EFI_SUCCESS;
}

EFI_STATUS ReceiveOnChild(EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token) {
  if (!This || !Token || !Token->Event) return EFI_INVALID_PARAMETER;
  Ip4Child *child = ChildFromProtocol(This);
  if (!child) return EFI_INVALID_PARAMETER;
  CallbackTpl tpl;
  if (child->State != kChildConfigured) return EFI_NOT_STARTED;
  LIST_FOR_EACH(e, &child->ReceiveTokens.Used) {
    auto *t = static_cast<EFI_IP4_COMPLETION_TOKEN *>(RECORD_OF(e, TokenMapItem, Link)->Key);
    if (t == Token || t->Event == Token->Event) return EFI_ACCESS_DENIED;
  }
  EFI_STATUS s = InsertToken(&child->ReceiveTokens, Token, nullptr);
  if (EFI_ERROR(s)) return s;
  s = DrainChildQueue(child);
  DispatchDeferred();
  return s;
}

// Releases queued datagrams only; those on loan have left the inbox and return through
// OnRecycleSignal.
void FlushInbox(Ip4Child *Child) {
  while (!IsListEmpty(&Child->Inbox)) DropInboxHead(Child);
}

namespace {
EFI_STATUS AgeTransmit(TokenMap *, TokenMapItem *Item, void *) {
  auto *rec = static_cast<TransmitRecord *>(Item->Value);
  // A count that starts at 0 never expires. The step from 1 to 0 withdraws the packet's frames
  // with EFI_ABORTED, and rec is not read after that.
  if (rec->SecondsLeft > 0 && --rec->SecondsLeft == 0 && rec->Child->BoundInterface)
    WithdrawLinkFrames(rec->Child->BoundInterface, EFI_ABORTED, FrameOfPacket, rec->Packet);
  return EFI_SUCCESS;
}
} // namespace

// Each call takes one second off every running count: a datagram queued with 2 is dropped on the
// second call. The safe list walk is needed because expired entries are unlinked on the way.
void AgeChildQueues(NicService *Service) {
  LIST_FOR_EACH(e, &Service->Children) {
    Ip4Child *child = ChildFromLink(e);
    LIST_FOR_EACH_SAFE(pe, pn, &child->Inbox) {
      PacketBuffer *p = PacketFromQueueLink(pe);
      RxPacketInfo *info = InfoOf(p);
      if (info->SecondsLeft > 0 && --info->SecondsLeft == 0) {
        RemoveEntry(pe);
        --child->InboxCount;
        DropBuffer(p);
      }
    }
    WalkTokenMap(&child->SendTokens, AgeTransmit, nullptr);
  }
}
