#include "netdrivers/common/driver_support.h"

#include "firmware/arp.h"
#include "firmware/dhcp4.h"
#include "firmware/dpc.h"
#include "firmware/loaded_image.h"
#include "firmware/managed_network.h"
#include "firmware/service_binding.h"
#include "firmware/simple_network.h"

namespace netdrv {

EFI_GUID gSimpleNetworkGuid = EFI_SIMPLE_NETWORK_PROTOCOL_GUID;
EFI_GUID gMnpServiceBindingGuid = EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID;
EFI_GUID gMnpGuid = EFI_MANAGED_NETWORK_PROTOCOL_GUID;
EFI_GUID gArpServiceBindingGuid = EFI_ARP_SERVICE_BINDING_PROTOCOL_GUID;
EFI_GUID gArpGuid = EFI_ARP_PROTOCOL_GUID;
EFI_GUID gDhcp4ServiceBindingGuid = EFI_DHCP4_SERVICE_BINDING_PROTOCOL_GUID;
EFI_GUID gDhcp4Guid = EFI_DHCP4_PROTOCOL_GUID;

namespace {
EFI_GUID gDriverBindingGuid = EFI_DRIVER_BINDING_PROTOCOL_GUID;
EFI_GUID gComponentName2Guid = EFI_COMPONENT_NAME2_PROTOCOL_GUID;
EFI_GUID gLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
EFI_GUID gDpcGuid = EFI_DPC_PROTOCOL_GUID;

EFI_DRIVER_BINDING_PROTOCOL *gBinding;
const CHAR16 *gDriverName;
CHAR8 gLanguages[] = "en";

EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME2_PROTOCOL *, CHAR8 *, CHAR16 **Name) {
  if (!Name) return EFI_INVALID_PARAMETER;
  *Name = const_cast<CHAR16 *>(gDriverName);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME2_PROTOCOL *, EFI_HANDLE, EFI_HANDLE, CHAR8 *, CHAR16 **) {
  return EFI_UNSUPPORTED;
}
EFI_COMPONENT_NAME2_PROTOCOL gName = {GetDriverName, GetControllerName, gLanguages};
EFI_DPC_PROTOCOL *gDpc;
bool gDpcLooked;

EFI_STATUS EFIAPI UnloadDriver(EFI_HANDLE Image) {
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  if (!EFI_ERROR(rt::gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles))) {
    for (UINTN i = 0; i < count; ++i) rt::gBS->DisconnectController(handles[i], Image, nullptr);
    rt::gBS->FreePool(handles);
  }
  EFI_STATUS s = rt::gBS->UninstallProtocolInterface(Image, &gDriverBindingGuid, gBinding);
  if (EFI_ERROR(s)) return s;
  rt::gBS->UninstallProtocolInterface(Image, &gComponentName2Guid, &gName);
  return EFI_SUCCESS;
}
} // namespace

EFI_TPL CurrentTpl() {
  EFI_TPL t = rt::gBS->RaiseTPL(TPL_HIGH_LEVEL);
  rt::gBS->RestoreTPL(t);
  return t;
}

TplSection::TplSection() : Raised(CurrentTpl() < TPL_CALLBACK), Old(Raised ? rt::gBS->RaiseTPL(TPL_CALLBACK) : 0) {}

TplSection::~TplSection() {
  if (Raised) rt::gBS->RestoreTPL(Old);
}

void DispatchDpcs() {
  if (!gDpcLooked) {
    void *p = nullptr;
    if (!EFI_ERROR(rt::gBS->LocateProtocol(&gDpcGuid, nullptr, &p))) gDpc = static_cast<EFI_DPC_PROTOCOL *>(p);
    gDpcLooked = true;
  }
  if (gDpc) gDpc->DispatchDpc(gDpc);
}

EFI_STATUS InstallDriver(EFI_HANDLE Image, EFI_DRIVER_BINDING_PROTOCOL *Binding, const CHAR16 *Name) {
  gBinding = Binding;
  gDriverName = Name;
  Binding->ImageHandle = Image;
  Binding->DriverBindingHandle = Image;
  void *loaded = nullptr;
  if (!EFI_ERROR(rt::gBS->HandleProtocol(Image, &gLoadedImageGuid, &loaded)))
    static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(loaded)->Unload = UnloadDriver;
  EFI_HANDLE h = Image;
  EFI_STATUS s = rt::gBS->InstallProtocolInterface(&h, &gDriverBindingGuid, EFI_NATIVE_INTERFACE, Binding);
  if (EFI_ERROR(s)) return s;
  s = rt::gBS->InstallProtocolInterface(&h, &gComponentName2Guid, EFI_NATIVE_INTERFACE, &gName);
  if (EFI_ERROR(s)) rt::gBS->UninstallProtocolInterface(Image, &gDriverBindingGuid, Binding);
  return s;
}

