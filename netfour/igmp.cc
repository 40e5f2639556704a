// IGMP v1/v2 host behaviour: groups at service level, reports, queries and
// leaves, and the Groups member of children.
#include "byte_order.h"
#include "driver_state.h"
#include "icmp_igmp.h"
#include "ip4_output.h"
#include "mem_util.h"

namespace {
// Keeps the host's multicast memberships and speaks IGMP for them. Children join and leave through
// ChangeChildGroups, which keeps a per-child list and a reference on a shared GroupMembership
// record; the record's first join and last leave set the MNP receive filter. IgmpInput and
// IgmpTick work together through ReportDelay: a query starts the countdown, another host's report
// cancels it, and the tick that reaches zero sends the report. V1QuerierTimer selects the protocol
// version. Child lists hold addresses in network order, group records in host order.
constexpr UINT8 kIgmpQuery = 0x11, kIgmpV1Report = 0x12, kIgmpV2Report = 0x16, kIgmpLeave = 0x17;
constexpr UINT32 kJoinReportDelay = 10;
// Counted down by IgmpTick; while it runs, reports are version 1 and no leave messages go out.
constexpr UINT32 kV1QuerierSeconds = 400;

// Frees a message after sending; if EmitDatagram fails, SendIgmp does so itself.
void ReleaseSent(Ip4Child *, PacketBuffer *Packet, EFI_STATUS, UINT32, void *) { DropBuffer(Packet); }

void SendIgmp(NicService *Service, UINT8 Type, UINT32 Group, UINT32 Destination) {
  PacketBuffer *b = MakeBuffer(kIp4HeadSpace + 8);
  if (!b) return;
  OpenHeadRoom(b, kIp4HeadSpace);
  UINT8 *p = ExtendData(b, 8, false);
  p[0] = Type;
  p[1] = 0;
  p[2] = p[3] = 0;
  WriteBe32(p + 4, Group);
  // Summed last, with the type and group in place and the checksum bytes zero.
  WriteLe16(p + 2, static_cast<UINT16>(~SumBytes(p, 8)));
  static const UINT8 kRouterAlert[4] = {0x94, 0x04, 0x00, 0x00};
  Ip4Header h{};
  // One hop keeps the message on the local link.
  h.TimeToLive = 1;
  h.Protocol = kProtoIgmp;
  h.Destination = Destination;
  if (EFI_ERROR(EmitDatagram(Service, nullptr, b, &h, kRouterAlert, 4, 0, ReleaseSent, nullptr))) DropBuffer(b);
}

// The report goes to the group itself, where other members hear it and can drop their own.
void SendReport(NicService *Service, UINT32 Group) {
  SendIgmp(Service, Service->V1QuerierTimer > 0 ? kIgmpV1Report : kIgmpV2Report, Group, Group);
}

EFI_STATUS GroupMac(NicService *Service, UINT32 Address, EFI_MAC_ADDRESS *Mac) {
  if (!Service->Mnp) return EFI_NOT_STARTED;
  EFI_IP_ADDRESS ip{};
  ip.v4 = AddressFromHost(Address);
  return Service->Mnp->McastIpToMac(Service->Mnp, FALSE, &ip, Mac);
}

// Returns null with *Status set, or the child with *Status untouched.
Ip4Child *CheckedGroupsChild(EFI_IP4_PROTOCOL *This, EFI_STATUS *Status) {
  Ip4Child *child = ChildFromProtocol(This);
  if (!child) *Status = EFI_INVALID_PARAMETER;
  else if (child->State != kChildConfigured) *Status = EFI_NOT_STARTED;
  else if (child->ConfigData.UseDefaultAddress && (!child->BoundInterface || child->BoundInterface->Ip == 0))
    *Status = EFI_NO_MAPPING;
  else return child;
  return nullptr;
}

EFI_STATUS LeaveChildGroupAt(Ip4Child *Child, UINT32 Index) {
  // The service leaves first, so a failure keeps the child's entry for another try.
  if (EFI_ERROR(LeaveServiceGroup(Child->Owner, AddressToHost(Child->JoinedGroups[Index])))) return EFI_DEVICE_ERROR;
  for (UINT32 i = Index; i + 1 < Child->JoinedCount; ++i) Child->JoinedGroups[i] = Child->JoinedGroups[i + 1];
  if (--Child->JoinedCount == 0) {
    rt::Free(Child->JoinedGroups);
    Child->JoinedGroups = nullptr;
  }
  return EFI_SUCCESS;
}
} // namespace

