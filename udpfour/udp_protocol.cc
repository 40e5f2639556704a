// EFI_UDP4_PROTOCOL: configuration with port allocation, transmit with the
// header and checksum in front of the consumer's fragments, receive with
// port filtering, a queue while no token waits, and the recycle hand-back.
#include "udpfour/udp_header.h"
#include "udpfour/udp_service.h"

namespace {
class CallbackTpl {
public:
  CallbackTpl() : Old_(rt::gBS->RaiseTPL(TPL_CALLBACK)) {}
  ~CallbackTpl() { rt::gBS->RestoreTPL(Old_); }

private:
  EFI_TPL Old_;
};

BOOLEAN IsZero(const EFI_IPv4_ADDRESS &A) { return (A.Addr[0] | A.Addr[1] | A.Addr[2] | A.Addr[3]) == 0; }
BOOLEAN Same(const EFI_IPv4_ADDRESS &A, const EFI_IPv4_ADDRESS &B) {
  return A.Addr[0] == B.Addr[0] && A.Addr[1] == B.Addr[1] && A.Addr[2] == B.Addr[2] && A.Addr[3] == B.Addr[3];
}

BOOLEAN PortInUse(const UdpService *Service, const UdpChild *Self, UINT16 Port) {
  LIST_FOR_EACH(e, &Service->Children) {
    const UdpChild *c = LIST_RECORD(e, UdpChild, Link);
    if (c != Self && c->Configured && c->Config.StationPort == Port) return TRUE;
  }
  return FALSE;
}

// ---- Receive ------------------------------------------------------------------------
void EFIAPI OnRecycle(EFI_EVENT Event, void *Context) {
  UdpDelivery *d = static_cast<UdpDelivery *>(Context);
  rt::gBS->SignalEvent(d->Ip->RecycleSignal);
  rt::gBS->CloseEvent(Event);
  rt::Free(d);
}

void ReleaseQueued(UdpDelivery *D) {
  RemoveEntry(&D->Link);
  rt::gBS->SignalEvent(D->Rx.RecycleSignal);
}

// A delivery for the datagram in Ip (its UDP payload after the header), or
// null when memory runs out.
UdpDelivery *MakeDelivery(EFI_IP4_RECEIVE_DATA *Ip, const UdpHeader &H) {
  const UINTN extra = Ip->FragmentCount > 1 ? (Ip->FragmentCount - 1) * sizeof(EFI_UDP4_FRAGMENT_DATA) : 0;
  UdpDelivery *d = static_cast<UdpDelivery *>(rt::AllocateZero(sizeof(UdpDelivery) + extra));
  if (!d) return nullptr;
  if (EFI_ERROR(rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnRecycle, d, &d->Rx.RecycleSignal))) {
    rt::Free(d);
    return nullptr;
  }
  InitList(&d->Link);
  d->Ip = Ip;
  d->Rx.TimeStamp = Ip->TimeStamp;
  d->Rx.UdpSession.SourceAddress = Ip->Header->SourceAddress;
  d->Rx.UdpSession.SourcePort = H.SourcePort;
  d->Rx.UdpSession.DestinationAddress = Ip->Header->DestinationAddress;
  d->Rx.UdpSession.DestinationPort = H.DestinationPort;
  d->Rx.DataLength = H.Length - kUdpHeaderSize;
  UINT32 skip = kUdpHeaderSize, left = d->Rx.DataLength, n = 0;
  for (UINT32 f = 0; f < Ip->FragmentCount && left; ++f) {
    UINT8 *p = static_cast<UINT8 *>(Ip->FragmentTable[f].FragmentBuffer);
    UINT32 len = Ip->FragmentTable[f].FragmentLength;
    if (skip >= len) {
      skip -= len;
      continue;
    }
    p += skip;
    len -= skip;
    skip = 0;
    if (len > left) len = left;
    d->Rx.FragmentTable[n++] = {len, p};
    left -= len;
  }
  d->Rx.FragmentCount = n;
  return d;
}

