// Driver binding: Supported, Start and Stop of the IPv4 service on a NIC.
#include "nic_binding.h"

#include "child.h"
#include "driver_state.h"
#include "guids.h"
#include "interface_settings.h"
#include "ip4_input.h"
#include "link_interface.h"
#include "service_ops.h"

namespace {
// Puts the IPv4 service on a network controller and takes it off again. Start builds a NicService,
// publishes its service binding and Config2 protocols on the controller, then applies the stored
// settings before it arms the first receive and the one-second timer. Stop maps the handle it is
// given back to the controller, reaches the same record through the published binding, and does
// only the teardown that handle calls for. UninstallService serves both the late failure path of
// Start and the end of Stop.
EFI_DRIVER_BINDING_PROTOCOL gBinding = {NetfourSupported, NetfourStart, NetfourStop, 0x0A, nullptr, nullptr};

// Stop may be handed a protocol's child handle instead of the NIC. An opener with the BY_DRIVER
// attribute opened the protocol on behalf of a controller, and that controller is the result;
// nullptr when the query fails or there is no such opener.
EFI_HANDLE NicHandleOpening(EFI_HANDLE Controller, EFI_GUID *Guid) {
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *entries = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(rt::gBS->OpenProtocolInformation(Controller, Guid, &entries, &count))) return nullptr;
  EFI_HANDLE nic = nullptr;
  for (UINTN i = 0; i < count && !nic; ++i)
    if (entries[i].Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) nic = entries[i].ControllerHandle;
  // The firmware allocates the entry array for the caller, so it is freed once the handle has been
  // copied out.
  rt::gBS->FreePool(entries);
  return nic;
}

void SeedPacketIds() {
  EFI_TIME t{};
  if (rt::gRT) rt::gRT->GetTime(&t, nullptr);
  UINT64 mono = 0;
  rt::gBS->GetNextMonotonicCount(&mono);
  UINT32 seed = ((~static_cast<UINT32>(t.Hour)) << 24 | static_cast<UINT32>(t.Day) << 16 |
                 static_cast<UINT32>(t.Minute) << 8 | t.Second) ^
                t.Nanosecond ^ (static_cast<UINT32>(t.Year) << 7);
  seed += static_cast<UINT32>(mono);
  // One step of a linear congruential generator, of which the low 16 bits are kept: seed 1 gives
  // 1103527590 and a first counter of 32422. The 64-bit product keeps the multiplication from
  // wrapping.
  UINT64 next = (static_cast<UINT64>(seed) * 1103515245u + 12345u) % 4294967295u;
  Driver().PacketIdCounter = static_cast<UINT16>(next);
}

EFI_STATUS UninstallService(NicService *Service) {
  EFI_STATUS s = rt::gBS->UninstallProtocolInterface(Service->Controller, &gIp4ServiceBindingGuid,
                                                     &Service->ServiceBinding);
  if (EFI_ERROR(s)) return s;
  s = rt::gBS->UninstallProtocolInterface(Service->Controller, &gIp4Config2Guid, &Service->Settings.Config2);
  if (EFI_ERROR(s)) {
    // Config2 is still published at this point, so the binding removed above is put back and the
    // refused stop leaves the service reachable.
    EFI_HANDLE h = Service->Controller;
    rt::gBS->InstallProtocolInterface(&h, &gIp4ServiceBindingGuid, EFI_NATIVE_INTERFACE, &Service->ServiceBinding);
  }
  return s;
}

bool InBuffer(EFI_HANDLE Handle, UINTN Count, EFI_HANDLE *Buffer) {
  for (UINTN i = 0; i < Count; ++i)
    if (Buffer[i] == Handle) return true;
  return false;
}
} // namespace

EFI_DRIVER_BINDING_PROTOCOL *NetfourBinding() { return &gBinding; }