GroupMembership *FindGroup(NicService *Service, UINT32 Address) {
  LIST_FOR_EACH(e, &Service->Groups) {
    auto *g = RECORD_OF(e, GroupMembership, Link);
    if (g->Address == Address) return g;
  }
  return nullptr;
}

// A repeated join just adds a reference: no report, no filter change.
EFI_STATUS JoinServiceGroup(NicService *Service, UINT32 Address, bool Report) {
  if (GroupMembership *g = FindGroup(Service, Address)) {
    ++g->RefCount;
    return EFI_SUCCESS;
  }
  auto *g = static_cast<GroupMembership *>(rt::AllocateZero(sizeof(GroupMembership)));
  if (!g) return EFI_OUT_OF_RESOURCES;
  g->RefCount = 1;
  g->Address = Address;
  g->ReportDelay = Report ? kJoinReportDelay : 0;
  g->WeReportedLast = Report;
  EFI_STATUS s = GroupMac(Service, Address, &g->Mac);
  if (!EFI_ERROR(s)) {
    if (Report) SendReport(Service, Address);
    s = Service->Mnp->Groups(Service->Mnp, TRUE, &g->Mac);
    if (s == EFI_ALREADY_STARTED) s = EFI_SUCCESS;
  }
  if (EFI_ERROR(s)) {
    rt::Free(g);
    return s;
  }
  InsertHead(&Service->Groups, &g->Link);
  return EFI_SUCCESS;
}

EFI_STATUS LeaveServiceGroup(NicService *Service, UINT32 Address) {
  GroupMembership *g = FindGroup(Service, Address);
  if (!g) return EFI_DEVICE_ERROR;
  if (--g->RefCount > 0) return EFI_SUCCESS;
  // The filter must stay while another group maps to the same MAC.
  bool macShared = false;
  LIST_FOR_EACH(e, &Service->Groups) {
    auto *o = RECORD_OF(e, GroupMembership, Link);
    if (o != g && SameBytes(&o->Mac, &g->Mac, sizeof g->Mac)) macShared = true;
  }
  if (!macShared && Service->Mnp) {
    EFI_STATUS s = Service->Mnp->Groups(Service->Mnp, FALSE, &g->Mac);
    if (EFI_ERROR(s) && s != EFI_NOT_FOUND) {
      // Takes the reference back, so the group stays joined and can be left later.
      ++g->RefCount;
      return s;
    }
  }
  // A leave is sent if ours was the last report heard and no version 1 querier is active.
  if (g->WeReportedLast && Service->V1QuerierTimer == 0) SendIgmp(Service, kIgmpLeave, Address, kAllRoutersGroup);
  RemoveEntry(&g->Link);
  rt::Free(g);
  return EFI_SUCCESS;
}

void FreeServiceGroups(NicService *Service) {
  while (!IsListEmpty(&Service->Groups)) {
    auto *g = RECORD_OF(Service->Groups.Next, GroupMembership, Link);
    RemoveEntry(&g->Link);
    rt::Free(g);
  }
}

