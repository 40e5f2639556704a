// NicService construction and cleanup, default-interface rebuild, the
// one-second tick and the DHCP restart after media return.
#include "child.h"
#include "driver_state.h"
#include "guids.h"
#include "icmp_igmp.h"
#include "interface_settings.h"
#include "ip4_input.h"
#include "link_interface.h"
#include "mem_util.h"
#include "service_child.h"
#include "service_ops.h"

namespace {
// Builds and dismantles the per-controller service record and keeps it running in between.
// CreateNicService acquires the resources in dependency order and, on failure, hands the partly
// filled record to CleanNicService, which also does the normal teardown. While the service runs,
// OnSecondTick ages the queues, retries a missing link receive and watches the media state. A
// returning link signals RestartDhcpEvent, whose handler defers OnReconfigure, and that marks the
// default interface for rebuilding and starts DHCP.
constexpr UINT32 kMinLinkPayload = 20 + 4 + 8; // header, VLAN tag, one fragment unit

// Can run some time after the signal, so it first checks that teardown has not begun. A started or
// configured service falls back to unstarted.
void EFIAPI OnReconfigure(void *Context) {
  auto *service = static_cast<NicService *>(Context);
  if (service->State == kServiceDestroying) return;
  if (service->State == kServiceStarted || service->State == kServiceConfigured) service->State = kServiceUnstarted;
  service->RebuildDefault = TRUE;
  StartDhcp(&service->Settings);
}

// The event notifies at TPL_NOTIFY, so the work is queued to run later; only when it cannot be
// queued does it run directly here.
void EFIAPI OnRestartDhcpSignalled(EFI_EVENT, void *Context) {
  if (EFI_ERROR(QueueDeferred(OnReconfigure, Context))) OnReconfigure(Context);
}
} // namespace

EFI_STATUS RebuildDefaultInterface(NicService *Service) {
  // Both replacements are made before the old ones are touched, so running out of memory leaves
  // the service with its present interface and routes.
  LinkInterface *fresh = CreateLinkInterface(Service);
  RoutingTable *routes = CreateRouteTable();
  if (!fresh || !routes) {
    if (fresh) ReleaseInterface(fresh, nullptr);
    ReleaseRouteTable(routes);
    return EFI_OUT_OF_RESOURCES;
  }
  ReleaseRouteTable(Service->DefaultRoutes);
  if (LinkInterface *old = Service->DefaultInterface) {
    // The outstanding receive is withdrawn before the service's reference to the old interface is
    // dropped.
    CancelLinkReceive(old);
    ReleaseInterface(old, nullptr);
  }
  Service->DefaultRoutes = routes;
  Service->DefaultInterface = fresh;
  InsertHead(&Service->Interfaces, &fresh->Link);
  EFI_STATUS s = ArmLinkReceive(fresh, nullptr, OnLinkFrame, Service);
  // These two statuses do not count as a failed rebuild. With another error the fresh interface
  // and routes are already in place and stay there.
  return s == EFI_ALREADY_STARTED || s == EFI_NOT_STARTED ? EFI_SUCCESS : s;
}

EFI_STATUS CreateNicService(EFI_HANDLE Image, EFI_HANDLE Controller, NicService **Out) {
  auto *service = static_cast<NicService *>(rt::AllocateZero(sizeof(NicService)));
  if (!service) return EFI_OUT_OF_RESOURCES;
  service->Tag = kNicServiceTag;
  service->ServiceBinding = {Ip4CreateChild, Ip4DestroyChild};
  service->State = kServiceUnstarted;
  service->Image = Image;
  service->Controller = Controller;
  // The lists and the reassembly table are set up before the first jump to fail, because cleanup
  // walks them.
  InitList(&service->Children);
  InitList(&service->Interfaces);
  InitList(&service->Groups);
  InitReassemblyTable(&service->Reassembly);
  // Accepts EtherType 0x0800 (IPv4) as unicast, multicast and broadcast, not promiscuously, with
  // no queue timeouts.
  service->LinkConfig = {0, 0, 0x0800, TRUE, TRUE, TRUE, FALSE, TRUE, FALSE, FALSE};
  // Starting as present means that a link already up at the first tick does not count as a return
  // of media.
  service->LastMediaPresent = TRUE;

  EFI_STATUS s = EFI_OUT_OF_RESOURCES;
  void *mnp = nullptr, *path = nullptr;
  if (!(service->DefaultRoutes = CreateRouteTable())) goto fail;
  s = rt::gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnSecondTick, service, &service->Timer);
  if (EFI_ERROR(s)) goto fail;
  s = rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnRestartDhcpSignalled, service, &service->RestartDhcpEvent);
  if (EFI_ERROR(s)) goto fail;
  s = CreateServiceChild(Controller, Image, &gMnpServiceBindingGuid, &service->MnpChild);
  if (EFI_ERROR(s)) goto fail;
  s = rt::gBS->OpenProtocol(service->MnpChild, &gMnpGuid, &mnp, Image, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(s)) goto fail;
  service->Mnp = static_cast<EFI_MANAGED_NETWORK_PROTOCOL *>(mnp);
  s = service->Mnp->Configure(service->Mnp, &service->LinkConfig);
  if (EFI_ERROR(s)) goto fail;
  s = service->Mnp->GetModeData(service->Mnp, nullptr, &service->LinkMode);
  // The mode data is still used when MNP reports EFI_NOT_STARTED; other errors end the setup.
  if (EFI_ERROR(s) && s != EFI_NOT_STARTED) goto fail;
  // This minimum also keeps the subtraction for MaxPacketSize from wrapping: 32 - 20 - 4 leaves 8.
  if (service->LinkMode.MaxPacketSize < kMinLinkPayload) {
    s = EFI_UNSUPPORTED;
    goto fail;
  }
  s = JoinServiceGroup(service, kAllSystemsGroup, false);
  if (EFI_ERROR(s)) goto fail;
  rt::gBS->OpenProtocol(Controller, &gDevicePathGuid, &path, Image, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  s = BuildMacText(service, static_cast<EFI_DEVICE_PATH_PROTOCOL *>(path));
  if (EFI_ERROR(s)) goto fail;
  // CreateLinkInterface reports failure only as a null pointer, so the status is set beforehand.
  s = EFI_OUT_OF_RESOURCES;
  if (!(service->DefaultInterface = CreateLinkInterface(service))) goto fail;
  InsertHead(&service->Interfaces, &service->DefaultInterface->Link);
  s = InitInterfaceSettings(service);
  if (EFI_ERROR(s)) goto fail;
  // Room for IP payload after the 20-byte header and, on a VLAN, the 4-byte tag: a link maximum of
  // 1500 gives 1480, or 1476 with a tag.
  service->MaxPacketSize = service->LinkMode.MaxPacketSize - 20 -
                           (VlanIdOf(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(path)) != 0 ? 4 : 0);
  service->BaseMaxPacketSize = service->MaxPacketSize;
  *Out = service;
  return EFI_SUCCESS;
fail:
  CleanNicService(service);
  rt::Free(service);
  return s;
}

