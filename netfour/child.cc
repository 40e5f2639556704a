// IPv4 children: creation, configuration, mode data, cancellation.
#include "child.h"

#include "firmware/runtime/owned_pool.h"
#include "byte_order.h"
#include "driver_state.h"
#include "guids.h"
#include "icmp_igmp.h"
#include "interface_settings.h"
#include "ip4_header.h"
#include "ip4_input.h"
#include "ip4_output.h"
#include "link_interface.h"
#include "mem_util.h"
#include "tpl_lock.h"

namespace {
// Type and code pairs that Ip4GetModeData hands out by pointer. The count 23 is repeated there as
// a literal, so both must change together.
EFI_IP4_ICMP_TYPE gIcmpTypes[23] = {{0, 0},  {3, 0},  {3, 1},  {3, 2}, {3, 3},  {3, 4},  {3, 5}, {3, 6},
                                    {3, 7},  {3, 8},  {3, 9},  {3, 10}, {3, 11}, {3, 12}, {4, 0}, {5, 0},
                                    {5, 1},  {5, 2},  {5, 3},  {8, 0}, {11, 0}, {11, 1}, {12, 0}};

void InitChild(Ip4Child *Child, NicService *Service) {
  Child->Tag = kChildTag;
  Child->Ip4 = kIp4ProtocolMembers;
  Child->State = kChildUnconfigured;
  Child->Owner = Service;
  InitList(&Child->Link);
  InitTokenMap(&Child->ReceiveTokens);
  InitTokenMap(&Child->SendTokens);
  InitList(&Child->Inbox);
  InitList(&Child->OnLoan);
  InitTplLock(&Child->OnLoanLock, TPL_NOTIFY);
  InitList(&Child->InterfaceLink);
}

// Returns the first send token that matches, or any when Token is null, and is not yet marked
// Cancelling. It starts from the head on each call, so the caller keeps no list position while
// withdrawing frames changes the list.
TokenMapItem *NextSendToCancel(Ip4Child *Child, EFI_IP4_COMPLETION_TOKEN *Token) {
  LIST_FOR_EACH(e, &Child->SendTokens.Used) {
    auto *item = RECORD_OF(e, TokenMapItem, Link);
    auto *rec = static_cast<TransmitRecord *>(item->Value);
    if ((!Token || item->Key == Token) && !rec->Cancelling) return item;
  }
  return nullptr;
}

// Appends the routes of one prefix length of Table to Out.
void ExportArea(const RoutingTable *Table, int Length, EFI_IP4_ROUTE_TABLE *Out, UINT32 *N) {
  const ListEntry *head = &Table->Areas[Length];
  for (const ListEntry *e = head->Next; e != head; e = e->Next) {
    const auto *r = RECORD_OF(const_cast<ListEntry *>(e), RouteRecord, Link);
    Out[*N] = {AddressFromHost(r->Destination & r->Netmask), AddressFromHost(r->Netmask), AddressFromHost(r->NextHop)};
    ++*N;
  }
}

// Rebuilds the route snapshot that Ip4GetModeData returns. The child owns the array, and the
// previous one is freed first, so a table pointer from an earlier call dies here. Without routes
// the snapshot stays null with count 0, which is still success.
EFI_STATUS BuildModeRoutes(Ip4Child *Child) {
  rt::Free(Child->ModeRoutes);
  Child->ModeRoutes = nullptr;
  Child->ModeRouteCount = 0;
  RoutingTable *own = Child->OwnRoutes;
  if (!own) return EFI_SUCCESS;
  RoutingTable *next = own->Next;
  // The buffer is sized from the NumRoutes counters but filled by walking the area lists, so the
  // counters must agree with the lists or ExportArea writes past the end.
  UINT32 count = own->NumRoutes + (next ? next->NumRoutes : 0);
  if (count == 0) return EFI_SUCCESS;
  auto *routes = static_cast<EFI_IP4_ROUTE_TABLE *>(rt::Allocate(count * sizeof(EFI_IP4_ROUTE_TABLE)));
  if (!routes) return EFI_OUT_OF_RESOURCES;
  UINT32 n = 0;
  // Goes from the longest prefix to the default route of length 0, so more specific routes come
  // first; at equal length the child's own routes precede the shared ones.
  for (int len = 32; len >= 0; --len) {
    ExportArea(own, len, routes, &n);
    if (next) ExportArea(next, len, routes, &n);
  }
  Child->ModeRoutes = routes;
  Child->ModeRouteCount = n;
  return EFI_SUCCESS;
}

void ReleaseChildRoutes(Ip4Child *Child) {
  if (!Child->OwnRoutes) return;
  // Next has to be released first, since it is read from the child's own table, which the
  // following call may free.
  ReleaseRouteTable(Child->OwnRoutes->Next);
  ReleaseRouteTable(Child->OwnRoutes);
  Child->OwnRoutes = nullptr;
}

EFI_STATUS ConfigureNew(Ip4Child *Child, const EFI_IP4_CONFIG_DATA *Cfg) {
  NicService *service = Child->Owner;
  RoutingTable *table = CreateRouteTable();
  if (!table) return EFI_OUT_OF_RESOURCES;
  LinkInterface *If = nullptr;
  EFI_STATUS s = EFI_SUCCESS;
  if (Cfg->UseDefaultAddress) {
    if (service->State == kServiceUnstarted) {
      s = StartDhcp(&service->Settings);
      if (EFI_ERROR(s)) goto release_table;
    }
    If = service->DefaultInterface;
    ++If->RefCount;
    table->Next = service->DefaultRoutes;
    ++service->DefaultRoutes->RefCount;
  } else {
    const UINT32 ip = AddressToHost(Cfg->StationAddress), mask = AddressToHost(Cfg->SubnetMask);
    LIST_FOR_EACH(e, &service->Interfaces) {
      LinkInterface *c = InterfaceFromLink(e);
      if (c->Configured && c->Ip == ip && c->SubnetMask == mask) {
        If = c;
        ++If->RefCount;
        break;
      }
    }
    if (!If) {
      If = CreateLinkInterface(service);
      if (!If) {
        s = EFI_OUT_OF_RESOURCES;
        goto release_table;
      }
      if (EFI_ERROR(SetInterfaceAddress(If, ip, mask))) {
        s = EFI_DEVICE_ERROR;
        goto release_interface;
      }
      InsertTail(&service->Interfaces, &If->Link);
    }
    s = InsertRoute(table, ip, mask, 0);
    if (EFI_ERROR(s) && s != EFI_ACCESS_DENIED) goto release_interface;
  }
  Child->BoundInterface = If;
  Child->OwnRoutes = table;
  if (If->ArpChild) {
    void *arp;
    s = rt::gBS->OpenProtocol(If->ArpChild, &gArpGuid, &arp, service->Image, Child->Handle,
                              EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    if (EFI_ERROR(s)) {
      ReleaseChildRoutes(Child);
      return s;
    }
  }
  InsertTail(&If->BoundChildren, &Child->InterfaceLink);
  Child->ConfigData = *Cfg;
  Child->State = kChildConfigured;
  return Cfg->UseDefaultAddress && !If->Configured ? EFI_NO_MAPPING : EFI_SUCCESS;
release_interface:
  ReleaseInterface(If, nullptr);
release_table:
  ReleaseRouteTable(table);
  return s;
}

// Handles Configure on a configured child. Address choice, station address and mask must stay as
// they are, and the caller has to reset the child with a null configuration to change them; the
// other settings are replaced.
EFI_STATUS ReconfigureFilters(Ip4Child *Child, const EFI_IP4_CONFIG_DATA *Cfg) {
  const EFI_IP4_CONFIG_DATA &old = Child->ConfigData;
  if (Cfg->UseDefaultAddress != old.UseDefaultAddress) return EFI_ALREADY_STARTED;
  if (Cfg->UseDefaultAddress) {
    if (!Child->BoundInterface || !Child->BoundInterface->Configured) return EFI_NO_MAPPING;
  } else if (!SameBytes(&Cfg->StationAddress, &old.StationAddress, 4) ||
             !SameBytes(&Cfg->SubnetMask, &old.SubnetMask, 4)) {
    return EFI_ALREADY_STARTED;
  }
  // Pending tokens were queued under the old settings, so they are aborted before the new ones
  // take effect. If some remain, the old configuration is kept.
  if (EFI_ERROR(CancelChildTokens(Child, nullptr))) return EFI_DEVICE_ERROR;
  Child->ConfigData = *Cfg;
  return EFI_SUCCESS;
}

Ip4Child *ChildOf(EFI_IP4_PROTOCOL *This) { return This ? ChildFromProtocol(This) : nullptr; }
} // namespace

EFI_STATUS EFIAPI Ip4CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle) {
  if (!This || !ChildHandle) return EFI_INVALID_PARAMETER;
  NicService *service = ServiceFromBinding(This);
  if (!service) return EFI_INVALID_PARAMETER;
  OwnedPool<Ip4Child> child = AllocateOwnedZero<Ip4Child>();
  if (!child) return EFI_OUT_OF_RESOURCES;
  InitChild(child.get(), service);
  EFI_STATUS s = rt::gBS->InstallProtocolInterface(ChildHandle, &gIp4Guid, EFI_NATIVE_INTERFACE, &child->Ip4);
  if (EFI_ERROR(s)) return s;
  child->Handle = *ChildHandle;
  void *mnp;
  s = rt::gBS->OpenProtocol(service->MnpChild, &gMnpGuid, &mnp, service->Image, child->Handle,
                            EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  if (EFI_ERROR(s)) {
    rt::gBS->UninstallProtocolInterface(child->Handle, &gIp4Guid, &child->Ip4);
    CleanChild(child.get());
    return s;
  }
  CallbackTpl tpl;
  InsertTail(&service->Children, &child.release()->Link);
  ++service->ChildCount;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Ip4DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle) {
  if (!This || !ChildHandle) return EFI_INVALID_PARAMETER;
  NicService *service = ServiceFromBinding(This);
  if (!service) return EFI_INVALID_PARAMETER;
  void *ip4 = nullptr;
  // An open with GET_PROTOCOL only looks the interface up, so no matching close is needed.
  if (EFI_ERROR(rt::gBS->OpenProtocol(ChildHandle, &gIp4Guid, &ip4, service->Image, ChildHandle,
                                      EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    return EFI_UNSUPPORTED;
  Ip4Child *child = ChildFromProtocol(static_cast<EFI_IP4_PROTOCOL *>(ip4));
  if (!child || child->Owner != service) return EFI_INVALID_PARAMETER;
  CallbackTpl tpl;
  // Uninstalling the protocol can make its users disconnect and call back into this function for
  // the same child. The nested call ends here and leaves the teardown to the outer one.
  if (child->State == kChildDestroying) return EFI_SUCCESS;
  const ChildState previous = child->State;
  child->State = kChildDestroying;
  rt::gBS->CloseProtocol(service->MnpChild, &gMnpGuid, service->Image, ChildHandle);
  LinkInterface *If = child->BoundInterface;
  if (If && If->ArpChild) rt::gBS->CloseProtocol(If->ArpChild, &gArpGuid, service->Image, ChildHandle);
  EFI_STATUS s = rt::gBS->UninstallProtocolInterface(ChildHandle, &gIp4Guid, &child->Ip4);
  if (EFI_ERROR(s)) {
    void *p;
    rt::gBS->OpenProtocol(service->MnpChild, &gMnpGuid, &p, service->Image, ChildHandle,
                          EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    child->State = previous;
    return s;
  }
  if (EFI_ERROR(CleanChild(child))) {
    EFI_HANDLE h = ChildHandle;
    rt::gBS->InstallProtocolInterface(&h, &gIp4Guid, EFI_NATIVE_INTERFACE, &child->Ip4);
    child->State = previous;
    return EFI_DEVICE_ERROR;
  }
  RemoveEntry(&child->Link);
  --service->ChildCount;
  // Clears the mark before the memory is returned, so the freed record no longer carries
  // kChildTag.
  child->Tag = 0;
  rt::Free(child);
  return EFI_SUCCESS;
}

// Aborts one token, or all when Token is null. Sends are withdrawn from the link and complete
// through that path, while receives are completed here directly. For one token the result says
// whether it was found; for all, it is success only if both maps end up empty.
EFI_STATUS CancelChildTokens(Ip4Child *Child, EFI_IP4_COMPLETION_TOKEN *Token) {
  bool found = false;
  while (TokenMapItem *item = NextSendToCancel(Child, Token)) {
    auto *rec = static_cast<TransmitRecord *>(item->Value);
    // Set before the withdrawal so that NextSendToCancel skips this entry next time; a send that
    // stays in the map would otherwise be picked forever.
    rec->Cancelling = TRUE;
    found = true;
    if (Child->BoundInterface) WithdrawLinkFrames(Child->BoundInterface, EFI_ABORTED, FrameOfPacket, rec->Packet);
    if (Token) break;
  }
  LIST_FOR_EACH_SAFE(e, n, &Child->ReceiveTokens.Used) {
    auto *item = RECORD_OF(e, TokenMapItem, Link);
    auto *t = static_cast<EFI_IP4_COMPLETION_TOKEN *>(item->Key);
    if (Token && t != Token) continue;
    // Removed before the event is signalled, so a notification function that queues the same token
    // again does not find it still in the map.
    RemoveTokenItem(&Child->ReceiveTokens, item);
    t->Status = EFI_ABORTED;
    t->Packet.RxData = nullptr;
    rt::gBS->SignalEvent(t->Event);
    found = true;
    if (Token) break;
  }
  // Runs before the maps are checked, so tokens finished by the deferred work no longer count as
  // pending.
  DispatchDeferred();
  if (Token) return found ? EFI_SUCCESS : EFI_NOT_FOUND;
  return IsTokenMapEmpty(&Child->SendTokens) && IsTokenMapEmpty(&Child->ReceiveTokens) ? EFI_SUCCESS
                                                                                         : EFI_DEVICE_ERROR;
}

// Returns the child to an unbound state but leaves the record itself allocated; used for reset,
// destruction and failed creation. Tokens and group memberships go first because those steps can
// fail, and nothing below is released if they do. Freed pointers are nulled, so a reset child can
// be cleaned again when it is destroyed.
EFI_STATUS CleanChild(Ip4Child *Child) {
  if (EFI_ERROR(CancelChildTokens(Child, nullptr)) || EFI_ERROR(LeaveAllChildGroups(Child))) return EFI_DEVICE_ERROR;
  FlushInbox(Child);
  // Datagrams still on loan stay valid for the consumer; their recycle no
  // longer refers to this record.
  EFI_TPL old = rt::gBS->RaiseTPL(TPL_NOTIFY);
  while (!IsListEmpty(&Child->OnLoan)) {
    auto *loan = RECORD_OF(Child->OnLoan.Next, LoanRecord, Link);
    RemoveEntry(&loan->Link);
    // Cuts the way back to the child, which may be freed before the consumer recycles the
    // datagram.
    loan->Child = nullptr;
  }
  if (LoanRecord *spare = Child->SpareLoan) {
    Child->SpareLoan = nullptr;
    // The event is reached through the spare record, so it must be closed before that record is
    // freed.
    rt::gBS->CloseEvent(spare->RxData->RecycleSignal);
    rt::Free(spare);
  }
  rt::gBS->RestoreTPL(old);
  if (LinkInterface *If = Child->BoundInterface) {
    // The child leaves the interface's list and drops its pointer before the reference is given
    // up, because the release may destroy the interface.
    RemoveEntry(&Child->InterfaceLink);
    if (If->ArpChild && Child->Handle) rt::gBS->CloseProtocol(If->ArpChild, &gArpGuid, If->Image, Child->Handle);
    Child->BoundInterface = nullptr;
    ReleaseInterface(If, Child);
  }
  ReleaseChildRoutes(Child);
  rt::Free(Child->ModeRoutes);
  Child->ModeRoutes = nullptr;
  Child->ModeRouteCount = 0;
  rt::Free(Child->JoinedGroups);
  Child->JoinedGroups = nullptr;
  Child->JoinedCount = 0;
  CleanTokenMap(&Child->ReceiveTokens);
  CleanTokenMap(&Child->SendTokens);
  return EFI_SUCCESS;
}

// Derives the promiscuous setting from the bottom up: an interface needs it if one of its bound
// children does, and the link needs it if one interface does. MNP is reconfigured only when the
// combined result changes.
void ConfigureLinkFilters(NicService *Service) {
  bool any = false;
  LIST_FOR_EACH(e, &Service->Interfaces) {
    LinkInterface *If = InterfaceFromLink(e);
    If->PromiscuousReceive = FALSE;
    LIST_FOR_EACH(ce, &If->BoundChildren)
    if (ChildFromInterfaceLink(ce)->ConfigData.AcceptPromiscuous) If->PromiscuousReceive = TRUE;
    any |= If->PromiscuousReceive != 0;
  }
  if (any == (Service->LinkConfig.EnablePromiscuousReceive != 0) || !Service->Mnp) return;
  Service->LinkConfig.EnablePromiscuousReceive = any;
  // On failure the stored flag goes back to its old value, so the next call sees the difference
  // again and retries.
  if (EFI_ERROR(Service->Mnp->Configure(Service->Mnp, &Service->LinkConfig)))
    Service->LinkConfig.EnablePromiscuousReceive = !any;
}

EFI_STATUS GetChildModeData(EFI_IP4_PROTOCOL *This, EFI_IP4_MODE_DATA *Mode,
                            EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData, EFI_SIMPLE_NETWORK_MODE *SnpModeData) {
  Ip4Child *child = ChildOf(This);
  if (!child) return EFI_INVALID_PARAMETER;
  CallbackTpl tpl;
  NicService *service = child->Owner;
  if (Mode) {
    ZeroBytes(Mode, sizeof *Mode);
    Mode->IsStarted = child->State == kChildConfigured;
    Mode->MaxPacketSize = service->MaxPacketSize;
    Mode->ConfigData = child->ConfigData;
    Mode->GroupCount = child->JoinedCount;
    Mode->GroupTable = child->JoinedGroups;
    Mode->IcmpTypeCount = 23;
    Mode->IcmpTypeList = gIcmpTypes;
    if (Mode->IsStarted && child->BoundInterface) {
      LinkInterface *If = child->BoundInterface;
      Mode->ConfigData.StationAddress = AddressFromHost(If->Ip);
      Mode->ConfigData.SubnetMask = AddressFromHost(If->SubnetMask);
      Mode->IsConfigured = If->Configured;
      if (EFI_ERROR(BuildModeRoutes(child))) return EFI_OUT_OF_RESOURCES;
      Mode->RouteCount = child->ModeRouteCount;
      Mode->RouteTable = child->ModeRoutes;
    }
  }
  if (!service->Mnp) return EFI_SUCCESS;
  return service->Mnp->GetModeData(service->Mnp, MnpConfigData, SnpModeData);
}

EFI_STATUS ConfigureChild(EFI_IP4_PROTOCOL *This, EFI_IP4_CONFIG_DATA *Cfg) {
  Ip4Child *child = ChildOf(This);
  if (!child) return EFI_INVALID_PARAMETER;
  CallbackTpl tpl;
  EFI_STATUS result;
  if (Cfg) {
    if (!Cfg->UseDefaultAddress &&
        !ExplicitAddressAllowed(AddressToHost(Cfg->StationAddress), AddressToHost(Cfg->SubnetMask)))
      return EFI_INVALID_PARAMETER;
    result = child->State == kChildConfigured ? ReconfigureFilters(child, Cfg) : ConfigureNew(child, Cfg);
  } else {
    result = CleanChild(child);
    if (!EFI_ERROR(result) && child->State == kChildConfigured) child->State = kChildUnconfigured;
  }
  ConfigureLinkFilters(child->Owner);
  return result;
}

EFI_STATUS ChangeChildRoutes(EFI_IP4_PROTOCOL *This, BOOLEAN DeleteRoute, EFI_IPv4_ADDRESS *SubnetAddress,
                             EFI_IPv4_ADDRESS *SubnetMask, EFI_IPv4_ADDRESS *GatewayAddress) {
  Ip4Child *child = ChildOf(This);
  if (!child || !SubnetAddress || !SubnetMask || !GatewayAddress) return EFI_INVALID_PARAMETER;
  CallbackTpl tpl;
  if (child->State != kChildConfigured) return EFI_NOT_STARTED;
  LinkInterface *If = child->BoundInterface;
  if (child->ConfigData.UseDefaultAddress && (!If || If->Ip == 0)) return EFI_NO_MAPPING;
  const UINT32 dest = AddressToHost(*SubnetAddress), mask = AddressToHost(*SubnetMask);
  const UINT32 gw = AddressToHost(*GatewayAddress);
  if (!IsContiguousMask(mask)) return EFI_INVALID_PARAMETER;
  if (gw != 0 && (!If || !InSubnetOf(If, gw) || IsBroadcastClass(ClassifyAddress(If, gw))))
    return EFI_INVALID_PARAMETER;
  return DeleteRoute ? RemoveRoute(child->OwnRoutes, dest, mask, gw) : InsertRoute(child->OwnRoutes, dest, mask, gw);
}

EFI_STATUS CancelOnChild(EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token) {
  Ip4Child *child = ChildOf(This);
  if (!child) return EFI_INVALID_PARAMETER;
  CallbackTpl tpl;
  if (child->State != kChildConfigured) return EFI_NOT_STARTED;
  if (child->ConfigData.UseDefaultAddress && (!child->BoundInterface || !child->BoundInterface->Configured))
    return EFI_NO_MAPPING;
  return CancelChildTokens(child, Token);
}

EFI_STATUS PollChild(EFI_IP4_PROTOCOL *This) {
  Ip4Child *child = ChildOf(This);
  if (!child) return EFI_INVALID_PARAMETER;
  CallbackTpl tpl;
  if (child->State == kChildUnconfigured) return EFI_NOT_STARTED;
  NicService *service = child->Owner;
  if (!service->Mnp) return EFI_NOT_STARTED;
  EFI_STATUS s = service->Mnp->Poll(service->Mnp);
  DispatchDeferred();
  return s;
}
