// LinkInterface lifetime, address and ARP child, and the link receive.
#include "link_interface.h"

#include "firmware/runtime/owned_pool.h"
#include "byte_order.h"
#include "driver_state.h"
#include "guids.h"
#include "ip4_output.h"
#include "mem_util.h"
#include "service_child.h"

namespace {
// Runs a link address from creation to last release, with its ARP child and a receive cycle that
// reuses requests. ArmLinkReceive hands a token to MNP; its event leads through OnRxTokenSignalled
// to OnFrameReceived, which wraps the frame without copying and passes it to the callback. When
// that packet is dropped, OnRxPacketReleased returns the frame to MNP and retires the request. A
// request whose Interface is null was cancelled or has outlived its interface, and is freed
// instead of kept.
void CloseArpChild(LinkInterface *If) {
  if (!If->ArpChild) return;
  rt::gBS->CloseProtocol(If->ArpChild, &gArpGuid, If->Image, If->Controller);
  DestroyServiceChild(If->Controller, If->Image, &gArpServiceBindingGuid, If->ArpChild);
  If->ArpChild = nullptr;
  If->Arp = nullptr;
}

void FreeRxRequest(LinkRxRequest *Request) {
  if (Request->Token.Event) rt::gBS->CloseEvent(Request->Token.Event);
  Request->Tag = 0;
  rt::Free(Request);
}

// A request done with: kept as its interface's spare when that has none
// (the event is idle: its notification has run), else freed.
void RetireRxRequest(LinkRxRequest *Request) {
  LinkInterface *If = Request->Interface;
  if (If && !If->SpareRx) {
    If->SpareRx = Request;
    return;
  }
  FreeRxRequest(Request);
}

// The wrapped frame's storage is released: give the buffer back to MNP.
void OnRxPacketReleased(void *Context) {
  auto *req = static_cast<LinkRxRequest *>(Context);
  rt::gBS->SignalEvent(req->Token.Packet.RxData->RecycleEvent);
  RemoveEntry(&req->Held);
  RetireRxRequest(req);
}

void EFIAPI OnFrameReceived(void *Context) {
  auto *req = static_cast<LinkRxRequest *>(Context);
  LinkInterface *If = req->Interface;
  EFI_STATUS status = req->Token.Status;
  EFI_MANAGED_NETWORK_RECEIVE_DATA *rx = req->Token.Packet.RxData;
  if (!If) { // cancelled: nobody waits for it
    // A frame may have arrived before the cancel took effect; its buffer still has to go back to
    // MNP.
    if (status == EFI_SUCCESS && rx) rt::gBS->SignalEvent(rx->RecycleEvent);
    FreeRxRequest(req);
    return;
  }
  // Cleared before the callback runs, because ArmLinkReceive refuses a new receive while RxRequest
  // is set.
  if (If->RxRequest == req) If->RxRequest = nullptr;
  if (status != EFI_SUCCESS || !rx) {
    // Copied out first: retiring may free the request, or make it the spare that an ArmLinkReceive
    // in the callback refills.
    LinkRxCallback callback = req->Callback;
    void *context = req->Context;
    RetireRxRequest(req);
    callback(nullptr, EFI_ERROR(status) ? status : EFI_DEVICE_ERROR, 0, context);
    return;
  }
  ExternalFragment frag = {rx->DataLength, rx->PacketData};
  PacketBuffer *packet = WrapFragments(&frag, 1, 0, 0, OnRxPacketReleased, req);
  if (!packet) {
    rt::gBS->SignalEvent(rx->RecycleEvent);
    LinkRxCallback callback = req->Callback;
    void *context = req->Context;
    RetireRxRequest(req);
    callback(nullptr, EFI_OUT_OF_RESOURCES, 0, context);
    return;
  }
  InsertTail(&If->HeldRx, &req->Held);
  UINT32 flags = (rx->BroadcastFlag ? kFrameBroadcast : 0) | (rx->MulticastFlag ? kFrameMulticast : 0) |
                 (rx->PromiscuousFlag ? kFramePromiscuous : 0);
  // The callback now owns the packet. If it drops the last reference, OnRxPacketReleased may free
  // req, so nothing reads req after this call.
  req->Callback(packet, EFI_SUCCESS, flags, req->Context);
}

void EFIAPI OnRxTokenSignalled(EFI_EVENT, void *Context) {
  // If the work cannot be queued it runs here at once; left undone, it would keep RxRequest set
  // and block further receives.
  if (EFI_ERROR(QueueDeferred(OnFrameReceived, Context))) OnFrameReceived(Context);
}
} // namespace

// The own address is tested first, which matters for the mask 0xFFFFFFFF: SetInterfaceAddress then
// makes the broadcast equal to Ip.
DestinationClass ClassifyAddress(const LinkInterface *If, UINT32 Address) {
  if (Address == If->Ip) return kClassOwnAddress;
  if (Address == If->SubnetBroadcast) return kClassSubnetBroadcast;
  if (Address == If->NetBroadcast) return kClassNetBroadcast;
  return kClassNone;
}

