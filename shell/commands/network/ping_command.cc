// ping: sends ICMP echo requests through an IPv4 child of the first
// configured interface (or the one holding the source address), one a
// second, and prints each reply, each timeout and a summary.
#include "firmware/runtime/image.h"
#include "firmware/runtime/list.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/commands/network/icmp_echo.h"
#include "shell/commands/network/network_common.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"
#include "shell/services/messages.h"
#include "shell/services/shell_protocol.h"

namespace {
// Sends echo requests and matches the replies to them, using timer and packet callbacks that share
// one PingState. RunPing checks the arguments and makes the state; RunEchoes chooses an interface,
// opens an IPv4 child, posts a receive, sends the first request and then polls until RunStatus
// leaves EFI_NOT_READY. Meanwhile OnTick advances the clock, OnSendTimer sends further requests
// and expires old ones, and OnReceive passes packets to CountReply. CleanUp must run before the
// state is freed, because the events and tokens point into it.
const ArgTableEntry kPingFlags[] = {{u"-l", KindSwitchValue}, {u"-n", KindSwitchValue}, {u"-s", KindSwitchValue},
                                    {u"-_s", KindSwitchValue}, {u"-_ip6", KindSwitch}, {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"ping";
constexpr CommandSpec kPing = {.Name = kName, .Flags = kPingFlags};

constexpr UINT32 kPingTag = 0x676E6950;  // "Ping"
// The upper limit also keeps the 16-bit counters and sequence numbers from wrapping.
constexpr UINT32 kDefaultCount = 10, kMaxCount = 10000;
// The minimum lies above kEchoHeaderSize, which BuildEchoRequest needs as its smallest size.
constexpr UINT32 kDefaultSize = 16, kMinSize = 16, kMaxSize = 32768;
constexpr UINT32 kReplyTimeoutMs = 5000;
constexpr UINT64 kOneMs = 10000, kOneSecond = 10000000;  // in 100 ns units

struct PingState;

// One echo request on its way or waiting for its reply. The message
// belongs to the child from Transmit until the token's event has run.
struct PendingEcho {
  ListEntry Link;
  PingState *Ping;
  UINT16 Sequence;
  // TickCount at sending. It travels in the message as the time stamp, comes back in the reply,
  // and is part of the match in FindEcho.
  UINT32 SendTick;
  BOOLEAN TransmitDone;
  BOOLEAN Answered;  // a reply came while Transmit was still running
  UINT8 *Message;  // released when the transmit completes
  EFI_IP4_COMPLETION_TOKEN Token;
  EFI_IP4_TRANSMIT_DATA TxData;
};

struct PingState {
  UINT32 Tag;
  EFI_HANDLE Controller;
  ServiceChild IpChild;
  EFI_IP4_PROTOCOL *Ip4;
  EFI_EVENT SendTimer;
  EFI_EVENT TickTimer;
  // Turns ticks into milliseconds. It is measured, because the firmware may run a 1 ms timer more
  // slowly than asked.
  UINT32 MsPerTick;
  volatile UINT32 TickCount;
  // EFI_NOT_READY while the run goes on; a callback or a break ends the wait in RunEchoes by
  // changing it.
  volatile EFI_STATUS RunStatus;
  ListEntry PendingRequests;
  // ReplyCount counts finished requests, the expired ones included; LostCount counts the expired
  // ones alone. Replies received are the difference of the two.
  UINT16 ReplyCount, SentCount, LostCount;
  UINT32 RttTotal, RttLow, RttHigh;
  UINT32 RequestCount, MessageSize;
  EFI_IPv4_ADDRESS LocalAddress, RemoteAddress;
  const CHAR16 *TargetText;
  EFI_IP4_COMPLETION_TOKEN ReceiveToken;
  // Whether the child holds ReceiveToken, which tells CleanUp if there is a receive to cancel.
  BOOLEAN ReceivePosted;
  PendingEcho *InTransmit;  // the request inside its Transmit call, or null
};

// ---- Arguments --------------------------------------------------------------------
BOOLEAN IsLinkLocal(const EFI_IPv4_ADDRESS &A) {
  return A.Addr[0] == 169 && A.Addr[1] == 254 && A.Addr[2] != 0 && A.Addr[2] != 255;
}
// The top four bits 1110 cover the first bytes 224 to 239.
BOOLEAN IsMulticast(const EFI_IPv4_ADDRESS &A) { return (A.Addr[0] & 0xF0) == 0xE0; }
BOOLEAN SameAddress(const EFI_IPv4_ADDRESS &A, const EFI_IPv4_ADDRESS &B) {
  return Ipv4ToUint32(A) == Ipv4ToUint32(B);
}

// ---- Echo requests ----------------------------------------------------------------
void EFIAPI OnTransmitDone(EFI_EVENT, void *Context) {
  PendingEcho *echo = static_cast<PendingEcho *>(Context);
  // Tells FreeEcho that there is no transmit left to cancel.
  echo->TransmitDone = TRUE;
  rt::Free(echo->Message);
  echo->Message = nullptr;
}

// Ends a request: cancels a transmit still under way and frees it all.
void FreeEcho(PendingEcho *Echo) {
  // Unlinked first, so a callback that runs during the clean-up cannot find the request in the
  // list.
  RemoveEntry(&Echo->Link);
  if (!Echo->TransmitDone) Echo->Ping->Ip4->Cancel(Echo->Ping->Ip4, &Echo->Token);
  // Closing the event drops a completion that has not run yet; the child
  // holds nothing of the request after Cancel.
  rt::gBS->CloseEvent(Echo->Token.Event);
  // Null once OnTransmitDone has run; otherwise the buffer still belongs to the request.
  rt::Free(Echo->Message);
  rt::Free(Echo);
}

// Builds a request, links it and hands it to the child. Until Transmit succeeds the local owners
// hold both blocks, so the early returns free them. A failed send leaves SentCount as it was, and
// the next attempt uses the same sequence number.
EFI_STATUS SendEcho(PingState *Ping) {
  OwnedPool<PendingEcho> echo = AllocateOwnedZero<PendingEcho>();
  if (!echo) return EFI_OUT_OF_RESOURCES;
  OwnedPool<UINT8> message = AllocateOwned<UINT8>(Ping->MessageSize);
  if (!message) return EFI_OUT_OF_RESOURCES;
  echo->Ping = Ping;
  echo->Sequence = static_cast<UINT16>(Ping->SentCount + 1);
  echo->SendTick = Ping->TickCount;
  BuildEchoRequest(message.get(), Ping->MessageSize, echo->Sequence, echo->SendTick);
  echo->TxData.DestinationAddress = Ping->RemoteAddress;
  echo->TxData.TotalDataLength = Ping->MessageSize;
  echo->TxData.FragmentCount = 1;
  echo->TxData.FragmentTable[0].FragmentLength = Ping->MessageSize;
  echo->TxData.FragmentTable[0].FragmentBuffer = message.get();
  echo->Token.Status = EFI_ABORTED;
  echo->Token.Packet.TxData = &echo->TxData;
  EFI_STATUS status =
      rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnTransmitDone, echo.get(), &echo->Token.Event);
  if (EFI_ERROR(status)) return status;
  echo->Message = message.get();
  // Pending before Transmit: a firmware may deliver the reply (and run its
  // notification) before Transmit returns.
  InsertTail(&Ping->PendingRequests, &echo->Link);
  // Marks the request as one that CountReply must not free, since this function still uses it
  // after the call.
  Ping->InTransmit = echo.get();
  status = Ping->Ip4->Transmit(Ping->Ip4, &echo->Token);
  Ping->InTransmit = nullptr;
  if (EFI_ERROR(status)) {
    RemoveEntry(&echo->Link);
    // The local owner frees the buffer on return, so the request must not keep a second claim to
    // it.
    echo->Message = nullptr;
    rt::gBS->CloseEvent(echo->Token.Event);
    return status;
  }
  // OnTransmitDone may have run inside Transmit and freed the buffer already; either way the local
  // owner has to let go of it.
  message.release();  // freed by OnTransmitDone or FreeEcho
  PendingEcho *sent = echo.release();
  ++Ping->SentCount;
  // The reply came during Transmit and was counted then. Only the freeing was left for here.
  if (sent->Answered) FreeEcho(sent);
  return EFI_SUCCESS;
}

UINT32 AgeMs(const PingState *Ping, UINT32 Tick) {
  const UINT32 now = Ping->TickCount;
  // A tick later than now, as a foreign time stamp might hold, gives 0 instead of a huge
  // difference. Sent at tick 100 and seen at 120 with 10 ms per tick gives 200 ms.
  return now >= Tick ? (now - Tick) * Ping->MsPerTick : 0;
}

// Sends at most one request, then expires those that have waited too long. The safe form of the
// loop is needed because FreeEcho unlinks the current entry.
void EFIAPI OnSendTimer(EFI_EVENT, void *Context) {
  PingState *ping = static_cast<PingState *>(Context);
  if (ping->SentCount < ping->RequestCount) {
    // A failed send is tried again on the next run of the timer. It is reported only once an
    // earlier request has gone out.
    if (EFI_ERROR(SendEcho(ping)) && ping->SentCount > 0)
      Print(Network1Msg::STR_PING_SEND_FAILED, static_cast<int>(ping->SentCount + 1));
  }
  LIST_FOR_EACH_SAFE(e, next, &ping->PendingRequests) {
    PendingEcho *echo = LIST_RECORD(e, PendingEcho, Link);
    // An age of exactly 5000 ms still waits; only a greater one expires.
    if (echo == ping->InTransmit || AgeMs(ping, echo->SendTick) <= kReplyTimeoutMs) continue;
    Print(Network1Msg::STR_PING_TIMED_OUT, static_cast<int>(echo->Sequence));
    FreeEcho(echo);
    // An expired request counts as finished too, so OnReceive can tell when no more replies are
    // due.
    ++ping->ReplyCount;
    ++ping->LostCount;
  }
  // Ends the run when the last open request expired. The check of RunStatus keeps a result that
  // OnReceive has already set.
  if (IsListEmpty(&ping->PendingRequests) && ping->SentCount == ping->RequestCount &&
      ping->RunStatus == EFI_NOT_READY)
    ping->RunStatus = EFI_TIMEOUT;
}

// Runs at TPL_NOTIFY, above the TPL_CALLBACK of the other callbacks, so the clock advances while
// they work.
void EFIAPI OnTick(EFI_EVENT, void *Context) {
  PingState *ping = static_cast<PingState *>(Context);
  ping->TickCount = ping->TickCount + 1;
}

// ---- Replies ----------------------------------------------------------------------
PendingEcho *FindEcho(PingState *Ping, UINT16 Sequence, UINT32 SendTick) {
  LIST_FOR_EACH(e, &Ping->PendingRequests) {
    PendingEcho *echo = LIST_RECORD(e, PendingEcho, Link);
    // Both values must match, so a reply that carries a known sequence number but another time
    // stamp is not counted.
    if (echo->Sequence == Sequence && echo->SendTick == SendTick) return echo;
  }
  return nullptr;
}

// Drops packets that do not answer an open request, then counts and prints the reply. A second
// reply to the same request is dropped too: the request is gone from the list or already marked as
// answered.
void CountReply(PingState *Ping, const EFI_IP4_RECEIVE_DATA *Rx) {
  if (!Rx->Header) return;
  // Replies to a multicast ping come from the members' own addresses, so the sender is compared
  // only for a single target.
  if (!IsMulticast(Ping->RemoteAddress) && !SameAddress(Rx->Header->SourceAddress, Ping->RemoteAddress)) return;
  EchoReply reply;
  if (!ReadEchoReply(Rx->FragmentTable, Rx->FragmentCount, Rx->DataLength, &reply)) return;
  // Mirrors what SendEcho put into the request: identifier 0 and the full message size.
  if (reply.Type != kIcmpEchoReply || reply.Code != 0 || reply.Identifier != 0 || !reply.ChecksumOk ||
      reply.Length != Ping->MessageSize)
    return;
  PendingEcho *echo = FindEcho(Ping, reply.Sequence, reply.TimeStamp);
  if (!echo || echo->Answered) return;
  // Taken from the reply's copy of the time stamp, which FindEcho has matched, so it does not
  // depend on the request that is freed below.
  const UINT32 rtt = AgeMs(Ping, reply.TimeStamp);
  // A request still inside its Transmit call is freed once that returns.
  if (echo == Ping->InTransmit)
    echo->Answered = TRUE;
  else
    FreeEcho(echo);
  ++Ping->ReplyCount;
  Ping->RttTotal += rtt;
  if (rtt < Ping->RttLow) Ping->RttLow = rtt;
  if (rtt > Ping->RttHigh) Ping->RttHigh = rtt;
  // The time is printed as a range one tick wide, as the clock cannot tell anything finer: with 10
  // ms per tick, 20 means 20 to 30.
  Print(Network1Msg::STR_PING_REPLY, static_cast<int>(reply.Length), Ping->TargetText,
        static_cast<int>(reply.Sequence), static_cast<int>(Rx->Header->TimeToLive), static_cast<int>(rtt),
        static_cast<int>(rtt + Ping->MsPerTick));
}

void EFIAPI OnReceive(EFI_EVENT, void *Context) {
  PingState *ping = static_cast<PingState *>(Context);
  // The token is no longer with the child; this stays FALSE unless the receive is posted again.
  ping->ReceivePosted = FALSE;
  // A cancelled receive carries no packet and must not be posted again.
  if (ping->ReceiveToken.Status == EFI_ABORTED) return;
  // The packet is taken out of the token before Receive uses the token for the next one.
  EFI_IP4_RECEIVE_DATA *rx = ping->ReceiveToken.Packet.RxData;
  ping->ReceiveToken.Packet.RxData = nullptr;
  if (rx) CountReply(ping, rx);
  // Listens on while requests are unfinished; otherwise the run ends, unless another result is
  // already set.
  if (ping->ReplyCount < ping->RequestCount) {
    if (EFI_ERROR(ping->Ip4->Receive(ping->Ip4, &ping->ReceiveToken)))
      ping->RunStatus = EFI_ABORTED;
    else
      ping->ReceivePosted = TRUE;
  } else if (ping->RunStatus == EFI_NOT_READY) {
    ping->RunStatus = EFI_SUCCESS;
  }
  // Gives the packet back to the driver. It comes last because CountReply reads the header and
  // fragments in place.
  if (rx) rt::gBS->SignalEvent(rx->RecycleSignal);
}

// ---- Set-up and clean-up ------------------------------------------------------------
// The interface to ping from: with Source the one holding it, else the
// first with media and a usable address. EFI_NOT_FOUND when none;
// *Reported when a message was printed already.
EFI_STATUS ChooseInterface(PingState *Ping, const EFI_IPv4_ADDRESS *Source, BOOLEAN *Reported) {
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(LocateIp4Controllers(&count, &handles))) return EFI_NOT_FOUND;
  OwnedPool<EFI_HANDLE> owned(handles);
  for (UINTN i = 0; i < count; ++i) {
    if (!Source) {
      BOOLEAN media = FALSE;
      // Media matters only when the interface is picked automatically; a given source address is
      // enough to choose its holder.
      if (EFI_ERROR(DetectMediaPresent(handles[i], &media)) || !media) continue;
    }
    void *config = nullptr;
    if (rt::gBS->HandleProtocol(handles[i], &gIp4Config2Guid, &config) != EFI_SUCCESS || !config) continue;
    OwnedPool<EFI_IP4_CONFIG2_INTERFACE_INFO> info;
    EFI_STATUS status = ReadInterfaceInfo(static_cast<EFI_IP4_CONFIG2_PROTOCOL *>(config), &info);
    // An interface that has not been started has no address to offer, so the search goes on. Other
    // errors end it.
    if (status == EFI_NOT_STARTED) continue;
    if (EFI_ERROR(status)) {
      Print(Network1Msg::STR_PING_GET_DATA_FAILED, status);
      *Reported = TRUE;
      return status;
    }
    const EFI_IPv4_ADDRESS station = info->StationAddress;
    BOOLEAN usable;
    if (Source)
      usable = SameAddress(station, *Source);
    else
      usable = Ipv4ToUint32(station) != 0 && !IsLinkLocal(station);
    if (!usable) continue;
    Ping->Controller = handles[i];
    Ping->LocalAddress = station;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS OpenChild(PingState *Ping) {
  EFI_STATUS status = OpenServiceChild(Ping->Controller, &gIp4ServiceBindingGuid, &gIp4Guid, &Ping->IpChild);
  if (EFI_ERROR(status)) return status;
  Ping->Ip4 = static_cast<EFI_IP4_PROTOCOL *>(Ping->IpChild.Interface);
  return EFI_SUCCESS;
}

EFI_STATUS ConfigureChild(PingState *Ping) {
  EFI_IP4_CONFIG_DATA config{};
  // The other fields stay zero, so the child receives this one protocol and not every packet.
  config.DefaultProtocol = 1;  // ICMP
  config.AcceptIcmpErrors = TRUE;
  // Uses the address the interface already has, so none is set here.
  config.UseDefaultAddress = TRUE;
  config.TimeToLive = 128;
  return Ping->Ip4->Configure(Ping->Ip4, &config);
}

// Milliseconds per tick of a 1 ms periodic timer, measured against Stall;
// 0 when the timer cannot be made or never ticks.
UINT32 MeasureMsPerTick(PingState *Ping) {
  EFI_EVENT timer = nullptr;
  if (EFI_ERROR(rt::gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnTick, Ping, &timer))) return 0;
  Ping->TickCount = 0;
  UINT32 stalls = 0;
  if (!EFI_ERROR(rt::gBS->SetTimer(timer, TimerPeriodic, kOneMs))) {
    // At TPL_CALLBACK the receive callback is held back during the measurement, while OnTick at
    // TPL_NOTIFY still runs.
    const EFI_TPL old = rt::gBS->RaiseTPL(TPL_CALLBACK);
    // The limit of 1000 stalls, about a second, ends the loop when the timer does not tick.
    while (Ping->TickCount <= 9 && stalls < 1000) {
      rt::gBS->Stall(1000);
      ++stalls;
    }
    rt::gBS->RestoreTPL(old);
    rt::gBS->SetTimer(timer, TimerCancel, 0);
  }
  rt::gBS->CloseEvent(timer);
  const UINT32 ticks = Ping->TickCount;
  // Time stamps start again from 0 when the real tick timer is set up.
  Ping->TickCount = 0;
  return ticks ? stalls / ticks : 0;
}

void PrintSendFailure(const PingState *Ping, EFI_STATUS Status, const CHAR16 *SourceText) {
  if (Status == EFI_NOT_FOUND) {
    Print(Network1Msg::STR_PING_NO_SOURCES, Ping->TargetText);
  } else if (Status == EFI_NO_MAPPING) {
    CHAR16 local[16];
    if (!SourceText) {
      FormatText(local, sizeof(local), u"%d.%d.%d.%d", Ping->LocalAddress.Addr[0], Ping->LocalAddress.Addr[1],
                 Ping->LocalAddress.Addr[2], Ping->LocalAddress.Addr[3]);
      SourceText = local;
    }
    Print(Network1Msg::STR_PING_NO_ROUTE, Ping->TargetText, SourceText);
  } else {
    Print(Network1Msg::STR_PING_NETWORK_FAILED, kName, Status);
  }
}

void PrintSummary(const PingState *Ping) {
  // Also keeps the percentage below from dividing by zero.
  if (Ping->SentCount == 0) return;
  const int received = static_cast<int>(Ping->ReplyCount) - static_cast<int>(Ping->LostCount);
  // The loss is 100 less the received share: 7 of 10 gives 30. Division rounds the share down, so
  // 2 of 3 gives 34. Requests still open after a break count as lost.
  Print(Network1Msg::STR_PING_SUMMARY, static_cast<int>(Ping->SentCount), received,
        100 - received * 100 / static_cast<int>(Ping->SentCount), static_cast<int>(Ping->RttTotal));
  // Without a reply RttLow still holds its starting value and there is nothing to average.
  if (received <= 0) return;
  const UINT32 avg = Ping->RttTotal / static_cast<UINT32>(received);
  const int step = static_cast<int>(Ping->MsPerTick);
  Print(Network1Msg::STR_PING_ROUND_TRIP, static_cast<int>(Ping->RttLow), static_cast<int>(Ping->RttLow) + step,
        static_cast<int>(Ping->RttHigh), static_cast<int>(Ping->RttHigh) + step, static_cast<int>(avg),
        static_cast<int>(avg) + step);
}

// Takes down a run that may have stopped at any step; fields that were not reached are still zero
// and are skipped. The send timer goes first, so that no request is added while the list is
// emptied, and the child goes last, because the cancels need its protocol.
void CleanUp(PingState *Ping) {
  if (Ping->SendTimer) {
    rt::gBS->SetTimer(Ping->SendTimer, TimerCancel, 0);
    rt::gBS->CloseEvent(Ping->SendTimer);
  }
  LIST_FOR_EACH_SAFE(e, next, &Ping->PendingRequests) FreeEcho(LIST_RECORD(e, PendingEcho, Link));
  if (Ping->TickTimer) {
    rt::gBS->SetTimer(Ping->TickTimer, TimerCancel, 0);
    rt::gBS->CloseEvent(Ping->TickTimer);
  }
  if (Ping->ReceiveToken.Event) {
    if (Ping->ReceivePosted) Ping->Ip4->Cancel(Ping->Ip4, &Ping->ReceiveToken);
    rt::gBS->CloseEvent(Ping->ReceiveToken.Event);
  }
  CloseServiceChild(&Ping->IpChild);
}

// Steps 2 to 10 of a run on a prepared state; the caller cleans up.
SHELL_STATUS RunEchoes(PingState *Ping, const EFI_IPv4_ADDRESS *Source, const CHAR16 *SourceText) {
  // The same link-local address can exist on several links, so the user has to say which interface
  // is meant.
  if (IsLinkLocal(Ping->RemoteAddress) && !Source) {
    Print(Network1Msg::STR_PING_NEED_SOURCE);
    return SHELL_ACCESS_DENIED;
  }
  BOOLEAN reported = FALSE;
  if (EFI_ERROR(ChooseInterface(Ping, Source, &reported))) {
    if (!reported) Print(Network1Msg::STR_PING_NO_INTERFACE, kName);
    return SHELL_ACCESS_DENIED;
  }
  EFI_STATUS status = OpenChild(Ping);
  if (EFI_ERROR(status)) {
    Print(Network1Msg::STR_PING_NETWORK_FAILED, kName, status);
    return SHELL_ACCESS_DENIED;
  }
  status = ConfigureChild(Ping);
  if (EFI_ERROR(status)) {
    Print(Network1Msg::STR_PING_CONFIGURE_FAILED, status);
    return SHELL_ACCESS_DENIED;
  }
  Print(Network1Msg::STR_PING_HEADER, Ping->TargetText, static_cast<int>(Ping->MessageSize));
  status = rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnReceive, Ping, &Ping->ReceiveToken.Event);
  // Listening starts before the first request is sent, so that a quick reply finds a receive
  // posted.
  if (!EFI_ERROR(status)) status = Ping->Ip4->Receive(Ping->Ip4, &Ping->ReceiveToken);
  if (EFI_ERROR(status)) {
    Print(Network1Msg::STR_PING_NETWORK_FAILED, kName, status);
    return SHELL_ACCESS_DENIED;
  }
  Ping->ReceivePosted = TRUE;
  // Must come before the first SendEcho, as the measurement resets TickCount and ages are worked
  // out with its result.
  Ping->MsPerTick = MeasureMsPerTick(Ping);
  if (Ping->MsPerTick == 0) return SHELL_ACCESS_DENIED;
  status = rt::gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnTick, Ping, &Ping->TickTimer);
  if (!EFI_ERROR(status)) status = rt::gBS->SetTimer(Ping->TickTimer, TimerPeriodic, kOneMs);
  if (EFI_ERROR(status)) {
    Print(Network1Msg::STR_PING_NETWORK_FAILED, kName, status);
    return SHELL_ACCESS_DENIED;
  }
  status = SendEcho(Ping);
  // EFI_NOT_READY is let through: nothing has been sent yet, and OnSendTimer tries again a second
  // later.
  if (EFI_ERROR(status) && status != EFI_NOT_READY) {
    PrintSendFailure(Ping, status, SourceText);
    return SHELL_ACCESS_DENIED;
  }
  // Made after the first send, so request 1 leaves at once and the next follows one period later.
  status = rt::gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnSendTimer, Ping, &Ping->SendTimer);
  if (!EFI_ERROR(status)) status = rt::gBS->SetTimer(Ping->SendTimer, TimerPeriodic, kOneSecond);
  if (EFI_ERROR(status)) {
    Print(Network1Msg::STR_PING_NETWORK_FAILED, kName, status);
    return SHELL_ACCESS_DENIED;
  }
  while (Ping->RunStatus == EFI_NOT_READY) {
    // Polling gives the driver the chance to move packets; the callbacks that it leads to change
    // RunStatus.
    Ping->Ip4->Poll(Ping->Ip4);
    if (IsExecutionBreakPending()) {
      Ping->RunStatus = EFI_ABORTED;
      break;
    }
  }
  // Stops further sends and expiries before the summary reads the counts.
  rt::gBS->SetTimer(Ping->SendTimer, TimerCancel, 0);
  PrintSummary(Ping);
  return SHELL_SUCCESS;
}