// Both service bindings must be present. TEST_PROTOCOL only asks and opens nothing, so there is
// nothing to close afterwards.
EFI_STATUS EFIAPI NetfourSupported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                   EFI_DEVICE_PATH_PROTOCOL *) {
  EFI_STATUS s = rt::gBS->OpenProtocol(Controller, &gMnpServiceBindingGuid, nullptr, This->DriverBindingHandle,
                                       Controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
  if (EFI_ERROR(s)) return s;
  return rt::gBS->OpenProtocol(Controller, &gArpServiceBindingGuid, nullptr, This->DriverBindingHandle, Controller,
                               EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
}

EFI_STATUS EFIAPI NetfourStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  if (!EFI_ERROR(rt::gBS->OpenProtocol(Controller, &gIp4ServiceBindingGuid, nullptr, This->DriverBindingHandle,
                                       Controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL)))
    return EFI_ALREADY_STARTED;
  NicService *service = nullptr;
  EFI_STATUS s = CreateNicService(This->DriverBindingHandle, Controller, &service);
  if (EFI_ERROR(s)) return s;
  EFI_HANDLE handle = Controller;
  s = rt::gBS->InstallProtocolInterface(&handle, &gIp4ServiceBindingGuid, EFI_NATIVE_INTERFACE,
                                        &service->ServiceBinding);
  if (!EFI_ERROR(s)) {
    s = rt::gBS->InstallProtocolInterface(&handle, &gIp4Config2Guid, EFI_NATIVE_INTERFACE, &service->Settings.Config2);
    if (EFI_ERROR(s))
      rt::gBS->UninstallProtocolInterface(Controller, &gIp4ServiceBindingGuid, &service->ServiceBinding);
  }
  if (EFI_ERROR(s)) {
    // CleanNicService releases what the record holds but not the record, hence the separate free.
    CleanNicService(service);
    rt::Free(service);
    return s;
  }
  s = ApplyStoredSettings(service);
  if (EFI_ERROR(s)) {
    UninstallService(service);
    CleanNicService(service);
    rt::Free(service);
    return s;
  }
  // The status is not checked: while the interface has no RxRequest, OnSecondTick tries to arm the
  // receive again.
  ArmLinkReceive(service->DefaultInterface, nullptr, OnLinkFrame, service);
  // The period is in units of 100 ns, so 10,000,000 of them make one second.
  rt::gBS->SetTimer(service->Timer, TimerPeriodic, 10000000);
  SeedPacketIds();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI NetfourStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren,
                              EFI_HANDLE *ChildHandleBuffer) {
  bool dhcpCase = false;
  EFI_HANDLE nic = NicHandleOpening(Controller, &gMnpGuid);
  if (!nic) nic = NicHandleOpening(Controller, &gArpGuid);
  if (!nic) {
    nic = NicHandleOpening(Controller, &gDhcp4Guid);
    dhcpCase = nic != nullptr;
  }
  if (!nic) return EFI_SUCCESS;
  void *binding = nullptr;
  if (EFI_ERROR(rt::gBS->OpenProtocol(nic, &gIp4ServiceBindingGuid, &binding, This->DriverBindingHandle, nic,
                                      EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    return EFI_DEVICE_ERROR;
  NicService *service = ServiceFromBinding(static_cast<EFI_SERVICE_BINDING_PROTOCOL *>(binding));
  if (!service) return EFI_DEVICE_ERROR;
  CallbackTpl tpl;
  // Losing DHCP ends only the DHCP use; the service and its children stay.
  if (dhcpCase) {
    StopDhcp(&service->Settings);
    return EFI_SUCCESS;
  }
  if (NumberOfChildren > 0) {
    // Destroying a child changes the list being walked, so each success starts again from the
    // head. Two listed children take three passes, the last of which finds nothing to do.
    for (bool changed = true; changed;) {
      changed = false;
      LIST_FOR_EACH(e, &service->Children) {
        Ip4Child *child = ChildFromLink(e);
        if (child->State == kChildDestroying || !InBuffer(child->Handle, NumberOfChildren, ChildHandleBuffer)) continue;
        EFI_STATUS s = Ip4DestroyChild(&service->ServiceBinding, child->Handle);
        if (EFI_ERROR(s)) return s;
        changed = true;
        break;
      }
    }
  }
  // When the handle being stopped is the default interface's ARP child, that interface is replaced
  // by a fresh one, and the service must be configured anew.
  if (service->DefaultInterface && Controller == service->DefaultInterface->ArpChild) {
    EFI_STATUS s = RebuildDefaultInterface(service);
    if (EFI_ERROR(s)) return s;
    service->State = kServiceUnstarted;
  }
  // Children that were not in the buffer keep the service alive; the record goes only with the
  // last child.
  if (service->ChildCount == 0) {
    ServiceState previous = service->State;
    EFI_STATUS s = UninstallService(service);
    if (EFI_ERROR(s)) return s;
    s = CleanNicService(service);
    if (EFI_ERROR(s)) {
      service->State = previous;
      return s;
    }
    service->Tag = 0;
    rt::Free(service);
  }
  return EFI_SUCCESS;
}
