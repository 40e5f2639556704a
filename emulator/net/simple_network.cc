// EFI_SIMPLE_NETWORK_PROTOCOL of an emulated card.
#include "emulator/net/simple_network.h"

#include <algorithm>
#include <cstring>

#include "emulator/machine/device_path_builder.h"
#include "emulator/net/net_util.h"
#include "firmware/device_path.h"

namespace emu::net {
namespace {

constexpr uint64_t kMediaCheckInterval = 2500000;  // 250 ms

// Valid only while Snp is the first member of Nic, since the pointer is merely reinterpreted.
Nic *ToNic(EFI_SIMPLE_NETWORK_PROTOCOL *p) { return RecordOf<Nic>(p); }

// Tells a card that was never started from one that still lacks Initialize. Success is zero, so
// callers return whatever non-zero status they get.
EFI_STATUS NeedInitialized(Nic *n) {
  if (n->Mode.State == EfiSimpleNetworkStopped) return EFI_NOT_STARTED;
  if (n->Mode.State == EfiSimpleNetworkStarted) return EFI_DEVICE_ERROR;
  return EFI_SUCCESS;
}

// The states form a ladder: Stopped, Started, Initialized. Start and Initialize climb one step
// each, Shutdown and Stop go back down one step each, and a step cannot be skipped.
EFI_STATUS EFIAPI SnpStart(EFI_SIMPLE_NETWORK_PROTOCOL *This) {
  if (!This) return EFI_INVALID_PARAMETER;
  Nic *n = ToNic(This);
  if (n->Mode.State != EfiSimpleNetworkStopped) return EFI_ALREADY_STARTED;
  n->Mode.State = EfiSimpleNetworkStarted;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SnpStop(EFI_SIMPLE_NETWORK_PROTOCOL *This) {
  if (!This) return EFI_INVALID_PARAMETER;
  Nic *n = ToNic(This);
  if (n->Mode.State == EfiSimpleNetworkStopped) return EFI_NOT_STARTED;
  if (n->Mode.State == EfiSimpleNetworkInitialized) return EFI_DEVICE_ERROR;
  n->Mode.State = EfiSimpleNetworkStopped;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SnpInitialize(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINTN, UINTN) {
  if (!This) return EFI_INVALID_PARAMETER;
  Nic *n = ToNic(This);
  if (n->Mode.State == EfiSimpleNetworkStopped) return EFI_NOT_STARTED;
  // A repeated call succeeds without touching the filters or the frames already queued.
  if (n->Mode.State == EfiSimpleNetworkInitialized) return EFI_SUCCESS;
  n->Mode.State = EfiSimpleNetworkInitialized;
  // With no filter bit set Accepts refuses every frame, so nothing is received until
  // ReceiveFilters enables something.
  n->Mode.ReceiveFilterSetting = 0;
  n->Mode.MCastFilterCount = 0;
  n->RxQueue.clear();
  n->RefreshMedia(true);
  return EFI_SUCCESS;
}

// Drops waiting frames and the transmit buffers not yet reported by GetStatus; the state, the
// filters and the station address stay.
EFI_STATUS EFIAPI SnpReset(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN) {
  if (!This) return EFI_INVALID_PARAMETER;
  Nic *n = ToNic(This);
  if (EFI_STATUS s = NeedInitialized(n)) return s;
  n->RxQueue.clear();
  n->TxDone.clear();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SnpShutdown(EFI_SIMPLE_NETWORK_PROTOCOL *This) {
  if (!This) return EFI_INVALID_PARAMETER;
  Nic *n = ToNic(This);
  if (EFI_STATUS s = NeedInitialized(n)) return s;
  n->Mode.State = EfiSimpleNetworkStarted;
  n->Mode.ReceiveFilterSetting = 0;
  n->Mode.MCastFilterCount = 0;
  n->RxQueue.clear();
  n->TxDone.clear();
  return EFI_SUCCESS;
}

// All arguments are checked before Mode is touched, so a refused call changes nothing. With
// resetMcast set, count and list are ignored.
EFI_STATUS EFIAPI SnpReceiveFilters(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINT32 enable, UINT32 disable,
                                    BOOLEAN resetMcast, UINTN count, EFI_MAC_ADDRESS *list) {
  if (!This) return EFI_INVALID_PARAMETER;
  Nic *n = ToNic(This);
  if (EFI_STATUS s = NeedInitialized(n)) return s;
  uint32_t mask = n->Mode.ReceiveFilterMask;
  if ((enable | disable) & ~mask) return EFI_INVALID_PARAMETER;
  if (!resetMcast) {
    // The bound also protects the copy into MCastFilter below.
    if (count > n->Mode.MaxMCastFilterCount || (count && !list)) return EFI_INVALID_PARAMETER;
    if (count && !(enable & EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST)) return EFI_INVALID_PARAMETER;
    for (UINTN i = 0; i < count; ++i)
      if (!IsMulticastMac(list[i].Addr)) return EFI_INVALID_PARAMETER;
  }
  // Disable wins over enable: a setting of 0x01 with enable 0x06 and disable 0x02 becomes 0x05.
  n->Mode.ReceiveFilterSetting = (n->Mode.ReceiveFilterSetting | enable) & ~disable;
  if (resetMcast) {
    n->Mode.MCastFilterCount = 0;
  } else if (count) {
    // A new list replaces the old one rather than adding to it; a count of 0 without resetMcast
    // keeps the old list.
    n->Mode.MCastFilterCount = uint32_t(count);
    for (UINTN i = 0; i < count; ++i) n->Mode.MCastFilter[i] = list[i];
  }
  // Without the multicast bit the list is emptied, so enabling multicast again later does not
  // bring old groups back.
  if (!(n->Mode.ReceiveFilterSetting & EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST)) n->Mode.MCastFilterCount = 0;
  return EFI_SUCCESS;
}

// Accepts compares unicast frames with CurrentAddress, so a change here also decides which frames
// are received from now on.
EFI_STATUS EFIAPI SnpStationAddress(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN reset, EFI_MAC_ADDRESS *mac) {
  if (!This) return EFI_INVALID_PARAMETER;
  Nic *n = ToNic(This);
  if (EFI_STATUS s = NeedInitialized(n)) return s;
  if (reset) {
    n->Mode.CurrentAddress = n->Mode.PermanentAddress;
    return EFI_SUCCESS;
  }
  if (!mac || IsMulticastMac(mac->Addr)) return EFI_INVALID_PARAMETER;
  // The address field is larger than the 6 bytes an Ethernet address fills; the rest must not keep
  // old data.
  memset(&n->Mode.CurrentAddress, 0, sizeof n->Mode.CurrentAddress);
  memcpy(n->Mode.CurrentAddress.Addr, mac->Addr, kMacLen);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SnpStatistics(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN reset, UINTN *size,
                                EFI_NETWORK_STATISTICS *table) {
  if (!This) return EFI_INVALID_PARAMETER;
  Nic *n = ToNic(This);
  if (EFI_STATUS s = NeedInitialized(n)) return s;
  if (!size && !reset) return EFI_INVALID_PARAMETER;
  EFI_STATUS s = EFI_SUCCESS;
  if (size) {
    // A null table is fine only with *size 0, which is how a caller asks for the size it needs.
    if (*size && !table) return EFI_INVALID_PARAMETER;
    if (*size < sizeof n->Stats) {
      // A short buffer gets as much as fits: with *size 8, the first 8 bytes. The caller still
      // sees EFI_BUFFER_TOO_SMALL and the full size.
      if (table) memcpy(table, &n->Stats, *size);
      s = EFI_BUFFER_TOO_SMALL;
    } else {
      memcpy(table, &n->Stats, sizeof n->Stats);
    }
    *size = sizeof n->Stats;
  }
  if (reset) memset(&n->Stats, 0, sizeof n->Stats);
  return s;
}

EFI_STATUS EFIAPI SnpMcastIpToMac(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN ipv6, EFI_IP_ADDRESS *ip,
                                  EFI_MAC_ADDRESS *mac) {
  if (!This || !ip || !mac) return EFI_INVALID_PARAMETER;
  Nic *n = ToNic(This);
  if (EFI_STATUS s = NeedInitialized(n)) return s;
  memset(mac, 0, sizeof *mac);
  const uint8_t *a = ip->v4.Addr;
  if (ipv6) {
    if (ip->v6.Addr[0] != 0xff) return EFI_INVALID_PARAMETER;
    mac->Addr[0] = 0x33;
    mac->Addr[1] = 0x33;
    // The last four address bytes follow 33:33, so ff02::1:ff00:1 becomes 33:33:ff:00:00:01.
    memcpy(mac->Addr + 2, ip->v6.Addr + 12, 4);
    return EFI_SUCCESS;
  }
  if ((a[0] & 0xf0) != 0xe0) return EFI_INVALID_PARAMETER;
  mac->Addr[0] = 0x01;
  mac->Addr[1] = 0x00;
  mac->Addr[2] = 0x5e;
  mac->Addr[3] = a[1] & 0x7f;
  mac->Addr[4] = a[2];
  mac->Addr[5] = a[3];
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SnpNvData(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN, UINTN, UINTN, VOID *) {
  if (!This) return EFI_INVALID_PARAMETER;
  Nic *n = ToNic(This);
  if (EFI_STATUS s = NeedInitialized(n)) return s;
  return EFI_UNSUPPORTED;  // NvRamSize is 0
}

EFI_STATUS EFIAPI SnpGetStatus(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINT32 *irq, VOID **txBuf) {
  if (!This) return EFI_INVALID_PARAMETER;
  Nic *n = ToNic(This);
  if (EFI_STATUS s = NeedInitialized(n)) return s;
  // Reads the link first, so that the receive bit below also reports a frame that has only just
  // arrived.
  n->Pull();
  if (irq) {
    *irq = 0;
    if (!n->RxQueue.empty()) *irq |= EFI_SIMPLE_NETWORK_RECEIVE_INTERRUPT;
    // Worked out before the pop below, so the call that hands back the last buffer still reports
    // the transmit bit.
    if (!n->TxDone.empty()) *irq |= EFI_SIMPLE_NETWORK_TRANSMIT_INTERRUPT;
  }
  if (txBuf) {
    *txBuf = nullptr;
    if (!n->TxDone.empty()) {
      *txBuf = n->TxDone.front();
      // One buffer per call, oldest first; a caller repeats until it gets null to collect them
      // all.
      n->TxDone.pop_front();
    }
  }
  n->RefreshMedia();
  return EFI_SUCCESS;
}

// A headerSize of 0 means the caller has already built the Ethernet header in buffer. Otherwise it
// must be the full header size, and the header is written into the first 14 bytes of the caller's
// buffer.
EFI_STATUS EFIAPI SnpTransmit(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINTN headerSize, UINTN bufferSize,
                              VOID *buffer, EFI_MAC_ADDRESS *src, EFI_MAC_ADDRESS *dst, UINT16 *protocol) {
  if (!This || !buffer) return EFI_INVALID_PARAMETER;
  Nic *n = ToNic(This);
  if (EFI_STATUS s = NeedInitialized(n)) return s;
  if (headerSize) {
    if (headerSize != n->Mode.MediaHeaderSize || !dst || !protocol) return EFI_INVALID_PARAMETER;
  }
  if (bufferSize < n->Mode.MediaHeaderSize) return EFI_BUFFER_TOO_SMALL;
  // MaxPacketSize leaves the header out, so an MTU of 1500 allows 1514 bytes in all.
  if (bufferSize > n->Mode.MediaHeaderSize + n->Mode.MaxPacketSize) return EFI_INVALID_PARAMETER;
  // Sent buffers stay listed until GetStatus returns them, so a consumer that does not collect
  // them is stopped here.
  if (n->TxDone.size() >= kNicTxDoneSlots) return EFI_NOT_READY;
  auto *b = static_cast<uint8_t *>(buffer);
  if (headerSize) {
    memcpy(b, dst->Addr, kMacLen);
    memcpy(b + 6, (src ? src : &n->Mode.CurrentAddress)->Addr, kMacLen);
    Put16(b + 12, *protocol);
  }
  EFI_STATUS s = n->SendFrame(b, bufferSize);
  // SendFrame also reports success for a frame lost without carrier, so that buffer comes back
  // through GetStatus as well.
  if (s == EFI_SUCCESS) n->TxDone.push_back(buffer);
  return s;
}

EFI_STATUS EFIAPI SnpReceive(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINTN *headerSize, UINTN *bufferSize,
                             VOID *buffer, EFI_MAC_ADDRESS *src, EFI_MAC_ADDRESS *dst, UINT16 *protocol) {
  if (!This || !bufferSize || !buffer) return EFI_INVALID_PARAMETER;
  Nic *n = ToNic(This);
  if (EFI_STATUS s = NeedInitialized(n)) return s;
  n->Pull();
  if (n->RxQueue.empty()) return EFI_NOT_READY;
  std::vector<uint8_t> &f = n->RxQueue.front();
  // The frame stays at the front of the queue, so the caller can retry with the size it is given
  // here.
  if (*bufferSize < f.size()) {
    *bufferSize = f.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy(buffer, f.data(), f.size());
  *bufferSize = f.size();
  if (headerSize) *headerSize = n->Mode.MediaHeaderSize;
  if (dst) {
    memset(dst, 0, sizeof *dst);
    memcpy(dst->Addr, f.data(), kMacLen);
  }
  if (src) {
    memset(src, 0, sizeof *src);
    memcpy(src->Addr, f.data() + 6, kMacLen);
  }
  // Pull queues no frame shorter than the 14-byte header, so the reads up to offset 13 stay inside
  // the frame.
  if (protocol) *protocol = Get16(f.data() + 12);
  // Must come last: f refers to the front element and dies with it.
  n->RxQueue.pop_front();
  return EFI_SUCCESS;
}

// Runs when a consumer waits on or checks WaitForPacket. The event is signaled only if a frame is
// really queued, so the wait goes on otherwise.
VOID EFIAPI OnWaitForPacket(EFI_EVENT event, VOID *ctx) {
  auto *n = static_cast<Nic *>(ctx);
  if (n->Mode.State != EfiSimpleNetworkInitialized) return;
  n->Pull();
  if (!n->RxQueue.empty()) BootServices()->SignalEvent(event);
}

// FNV-1a over the text with the index mixed in as one more step. Cards sharing a link text such as
// "none" thus get different hashes, and CreateNic gives them different addresses.
uint32_t Fnv1a(const std::string &s, unsigned index) {
  uint32_t h = 2166136261u;
  for (char c : s) h = (h ^ uint8_t(c)) * 16777619u;
  return (h ^ index) * 16777619u;
}

} // namespace

bool Nic::Accepts(const uint8_t *f, size_t len) const {
  if (len < kEtherHeader) return false;
  uint32_t set = Mode.ReceiveFilterSetting;
  if (set & EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS) return true;
  // Broadcast is tested before multicast because ff:ff:ff:ff:ff:ff has the multicast bit set too.
  if (IsBroadcastMac(f)) return set & EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST;
  if (IsMulticastMac(f)) {
    if (set & EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST) return true;
    if (!(set & EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST)) return false;
    for (uint32_t i = 0; i < Mode.MCastFilterCount; ++i)
      if (memcmp(Mode.MCastFilter[i].Addr, f, kMacLen) == 0) return true;
    return false;
  }
  return (set & EFI_SIMPLE_NETWORK_RECEIVE_UNICAST) && memcmp(f, Mode.CurrentAddress.Addr, kMacLen) == 0;
}

// Refills RxQueue from the link, and only once the queue is empty. Each frame read is counted,
// checked for size, filtered and then queued; a refused frame does not end the loop, so one call
// may read several before it keeps one.
void Nic::Pull() {
  if (!Wire || !RxQueue.empty()) return;
  std::vector<uint8_t> &buf = PullBuffer;
  if (buf.size() != MaxFrame()) buf.resize(MaxFrame());
  RoundOver = false;
  const bool readsAreCalls = Wire->Fd() >= 0;
  for (;;) {
    bool truncated = false;
    size_t n = Wire->Receive(buf.data(), buf.size(), &truncated);
    if (!n) {
      if (Wire->Failed() && PollId >= 0) {  // readable forever: polling it would spin
        UnregisterPollSource(PollId);
        // Keeps UninstallNic from unregistering the same source again.
        PollId = -1;
        RefreshMedia(true);
      }
      break;
    }
    // Frames are still read and thrown away here, so that none of them wait on the link for a
    // later Initialize. They are not counted.
    if (ForcedMediaOff || Mode.State != EfiSimpleNetworkInitialized) continue;  // nobody listens
    ++Stats.RxTotalFrames;
    Stats.RxTotalBytes += n;
    if (truncated) {
      ++Stats.RxOversizeFrames;
      continue;
    }
    if (n < kEtherHeader) {
      ++Stats.RxUndersizeFrames;
      continue;
    }
    // A filtered frame shows in the totals but not among the good or dropped ones.
    if (!Accepts(buf.data(), n)) continue;
    // A full queue loses the newest frame. Only links without a descriptor get this far, as the
    // others leave the loop after one queued frame.
    if (RxQueue.size() >= kNicRxQueueFrames) {
      ++Stats.RxDroppedFrames;
      continue;
    }
    ++Stats.RxGoodFrames;
    if (IsBroadcastMac(buf.data())) ++Stats.RxBroadcastFrames;
    else if (IsMulticastMac(buf.data())) ++Stats.RxMulticastFrames;
    else ++Stats.RxUnicastFrames;
    if (Spare.empty()) {
      RxQueue.emplace_back(buf.data(), buf.data() + n);
    } else {
      // Reuses a buffer that PopFrame put aside, so that assign can often do without an
      // allocation.
      RxQueue.push_back(std::move(Spare.back()));
      Spare.pop_back();
      RxQueue.back().assign(buf.data(), buf.data() + n);
    }
    // A descriptor read is a system call: the one that would find the link
    // empty is left to the next Pull, so a frame is handed on without it.
    if (readsAreCalls) break;
  }
}

// Hands out one frame by swapping buffers, without copying. A false return ends the caller's
// round. If Pull queued a single frame, RoundOver makes the next call return false without a read,
// and the call after that reads again; if it queued three, the fourth call goes straight to the
// link.
bool Nic::PopFrame(std::vector<uint8_t> &frame) {
  bool pulled = false;
  if (RxQueue.empty()) {
    if (RoundOver) {
      RoundOver = false;
      return false;
    }
    Pull();
    pulled = true;
  }
  if (RxQueue.empty()) return false;
  frame.swap(RxQueue.front());
  // The cap keeps at most 64 idle buffers; beyond it the buffer is freed by the pop.
  if (Spare.size() < 64) Spare.push_back(std::move(RxQueue.front()));  // the caller's old buffer
  RxQueue.pop_front();
  // The link was found empty a moment ago: asking it again at once would
  // only cost a read that finds nothing.
  RoundOver = pulled && RxQueue.empty();
  return true;
}

EFI_STATUS Nic::SendFrame(const uint8_t *f, size_t len) {
  // Totals and the kind of address are counted before the send, so they include frames that end up
  // dropped.
  ++Stats.TxTotalFrames;
  Stats.TxTotalBytes += len;
  if (IsBroadcastMac(f)) ++Stats.TxBroadcastFrames;
  else if (IsMulticastMac(f)) ++Stats.TxMulticastFrames;
  else ++Stats.TxUnicastFrames;
  // A frame sent without carrier is lost on the wire, as on hardware; the
  // transmit itself succeeded.
  if (!Mode.MediaPresent || !Wire || !Wire->Send(f, len)) {
    ++Stats.TxDroppedFrames;
    return EFI_SUCCESS;
  }
  ++Stats.TxGoodFrames;
  return EFI_SUCCESS;
}

// Unforced calls ask the link at most once per 250 ms, as GetStatus may be polled in a tight loop.
// A forced call asks at once and also restarts the interval.
void Nic::RefreshMedia(bool force) {
  uint64_t now = Now100ns();
  if (!force && now < NextMediaCheck) return;
  NextMediaCheck = now + kMediaCheckInterval;
  // The description, the pulled cable and the link itself can each take the media away; all must
  // agree for it to be present.
  Mode.MediaPresent = Desc.MediaPresent && !ForcedMediaOff && Wire && Wire->Carrier();
}

// Builds the card without installing anything. On failure the half-built card is freed on return
// and error holds the message from the link or the device path.
std::unique_ptr<Nic> CreateNic(const NicDesc &desc, unsigned index, std::string &error) {
  auto n = std::make_unique<Nic>();
  memset(&n->Snp, 0, sizeof n->Snp);
  memset(&n->Mode, 0, sizeof n->Mode);
  memset(&n->Stats, 0, sizeof n->Stats);
  n->Desc = desc;
  n->Index = index;
  n->Wire = OpenLink(desc.Link, error);
  if (!n->Wire) return nullptr;

  uint8_t mac[6];
  if (desc.MacSet) {
    memcpy(mac, desc.Mac, 6);
  } else {  // locally administered, stable for a given link and index
    uint32_t h = Fnv1a(desc.Link, index);
    // The low 24 bits of the hash fill the last three bytes: 0x12345678 ends the address in
    // 34:56:78.
    const uint8_t m[6] = {0x02, 0x45, 0x4d, uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h)};
    memcpy(mac, m, 6);
  }
  EFI_SIMPLE_NETWORK_MODE &md = n->Mode;
  md.State = EfiSimpleNetworkStopped;
  md.HwAddressSize = 6;
  md.MediaHeaderSize = 14;
  md.MaxPacketSize = desc.Mtu;
  md.ReceiveFilterMask = EFI_SIMPLE_NETWORK_RECEIVE_UNICAST | EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST |
                         EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST | EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS |
                         EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST;
  md.MaxMCastFilterCount = MAX_MCAST_FILTER_CNT;
  memcpy(md.CurrentAddress.Addr, mac, 6);
  memcpy(md.PermanentAddress.Addr, mac, 6);
  memset(md.BroadcastAddress.Addr, 0xff, 6);
  md.IfType = 1;  // Ethernet
  md.MacAddressChangeable = TRUE;
  md.MultipleTxSupported = TRUE;
  md.MediaPresentSupported = TRUE;
  // Stays false until InstallNic refreshes it from the link.
  md.MediaPresent = FALSE;

  EFI_SIMPLE_NETWORK_PROTOCOL &p = n->Snp;
  p.Revision = EFI_SIMPLE_NETWORK_PROTOCOL_REVISION;
  p.Start = SnpStart;
  p.Stop = SnpStop;
  p.Initialize = SnpInitialize;
  p.Reset = SnpReset;
  p.Shutdown = SnpShutdown;
  p.ReceiveFilters = SnpReceiveFilters;
  p.StationAddress = SnpStationAddress;
  p.Statistics = SnpStatistics;
  p.MCastIpToMac = SnpMcastIpToMac;
  p.NvData = SnpNvData;
  p.GetStatus = SnpGetStatus;
  p.Transmit = SnpTransmit;
  p.Receive = SnpReceive;
  p.Mode = &n->Mode;

  // The device number goes in as decimal text: card 0 gets Pci(28,0), card 2 gets Pci(30,0).
  std::string text = desc.DevicePath.empty() ? "PciRoot(0)/Pci(" + std::to_string(0x1C + index) + ",0)"
                                             : desc.DevicePath;
  if (!AppendDevicePathText(text, n->DevicePath, error)) return nullptr;
  // A 32-byte address field, zero-padded after the 6 bytes used, and one byte for the interface
  // type.
  uint8_t macNode[33] = {};
  memcpy(macNode, mac, 6);
  macNode[32] = 1;  // IfType Ethernet
  AppendNode(n->DevicePath, MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, macNode, sizeof macNode);
  if (desc.VlanId) {
    // Low byte first, as device path nodes store it: VLAN 4094 (0x0ffe) becomes fe 0f.
    uint8_t vlan[2] = {uint8_t(desc.VlanId), uint8_t(desc.VlanId >> 8)};
    AppendNode(n->DevicePath, MESSAGING_DEVICE_PATH, MSG_VLAN_DP, vlan, sizeof vlan);
  }
  AppendEndNode(n->DevicePath);
  return n;
}

// The event, the protocols and the wake callback all keep pointers into n, so the card must not
// move, and DevicePath must not be resized, until UninstallNic has run. After a failure
// UninstallNic clears up what was made.
EFI_STATUS InstallNic(Nic &n) {
  EFI_BOOT_SERVICES *bs = BootServices();
  EFI_STATUS s = bs->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, OnWaitForPacket, &n, &n.Snp.WaitForPacket);
  if (EFI_ERROR(s)) return s;
  EFI_GUID snp = kSimpleNetworkGuid, dp = kDevicePathGuid;
  s = bs->InstallMultipleProtocolInterfaces(&n.Handle, &snp, &n.Snp, &dp, n.DevicePath.data(), nullptr);
  if (EFI_ERROR(s)) return s;
  Nic *np = &n;
  auto wake = [np] {
    np->RoundOver = false;  // new frames wait: the next PopFrame reads them
    if (np->OnFrames) np->OnFrames();
  };
  // A link with a descriptor is watched by the poll loop; one without calls wake itself.
  if (n.Wire->Fd() >= 0) n.PollId = RegisterPollSource(n.Wire->Fd(), wake);
  else n.Wire->SetWakeup(wake);
  n.RefreshMedia(true);
  return EFI_SUCCESS;
}

// Copes with a card that was only partly installed and with a second call, as each resource is
// tested first and cleared after. The wake sources go first, so that no callback reaches the card
// while its protocols are being removed.
void UninstallNic(Nic &n) {
  if (n.PollId >= 0) UnregisterPollSource(n.PollId);
  n.PollId = -1;
  if (n.Wire) n.Wire->SetWakeup(nullptr);
  EFI_BOOT_SERVICES *bs = BootServices();
  if (n.Handle) {
    EFI_GUID snp = kSimpleNetworkGuid, dp = kDevicePathGuid;
    // The interface pointers must be the ones given to InstallNic, or the firmware will not find
    // them on the handle.
    bs->UninstallMultipleProtocolInterfaces(n.Handle, &snp, &n.Snp, &dp, n.DevicePath.data(), nullptr);
    n.Handle = nullptr;
  }
  if (n.Snp.WaitForPacket) bs->CloseEvent(n.Snp.WaitForPacket);
  n.Snp.WaitForPacket = nullptr;
}

} // namespace emu::net