// The IPv6 form: addresses are read, but this firmware has no IPv6 stack
// to ping through.
SHELL_STATUS RunIpv6(const CHAR16 *Target, const CHAR16 *Source) {
  EFI_IPv6_ADDRESS target, source;
  if (EFI_ERROR(ParseIpv6Text(Target, &target))) {
    Print(Network1Msg::STR_GEN_PARAM_INV, kName, Target);
    return SHELL_INVALID_PARAMETER;
  }
  if (Source && EFI_ERROR(ParseIpv6Text(Source, &source))) {
    Print(Network1Msg::STR_GEN_PARAM_INV, kName, Source);
    return SHELL_INVALID_PARAMETER;
  }
  // Tests for fe80::/10: first byte FE and the top two bits of the second 10, so fe80 to febf
  // match and fec0 does not.
  if (!Source && target.Addr[0] == 0xFE && (target.Addr[1] & 0xC0) == 0x80) {
    Print(Network1Msg::STR_PING_NEED_SOURCE);
    return SHELL_ACCESS_DENIED;
  }
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(rt::gBS->LocateHandleBuffer(ByProtocol, &gIp6ServiceBindingGuid, nullptr, &count, &handles)) ||
      count == 0) {
    rt::Free(handles);
    Print(Network1Msg::STR_PING_NO_INTERFACE, kName);
    return SHELL_ACCESS_DENIED;
  }
  // Only the presence of a handle mattered; it chooses between the two messages.
  rt::Free(handles);
  Print(Network1Msg::STR_PING_NETWORK_FAILED, kName, EFI_UNSUPPORTED);
  return SHELL_ACCESS_DENIED;
}