BOOLEAN Accepts(const UdpChild *Child, const EFI_IP4_RECEIVE_DATA *Ip, const UdpHeader &H) {
  const EFI_UDP4_CONFIG_DATA &c = Child->Config;
  if (!c.AcceptAnyPort && H.DestinationPort != c.StationPort) return FALSE;
  if (c.RemotePort && H.SourcePort != c.RemotePort) return FALSE;
  if (!IsZero(c.RemoteAddress) && !Same(Ip->Header->SourceAddress, c.RemoteAddress)) return FALSE;
  return TRUE;
}

void Complete(EFI_UDP4_COMPLETION_TOKEN *Token, UdpDelivery *D) {
  Token->Status = EFI_SUCCESS;
  Token->Packet.RxData = &D->Rx;
  rt::gBS->SignalEvent(Token->Event);
}

void PostIpReceive(UdpChild *Child) {
  if (Child->IpReceivePosted || !Child->Configured) return;
  Child->IpReceive.Packet.RxData = nullptr;
  if (!EFI_ERROR(Child->Ip->Receive(Child->Ip, &Child->IpReceive))) Child->IpReceivePosted = TRUE;
}

// ---- Transmit -----------------------------------------------------------------------
void FinishSend(UdpSend *Send, EFI_STATUS Status) {
  RemoveEntry(&Send->Link);
  rt::gBS->CloseEvent(Send->IpToken.Event);
  Send->User->Status = Status;
  rt::gBS->SignalEvent(Send->User->Event);
  rt::Free(Send);
}

void EFIAPI OnSendDone(EFI_EVENT, void *Context) {
  UdpSend *send = static_cast<UdpSend *>(Context);
  FinishSend(send, send->IpToken.Status);
}

EFI_STATUS StationAddress(UdpChild *Child, EFI_IPv4_ADDRESS *Address) {
  if (!Child->Config.UseDefaultAddress) {
    *Address = Child->Config.StationAddress;
    return EFI_SUCCESS;
  }
  EFI_IP4_MODE_DATA mode{};
  EFI_STATUS s = Child->Ip->GetModeData(Child->Ip, &mode, nullptr, nullptr);
  if (EFI_ERROR(s)) return s;
  // The tables stay the IPv4 driver's (Netfour keeps them with the child).
  *Address = mode.ConfigData.StationAddress;
  return IsZero(*Address) ? EFI_NO_MAPPING : EFI_SUCCESS;
}

BOOLEAN TokenWaiting(const UdpChild *Child, const EFI_UDP4_COMPLETION_TOKEN *Token) {
  LIST_FOR_EACH(e, &Child->Waits)
  if (LIST_RECORD(e, UdpReceiveWait, Link)->Token == Token) return TRUE;
  LIST_FOR_EACH(e, &Child->Sends)
  if (LIST_RECORD(e, UdpSend, Link)->User == Token) return TRUE;
  return FALSE;
}

