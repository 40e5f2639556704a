// A DHCP4 service binding for the fake NIC whose client the test completes:
// Start records the completion event, Complete() makes it Bound with the
// given lease and reply options and signals the event.
#pragma once
#include <cstring>
#include <memory>
#include <vector>

#include "fake_link.h"
#include "firmware/dhcp4.h"

namespace fake {
// Each call enters through a protocol table at the front of a child object, is cast back to that
// child and follows Owner to one shared Dhcp, so all children see the same state, completion event
// and lease. Install publishes the service binding, CreateChild hands out children, Configure
// moves the state to Init and Start to Selecting without signalling anything. The test then calls
// Complete, after which GetMode shows the addresses and Parse lists the options. Parse reads the
// stored option bytes, not the packet it is passed.
struct DhcpChild {
  // Must stay the first member, because Of() casts the protocol pointer straight to the child.
  EFI_DHCP4_PROTOCOL Proto;
  struct Dhcp *Owner;
  EFI_HANDLE Handle = nullptr;
};

struct Dhcp {
  // CreateChild and DestroyChild subtract this member's offset from their This pointer to reach
  // the Dhcp; its own Owner stays null.
  Binding Sb{};
  Nic *Card = nullptr;
  // Held by pointer so that a published Proto keeps its address when the vector grows.
  std::vector<std::unique_ptr<DhcpChild>> Children;
  EFI_DHCP4_STATE State = Dhcp4Stopped;
  EFI_EVENT Completion = nullptr;
  UINT32 Client = 0, Mask = 0, Router = 0;
  std::vector<UINT8> Options; // the reply's option bytes (code, length, data)...
  std::vector<UINT8> Reply;   // EFI_DHCP4_PACKET storage
  bool AskedForDns = false;
  int Starts = 0;

  static Dhcp *Of(EFI_DHCP4_PROTOCOL *p) { return reinterpret_cast<DhcpChild *>(p)->Owner; }
  static void Put(EFI_IPv4_ADDRESS *a, UINT32 v) {
    // Most significant byte first: 0xC6120002 becomes 198, 18, 0, 2.
    for (int i = 0; i < 4; ++i) a->Addr[i] = static_cast<UINT8>(v >> (24 - 8 * i));
  }
  static EFI_STATUS EFIAPI GetMode(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_MODE_DATA *M) {
    Dhcp *d = Of(This);
    std::memset(M, 0, sizeof *M);
    M->State = d->State;
    if (d->State == Dhcp4Bound) {
      Put(&M->ClientAddress, d->Client);
      Put(&M->SubnetMask, d->Mask);
      Put(&M->RouterAddress, d->Router);
      M->ReplyPacket = reinterpret_cast<EFI_DHCP4_PACKET *>(d->Reply.data());
    }
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Configure(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_CONFIG_DATA *C) {
    Dhcp *d = Of(This);
    for (UINT32 i = 0; C && i < C->OptionCount; ++i) {
      EFI_DHCP4_PACKET_OPTION *o = C->OptionList[i];
      // Option 55 is the parameter request list and code 6 in it asks for DNS servers; once set,
      // the flag stays set.
      if (o->OpCode == 55)
        for (UINT8 k = 0; k < o->Length; ++k) d->AskedForDns |= o->Data[k] == 6;
    }
    d->State = Dhcp4Init;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Start(EFI_DHCP4_PROTOCOL *This, EFI_EVENT Event) {
    Dhcp *d = Of(This);
    d->Completion = Event;
    d->State = Dhcp4Selecting;
    ++d->Starts;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Stop(EFI_DHCP4_PROTOCOL *This) {
    Dhcp *d = Of(This);
    d->State = Dhcp4Stopped;
    // Dropped unsignalled, so a later Complete still binds but notifies nobody.
    d->Completion = nullptr;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Parse(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_PACKET *, UINT32 *Count,
                                 EFI_DHCP4_PACKET_OPTION **List) {
    Dhcp *d = Of(This);
    std::vector<EFI_DHCP4_PACKET_OPTION *> found;
    // The bound ensures that both code and length are readable; an option of length 4 at 0 puts
    // the next one at 6.
    for (size_t i = 0; i + 2 <= d->Options.size(); i += 2 + d->Options[i + 1])
      found.push_back(reinterpret_cast<EFI_DHCP4_PACKET_OPTION *>(&d->Options[i]));
    // A null List or a short Count gets the needed count back; on success the entries point into
    // Options and last until the next Complete.
    if (!List || *Count < found.size()) {
      *Count = static_cast<UINT32>(found.size());
      return EFI_BUFFER_TOO_SMALL;
    }
    for (size_t i = 0; i < found.size(); ++i) List[i] = found[i];
    *Count = static_cast<UINT32>(found.size());
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Unsupported() { return EFI_UNSUPPORTED; }

  static EFI_STATUS EFIAPI CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *Handle) {
    Dhcp *d = reinterpret_cast<Dhcp *>(reinterpret_cast<UINT8 *>(This) - offsetof(Dhcp, Sb));
    auto c = std::make_unique<DhcpChild>();
    c->Owner = d;
    c->Proto = {GetMode,
                Configure,
                Start,
                reinterpret_cast<EFI_DHCP4_RENEW_REBIND>(Unsupported),
                reinterpret_cast<EFI_DHCP4_RELEASE>(Unsupported),
                Stop,
                reinterpret_cast<EFI_DHCP4_BUILD>(Unsupported),
                reinterpret_cast<EFI_DHCP4_TRANSMIT_RECEIVE>(Unsupported),
                Parse};
    EFI_STATUS s = rt::gBS->InstallProtocolInterface(Handle, &gDhcp4Guid, EFI_NATIVE_INTERFACE, &c->Proto);
    if (EFI_ERROR(s)) return s;
    c->Handle = *Handle;
    d->Children.push_back(std::move(c));
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE Handle) {
    Dhcp *d = reinterpret_cast<Dhcp *>(reinterpret_cast<UINT8 *>(This) - offsetof(Dhcp, Sb));
    for (auto it = d->Children.begin(); it != d->Children.end(); ++it)
      if ((*it)->Handle == Handle) {
        // Unpublished first, since the erase frees the interface.
        rt::gBS->UninstallProtocolInterface(Handle, &gDhcp4Guid, &(*it)->Proto);
        d->Children.erase(it);
        return EFI_SUCCESS;
      }
    return EFI_NOT_FOUND;
  }

  EFI_STATUS Install(Nic &N) {
    Card = &N;
    Sb.Sb = {CreateChild, DestroyChild};
    return rt::gBS->InstallProtocolInterface(&N.Handle, &gDhcp4ServiceBindingGuid, EFI_NATIVE_INTERFACE, &Sb.Sb);
  }
  void Uninstall() {
    if (Card) rt::gBS->UninstallProtocolInterface(Card->Handle, &gDhcp4ServiceBindingGuid, &Sb.Sb);
    Card = nullptr;
  }
  // The lease arrives.
  void Complete(UINT32 ClientIp, UINT32 SubnetMask, UINT32 RouterIp, std::vector<UINT8> ReplyOptions) {
    Client = ClientIp;
    Mask = SubnetMask;
    Router = RouterIp;
    Options = std::move(ReplyOptions);
    Reply.assign(sizeof(EFI_DHCP4_PACKET) + Options.size(), 0);
    // Set before the signal, as the notification may call GetMode at once.
    State = Dhcp4Bound;
    if (Completion) rt::gBS->SignalEvent(Completion);
  }
};
} // namespace fake