SHELL_STATUS RunPing(const ParsedArgs *Args) {
  UINT32 count = kDefaultCount, size = kDefaultSize;
  if (ArgsHasFlag(Args, u"-n")) {
    const CHAR16 *text = ArgsFlagValue(Args, u"-n");
    if (!ReadDecimalInRange(text, 1, kMaxCount, &count)) {
      Print(Network1Msg::STR_GEN_PARAM_INV, kName, text ? text : u"-n");
      return SHELL_INVALID_PARAMETER;
    }
  }
  if (ArgsHasFlag(Args, u"-l")) {
    const CHAR16 *text = ArgsFlagValue(Args, u"-l");
    if (!ReadDecimalInRange(text, kMinSize, kMaxSize, &size)) {
      Print(Network1Msg::STR_GEN_PARAM_INV, kName, text ? text : u"-l");
      return SHELL_INVALID_PARAMETER;
    }
  }
  const CHAR16 *sourceText = nullptr;
  // Both spellings are accepted. When both are given, -_s is read last and wins.
  const CHAR16 *const sourceFlags[] = {u"-s", u"-_s"};
  for (const CHAR16 *flag : sourceFlags) {
    if (!ArgsHasFlag(Args, flag)) continue;
    sourceText = ArgsFlagValue(Args, flag);
    if (!sourceText) {
      Print(Network1Msg::STR_GEN_PARAM_INV, kName, flag);
      return SHELL_INVALID_PARAMETER;
    }
  }
  const BOOLEAN ipv6 = ArgsHasFlag(Args, u"-_ip6");
  EFI_IPv4_ADDRESS source{};
  // With -_ip6 the source is left as text for RunIpv6, as it would not parse as an IPv4 address.
  if (sourceText && !ipv6 && EFI_ERROR(ParseIpv4Text(sourceText, &source))) {
    Print(Network1Msg::STR_GEN_PARAM_INV, kName, sourceText);
    return SHELL_INVALID_PARAMETER;
  }
  const UINTN positionals = ArgsCount(Args);
  // Exactly two are wanted, and the target is the one at position 1.
  if (positionals < 2) {
    Print(Network1Msg::STR_GEN_TOO_FEW, kName);
    return SHELL_INVALID_PARAMETER;
  }
  if (positionals > 2) {
    Print(Network1Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *target = ArgsPositional(Args, 1);
  if (ipv6) return RunIpv6(target, sourceText);
  EFI_IPv4_ADDRESS remote;
  if (EFI_ERROR(ParseIpv4Text(target, &remote))) {
    Print(Network1Msg::STR_GEN_PARAM_INV, kName, target);
    return SHELL_INVALID_PARAMETER;
  }
  // Zeroed memory matters here: CleanUp takes a null event or handle as one that was not made.
  PingState *ping = static_cast<PingState *>(rt::AllocateZero(sizeof(PingState)));
  if (!ping) return SHELL_OUT_OF_RESOURCES;
  ping->Tag = kPingTag;
  InitList(&ping->PendingRequests);
  ping->RunStatus = EFI_NOT_READY;
  // The highest value, so that the first reply becomes the lowest time whatever it is.
  ping->RttLow = ~0u;
  ping->RequestCount = count;
  ping->MessageSize = size;
  ping->RemoteAddress = remote;
  ping->TargetText = target;
  const SHELL_STATUS result = RunEchoes(ping, sourceText ? &source : nullptr, sourceText);
  // Cancels and closes everything that has this state as its context; only then can the memory go.
  CleanUp(ping);
  rt::Free(ping);
  return result;
}
}  // namespace

SHELL_STATUS ShellCommandRunPing(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kPing, Network1Msg::STR_GEN_PARAM_INV, RunPing);
}