EFI_HANDLE ControllerOpening(EFI_HANDLE Child, EFI_GUID *Guid) {
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *entries = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(rt::gBS->OpenProtocolInformation(Child, Guid, &entries, &count))) return nullptr;
  EFI_HANDLE found = nullptr;
  for (UINTN i = 0; i < count && !found; ++i)
    if ((entries[i].Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) && entries[i].AgentHandle == gBinding->DriverBindingHandle)
      found = entries[i].ControllerHandle;
  rt::gBS->FreePool(entries);
  return found;
}

EFI_STATUS OpenMnpChild(EFI_HANDLE Image, EFI_HANDLE Controller, EFI_HANDLE *Child, EFI_MANAGED_NETWORK_PROTOCOL **Link) {
  void *sb = nullptr, *link = nullptr;
  EFI_STATUS s =
      rt::gBS->OpenProtocol(Controller, &gMnpServiceBindingGuid, &sb, Image, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(s)) return s;
  auto *binding = static_cast<EFI_SERVICE_BINDING_PROTOCOL *>(sb);
  s = binding->CreateChild(binding, Child);
  if (EFI_ERROR(s)) return s;
  s = rt::gBS->OpenProtocol(*Child, &gMnpGuid, &link, Image, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (!EFI_ERROR(s)) *Link = static_cast<EFI_MANAGED_NETWORK_PROTOCOL *>(link);
  return s;
}

EFI_MANAGED_NETWORK_CONFIG_DATA LinkConfig(UINT16 EtherType) {
  EFI_MANAGED_NETWORK_CONFIG_DATA cfg{};
  cfg.ProtocolTypeFilter = EtherType;
  cfg.EnableUnicastReceive = TRUE;
  cfg.EnableBroadcastReceive = TRUE;
  cfg.FlushQueuesOnReset = TRUE;
  return cfg;
}

void CloseMnpChild(EFI_HANDLE Image, EFI_HANDLE Controller, EFI_HANDLE Child, EFI_MANAGED_NETWORK_PROTOCOL *Link) {
  if (Link) {
    Link->Configure(Link, nullptr);
    rt::gBS->CloseProtocol(Child, &gMnpGuid, Image, Controller);
  }
  void *sb = nullptr;
  if (Child && !EFI_ERROR(rt::gBS->HandleProtocol(Controller, &gMnpServiceBindingGuid, &sb)))
    static_cast<EFI_SERVICE_BINDING_PROTOCOL *>(sb)->DestroyChild(static_cast<EFI_SERVICE_BINDING_PROTOCOL *>(sb), Child);
}

void StopChildConsumers(ListEntry *Children, UINTN HandleOffset) {
  UINTN count = ListLength(Children), n = 0;
  if (!count) return;
  // A consumer's Stop may destroy children: the handles are taken first.
  auto *handles = static_cast<EFI_HANDLE *>(rt::Allocate(count * sizeof(EFI_HANDLE)));
  if (!handles) return;
  LIST_FOR_EACH(e, Children) handles[n++] = *reinterpret_cast<EFI_HANDLE *>(reinterpret_cast<UINT8 *>(e) + HandleOffset);
  for (UINTN i = 0; i < n; ++i) rt::gBS->DisconnectController(handles[i], nullptr, nullptr);
  rt::Free(handles);
}

EFI_STATUS SendFrame(EFI_MANAGED_NETWORK_PROTOCOL *Mnp, const UINT8 Destination[6], UINT16 Type, const void *Data,
                     UINT32 Length) {
  EFI_MAC_ADDRESS dst{};
  __builtin_memcpy(dst.Addr, Destination, 6);
  EFI_MANAGED_NETWORK_TRANSMIT_DATA tx{};
  tx.DestinationAddress = &dst;
  tx.ProtocolType = Type;
  tx.DataLength = Length;
  tx.FragmentCount = 1;
  tx.FragmentTable[0].FragmentLength = Length;
  tx.FragmentTable[0].FragmentBuffer = const_cast<void *>(Data);
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN t{};
  t.Packet.TxData = &tx;
  EFI_STATUS s = rt::gBS->CreateEvent(0, 0, nullptr, nullptr, &t.Event);
  if (EFI_ERROR(s)) return s;
  t.Status = EFI_NOT_READY;
  s = Mnp->Transmit(Mnp, &t);
  // Bounded: a transmit the card never finishes is cancelled.
  for (int i = 0; !EFI_ERROR(s) && t.Status == EFI_NOT_READY && i < 1000; ++i) Mnp->Poll(Mnp);
  if (!EFI_ERROR(s) && t.Status == EFI_NOT_READY) {
    Mnp->Cancel(Mnp, &t);
    s = EFI_TIMEOUT;
  } else if (!EFI_ERROR(s)) {
    s = t.Status;
  }
  rt::gBS->CloseEvent(t.Event);
  return s;
}

} // namespace netdrv
