// EFI_DHCP4_PROTOCOL and its service binding.
#include "emulator/net/dhcp4_service.h"

#include <algorithm>
#include <cstring>

#include "netdrivers/wire/dhcp4_packet.h"
#include "emulator/net/dpc_queue.h"
#include "emulator/net/net_util.h"

namespace emu::net {
using namespace netwire;
namespace {

// Used by Configure for whichever try count the caller leaves at zero. The number of entries is
// also the number of tries.
const UINT32 kDefaultTimeouts[] = {2, 4, 8, 16};  // seconds, per try

Dhcp4Child *ToChild(EFI_DHCP4_PROTOCOL *p) { return RecordOf<Dhcp4Child>(p); }
Dhcp4Service *ToService(EFI_SERVICE_BINDING_PROTOCOL *p) { return RecordOf<Dhcp4Service>(p); }

uint32_t TryCount(const std::vector<UINT32> &timeouts) { return uint32_t(timeouts.size()); }

// Broadcasts one IPv4 packet. If no event can be created the packet is dropped without an error,
// and the deadline SendMessage sets afterwards makes OnTick try again.
void SendIp(Dhcp4Service &s, const std::vector<uint8_t> &ip) {
  EFI_MAC_ADDRESS dst{};
  memset(dst.Addr, 0xff, 6);
  EFI_MANAGED_NETWORK_TRANSMIT_DATA tx{};
  tx.DestinationAddress = &dst;
  tx.ProtocolType = kEtherIpv4;
  tx.DataLength = uint32_t(ip.size());
  tx.FragmentCount = 1;
  tx.FragmentTable[0] = {uint32_t(ip.size()), const_cast<uint8_t *>(ip.data())};
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN t{};
  t.Packet.TxData = &tx;
  if (BootServices()->CreateEvent(0, 0, nullptr, nullptr, &t.Event)) return;
  s.Link->Transmit(s.Link, &t);
  BootServices()->CloseEvent(t.Event);
}

// The packet as the callback sees it (EFI_DHCP4_PACKET layout).
std::vector<uint8_t> AsEfiPacket(const uint8_t *msg, size_t len) {
  // Two 32-bit fields, size and length, precede the message and both hold its length: a 300-byte
  // message gives a 308-byte buffer with 300 in each.
  std::vector<uint8_t> p(8 + len);
  uint32_t n = uint32_t(len);
  memcpy(p.data(), &n, 4);
  memcpy(p.data() + 4, &n, 4);
  memcpy(p.data() + 8, msg, len);
  return p;
}

// Calls the consumer's callback; false when it asks to abort.
bool Notify(Dhcp4Child &c, EFI_DHCP4_EVENT ev, std::vector<uint8_t> *packet) {
  // Without a callback every step counts as approved.
  if (!c.Config.Dhcp4Callback) return true;
  EFI_DHCP4_PACKET *replacement = nullptr;
  EFI_STATUS s = c.Config.Dhcp4Callback(&c.Proto, c.Config.CallbackContext, c.State, ev,
                                        packet ? reinterpret_cast<EFI_DHCP4_PACKET *>(packet->data()) : nullptr,
                                        &replacement);
  // Only EFI_ABORTED stops the exchange; other error codes from the callback let it go on.
  return s != EFI_ABORTED;
}

void SendMessage(Dhcp4Child &c, uint8_t type) {
  Dhcp4Service &s = *c.Svc;
  DhcpRequestFields f{};
  f.Type = type;
  f.Xid = c.Xid;
  // The clock counts 100 ns units, so 10000000 make a second. The field is 16 bits wide, and the
  // cap keeps a long exchange at 65535 instead of wrapping to a small number.
  f.Seconds = uint16_t(std::min<uint64_t>((Now100ns() - c.StartedAt) / 10000000, 0xffff));
  memcpy(f.Mac, s.Card->Mode.CurrentAddress.Addr, 6);
  // A REQUEST names the chosen address and server, which Dhcp4Input stored from the offer. A
  // DISCOVER leaves both pointers null.
  if (type == kDhcpRequest) {
    f.RequestedIp = c.OfferedIp;
    f.ServerId = c.ServerId;
  }
  std::vector<const uint8_t *> options;
  for (EFI_DHCP4_PACKET_OPTION *o : c.OptionPointers) options.push_back(reinterpret_cast<const uint8_t *>(o));
  f.Options = options.data();
  f.OptionCount = options.size();
  // The buffer starts at the upper bound for these fields and then shrinks to the length actually
  // built.
  std::vector<uint8_t> ip(DhcpRequestCapacity(f));
  ip.resize(BuildDhcpRequest(f, ip.data(), ip.size()));
  // The callback sees the DHCP message alone, so the 20-byte IPv4 header and the 8-byte UDP header
  // are skipped.
  std::vector<uint8_t> pkt = AsEfiPacket(ip.data() + 28, ip.size() - 28);
  if (!Notify(c, type == kDhcpDiscover ? Dhcp4SendDiscover : Dhcp4SendRequest, &pkt)) return;
  if (type == kDhcpDiscover) ++s.Discovers;
  else ++s.Requests;
  SendIp(s, ip);
  const std::vector<UINT32> &timeouts = type == kDhcpDiscover ? c.DiscoverTimeouts : c.RequestTimeouts;
  // Attempt picks the wait: with timeouts of 2, 4, 8 and 16 seconds, attempt 2 waits 8 seconds, or
  // 80000000 units. The index is held at the last entry.
  c.Deadline = Now100ns() + uint64_t(timeouts[std::min<size_t>(c.Attempt, timeouts.size() - 1)]) * 10000000;
}

void ArmReceive(Dhcp4Service &s);

// Configures the MNP child while the active exchange waits for answers and
// resets it otherwise. Inside a frame's notification the change waits for
// the frame to be recycled (a reset would take its buffer).
void UpdateListening(Dhcp4Service &s) {
  if (s.InFrame || s.Stopping || !s.Link) return;
  Dhcp4Child *c = s.Active;
  bool want = c && (c->State == Dhcp4Selecting || c->State == Dhcp4Requesting);
  // Nothing is reconfigured when the state already fits, so callers may call this after any state
  // change.
  if (want == s.Listening) return;
  if (want) {
    EFI_MANAGED_NETWORK_CONFIG_DATA cfg = MnpLinkConfig(kEtherIpv4);
    if (s.Link->Configure(s.Link, &cfg) != EFI_SUCCESS) return;
    // Set before arming, because ArmReceive returns at once while Listening is false.
    s.Listening = true;
    ArmReceive(s);
  } else {
    // Cleared before the reset, so that the notification of the aborted receive does not arm a new
    // one.
    s.Listening = false;
    s.Link->Configure(s.Link, nullptr);  // the pending receive ends aborted
  }
}

// Common end of an exchange, for a lease as well as for a timeout or a callback's abort. The state
// is final before the event is signalled, so a waiter that looks at it sees the outcome. The zero
// deadline idles OnTick, and dropping the event keeps it from being signalled twice for one Start.
void Finish(Dhcp4Child &c, EFI_DHCP4_STATE state) {
  c.State = state;
  c.Deadline = 0;
  if (c.Completion) BootServices()->SignalEvent(c.Completion);
  c.Completion = nullptr;
  UpdateListening(*c.Svc);
}

// Begins an exchange, from Start or again after a NAK. The state must change first, since
// UpdateListening decides by it, and listening must begin before the DISCOVER goes out or a quick
// offer could be missed.
void Discover(Dhcp4Child &c) {
  c.State = Dhcp4Selecting;
  c.Attempt = 0;
  // The low 32 bits of the scaled clock are mixed with the last octet of the station address in
  // bits 8 to 15; an octet of 0x12 flips the bits of 0x1200. Two cards starting at the same
  // instant thus differ if their last octets do.
  c.Xid = uint32_t(Now100ns() * 2654435761u) ^ (uint32_t(c.Svc->Card->Mode.CurrentAddress.Addr[5]) << 8);
  c.StartedAt = Now100ns();
  UpdateListening(*c.Svc);
  SendMessage(c, kDhcpDiscover);
}

VOID EFIAPI OnTick(EFI_EVENT, VOID *ctx) {
  auto &s = *static_cast<Dhcp4Service *>(ctx);
  Dhcp4Child *c = s.Active;
  // A zero deadline means nothing is awaited. The timer is periodic at kDhcpTick, so a timeout is
  // noticed up to one tick late.
  if (!c || !c->Deadline || Now100ns() < c->Deadline) return;
  bool selecting = c->State == Dhcp4Selecting;
  const std::vector<UINT32> &timeouts = selecting ? c->DiscoverTimeouts : c->RequestTimeouts;
  // Attempt counts from zero, so four timeouts allow four sends. With the defaults, retries go out
  // about 2, 6 and 14 seconds after the first message, and the phase fails at about 30 seconds.
  if (++c->Attempt < TryCount(timeouts)) {
    SendMessage(*c, selecting ? kDhcpDiscover : kDhcpRequest);
  } else {
    Notify(*c, Dhcp4Fail, nullptr);
    Finish(*c, Dhcp4Init);
  }
  // Runs the DPCs that the consumer's callback or completion event may have queued, without
  // waiting for the TPL to drop.
  DispatchDpcs();
}

void ArmReceive(Dhcp4Service &s) {
  if (s.Stopping || !s.Listening) return;
  // The token is reused for each receive; clearing it keeps the previous frame's result from being
  // taken for a new one.
  s.RxToken.Status = EFI_NOT_READY;
  s.RxToken.Packet.RxData = nullptr;
  s.Link->Receive(s.Link, &s.RxToken);
}

VOID EFIAPI OnFrame(EFI_EVENT, VOID *ctx) {
  auto &s = *static_cast<Dhcp4Service *>(ctx);
  EFI_MANAGED_NETWORK_RECEIVE_DATA *rx = s.RxToken.Packet.RxData;
  if (s.RxToken.Status == EFI_SUCCESS && rx) {
    // While this is set, UpdateListening does nothing, although Dhcp4Input may end the exchange.
    // The change is made up for after the frame has been recycled.
    s.InFrame = true;
    Dhcp4Input(s, static_cast<const uint8_t *>(rx->PacketData), rx->DataLength);
    // The packet data is borrowed until this signal, so Dhcp4Input has to copy whatever it keeps.
    BootServices()->SignalEvent(rx->RecycleEvent);
    s.InFrame = false;
    DispatchDpcs();
  }
  // Applies a change held back during the frame. After an ACK the child is Bound, so this resets
  // the link, and the ArmReceive below then returns because Listening is false.
  UpdateListening(s);
  // An aborted receive was ended on purpose by a reset, so it is not armed again.
  if (s.RxToken.Status != EFI_ABORTED) ArmReceive(s);
}

// Installs the binding once the configured delay has passed. If that fails, Installed stays false
// and StopDhcp4Service will not try to uninstall it.
VOID EFIAPI OnLateInstall(EFI_EVENT, VOID *ctx) {
  auto &s = *static_cast<Dhcp4Service *>(ctx);
  if (s.Installed) return;
  EFI_GUID g = kDhcp4ServiceBindingGuid;
  if (BootServices()->InstallProtocolInterface(&s.Card->Handle, &g, EFI_NATIVE_INTERFACE, &s.Sb) == EFI_SUCCESS)
    s.Installed = true;
}

// ---- Protocol members ---------------------------------------------------------------
EFI_STATUS EFIAPI GetModeData(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_MODE_DATA *m) {
  if (!This || !m) return EFI_INVALID_PARAMETER;
  TplGuard tpl;
  Dhcp4Child *c = ToChild(This);
  memset(m, 0, sizeof *m);
  m->State = c->State;
  // A shallow copy: its timeout and option pointers lead into the child's own vectors and hold
  // only until the configuration is replaced or cleared.
  m->ConfigData = c->Config;
  memcpy(m->ClientMacAddress.Addr, c->Svc->Card->Mode.CurrentAddress.Addr, 6);
  // In other states the lease fields stay zero from the memset.
  if (c->State == Dhcp4Bound) {
    memcpy(m->ClientAddress.Addr, c->ClientIp, 4);
    memcpy(m->ServerAddress.Addr, c->Server, 4);
    memcpy(m->RouterAddress.Addr, c->Router, 4);
    memcpy(m->SubnetMask.Addr, c->Mask, 4);
    m->LeaseTime = c->LeaseSeconds;
    // Points into the child's storage, so it is valid only until the lease is cleared.
    m->ReplyPacket = c->Reply.empty() ? nullptr : reinterpret_cast<EFI_DHCP4_PACKET *>(c->Reply.data());
  }
  return EFI_SUCCESS;
}

// Config is reset along with the vectors because its pointers lead into them.
void ClearConfig(Dhcp4Child &c) {
  c.Config = EFI_DHCP4_CONFIG_DATA{};
  c.DiscoverTimeouts.clear();
  c.RequestTimeouts.clear();
  c.Options.clear();
  c.OptionPointers.clear();
}

// Start calls this before each exchange. Dhcp4Input writes router and mask only when the ACK
// carries them, so old values would otherwise survive into the new lease.
void ClearLease(Dhcp4Child &c) {
  memset(c.ClientIp, 0, 4);
  memset(c.Server, 0, 4);
  memset(c.Router, 0, 4);
  memset(c.Mask, 0, 4);
  c.LeaseSeconds = 0;
  c.Reply.clear();
}

EFI_STATUS EFIAPI Configure(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_CONFIG_DATA *cfg) {
  if (!This) return EFI_INVALID_PARAMETER;
  TplGuard tpl;
  Dhcp4Child *c = ToChild(This);
  Dhcp4Service &s = *c->Svc;
  // Refused while Selecting or Requesting, when the exchange is using the timeouts and options.
  if (c->State != Dhcp4Stopped && c->State != Dhcp4Init && c->State != Dhcp4InitReboot && c->State != Dhcp4Bound)
    return EFI_ACCESS_DENIED;
  // One child at a time holds the service, until it is reset, stopped or destroyed.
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
  std::vector<UINT32> disc, req;
  if (cfg->DiscoverTryCount) disc.assign(cfg->DiscoverTimeout, cfg->DiscoverTimeout + cfg->DiscoverTryCount);
  else disc.assign(std::begin(kDefaultTimeouts), std::end(kDefaultTimeouts));
  if (cfg->RequestTryCount) req.assign(cfg->RequestTimeout, cfg->RequestTimeout + cfg->RequestTryCount);
  else req.assign(std::begin(kDefaultTimeouts), std::end(kDefaultTimeouts));
  // A zero timeout would expire at the next tick, so it becomes one second.
  for (UINT32 &t : disc) t = t ? t : 1;
  for (UINT32 &t : req) t = t ? t : 1;
  std::vector<std::vector<uint8_t>> opts;
  for (UINT32 i = 0; i < cfg->OptionCount; ++i) {
    const uint8_t *o = reinterpret_cast<const uint8_t *>(cfg->OptionList[i]);
    // An option is a code byte, a length byte and the data, so a length of 4 means copying 6
    // bytes.
    opts.emplace_back(o, o + 2 + o[1]);
  }
  EFI_DHCP4_CONFIG_DATA copy = *cfg;
  ClearConfig(*c);
  c->DiscoverTimeouts = std::move(disc);
  c->RequestTimeouts = std::move(req);
  c->Options = std::move(opts);
  for (auto &o : c->Options) c->OptionPointers.push_back(reinterpret_cast<EFI_DHCP4_PACKET_OPTION *>(o.data()));
  c->Config = copy;
  // The counts and pointers are redirected to the child's copies, so the caller may free its own.
  // They include the defaults: a try count passed as 0 reads back as 4.
  c->Config.DiscoverTryCount = uint32_t(c->DiscoverTimeouts.size());
  c->Config.DiscoverTimeout = c->DiscoverTimeouts.data();
  c->Config.RequestTryCount = uint32_t(c->RequestTimeouts.size());
  c->Config.RequestTimeout = c->RequestTimeouts.data();
  c->Config.OptionCount = uint32_t(c->OptionPointers.size());
  c->Config.OptionList = c->OptionPointers.empty() ? nullptr : c->OptionPointers.data();
  // A Bound child keeps its state and lease here, and Start will answer EFI_ALREADY_STARTED until
  // the child is stopped or reset.
  if (c->State == Dhcp4Stopped) c->State = Dhcp4Init;
  s.Active = c;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Start(EFI_DHCP4_PROTOCOL *This, EFI_EVENT completion) {
  if (!This) return EFI_INVALID_PARAMETER;
  Dhcp4Child *c = ToChild(This);
  {
    // The guard ends with this block, before the wait below. OnFrame and OnTick notify at
    // TPL_CALLBACK and could not run while the TPL was held at that level, so the loop would never
    // see the state change.
    TplGuard tpl;
    if (c->State == Dhcp4Stopped) return EFI_NOT_STARTED;
    if (c->State != Dhcp4Init && c->State != Dhcp4InitReboot) return EFI_ALREADY_STARTED;
    ClearLease(*c);
    c->Completion = completion;
    Discover(*c);
  }
  if (completion) return EFI_SUCCESS;
  if (CurrentTpl() >= TPL_CALLBACK) return EFI_SUCCESS;  // cannot wait here; the exchange goes on
  while (c->State == Dhcp4Selecting || c->State == Dhcp4Requesting) BootServices()->Stall(10000);
  // Any end other than Bound reports EFI_TIMEOUT, including an abort by the callback.
  return c->State == Dhcp4Bound ? EFI_SUCCESS : EFI_TIMEOUT;
}

EFI_STATUS EFIAPI RenewRebind(EFI_DHCP4_PROTOCOL *This, BOOLEAN, EFI_EVENT) {
  return This ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI Release(EFI_DHCP4_PROTOCOL *This) { return This ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER; }

EFI_STATUS EFIAPI Stop(EFI_DHCP4_PROTOCOL *This) {
  if (!This) return EFI_INVALID_PARAMETER;
  TplGuard tpl;
  Dhcp4Child *c = ToChild(This);
  // No release is sent: the server keeps the lease until it expires.
  c->Deadline = 0;
  c->Completion = nullptr;
  ClearLease(*c);
  ClearConfig(*c);
  c->State = Dhcp4Stopped;
  if (c->Svc->Active == c) c->Svc->Active = nullptr;
  // Comes after the state and Active have changed, since both decide whether the link is still
  // wanted.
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
  // The list may be null only when the count is zero, which makes a size query: a packet with five
  // options then yields 5 and EFI_BUFFER_TOO_SMALL.
  if (!This || !packet || !count || (*count && !list)) return EFI_INVALID_PARAMETER;
  if (packet->Size < packet->Length) return EFI_INVALID_PARAMETER;
  const uint8_t *msg = reinterpret_cast<const uint8_t *>(&packet->Dhcp4);
  struct Ctx {
    std::vector<EFI_DHCP4_PACKET_OPTION *> Found;
  } ctx;
  // The walker takes a plain function pointer, so the lambda captures nothing and reaches the
  // result through its context argument.
  if (!WalkDhcpOptions(msg, packet->Length, [](const uint8_t *o, void *x) {
        static_cast<Ctx *>(x)->Found.push_back(reinterpret_cast<EFI_DHCP4_PACKET_OPTION *>(const_cast<uint8_t *>(o)));
      }, &ctx))
    return EFI_INVALID_PARAMETER;
  UINT32 n = UINT32(ctx.Found.size());
  if (*count < n) {
    *count = n;
    return EFI_BUFFER_TOO_SMALL;
  }
  // The entries point into the caller's packet and are valid only as long as it is.
  for (UINT32 i = 0; i < n; ++i) list[i] = ctx.Found[i];
  *count = n;
  return EFI_SUCCESS;
}

// ---- Service binding ----------------------------------------------------------------
EFI_STATUS EFIAPI CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *handle) {
  if (!This || !handle) return EFI_INVALID_PARAMETER;
  TplGuard tpl;
  Dhcp4Service *s = ToService(This);
  auto *c = new Dhcp4Child;
  c->Svc = s;
  c->Proto = {GetModeData, Configure, Start, RenewRebind, Release, Stop, Build, TransmitReceive, Parse};
  return AddChild(s->Children, c, kDhcp4Guid, handle);
}

EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE handle) {
  if (!This || !handle) return EFI_INVALID_PARAMETER;
  TplGuard tpl;
  Dhcp4Service *s = ToService(This);
  EFI_STATUS st = RemoveChild(s->Children, handle, kDhcp4Guid, [s](Dhcp4Child *c) {
    // Clearing Active cuts the child off from OnTick and Dhcp4Input, which reach a child only
    // through it.
    if (s->Active == c) s->Active = nullptr;
  });
  UpdateListening(*s);
  return st;
}

} // namespace

// Advances the active exchange by one reply: an offer leads to a REQUEST, a NAK back to a new
// DISCOVER, and an ACK to the lease. Replies that do not fit the current state are dropped,
// leaving the deadline running.
void Dhcp4Input(Dhcp4Service &s, const uint8_t *ip, size_t len) {
  Dhcp4Child *c = s.Active;
  if (!c || (c->State != Dhcp4Selecting && c->State != Dhcp4Requesting)) return;
  DhcpReply r;
  if (!ParseDhcpReply(ip, len, r)) return;
  // Replies may be broadcast, so answers meant for other clients arrive too. Both the transaction
  // id and the hardware address must match.
  if (r.Xid != c->Xid || memcmp(r.ChAddr, s.Card->Mode.CurrentAddress.Addr, 6) != 0) return;
  std::vector<uint8_t> pkt = AsEfiPacket(r.Message, r.MessageLength);
  static const uint8_t kZero[4] = {};
  if (c->State == Dhcp4Selecting) {
    // The REQUEST has to name a server and an address, so an offer lacking either is useless.
    if (r.Type != kDhcpOffer || !r.HasServerId || memcmp(r.YourAddr, kZero, 4) == 0) return;
    // The first usable offer is taken without waiting for others, so received and selected are
    // reported back to back for the same packet.
    if (!Notify(*c, Dhcp4RcvdOffer, &pkt) || !Notify(*c, Dhcp4SelectOffer, &pkt)) {
      Finish(*c, Dhcp4Init);
      return;
    }
    memcpy(c->OfferedIp, r.YourAddr, 4);
    memcpy(c->ServerId, r.ServerId, 4);
    c->State = Dhcp4Requesting;
    // The request phase starts again at the first entry of its own timeouts.
    c->Attempt = 0;
    SendMessage(*c, kDhcpRequest);
    return;
  }
  if (r.HasServerId && memcmp(r.ServerId, c->ServerId, 4) != 0) return;  // another server's answer
  if (r.Type == kDhcpNak) {
    if (!Notify(*c, Dhcp4RcvdNak, &pkt)) {
      Finish(*c, Dhcp4Init);
      return;
    }
    // Discover draws a new transaction id, so late answers to the refused exchange normally fail
    // the match above.
    Discover(*c);
    return;
  }
  if (r.Type != kDhcpAck || memcmp(r.YourAddr, kZero, 4) == 0) return;
  if (!Notify(*c, Dhcp4RcvdAck, &pkt)) {
    Finish(*c, Dhcp4Init);
    return;
  }
  memcpy(c->ClientIp, r.YourAddr, 4);
  // The server recorded is the one chosen from the offer, as the ACK may carry no server id.
  memcpy(c->Server, c->ServerId, 4);
  if (r.HasRouter) memcpy(c->Router, r.Router, 4);
  if (r.HasMask) memcpy(c->Mask, r.SubnetMask, 4);
  c->LeaseSeconds = r.LeaseSeconds;
  // The move empties pkt, so the notification below passes the stored copy.
  c->Reply = std::move(pkt);
  c->State = Dhcp4Bound;
  // The result is ignored because the lease is already in place.
  Notify(*c, Dhcp4BoundCompleted, &c->Reply);
  Finish(*c, Dhcp4Bound);
}

EFI_STATUS StartDhcp4Service(Nic &card, MnpService &mnp, bool delayed, uint32_t delaySeconds,
                             Dhcp4Service **out) {
  auto *s = new Dhcp4Service;
  s->Sb = {CreateChild, DestroyChild};
  s->Card = &card;
  s->Mnp = &mnp;
  EFI_BOOT_SERVICES *bs = BootServices();
  // Each later step runs only if all before it succeeded, so st keeps the first failure.
  EFI_STATUS st = OpenMnpLink(mnp, kEtherIpv4, &s->MnpChildHandle, &s->Link);
  if (!st) st = bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnFrame, s, &s->RxToken.Event);
  if (!st) st = bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnTick, s, &s->Timer);
  if (!st) st = bs->SetTimer(s->Timer, TimerPeriodic, kDhcpTick);
  if (!st && delayed) {
    st = bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnLateInstall, s, &s->LateInstall);
    // Seconds become 100 ns units; a delay of 3 gives 30000001. The extra unit keeps a zero delay
    // from becoming a zero trigger time.
    if (!st) st = bs->SetTimer(s->LateInstall, TimerRelative, uint64_t(delaySeconds) * 10000000 + 1);
  } else if (!st) {
    EFI_GUID g = kDhcp4ServiceBindingGuid;
    st = bs->InstallProtocolInterface(&card.Handle, &g, EFI_NATIVE_INTERFACE, &s->Sb);
    s->Installed = !st;
  }
  // Not listening until an exchange starts.
  if (!st) st = s->Link->Configure(s->Link, nullptr);
  if (EFI_ERROR(st)) {
    // Also cleans up a half-built service, since it checks Installed and each event before undoing
    // them.
    StopDhcp4Service(s);
    return st;
  }
  *out = s;
  return EFI_SUCCESS;
}

void StopDhcp4Service(Dhcp4Service *s) {
  if (!s) return;
  EFI_BOOT_SERVICES *bs = BootServices();
  // Set first, so that destroying the children neither reconfigures the link nor arms another
  // receive.
  s->Stopping = true;
  RemoveAllChildren(s->Children, [s](EFI_HANDLE h) { return DestroyChild(&s->Sb, h); }, [](Dhcp4Child *) {});
  s->Active = nullptr;
  if (s->Installed) {
    EFI_GUID g = kDhcp4ServiceBindingGuid;
    bs->UninstallProtocolInterface(s->Card->Handle, &g, &s->Sb);
  }
  // The link goes before the receive event is closed, because a pending receive still refers to
  // that event.
  CloseMnpLink(*s->Mnp, s->MnpChildHandle, s->Link);
  if (s->LateInstall) bs->CloseEvent(s->LateInstall);
  if (s->Timer) bs->CloseEvent(s->Timer);
  if (s->RxToken.Event) bs->CloseEvent(s->RxToken.Event);
  // Freed last, as the event notifications use the service as their context.
  delete s;
}

} // namespace emu::net