LinkInterface *CreateLinkInterface(NicService *Service) {
  auto *If = static_cast<LinkInterface *>(rt::AllocateZero(sizeof(LinkInterface)));
  if (!If) return nullptr;
  If->Tag = kInterfaceTag;
  If->RefCount = 1;
  If->Service = Service;
  If->Controller = Service->Controller;
  If->Image = Service->Image;
  If->Mnp = Service->Mnp;
  // A self-linked Link lets ReleaseInterface unlink a record that was never put in the service's
  // list.
  InitList(&If->Link);
  InitList(&If->ArpWaits);
  InitList(&If->FramesAtLink);
  InitList(&If->BoundChildren);
  InitList(&If->HeldRx);
  If->StationMac = Service->LinkMode.CurrentAddress;
  If->BroadcastMac = Service->LinkMode.BroadcastAddress;
  If->MacLength = Service->LinkMode.HwAddressSize;
  return If;
}

EFI_STATUS SetInterfaceAddress(LinkInterface *If, UINT32 Ip, UINT32 Mask) {
  if (!IsContiguousMask(Mask)) return EFI_INVALID_PARAMETER;
  If->Ip = Ip;
  If->SubnetMask = Mask;
  // Ip 0x0A000005 with mask 0xFFFFFF00 gives 0x0A0000FF.
  If->SubnetBroadcast = If->NetBroadcast = Ip | ~Mask;
  // The ARP child is configured for one station address, so the old child goes before a new one is
  // made. Ip 0 leaves the interface without ARP.
  CloseArpChild(If);
  if (Ip != 0) {
    EFI_STATUS s = CreateServiceChild(If->Controller, If->Image, &gArpServiceBindingGuid, &If->ArpChild);
    if (EFI_ERROR(s)) {
      If->ArpChild = nullptr;
      return s;
    }
    void *arp = nullptr;
    s = rt::gBS->OpenProtocol(If->ArpChild, &gArpGuid, &arp, If->Image, If->Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
    if (EFI_ERROR(s)) {
      DestroyServiceChild(If->Controller, If->Image, &gArpServiceBindingGuid, If->ArpChild);
      If->ArpChild = nullptr;
      return s;
    }
    If->Arp = static_cast<EFI_ARP_PROTOCOL *>(arp);
    EFI_IPv4_ADDRESS station = AddressFromHost(Ip);
    EFI_ARP_CONFIG_DATA config = {0x0800, 4, &station, 0, 0, 0};
    s = If->Arp->Configure(If->Arp, &config);
    if (EFI_ERROR(s)) {
      CloseArpChild(If);
      return s;
    }
  }
  If->Configured = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS ArmLinkReceive(LinkInterface *If, Ip4Child *Child, LinkRxCallback Callback, void *Context) {
  if (If->RxRequest) return EFI_ALREADY_STARTED;
  if (!If->Mnp) return EFI_NOT_STARTED;
  LinkRxRequest *req = If->SpareRx;
  If->SpareRx = nullptr;
  if (!req) {
    OwnedPool<LinkRxRequest> fresh = AllocateOwnedZero<LinkRxRequest>();
    if (!fresh) return EFI_OUT_OF_RESOURCES;
    fresh->Tag = kRxRequestTag;
    EFI_STATUS s =
        rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnRxTokenSignalled, fresh.get(), &fresh->Token.Event);
    if (EFI_ERROR(s)) return s;
    req = fresh.release();
  }
  InitList(&req->Held);
  req->Interface = If;
  req->Callback = Callback;
  req->Context = Context;
  req->Token.Status = EFI_NOT_READY;
  req->Token.Packet.RxData = nullptr;
  // Set before Receive, so that a completion arriving during the call finds itself as the
  // interface's current request.
  If->RxRequest = req;
  EFI_STATUS s = If->Mnp->Receive(If->Mnp, &req->Token);
  if (EFI_ERROR(s)) {
    If->RxRequest = nullptr;
    FreeRxRequest(req);
  }
  return s;
}

void CancelLinkReceive(LinkInterface *If) {
  CallbackTpl tpl;
  LinkRxRequest *req = If->RxRequest;
  If->RxRequest = nullptr;
  if (!req) return;
  req->Interface = nullptr; // its completion must not touch the interface any more
  // Cancelling signals the token, and the request is freed by OnFrameReceived, not here.
  // DispatchDeferred gives a queued completion the chance to run before this returns.
  if (If->Mnp) If->Mnp->Cancel(If->Mnp, &req->Token);
  DispatchDeferred();
}

EFI_STATUS ReleaseInterface(LinkInterface *If, Ip4Child *Child) {
  WithdrawLinkFrames(If, EFI_ABORTED, Child ? FrameOfChild : nullptr, Child);
  if (--If->RefCount != 0) return EFI_SUCCESS;
  WithdrawLinkFrames(If, EFI_ABORTED, nullptr, nullptr);
  CancelLinkReceive(If);
  // Requests whose packets outlive the interface free themselves.
  while (!IsListEmpty(&If->HeldRx)) {
    LinkRxRequest *req = LIST_RECORD(If->HeldRx.Next, LinkRxRequest, Held);
    // RemoveEntry links the entry to itself, so the second removal in OnRxPacketReleased changes
    // nothing.
    RemoveEntry(&req->Held);
    req->Interface = nullptr;
  }
  // Freed only after the held requests have lost their Interface, as one released before that
  // could become the spare.
  if (If->SpareRx) FreeRxRequest(If->SpareRx);
  If->SpareRx = nullptr;
  DropSpareTxRequest(If);
  CloseArpChild(If);
  RemoveEntry(&If->Link);
  If->Tag = 0;
  rt::Free(If);
  return EFI_SUCCESS;
}
