// EFI_DHCP4_PROTOCOL and its service binding.
#include "netdrivers/dhcp4/dhcp4_service.h"

#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "netdrivers/common/driver_support.h"
#include "netdrivers/wire/dhcp4_packet.h"
#include "netdrivers/wire/wire_bytes.h"

namespace dhcp4 {
namespace {

using netdrv::DispatchDpcs;
using netdrv::TplSection;
using namespace netwire;

const UINT32 kDefaultTimeouts[] = {2, 4, 8, 16};  // seconds, per try
const UINT8 kZero[4] = {};
const UINT8 kBroadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

Dhcp4Child *ToChild(EFI_DHCP4_PROTOCOL *p) { return reinterpret_cast<Dhcp4Child *>(p); }
Dhcp4Service *ToService(EFI_SERVICE_BINDING_PROTOCOL *p) { return reinterpret_cast<Dhcp4Service *>(p); }
Dhcp4Child *ChildOf(ListEntry *e) { return LIST_RECORD(e, Dhcp4Child, Link); }

// The message as an EFI_DHCP4_PACKET (Size, Length, message) in pool; the
// caller frees it. null when out of memory.
EFI_DHCP4_PACKET *AsEfiPacket(const UINT8 *msg, UINTN len) {
  auto *p = static_cast<UINT8 *>(rt::Allocate(8 + len));
  if (!p) return nullptr;
  UINT32 n = UINT32(len);
  __builtin_memcpy(p, &n, 4);
  __builtin_memcpy(p + 4, &n, 4);
  __builtin_memcpy(p + 8, msg, len);
  return reinterpret_cast<EFI_DHCP4_PACKET *>(p);
}

// Calls the consumer's callback; false when it asks to abort.
bool Notify(Dhcp4Child &c, EFI_DHCP4_EVENT ev, EFI_DHCP4_PACKET *packet) {
  if (!c.Config.Dhcp4Callback) return true;
  EFI_DHCP4_PACKET *replacement = nullptr;
  return c.Config.Dhcp4Callback(&c.Proto, c.Config.CallbackContext, c.State, ev, packet, &replacement) != EFI_ABORTED;
}

UINT32 TimeoutFor(const Dhcp4Child &c, bool selecting) {
  UINT32 count = selecting ? c.Config.DiscoverTryCount : c.Config.RequestTryCount;
  const UINT32 *t = selecting ? c.Config.DiscoverTimeout : c.Config.RequestTimeout;
  return t[c.Attempt < count ? c.Attempt : count - 1];
}

void SendMessage(Dhcp4Child &c, UINT8 type) {
  Dhcp4Service &s = *c.Svc;
  DhcpRequestFields f{};
  f.Type = type;
  f.Xid = c.Xid;
  UINT64 seconds = (s.Now - c.StartedAt) / 10000000;
  f.Seconds = UINT16(seconds > 0xffff ? 0xffff : seconds);
  __builtin_memcpy(f.Mac, s.Mac, 6);
  if (type == kDhcpRequest) {
    f.RequestedIp = c.OfferedIp;
    f.ServerId = c.ServerId;
  }
  f.Options = reinterpret_cast<const UINT8 *const *>(c.Config.OptionList);
  f.OptionCount = c.Config.OptionCount;
  UINTN cap = DhcpRequestCapacity(f);
  OwnedPool<UINT8> ip(static_cast<UINT8 *>(rt::Allocate(cap)));
  if (!ip) return;
  UINTN len = BuildDhcpRequest(f, ip.get(), cap);
  OwnedPool<EFI_DHCP4_PACKET> pkt(AsEfiPacket(ip.get() + 28, len - 28));
  if (!pkt) return;
  if (!Notify(c, type == kDhcpDiscover ? Dhcp4SendDiscover : Dhcp4SendRequest, pkt.get())) return;
  netdrv::SendFrame(s.Link, kBroadcast, kEtherIpv4, ip.get(), UINT32(len));
  c.Deadline = s.Now + UINT64(TimeoutFor(c, type == kDhcpDiscover)) * 10000000;
}

// Status EFI_SUCCESS afterwards: the receive completed at once.
void ArmReceive(Dhcp4Service &s) {
  if (s.Stopping || !s.Listening || s.RxArmed) return;
  s.RxToken.Status = EFI_NOT_READY;
  s.RxToken.Packet.RxData = nullptr;
  s.RxArmed = s.Link->Receive(s.Link, &s.RxToken) == EFI_SUCCESS;
}

// Configures the MNP child while the active exchange waits for answers and
// resets it otherwise. Inside a frame's notification the change waits for
// the frame to be recycled (a reset would take its buffer).
void UpdateListening(Dhcp4Service &s) {
  if (s.InFrame || s.Stopping || !s.Link) return;
  Dhcp4Child *c = s.Active;
  bool want = c && (c->State == Dhcp4Selecting || c->State == Dhcp4Requesting);
  if (want == s.Listening) return;
  if (want) {
    EFI_MANAGED_NETWORK_CONFIG_DATA cfg = netdrv::LinkConfig(kEtherIpv4);
    if (s.Link->Configure(s.Link, &cfg) != EFI_SUCCESS) return;
    s.Listening = true;
    ArmReceive(s);
  } else {
    s.Listening = false;
    s.RxArmed = false;
    s.Link->Configure(s.Link, nullptr);  // the pending receive ends aborted
  }
}

void Finish(Dhcp4Child &c, EFI_DHCP4_STATE state) {
  c.State = state;
  c.Deadline = 0;
  if (c.Completion) rt::gBS->SignalEvent(c.Completion);
  c.Completion = nullptr;
  UpdateListening(*c.Svc);
}

void Discover(Dhcp4Child &c) {
  Dhcp4Service &s = *c.Svc;
  c.State = Dhcp4Selecting;
  c.Attempt = 0;
  UINT64 mono = 0;
  rt::gBS->GetNextMonotonicCount(&mono);
  EFI_TIME t{};
  if (rt::gRT) rt::gRT->GetTime(&t, nullptr);
  c.Xid = UINT32((mono + s.Now + t.Nanosecond + t.Second * 1000003u) * 2654435761u) ^ (UINT32(s.Mac[5]) << 8) ^
          (UINT32(s.Mac[4]) << 16);
  c.StartedAt = s.Now;
  UpdateListening(s);
  SendMessage(c, kDhcpDiscover);
}

VOID EFIAPI OnTick(EFI_EVENT, VOID *ctx) {
  auto &s = *static_cast<Dhcp4Service *>(ctx);
  s.Now += kTick;
  Dhcp4Child *c = s.Active;
  if (!c || !c->Deadline || s.Now < c->Deadline) return;
  bool selecting = c->State == Dhcp4Selecting;
  if (++c->Attempt < (selecting ? c->Config.DiscoverTryCount : c->Config.RequestTryCount)) {
    SendMessage(*c, selecting ? kDhcpDiscover : kDhcpRequest);
  } else {
    Notify(*c, Dhcp4Fail, nullptr);
    Finish(*c, Dhcp4Init);
  }
  DispatchDpcs();
}

// A receive that completes while this runs (re-armed on a waiting frame) is
// taken in the loop: firmware may drop a signal of an event whose
// notification is running (U-Boot does), and a late call finds the token
// pending (or already taken) and leaves it.
VOID EFIAPI OnFrame(EFI_EVENT, VOID *ctx) {
  auto &s = *static_cast<Dhcp4Service *>(ctx);
  if (s.RxToken.Status == EFI_ABORTED) s.RxArmed = false;
  while (s.RxArmed && s.RxToken.Status == EFI_SUCCESS) {
    s.RxArmed = false;
    if (EFI_MANAGED_NETWORK_RECEIVE_DATA *rx = s.RxToken.Packet.RxData) {
      s.InFrame = true;
      Dhcp4Input(s, static_cast<const UINT8 *>(rx->PacketData), rx->DataLength);
      rt::gBS->SignalEvent(rx->RecycleEvent);
      s.InFrame = false;
      DispatchDpcs();
    }
    UpdateListening(s);
    ArmReceive(s);
  }
}

// ---- Protocol members ---------------------------------------------------------------
EFI_STATUS EFIAPI GetModeData(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_MODE_DATA *m) {
  if (!This || !m) return EFI_INVALID_PARAMETER;
  TplSection tpl;
  Dhcp4Child *c = ToChild(This);
  *m = EFI_DHCP4_MODE_DATA{};
  m->State = c->State;
  m->ConfigData = c->Config;
  __builtin_memcpy(m->ClientMacAddress.Addr, c->Svc->Mac, 6);
  if (c->State == Dhcp4Bound) {
    __builtin_memcpy(m->ClientAddress.Addr, c->ClientIp, 4);
    __builtin_memcpy(m->ServerAddress.Addr, c->Server, 4);
    __builtin_memcpy(m->RouterAddress.Addr, c->Router, 4);
    __builtin_memcpy(m->SubnetMask.Addr, c->Mask, 4);
    m->LeaseTime = c->LeaseSeconds;
    m->ReplyPacket = c->Reply;
  }
  return EFI_SUCCESS;
}

void ClearConfig(Dhcp4Child &c) {
  c.Config = EFI_DHCP4_CONFIG_DATA{};
  rt::Free(c.Copied);
  c.Copied = nullptr;
}

void ClearLease(Dhcp4Child &c) {
  __builtin_memset(c.ClientIp, 0, 4);
  __builtin_memset(c.Server, 0, 4);
  __builtin_memset(c.Router, 0, 4);
  __builtin_memset(c.Mask, 0, 4);
  c.LeaseSeconds = 0;
  rt::Free(c.Reply);
  c.Reply = nullptr;
}

// Copies cfg (its timeouts, option pointers and option bytes) into one pool
// block; *out is cfg pointing into *block. false when out of memory.
bool CopyConfig(const EFI_DHCP4_CONFIG_DATA &cfg, EFI_DHCP4_CONFIG_DATA *out, void **block) {
  const UINT32 disc = cfg.DiscoverTryCount ? cfg.DiscoverTryCount : 4;
  const UINT32 req = cfg.RequestTryCount ? cfg.RequestTryCount : 4;
  UINTN optionBytes = 0;
  for (UINT32 i = 0; i < cfg.OptionCount; ++i) optionBytes += 2 + UINTN(cfg.OptionList[i]->Length);
  const UINTN pointers = UINTN(cfg.OptionCount) * sizeof(void *);
  const UINTN timeouts = (UINTN(disc) + req) * sizeof(UINT32);
  auto *b = static_cast<UINT8 *>(rt::Allocate(pointers + timeouts + optionBytes + 1));
  if (!b) return false;
  auto **list = reinterpret_cast<EFI_DHCP4_PACKET_OPTION **>(b);
  auto *t = reinterpret_cast<UINT32 *>(b + pointers);
  UINT8 *o = b + pointers + timeouts;
  for (UINT32 i = 0; i < disc; ++i) t[i] = cfg.DiscoverTryCount ? cfg.DiscoverTimeout[i] : kDefaultTimeouts[i];
  for (UINT32 i = 0; i < req; ++i) t[disc + i] = cfg.RequestTryCount ? cfg.RequestTimeout[i] : kDefaultTimeouts[i];
  for (UINT32 i = 0; i < disc + req; ++i) t[i] = t[i] ? t[i] : 1;
  for (UINT32 i = 0; i < cfg.OptionCount; ++i) {
    UINTN n = 2 + UINTN(cfg.OptionList[i]->Length);
    __builtin_memcpy(o, cfg.OptionList[i], n);
    list[i] = reinterpret_cast<EFI_DHCP4_PACKET_OPTION *>(o);
    o += n;
  }
  *out = cfg;
  out->DiscoverTryCount = disc;
  out->DiscoverTimeout = t;
  out->RequestTryCount = req;
  out->RequestTimeout = t + disc;
  out->OptionList = cfg.OptionCount ? list : nullptr;
  *block = b;
  return true;
}

EFI_STATUS EFIAPI Configure(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_CONFIG_DATA *cfg) {
  if (!This) return EFI_INVALID_PARAMETER;
  TplSection tpl;
  Dhcp4Child *c = ToChild(This);
  Dhcp4Service &s = *c->Svc;
  if (c->State != Dhcp4Stopped && c->State != Dhcp4Init && c->State != Dhcp4InitReboot && c->State != Dhcp4Bound)
    return EFI_ACCESS_DENIED;
  if (s.Active && s.Active != c) return EFI_ACCESS_DENIED;
  if (!cfg) {
    ClearConfig(*c);
    ClearLease(*c);
    c->State = Dhcp4Stopped;
    s.Active = nullptr;
    return EFI_SUCCESS;
  }
  if ((cfg->DiscoverTryCount && !cfg->DiscoverTimeout) || (cfg->RequestTryCount && !cfg->RequestTimeout) ||
      (cfg->OptionCount && !cfg->OptionList))
    return EFI_INVALID_PARAMETER;
  for (UINT32 i = 0; i < cfg->OptionCount; ++i)
    if (!cfg->OptionList[i]) return EFI_INVALID_PARAMETER;
  // Copy first: cfg may be this child's own mode data.
  EFI_DHCP4_CONFIG_DATA copy;
  void *block = nullptr;
  if (!CopyConfig(*cfg, &copy, &block)) return EFI_OUT_OF_RESOURCES;
  ClearConfig(*c);
  c->Config = copy;
  c->Copied = block;
  if (c->State == Dhcp4Stopped) c->State = Dhcp4Init;
  s.Active = c;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Start(EFI_DHCP4_PROTOCOL *This, EFI_EVENT completion) {
  if (!This) return EFI_INVALID_PARAMETER;
  Dhcp4Child *c = ToChild(This);
  {
    TplSection tpl;
    if (c->State == Dhcp4Stopped) return EFI_NOT_STARTED;
    if (c->State != Dhcp4Init && c->State != Dhcp4InitReboot) return EFI_ALREADY_STARTED;
    ClearLease(*c);
    c->Completion = completion;
    Discover(*c);
  }
  if (completion) return EFI_SUCCESS;
  if (netdrv::CurrentTpl() >= TPL_CALLBACK) return EFI_SUCCESS;  // cannot wait here; the exchange goes on
  while (c->State == Dhcp4Selecting || c->State == Dhcp4Requesting) rt::gBS->Stall(10000);
  return c->State == Dhcp4Bound ? EFI_SUCCESS : EFI_TIMEOUT;
}

EFI_STATUS EFIAPI RenewRebind(EFI_DHCP4_PROTOCOL *This, BOOLEAN, EFI_EVENT) {
  return This ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI Release(EFI_DHCP4_PROTOCOL *This) { return This ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER; }

EFI_STATUS EFIAPI Stop(EFI_DHCP4_PROTOCOL *This) {
  if (!This) return EFI_INVALID_PARAMETER;
  TplSection tpl;
  Dhcp4Child *c = ToChild(This);
  // No release is sent: the server keeps the lease until it expires.
  c->Deadline = 0;
  c->Completion = nullptr;
  ClearLease(*c);
  ClearConfig(*c);
  c->State = Dhcp4Stopped;
  if (c->Svc->Active == c) c->Svc->Active = nullptr;
  UpdateListening(*c->Svc);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Build(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_PACKET *, UINT32, UINT8 *, UINT32,
                        EFI_DHCP4_PACKET_OPTION **, EFI_DHCP4_PACKET **) {
  return This ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI TransmitReceive(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN *) {
  return This ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI Parse(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_PACKET *packet, UINT32 *count,
                        EFI_DHCP4_PACKET_OPTION **list) {
  if (!This || !packet || !count || (*count && !list)) return EFI_INVALID_PARAMETER;
  if (packet->Size < packet->Length) return EFI_INVALID_PARAMETER;
  const UINT8 *msg = reinterpret_cast<const UINT8 *>(&packet->Dhcp4);
  struct Ctx {
    EFI_DHCP4_PACKET_OPTION **List;
    UINT32 Room, Found;
  } ctx{list, *count, 0};
  if (!WalkDhcpOptions(msg, packet->Length, [](const UINT8 *o, void *x) {
        auto *k = static_cast<Ctx *>(x);
        if (k->Found < k->Room) k->List[k->Found] = reinterpret_cast<EFI_DHCP4_PACKET_OPTION *>(const_cast<UINT8 *>(o));
        ++k->Found;
      }, &ctx))
    return EFI_INVALID_PARAMETER;
  bool fits = ctx.Found <= *count;
  *count = ctx.Found;
  return fits ? EFI_SUCCESS : EFI_BUFFER_TOO_SMALL;
}

// ---- Service binding ----------------------------------------------------------------
EFI_STATUS EFIAPI CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *handle) {
  if (!This || !handle) return EFI_INVALID_PARAMETER;
  TplSection tpl;
  Dhcp4Service *s = ToService(This);
  auto *c = static_cast<Dhcp4Child *>(rt::AllocateZero(sizeof(Dhcp4Child)));
  if (!c) return EFI_OUT_OF_RESOURCES;
  c->Svc = s;
  c->State = Dhcp4Stopped;
  c->Proto = {GetModeData, Configure, Start, RenewRebind, Release, Stop, Build, TransmitReceive, Parse};
  EFI_STATUS st = rt::gBS->InstallProtocolInterface(handle, &netdrv::gDhcp4Guid, EFI_NATIVE_INTERFACE, &c->Proto);
  if (EFI_ERROR(st)) {
    rt::Free(c);
    return st;
  }
  c->Handle = *handle;
  InsertTail(&s->Children, &c->Link);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE handle) {
  if (!This || !handle) return EFI_INVALID_PARAMETER;
  TplSection tpl;
  Dhcp4Service *s = ToService(This);
  Dhcp4Child *c = nullptr;
  LIST_FOR_EACH(e, &s->Children)
  if (ChildOf(e)->Handle == handle) c = ChildOf(e);
  if (!c) return EFI_UNSUPPORTED;
  if (c->InDestroy) return EFI_SUCCESS;
  c->InDestroy = true;
  EFI_STATUS st = rt::gBS->UninstallProtocolInterface(handle, &netdrv::gDhcp4Guid, &c->Proto);
  if (EFI_ERROR(st)) {
    c->InDestroy = false;
    return st;
  }
  RemoveEntry(&c->Link);
  if (s->Active == c) s->Active = nullptr;
  ClearConfig(*c);
  ClearLease(*c);
  rt::Free(c);
  UpdateListening(*s);
  return EFI_SUCCESS;
}

void FreeService(Dhcp4Service *s) {
  netdrv::CloseMnpChild(s->Image, s->Controller, s->MnpChild, s->Link);
  if (s->Timer) rt::gBS->CloseEvent(s->Timer);
  if (s->RxToken.Event) rt::gBS->CloseEvent(s->RxToken.Event);
  rt::Free(s);
}

} // namespace

void Dhcp4Input(Dhcp4Service &s, const UINT8 *ip, UINTN len) {
  Dhcp4Child *c = s.Active;
  if (!c || (c->State != Dhcp4Selecting && c->State != Dhcp4Requesting)) return;
  DhcpReply r;
  if (!ParseDhcpReply(ip, len, r)) return;
  if (r.Xid != c->Xid || __builtin_memcmp(r.ChAddr, s.Mac, 6) != 0) return;
  OwnedPool<EFI_DHCP4_PACKET> pkt(AsEfiPacket(r.Message, r.MessageLength));
  if (!pkt) return;
  if (c->State == Dhcp4Selecting) {
    if (r.Type != kDhcpOffer || !r.HasServerId || __builtin_memcmp(r.YourAddr, kZero, 4) == 0) return;
    if (!Notify(*c, Dhcp4RcvdOffer, pkt.get()) || !Notify(*c, Dhcp4SelectOffer, pkt.get())) {
      Finish(*c, Dhcp4Init);
      return;
    }
    __builtin_memcpy(c->OfferedIp, r.YourAddr, 4);
    __builtin_memcpy(c->ServerId, r.ServerId, 4);
    c->State = Dhcp4Requesting;
    c->Attempt = 0;
    SendMessage(*c, kDhcpRequest);
    return;
  }
  if (r.HasServerId && __builtin_memcmp(r.ServerId, c->ServerId, 4) != 0) return;  // another server's answer
  if (r.Type == kDhcpNak) {
    if (!Notify(*c, Dhcp4RcvdNak, pkt.get())) {
      Finish(*c, Dhcp4Init);
      return;
    }
    Discover(*c);
    return;
  }
  if (r.Type != kDhcpAck || __builtin_memcmp(r.YourAddr, kZero, 4) == 0) return;
  if (!Notify(*c, Dhcp4RcvdAck, pkt.get())) {
    Finish(*c, Dhcp4Init);
    return;
  }
  __builtin_memcpy(c->ClientIp, r.YourAddr, 4);
  __builtin_memcpy(c->Server, c->ServerId, 4);
  if (r.HasRouter) __builtin_memcpy(c->Router, r.Router, 4);
  if (r.HasMask) __builtin_memcpy(c->Mask, r.SubnetMask, 4);
  c->LeaseSeconds = r.LeaseSeconds;
  rt::Free(c->Reply);
  c->Reply = pkt.release();
  c->State = Dhcp4Bound;
  Notify(*c, Dhcp4BoundCompleted, c->Reply);
  Finish(*c, Dhcp4Bound);
}

EFI_STATUS StartDhcp4Service(EFI_HANDLE image, EFI_HANDLE controller, Dhcp4Service **out) {
  auto *s = static_cast<Dhcp4Service *>(rt::AllocateZero(sizeof(Dhcp4Service)));
  if (!s) return EFI_OUT_OF_RESOURCES;
  s->Sb = {CreateChild, DestroyChild};
  s->Controller = controller;
  s->Image = image;
  InitList(&s->Children);
  EFI_STATUS st = netdrv::OpenMnpChild(image, controller, &s->MnpChild, &s->Link);
  if (!st) {
    EFI_SIMPLE_NETWORK_MODE mode{};
    s->Link->GetModeData(s->Link, nullptr, &mode);
    __builtin_memcpy(s->Mac, mode.CurrentAddress.Addr, 6);
  }
  if (!st) st = rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnFrame, s, &s->RxToken.Event);
  if (!st) st = rt::gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnTick, s, &s->Timer);
  if (!st) st = rt::gBS->SetTimer(s->Timer, TimerPeriodic, kTick);
  EFI_HANDLE h = controller;
  if (!st) st = rt::gBS->InstallProtocolInterface(&h, &netdrv::gDhcp4ServiceBindingGuid, EFI_NATIVE_INTERFACE, &s->Sb);
  if (EFI_ERROR(st)) {
    s->Stopping = true;
    FreeService(s);
    return st;
  }
  *out = s;
  return EFI_SUCCESS;
}

EFI_STATUS StopDhcp4Service(Dhcp4Service *s) {
  netdrv::StopChildConsumers(&s->Children, __builtin_offsetof(Dhcp4Child, Handle) - __builtin_offsetof(Dhcp4Child, Link));
  TplSection tpl;
  while (!IsListEmpty(&s->Children)) {
    Dhcp4Child *c = ChildOf(s->Children.Prev);
    if (c->InDestroy) return EFI_ACCESS_DENIED;
    EFI_STATUS st = DestroyChild(&s->Sb, c->Handle);
    if (EFI_ERROR(st)) return st;
  }
  EFI_STATUS st = rt::gBS->UninstallProtocolInterface(s->Controller, &netdrv::gDhcp4ServiceBindingGuid, &s->Sb);
  if (EFI_ERROR(st)) return st;
  s->Stopping = true;
  FreeService(s);
  return EFI_SUCCESS;
}

} // namespace dhcp4
