// Test doubles of the link services under the driver: a NIC handle with a
// device path, a managed-network service binding whose children record
// transmitted frames and take injected ones, and an ARP service binding with
// a table the test fills (or leaves unresolved). Host memory only, so the
// driver's pool accounting sees nothing of them.
#pragma once
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "firmware/arp.h"
#include "firmware/device_path.h"
#include "firmware/managed_network.h"
#include "firmware/runtime/image.h"
#include "netfour/guids.h"

namespace fake {
// Driver calls arrive through protocol tables embedded at the front of child objects and are
// routed by Owner to one Nic, which holds the state the test reads and sets. Transmits are
// gathered into Sent and completed inside the call, whereas receives queue their tokens until
// Inject fills the oldest one and signals it. ARP requests are answered from ArpTable or parked
// until ResolveArp. An injected frame lives in a Delivery until its recycle event has fired and
// ForgetRecycled drops it, or until Uninstall. Install stores the Nic's own address in the
// bindings, so the object must not move afterwards.
struct Nic;

// Sb comes first so that the service binding pointer can be cast to the Binding. CreateChild and
// DestroyChild then compare its address with the Nic's Mnp member to tell an MNP request from an
// ARP one.
struct Binding {
  EFI_SERVICE_BINDING_PROTOCOL Sb;
  Nic *Owner;
};

struct MnpChild {
  EFI_MANAGED_NETWORK_PROTOCOL Proto;
  Nic *Owner;
  EFI_HANDLE Handle = nullptr;
  EFI_MANAGED_NETWORK_CONFIG_DATA Config{};
  bool Configured = false;
  std::deque<EFI_MANAGED_NETWORK_COMPLETION_TOKEN *> RxTokens;
};

struct ArpChild {
  EFI_ARP_PROTOCOL Proto;
  Nic *Owner;
  EFI_HANDLE Handle = nullptr;
  UINT32 Station = 0;
  // Mac is the requester's buffer, written by ResolveArp, so it must stay valid until the request
  // is resolved or cancelled.
  struct Pending {
    UINT32 Ip;
    EFI_EVENT Event;
    void *Mac;
  };
  std::vector<Pending> Waiting;
};

struct Frame {
  std::vector<UINT8> Bytes; // the IPv4 datagram
  EFI_MAC_ADDRESS Destination;
};

// Rx points into Data and the receiver is given a pointer to Rx, so a Delivery must keep its
// address until it is recycled.
struct Delivery {
  EFI_MANAGED_NETWORK_RECEIVE_DATA Rx{};
  std::vector<UINT8> Data;
  EFI_EVENT Recycle = nullptr;
  bool Recycled = false;
};

// Gives the host-order value: Ip(198, 18, 0, 2) is 0xC6120002.
inline UINT32 Ip(UINT32 a, UINT32 b, UINT32 c, UINT32 d) { return a << 24 | b << 16 | c << 8 | d; }
inline UINT32 HostOf(const void *p) {
  const auto *b = static_cast<const UINT8 *>(p);
  // The first byte is widened before the shift because 128 << 24 does not fit a signed 32-bit int.
  return static_cast<UINT32>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
}

struct Nic {
  EFI_HANDLE Handle = nullptr;
  Binding Mnp{}, Arp{};
  EFI_SIMPLE_NETWORK_MODE Mode{};
  std::vector<UINT8> DevicePath;
  std::vector<std::unique_ptr<MnpChild>> MnpChildren;
  std::vector<std::unique_ptr<ArpChild>> ArpChildren;
  std::vector<Frame> Sent;
  std::vector<std::unique_ptr<Delivery>> Deliveries;
  std::map<UINT32, EFI_MAC_ADDRESS> ArpTable;
  std::map<std::vector<UINT8>, int> JoinedMacs;
  int MnpConfigureCalls = 0;
  bool LastPromiscuous = false;

  static EFI_MAC_ADDRESS Mac(UINT8 last) {
    EFI_MAC_ADDRESS m{};
    const UINT8 b[6] = {0x02, 0x00, 0x5E, 0x10, 0x00, last};
    std::memcpy(m.Addr, b, 6);
    return m;
  }