// Also runs on a record that was only partly built: the allocation was zeroed, so null fields mark
// what was never acquired. The pointers are cleared as their objects go, and the caller frees the
// record.
EFI_STATUS CleanNicService(NicService *Service) {
  // Set first, so that an OnReconfigure run from now on returns without restarting DHCP.
  Service->State = kServiceDestroying;
  if (Service->Timer) {
    rt::gBS->SetTimer(Service->Timer, TimerCancel, 0);
    rt::gBS->CloseEvent(Service->Timer);
    Service->Timer = nullptr;
  }
  if (LinkInterface *If = Service->DefaultInterface) {
    CancelLinkReceive(If);
    Service->DefaultInterface = nullptr;
    ReleaseInterface(If, nullptr);
  }
  ReleaseRouteTable(Service->DefaultRoutes);
  Service->DefaultRoutes = nullptr;
  ClearReassemblyTable(&Service->Reassembly);
  FreeServiceGroups(Service);
  // The protocol is closed on the child before the child is destroyed, and after the default
  // interface has given up its receive.
  if (Service->Mnp) rt::gBS->CloseProtocol(Service->MnpChild, &gMnpGuid, Service->Image, Service->Controller);
  Service->Mnp = nullptr;
  if (Service->MnpChild)
    DestroyServiceChild(Service->Controller, Service->Image, &gMnpServiceBindingGuid, Service->MnpChild);
  Service->MnpChild = nullptr;
  if (Service->RestartDhcpEvent) rt::gBS->CloseEvent(Service->RestartDhcpEvent);
  Service->RestartDhcpEvent = nullptr;
  Service->RebuildDefault = FALSE;
  rt::Free(Service->MacText);
  Service->MacText = nullptr;
  CleanInterfaceSettings(Service);
  return EFI_SUCCESS;
}

void EFIAPI OnSecondTick(EFI_EVENT, void *Context) {
  auto *service = static_cast<NicService *>(Context);
  AgeReassemblyTable(&service->Reassembly);
  AgeChildQueues(service);
  IgmpTick(service);
  if (!service->Mnp) return;
  // A link receive that could not be re-armed (out of memory) is retried here.
  if (service->DefaultInterface && !service->DefaultInterface->RxRequest && service->State != kServiceDestroying)
    ArmLinkReceive(service->DefaultInterface, nullptr, OnLinkFrame, service);
  EFI_SIMPLE_NETWORK_MODE snp;
  ZeroBytes(&snp, sizeof snp);
  EFI_STATUS s = service->Mnp->GetModeData(service->Mnp, nullptr, &snp);
  // Leaves LastMediaPresent as it was, so a failed query is not taken for a loss of media.
  if (EFI_ERROR(s) && s != EFI_NOT_STARTED) return;
  const bool before = service->LastMediaPresent;
  service->LastMediaPresent = snp.MediaPresent;
  // Acts on the change from absent to present only, and only under the DHCP policy; a link that
  // stays up signals once.
  if (!before && snp.MediaPresent && service->Settings.Policy == Ip4Config2PolicyDhcp) {
    rt::gBS->SignalEvent(service->RestartDhcpEvent);
    // The signalled handler has a higher priority than this tick and has already queued its work,
    // which is run here.
    DispatchDeferred();
  }
}