void IgmpInput(NicService *Service, PacketBuffer *Packet) {
  UINT8 m[8];
  if (ReadLeading(Packet, 8, m) < 8 || SumBuffer(Packet) != 0xFFFF) {
    ++Service->Counters.BadIgmp;
    DropBuffer(Packet);
    return;
  }
  DropBuffer(Packet);
  const UINT32 group = ReadBe32(m + 4);
  if (m[0] == kIgmpQuery) {
    UINT32 maxResp = m[1];
    // A zero response time marks a version 1 query; 100 tenths give its 10 seconds.
    if (maxResp == 0) {
      Service->V1QuerierTimer = kV1QuerierSeconds;
      maxResp = 100;
    }
    const UINT32 delay = maxResp / 10;
    if (group == kAllSystemsGroup) return;
    LIST_FOR_EACH(e, &Service->Groups) {
      auto *g = RECORD_OF(e, GroupMembership, Link);
      if (g->Address == kAllSystemsGroup || (group != 0 && group != g->Address)) continue;
      // A query can shorten a pending delay but not lengthen it. A maximum of 5 tenths divides to
      // 0 and becomes 1, as 0 means no report is due.
      if (g->ReportDelay == 0 || g->ReportDelay > delay) g->ReportDelay = delay ? delay : 1;
    }
  } else if (m[0] == kIgmpV1Report || m[0] == kIgmpV2Report) {
    GroupMembership *g = FindGroup(Service, group);
    if (g && g->ReportDelay > 0) {
      g->ReportDelay = 0;
      // Another member answered, so no leave is needed from us later.
      g->WeReportedLast = FALSE;
    }
  }
}

void IgmpTick(NicService *Service) {
  if (Service->V1QuerierTimer > 0) --Service->V1QuerierTimer;
  LIST_FOR_EACH(e, &Service->Groups) {
    auto *g = RECORD_OF(e, GroupMembership, Link);
    if (g->ReportDelay > 0 && --g->ReportDelay == 0) {
      SendReport(Service, g->Address);
      g->WeReportedLast = TRUE;
    }
  }
}

EFI_STATUS ChangeChildGroups(EFI_IP4_PROTOCOL *This, BOOLEAN JoinFlag, EFI_IPv4_ADDRESS *GroupAddress) {
  if (!This || (JoinFlag && !GroupAddress)) return EFI_INVALID_PARAMETER;
  if (GroupAddress && !IsMulticastAddress(AddressToHost(*GroupAddress))) return EFI_INVALID_PARAMETER;
  CallbackTpl tpl;
  EFI_STATUS s;
  Ip4Child *child = CheckedGroupsChild(This, &s);
  if (!child) return s;
  if (JoinFlag) {
    for (UINT32 i = 0; i < child->JoinedCount; ++i)
      if (SameBytes(&child->JoinedGroups[i], GroupAddress, 4)) return EFI_ALREADY_STARTED;
    // Allocated before the join, so that nothing can fail once the service has joined.
    auto *list = static_cast<EFI_IPv4_ADDRESS *>(rt::Allocate((child->JoinedCount + 1) * sizeof(EFI_IPv4_ADDRESS)));
    if (!list) return EFI_OUT_OF_RESOURCES;
    CopyBytes(list, child->JoinedGroups, child->JoinedCount * sizeof(EFI_IPv4_ADDRESS));
    list[child->JoinedCount] = *GroupAddress;
    if (EFI_ERROR(JoinServiceGroup(child->Owner, AddressToHost(*GroupAddress), true))) {
      rt::Free(list);
      return EFI_DEVICE_ERROR;
    }
    rt::Free(child->JoinedGroups);
    child->JoinedGroups = list;
    ++child->JoinedCount;
    return EFI_SUCCESS;
  }
  if (!GroupAddress) return LeaveAllChildGroups(child);
  for (UINT32 i = child->JoinedCount; i-- > 0;)
    if (SameBytes(&child->JoinedGroups[i], GroupAddress, 4)) return LeaveChildGroupAt(child, i);
  return EFI_NOT_FOUND;
}

// Works from the end, so no entries have to shift; a failure leaves the remaining groups joined.
EFI_STATUS LeaveAllChildGroups(Ip4Child *Child) {
  while (Child->JoinedCount > 0)
    if (EFI_ERROR(LeaveChildGroupAt(Child, Child->JoinedCount - 1))) return EFI_DEVICE_ERROR;
  return EFI_SUCCESS;
}