  // ---- MNP ----
  static MnpChild *M(EFI_MANAGED_NETWORK_PROTOCOL *p) { return reinterpret_cast<MnpChild *>(p); }
  static EFI_STATUS EFIAPI MGetMode(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_CONFIG_DATA *Cfg,
                                    EFI_SIMPLE_NETWORK_MODE *Snp) {
    MnpChild *c = M(This);
    if (Cfg) *Cfg = c->Config;
    if (Snp) *Snp = c->Owner->Mode;
    // The outputs are filled even for an unconfigured child, which still gets EFI_NOT_STARTED.
    return c->Configured ? EFI_SUCCESS : EFI_NOT_STARTED;
  }
  static EFI_STATUS EFIAPI MConfigure(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_CONFIG_DATA *Cfg) {
    MnpChild *c = M(This);
    ++c->Owner->MnpConfigureCalls;
    // A null configuration stops the child but keeps its last Config and its queued tokens; the
    // call is still counted.
    if (!Cfg) {
      c->Configured = false;
      return EFI_SUCCESS;
    }
    c->Config = *Cfg;
    c->Configured = true;
    c->Owner->LastPromiscuous = Cfg->EnablePromiscuousReceive;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI MMcast(EFI_MANAGED_NETWORK_PROTOCOL *, BOOLEAN, EFI_IP_ADDRESS *Ip,
                                  EFI_MAC_ADDRESS *Mac) {
    *Mac = {};
    Mac->Addr[0] = 0x01;
    Mac->Addr[1] = 0x00;
    Mac->Addr[2] = 0x5E;
    Mac->Addr[3] = Ip->v4.Addr[1] & 0x7F;
    Mac->Addr[4] = Ip->v4.Addr[2];
    Mac->Addr[5] = Ip->v4.Addr[3];
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI MGroups(EFI_MANAGED_NETWORK_PROTOCOL *This, BOOLEAN Join, EFI_MAC_ADDRESS *Mac) {
    std::vector<UINT8> key(Mac->Addr, Mac->Addr + 6);
    int &n = M(This)->Owner->JoinedMacs[key];
    if (Join) {
      ++n;
      // A repeated join is counted although it reports EFI_ALREADY_STARTED, so after two joins two
      // leaves succeed and a third yields EFI_NOT_FOUND.
      return n > 1 ? EFI_ALREADY_STARTED : EFI_SUCCESS;
    }
    if (n == 0) return EFI_NOT_FOUND;
    --n;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI MTransmit(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *T) {
    Frame f;
    EFI_MANAGED_NETWORK_TRANSMIT_DATA *tx = T->Packet.TxData;
    for (UINT32 i = 0; i < tx->FragmentCount; ++i) {
      auto *b = static_cast<UINT8 *>(tx->FragmentTable[i].FragmentBuffer);
      f.Bytes.insert(f.Bytes.end(), b, b + tx->FragmentTable[i].FragmentLength);
    }
    // A length mismatch records no frame and leaves the token unsignalled.
    if (f.Bytes.size() != tx->DataLength) return EFI_INVALID_PARAMETER;
    f.Destination = *tx->DestinationAddress;
    M(This)->Owner->Sent.push_back(f);
    // Status is set and the frame recorded before the signal, because the notification may run
    // before SignalEvent returns.
    T->Status = EFI_SUCCESS;
    rt::gBS->SignalEvent(T->Event);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI MReceive(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *T) {
    M(This)->RxTokens.push_back(T);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI MCancel(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *T) {
    MnpChild *c = M(This);
    for (auto it = c->RxTokens.begin(); it != c->RxTokens.end(); ++it)
      if (!T || *it == T) {
        EFI_MANAGED_NETWORK_COMPLETION_TOKEN *t = *it;
        // Removed before the signal, since the notification may queue another receive and
        // invalidate the iterator.
        c->RxTokens.erase(it);
        t->Status = EFI_ABORTED;
        rt::gBS->SignalEvent(t->Event);
        return EFI_SUCCESS;
      }
    return EFI_NOT_FOUND;
  }
  static EFI_STATUS EFIAPI MPoll(EFI_MANAGED_NETWORK_PROTOCOL *) { return EFI_SUCCESS; }

  // ---- ARP ----
  static ArpChild *A(EFI_ARP_PROTOCOL *p) { return reinterpret_cast<ArpChild *>(p); }
  static EFI_STATUS EFIAPI AConfigure(EFI_ARP_PROTOCOL *This, EFI_ARP_CONFIG_DATA *Cfg) {
    if (Cfg) A(This)->Station = HostOf(Cfg->StationAddress);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI ARequest(EFI_ARP_PROTOCOL *This, VOID *Target, EFI_EVENT Event, VOID *Mac) {
    ArpChild *c = A(This);
    UINT32 ip = HostOf(Target);
    auto it = c->Owner->ArpTable.find(ip);
    if (it != c->Owner->ArpTable.end()) {
      // A hit completes in the call itself; the event is neither kept nor signalled.
      std::memcpy(Mac, it->second.Addr, 6);
      return EFI_SUCCESS;
    }
    if (Event) c->Waiting.push_back({ip, Event, Mac});
    return EFI_NOT_READY;
  }
  static EFI_STATUS EFIAPI ACancel(EFI_ARP_PROTOCOL *This, VOID *Target, EFI_EVENT Event) {
    auto &w = A(This)->Waiting;
    // Matches by event alone, a null Event dropping every pending request of this child. Erase
    // returns the next element, so the loop steps forward itself only past an entry it keeps.
    for (auto it = w.begin(); it != w.end();)
      it = (!Event || it->Event == Event) ? w.erase(it) : it + 1;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI AUnsupported() { return EFI_UNSUPPORTED; }

  // ---- Service bindings ----
  static EFI_STATUS EFIAPI CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *Handle) {
    auto *b = reinterpret_cast<Binding *>(This);
    Nic *n = b->Owner;
    if (b == &n->Mnp) {
      auto c = std::make_unique<MnpChild>();
      c->Proto = {MGetMode, MConfigure, MMcast, MGroups, MTransmit, MReceive, MCancel, MPoll};
      c->Owner = n;
      EFI_STATUS s = rt::gBS->InstallProtocolInterface(Handle, &gMnpGuid, EFI_NATIVE_INTERFACE, &c->Proto);
      if (EFI_ERROR(s)) return s;
      c->Handle = *Handle;
      n->MnpChildren.push_back(std::move(c));
      return EFI_SUCCESS;
    }
    auto c = std::make_unique<ArpChild>();
    auto unsupported = reinterpret_cast<decltype(c->Proto.Add)>(AUnsupported);
    c->Proto = {AConfigure,
                unsupported,
                reinterpret_cast<decltype(c->Proto.Find)>(AUnsupported),
                reinterpret_cast<decltype(c->Proto.Delete)>(AUnsupported),
                reinterpret_cast<decltype(c->Proto.Flush)>(AUnsupported),
                ARequest,
                ACancel};
    c->Owner = n;
    EFI_STATUS s = rt::gBS->InstallProtocolInterface(Handle, &gArpGuid, EFI_NATIVE_INTERFACE, &c->Proto);
    if (EFI_ERROR(s)) return s;
    c->Handle = *Handle;
    n->ArpChildren.push_back(std::move(c));
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE Handle) {
    auto *b = reinterpret_cast<Binding *>(This);
    Nic *n = b->Owner;
    if (b == &n->Mnp) {
      for (auto it = n->MnpChildren.begin(); it != n->MnpChildren.end(); ++it)
        if ((*it)->Handle == Handle) {
          rt::gBS->UninstallProtocolInterface(Handle, &gMnpGuid, &(*it)->Proto);
          n->MnpChildren.erase(it);
          return EFI_SUCCESS;
        }
      return EFI_NOT_FOUND;
    }
    for (auto it = n->ArpChildren.begin(); it != n->ArpChildren.end(); ++it)
      if ((*it)->Handle == Handle) {
        EFI_STATUS s = rt::gBS->UninstallProtocolInterface(Handle, &gArpGuid, &(*it)->Proto);
        // If the interface cannot be removed the child stays alive, so the published pointer does
        // not dangle.
        if (EFI_ERROR(s)) return s;
        n->ArpChildren.erase(it);
        return EFI_SUCCESS;
      }
    return EFI_NOT_FOUND;
  }

  // Installs the NIC: a MAC node (and a VLAN node with Vlan != 0).
  EFI_STATUS Install(UINT16 Vlan = 0, UINT32 MaxPacketSize = 1500) {
    Mode.HwAddressSize = 6;
    Mode.MediaHeaderSize = 14;
    Mode.MaxPacketSize = MaxPacketSize;
    Mode.CurrentAddress = Mac(0x01);
    std::memset(Mode.BroadcastAddress.Addr, 0xFF, 6);
    Mode.PermanentAddress = Mode.CurrentAddress;
    Mode.IfType = 1;
    Mode.MediaPresentSupported = TRUE;
    Mode.MediaPresent = TRUE;
    // The MAC node has 4 header bytes, a 32-byte address field of which six are used, and the
    // interface type at 36, giving 37 in all.
    std::vector<UINT8> mac(37, 0);
    mac[0] = MESSAGING_DEVICE_PATH;
    mac[1] = 11;
    mac[2] = 37;
    std::memcpy(&mac[4], Mode.CurrentAddress.Addr, 6);
    mac[36] = 1;
    DevicePath = mac;
    // The VLAN node is 4 header bytes plus the id, low byte first: 0x0123 is stored as 0x23, 0x01.
    if (Vlan) DevicePath.insert(DevicePath.end(), {MESSAGING_DEVICE_PATH, MSG_VLAN_DP, 6, 0,
                                                   static_cast<UINT8>(Vlan), static_cast<UINT8>(Vlan >> 8)});
    DevicePath.insert(DevicePath.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    Mnp = {{CreateChild, DestroyChild}, this};
    Arp = {{CreateChild, DestroyChild}, this};
    // The first call creates the handle when it is null and the next two add to it. DevicePath
    // must not be resized while its data is published.
    EFI_STATUS s = rt::gBS->InstallProtocolInterface(&Handle, &gDevicePathGuid, EFI_NATIVE_INTERFACE, DevicePath.data());
    if (!EFI_ERROR(s)) s = rt::gBS->InstallProtocolInterface(&Handle, &gMnpServiceBindingGuid, EFI_NATIVE_INTERFACE, &Mnp.Sb);
    if (!EFI_ERROR(s)) s = rt::gBS->InstallProtocolInterface(&Handle, &gArpServiceBindingGuid, EFI_NATIVE_INTERFACE, &Arp.Sb);
    return s;
  }

  // The MNP child holding a receive (the driver's), or null.
  MnpChild *Receiver() {
    for (auto &c : MnpChildren)
      if (!c->RxTokens.empty()) return c.get();
    return nullptr;
  }

  // Only marks the frame; freeing it here would destroy the event's own context during its
  // notification.
  static void EFIAPI OnRecycle(EFI_EVENT, void *Context) { static_cast<Delivery *>(Context)->Recycled = true; }

  // Hands one frame (the IPv4 datagram bytes) to the outstanding receive.
  // false when nobody is receiving.
  bool Inject(const std::vector<UINT8> &Datagram, bool Broadcast = false, bool Multicast = false) {
    MnpChild *c = Receiver();
    if (!c) return false;
    EFI_MANAGED_NETWORK_COMPLETION_TOKEN *t = c->RxTokens.front();
    // Taken off first so that a receive re-armed from the notification queues behind the rest and
    // this token is not filled twice.
    c->RxTokens.pop_front();
    auto d = std::make_unique<Delivery>();
    d->Data = Datagram;
    // Gives an empty datagram storage for PacketData to point at.
    if (d->Data.empty()) d->Data.reserve(1);
    rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnRecycle, d.get(), &d->Recycle);
    d->Rx.RecycleEvent = d->Recycle;
    d->Rx.DataLength = static_cast<UINT32>(d->Data.size());
    // The 14 bytes are the Ethernet header, counted but not supplied: a 100-byte datagram reports
    // PacketLength 114 and DataLength 100.
    d->Rx.PacketLength = d->Rx.DataLength + 14;
    d->Rx.HeaderLength = 14;
    d->Rx.AddressLength = 6;
    d->Rx.BroadcastFlag = Broadcast;
    d->Rx.MulticastFlag = Multicast;
    d->Rx.ProtocolType = 0x0800;
    d->Rx.PacketData = d->Data.data();
    t->Status = EFI_SUCCESS;
    t->Packet.RxData = &d->Rx;
    // Stored before the signal, because the receiver may hold the frame long after Inject has
    // returned; the move leaves the Delivery at its address.
    Deliveries.push_back(std::move(d));
    rt::gBS->SignalEvent(t->Event);
    return true;
  }

  size_t Unrecycled() const {
    size_t n = 0;
    for (auto &d : Deliveries) n += !d->Recycled;
    return n;
  }

  // Completes every pending ARP resolution (with the table's entry when it has one).
  void ResolveArp() {
    for (auto &c : ArpChildren) {
      // Moved out first: a notification may call ARequest again, and its new entry must wait for
      // the next ResolveArp rather than disturb this loop.
      auto waiting = std::move(c->Waiting);
      c->Waiting.clear();
      for (auto &w : waiting) {
        auto it = ArpTable.find(w.Ip);
        // Without a table entry the buffer stays untouched and the event still fires, which lets a
        // test play out a failed resolution.
        if (it != ArpTable.end()) std::memcpy(w.Mac, it->second.Addr, 6);
        rt::gBS->SignalEvent(w.Event);
      }
    }
  }

  // Forgets the frames already given back (their recycle events closed).
  void ForgetRecycled() {
    for (auto it = Deliveries.begin(); it != Deliveries.end();)
      if ((*it)->Recycled) {
        // Closed before the erase, since the event's context is the Delivery being freed.
        rt::gBS->CloseEvent((*it)->Recycle);
        it = Deliveries.erase(it);
      } else {
        ++it;
      }
  }

  void Uninstall() {
    // Frames not yet recycled are freed too, so the receiver must be finished with them.
    for (auto &d : Deliveries)
      if (d->Recycle) rt::gBS->CloseEvent(d->Recycle);
    Deliveries.clear();
    rt::gBS->UninstallProtocolInterface(Handle, &gArpServiceBindingGuid, &Arp.Sb);
    rt::gBS->UninstallProtocolInterface(Handle, &gMnpServiceBindingGuid, &Mnp.Sb);
    rt::gBS->UninstallProtocolInterface(Handle, &gDevicePathGuid, DevicePath.data());
  }
};
} // namespace fake