// ---- Members ------------------------------------------------------------------------
EFI_STATUS EFIAPI UdpGetModeData(EFI_UDP4_PROTOCOL *This, EFI_UDP4_CONFIG_DATA *Config, EFI_IP4_MODE_DATA *IpMode,
                                 EFI_MANAGED_NETWORK_CONFIG_DATA *Mnp, EFI_SIMPLE_NETWORK_MODE *Snp) {
  UdpChild *child = UdpChildFromProtocol(This);
  if (!child) return EFI_INVALID_PARAMETER;
  CallbackTpl tpl;
  if (Config) {
    if (!child->Configured) return EFI_NOT_STARTED;
    *Config = child->Config;
  }
  if (IpMode || Mnp || Snp) return child->Ip->GetModeData(child->Ip, IpMode, Mnp, Snp);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UdpConfigure(EFI_UDP4_PROTOCOL *This, EFI_UDP4_CONFIG_DATA *Config) {
  UdpChild *child = UdpChildFromProtocol(This);
  if (!child) return EFI_INVALID_PARAMETER;
  CallbackTpl tpl;
  if (!Config) {
    ResetUdpChild(child);
    return EFI_SUCCESS;
  }
  if (child->Configured) return EFI_ALREADY_STARTED;
  EFI_UDP4_CONFIG_DATA c = *Config;
  UdpService *service = child->Service;
  if (c.StationPort == 0) {
    for (UINTN tries = 0; tries < 0x4000 && c.StationPort == 0; ++tries) {
      const UINT16 p = service->NextPort;
      service->NextPort = p == 0xFFFF ? 0xC000 : static_cast<UINT16>(p + 1);
      if (!PortInUse(service, child, p)) c.StationPort = p;
    }
    if (c.StationPort == 0) return EFI_OUT_OF_RESOURCES;
  } else if (!c.AllowDuplicatePort && PortInUse(service, child, c.StationPort)) {
    return EFI_ACCESS_DENIED;
  }
  EFI_IP4_CONFIG_DATA ip{};
  ip.DefaultProtocol = 17;
  ip.AcceptBroadcast = c.AcceptBroadcast;
  ip.AcceptPromiscuous = c.AcceptPromiscuous;
  ip.UseDefaultAddress = c.UseDefaultAddress;
  ip.StationAddress = c.StationAddress;
  ip.SubnetMask = c.SubnetMask;
  ip.TypeOfService = c.TypeOfService;
  ip.TimeToLive = c.TimeToLive;
  ip.DoNotFragment = c.DoNotFragment;
  EFI_STATUS s = child->Ip->Configure(child->Ip, &ip);
  if (EFI_ERROR(s)) return s;
  child->Config = c;
  child->Configured = TRUE;
  PostIpReceive(child);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UdpGroups(EFI_UDP4_PROTOCOL *This, BOOLEAN Join, EFI_IPv4_ADDRESS *Group) {
  UdpChild *child = UdpChildFromProtocol(This);
  if (!child) return EFI_INVALID_PARAMETER;
  CallbackTpl tpl;
  if (!child->Configured) return EFI_NOT_STARTED;
  return child->Ip->Groups(child->Ip, Join, Group);
}

EFI_STATUS EFIAPI UdpRoutes(EFI_UDP4_PROTOCOL *This, BOOLEAN Delete, EFI_IPv4_ADDRESS *Subnet,
                            EFI_IPv4_ADDRESS *Mask, EFI_IPv4_ADDRESS *Gateway) {
  UdpChild *child = UdpChildFromProtocol(This);
  if (!child) return EFI_INVALID_PARAMETER;
  CallbackTpl tpl;
  if (!child->Configured) return EFI_NOT_STARTED;
  return child->Ip->Routes(child->Ip, Delete, Subnet, Mask, Gateway);
}

EFI_STATUS EFIAPI UdpTransmit(EFI_UDP4_PROTOCOL *This, EFI_UDP4_COMPLETION_TOKEN *Token) {
  UdpChild *child = UdpChildFromProtocol(This);
  if (!child || !Token || !Token->Event || !Token->Packet.TxData) return EFI_INVALID_PARAMETER;
  EFI_UDP4_TRANSMIT_DATA *tx = Token->Packet.TxData;
  if (tx->FragmentCount == 0 || tx->FragmentCount > 0xFFFF) return EFI_INVALID_PARAMETER;
  UINT64 total = 0;
  for (UINT32 i = 0; i < tx->FragmentCount; ++i) {
    if (!tx->FragmentTable[i].FragmentBuffer || !tx->FragmentTable[i].FragmentLength) return EFI_INVALID_PARAMETER;
    total += tx->FragmentTable[i].FragmentLength;
  }
  if (total != tx->DataLength) return EFI_INVALID_PARAMETER;
  if (total + kUdpHeaderSize > 0xFFFF - 20) return EFI_BAD_BUFFER_SIZE;
  CallbackTpl tpl;
  if (!child->Configured) return EFI_NOT_STARTED;
  if (TokenWaiting(child, Token)) return EFI_ACCESS_DENIED;
  const EFI_UDP4_SESSION_DATA *session = tx->UdpSessionData;
  EFI_IPv4_ADDRESS destination = session ? session->DestinationAddress : child->Config.RemoteAddress;
  UINT16 destinationPort = session && session->DestinationPort ? session->DestinationPort : child->Config.RemotePort;
  if (IsZero(destination) || destinationPort == 0) return EFI_INVALID_PARAMETER;
  EFI_IPv4_ADDRESS source;
  EFI_STATUS s = StationAddress(child, &source);
  if (EFI_ERROR(s)) return s;
  const UINT16 sourcePort = session && session->SourcePort ? session->SourcePort : child->Config.StationPort;
  UdpSend *send = static_cast<UdpSend *>(
      rt::AllocateZero(sizeof(UdpSend) + tx->FragmentCount * sizeof(EFI_IP4_FRAGMENT_DATA)));
  if (!send) return EFI_OUT_OF_RESOURCES;
  send->Child = child;
  send->User = Token;
  BuildUdpHeader(send->Header, source, destination, sourcePort, destinationPort, tx->FragmentTable,
                 tx->FragmentCount, tx->DataLength);
  send->Tx.DestinationAddress = destination;
  send->Tx.TotalDataLength = tx->DataLength + kUdpHeaderSize;
  send->Tx.FragmentCount = tx->FragmentCount + 1;
  send->Tx.FragmentTable[0] = {kUdpHeaderSize, send->Header};
  for (UINT32 i = 0; i < tx->FragmentCount; ++i)
    send->Tx.FragmentTable[i + 1] = {tx->FragmentTable[i].FragmentLength, tx->FragmentTable[i].FragmentBuffer};
  if (tx->GatewayAddress && !IsZero(*tx->GatewayAddress)) {
    send->Override.SourceAddress = source;
    send->Override.GatewayAddress = *tx->GatewayAddress;
    send->Override.Protocol = 17;
    send->Override.TypeOfService = child->Config.TypeOfService;
    send->Override.TimeToLive = child->Config.TimeToLive;
    send->Override.DoNotFragment = child->Config.DoNotFragment;
    send->Tx.OverrideData = &send->Override;
  }
  send->IpToken.Packet.TxData = &send->Tx;
  s = rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnSendDone, send, &send->IpToken.Event);
  if (EFI_ERROR(s)) {
    rt::Free(send);
    return s;
  }
  InsertTail(&child->Sends, &send->Link);
  Token->Status = EFI_NOT_READY;
  s = child->Ip->Transmit(child->Ip, &send->IpToken);
  if (EFI_ERROR(s)) {
    RemoveEntry(&send->Link);
    rt::gBS->CloseEvent(send->IpToken.Event);
    rt::Free(send);
  }
  return s;
}

EFI_STATUS EFIAPI UdpReceive(EFI_UDP4_PROTOCOL *This, EFI_UDP4_COMPLETION_TOKEN *Token) {
  UdpChild *child = UdpChildFromProtocol(This);
  if (!child || !Token || !Token->Event) return EFI_INVALID_PARAMETER;
  CallbackTpl tpl;
  if (!child->Configured) return EFI_NOT_STARTED;
  if (TokenWaiting(child, Token)) return EFI_ACCESS_DENIED;
  Token->Status = EFI_NOT_READY;
  Token->Packet.RxData = nullptr;
  if (!IsListEmpty(&child->Queue)) {
    UdpDelivery *d = LIST_RECORD(child->Queue.Next, UdpDelivery, Link);
    RemoveEntry(&d->Link);
    --child->Queued;
    Complete(Token, d);
    return EFI_SUCCESS;
  }
  UdpReceiveWait *w = static_cast<UdpReceiveWait *>(rt::AllocateZero(sizeof(UdpReceiveWait)));
  if (!w) return EFI_OUT_OF_RESOURCES;
  w->Token = Token;
  InsertTail(&child->Waits, &w->Link);
  PostIpReceive(child);
  return EFI_SUCCESS;
}

// Ends Token (null: every token) with EFI_ABORTED. EFI_NOT_FOUND when
// Token is not pending.
EFI_STATUS CancelTokens(UdpChild *Child, EFI_UDP4_COMPLETION_TOKEN *Token) {
  BOOLEAN found = FALSE;
  LIST_FOR_EACH_SAFE(e, next, &Child->Waits) {
    UdpReceiveWait *w = LIST_RECORD(e, UdpReceiveWait, Link);
    if (Token && w->Token != Token) continue;
    RemoveEntry(&w->Link);
    w->Token->Status = EFI_ABORTED;
    rt::gBS->SignalEvent(w->Token->Event);
    rt::Free(w);
    found = TRUE;
  }
  LIST_FOR_EACH_SAFE(e, next, &Child->Sends) {
    UdpSend *s = LIST_RECORD(e, UdpSend, Link);
    if (Token && s->User != Token) continue;
    // The IPv4 child lets go of the fragments on Cancel; its completion is
    // dropped with the event.
    Child->Ip->Cancel(Child->Ip, &s->IpToken);
    FinishSend(s, EFI_ABORTED);
    found = TRUE;
  }
  return found || !Token ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI UdpCancel(EFI_UDP4_PROTOCOL *This, EFI_UDP4_COMPLETION_TOKEN *Token) {
  UdpChild *child = UdpChildFromProtocol(This);
  if (!child) return EFI_INVALID_PARAMETER;
  CallbackTpl tpl;
  if (!child->Configured) return EFI_NOT_STARTED;
  return CancelTokens(child, Token);
}

EFI_STATUS EFIAPI UdpPoll(EFI_UDP4_PROTOCOL *This) {
  UdpChild *child = UdpChildFromProtocol(This);
  if (!child) return EFI_INVALID_PARAMETER;
  return child->Ip->Poll(child->Ip);
}
}  // namespace

const EFI_UDP4_PROTOCOL kUdp4Members = {UdpGetModeData, UdpConfigure, UdpGroups, UdpRoutes,
                                        UdpTransmit,    UdpReceive,   UdpCancel, UdpPoll};

void ResetUdpChild(UdpChild *Child) {
  CancelTokens(Child, nullptr);
  if (Child->IpReceivePosted) {
    Child->Ip->Cancel(Child->Ip, &Child->IpReceive);
    Child->IpReceivePosted = FALSE;
  }
  while (!IsListEmpty(&Child->Queue)) ReleaseQueued(LIST_RECORD(Child->Queue.Next, UdpDelivery, Link));
  Child->Queued = 0;
  if (Child->Configured) Child->Ip->Configure(Child->Ip, nullptr);
  Child->Configured = FALSE;
}

void EFIAPI OnUdpIpReceive(EFI_EVENT, void *Context) {
  UdpChild *child = static_cast<UdpChild *>(Context);
  child->IpReceivePosted = FALSE;
  EFI_IP4_RECEIVE_DATA *ip = child->IpReceive.Packet.RxData;
  child->IpReceive.Packet.RxData = nullptr;
  if (child->IpReceive.Status == EFI_ABORTED || !child->Configured) {
    if (ip) rt::gBS->SignalEvent(ip->RecycleSignal);
    return;
  }
  if (ip) {
    UdpHeader h;
    UdpDelivery *d = nullptr;
    if (!EFI_ERROR(child->IpReceive.Status) && ip->Header &&
        ReadUdpHeader(ip->FragmentTable, ip->FragmentCount, ip->DataLength, ip->Header->SourceAddress,
                      ip->Header->DestinationAddress, &h) &&
        Accepts(child, ip, h))
      d = MakeDelivery(ip, h);
    if (!d) {
      rt::gBS->SignalEvent(ip->RecycleSignal);
    } else if (!IsListEmpty(&child->Waits)) {
      UdpReceiveWait *w = LIST_RECORD(child->Waits.Next, UdpReceiveWait, Link);
      RemoveEntry(&w->Link);
      EFI_UDP4_COMPLETION_TOKEN *token = w->Token;
      rt::Free(w);
      Complete(token, d);
    } else {
      if (child->Queued >= kUdpQueueLimit) {
        ReleaseQueued(LIST_RECORD(child->Queue.Next, UdpDelivery, Link));
        --child->Queued;
      }
      InsertTail(&child->Queue, &d->Link);
      ++child->Queued;
    }
  }
  PostIpReceive(child);
}
