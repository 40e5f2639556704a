// EFI_IP4_CONFIG2_PROTOCOL: data items, setters, DHCP, notifications and
// the persisted variable.
#include "interface_settings.h"

#include "byte_order.h"
#include "config_form.h"
#include "driver_state.h"
#include "firmware/device_path.h"
#include "guids.h"
#include "link_interface.h"
#include "mem_util.h"
#include "service_child.h"
#include "service_ops.h"
#include "settings_image.h"

namespace {
// Holds an interface's IPv4 settings in one slot per data type and serves them through
// EFI_IP4_CONFIG2_PROTOCOL. Ip4Config2SetData passes a value to the slot's setter, which checks
// it, changes the interface or routes where needed and stores it; success then signals the
// watchers and rewrites the variable named by the MAC text. InitInterfaceSettings loads the stored
// values into the slots, and ApplyStoredSettings runs them through the setters. Under the DHCP
// policy, StartDhcp and OnDhcpComplete bring the address, router and DNS list instead. Both
// sources end in ApplyDefaultAddress, and the service's State keeps DHCP from being started twice.
constexpr UINT32 kVariableAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
// Bounds VlanIdOf's walk over a path with no end node.
constexpr UINTN kMaxDevicePathNodes = 512;

SettingSlot &Slot(InterfaceSettings *S, UINT32 Type) { return S->Items[Type]; }

EFI_STATUS SignalWatcher(TokenMap *, TokenMapItem *Item, void *) {
  rt::gBS->SignalEvent(static_cast<EFI_EVENT>(Item->Key));
  return EFI_SUCCESS;
}
void SignalWatchers(SettingSlot &Slot) { WalkTokenMap(&Slot.Watchers, SignalWatcher, nullptr); }

// A fixed-size slot points at a field of InterfaceSettings, so its value is neither freed nor
// cleared. The watchers are signalled because the data changed.
void ClearItem(SettingSlot &Slot) {
  if (!(Slot.Flags & kSettingFixedSize)) {
    rt::Free(Slot.Value);
    Slot.Value = nullptr;
    Slot.ValueSize = 0;
  }
  Slot.Status = EFI_NOT_FOUND;
  SignalWatchers(Slot);
}

// Replaces a variable-size item's value with a copy of Data.
EFI_STATUS StoreCopy(SettingSlot &Slot, const void *Data, UINTN Size) {
  // Copying before freeing keeps the old value when memory runs out. Status is left to the caller.
  void *copy = rt::Allocate(Size);
  if (!copy) return EFI_OUT_OF_RESOURCES;
  CopyBytes(copy, Data, Size);
  rt::Free(Slot.Value);
  Slot.Value = copy;
  Slot.ValueSize = static_cast<UINT32>(Size);
  return EFI_SUCCESS;
}

// Reads bytes in network order and returns host order, so Data needs no alignment.
UINT32 AddressAt(const void *Data, UINTN Index) {
  return ReadBe32(static_cast<const UINT8 *>(Data) + 4 * Index);
}

bool HasDuplicate(const void *Data, UINTN Count) {
  for (UINTN i = 0; i < Count; ++i)
    for (UINTN j = i + 1; j < Count; ++j)
      if (AddressAt(Data, i) == AddressAt(Data, j)) return true;
  return false;
}

// Best effort: without a MAC text, runtime services or memory, nothing is written and the caller
// is not told.
void WriteSettingsVariable(InterfaceSettings *S) {
  NicService *service = ServiceFromSettings(S);
  if (!service->MacText || !rt::gRT) return;
  SettingsRecordInput in[kSettingsTypes] = {};
  for (UINT32 t = 0; t < kSettingsTypes; ++t) {
    SettingSlot &slot = Slot(S, t);
    // Records are written for slots that hold a usable value and are not volatile; the others stay
    // empty. Under DHCP the DNS list is volatile, so servers from a lease do not end up stored as
    // a setting.
    if (!(slot.Flags & kSettingVolatile) && slot.Status == EFI_SUCCESS && slot.Value) in[t] = {slot.Value, slot.ValueSize};
  }
  UINT32 size = 0;
  UINT8 *image = EncodeSettingsImage(in, &size);
  if (!image) return;
  rt::gRT->SetVariable(service->MacText, &gIp4Config2Guid, kVariableAttributes, size, image);
  rt::Free(image);
}

// Reads and checks the variable; *Image (pool, caller frees) on success.
EFI_STATUS ReadVariableImage(InterfaceSettings *S, UINT8 **Image, UINTN *Size, SettingsRecordView Views[]) {
  NicService *service = ServiceFromSettings(S);
  *Image = nullptr;
  if (!service->MacText || !rt::gRT) return EFI_NOT_FOUND;
  UINTN size = 0;
  UINT32 attributes = 0;
  // A call with size 0 asks for the length; an answer other than EFI_BUFFER_TOO_SMALL means there
  // is nothing to read.
  EFI_STATUS s = rt::gRT->GetVariable(service->MacText, &gIp4Config2Guid, &attributes, &size, nullptr);
  if (s != EFI_BUFFER_TOO_SMALL) return EFI_NOT_FOUND;
  auto *image = static_cast<UINT8 *>(rt::Allocate(size ? size : 1));
  if (!image) return EFI_OUT_OF_RESOURCES;
  s = rt::gRT->GetVariable(service->MacText, &gIp4Config2Guid, &attributes, &size, image);
  if (EFI_ERROR(s) || EFI_ERROR(DecodeSettingsImage(image, size, Views))) {
    rt::Free(image);
    // Writing zero bytes deletes a variable that cannot be read or decoded, so the next start
    // begins without it.
    rt::gRT->SetVariable(service->MacText, &gIp4Config2Guid, kVariableAttributes, 0, nullptr);
    return EFI_NOT_FOUND;
  }
  *Image = image;
  *Size = size;
  return EFI_SUCCESS;
}

// Loads the persisted items into their slots. Interface information is
// never persisted, so a stored record of that type is ignored.
EFI_STATUS LoadSettingsVariable(InterfaceSettings *S) {
  // Fills slots without touching the interface; ApplyStoredSettings does that part.
  UINT8 *image;
  UINTN size;
  SettingsRecordView views[kSettingsTypes];
  EFI_STATUS s = ReadVariableImage(S, &image, &size, views);
  if (EFI_ERROR(s)) return s;
  for (UINT32 t = Ip4Config2DataTypePolicy; t < kSettingsTypes; ++t) {
    if (!views[t].Data) continue;
    SettingSlot &slot = Slot(S, t);
    if (slot.Flags & kSettingFixedSize) {
      if (views[t].Size != slot.ValueSize) continue;
      CopyBytes(slot.Value, views[t].Data, slot.ValueSize);
    } else if (views[t].Size == 0 || EFI_ERROR(StoreCopy(slot, views[t].Data, views[t].Size))) {
      continue;
    }
    slot.Status = EFI_SUCCESS;
  }
  rt::Free(image);
  // The policy slot's value is S->Policy, so the loop above has already set it.
  if (S->Policy == Ip4Config2PolicyDhcp) Slot(S, Ip4Config2DataTypeDnsServer).Flags |= kSettingVolatile;
  return EFI_SUCCESS;
}

} // namespace

// Releases whatever StartDhcp has set up so far, so it serves the failure paths there too and can
// be called again. The protocol is closed before its child is destroyed, and the event goes last,
// when the DHCP instance that could signal it is gone.
void StopDhcp(InterfaceSettings *S) {
  NicService *service = ServiceFromSettings(S);
  if (S->Dhcp4) S->Dhcp4->Stop(S->Dhcp4);
  if (S->Dhcp4Child) {
    rt::gBS->CloseProtocol(S->Dhcp4Child, &gDhcp4Guid, service->Image, service->Controller);
    DestroyServiceChild(service->Controller, service->Image, &gDhcp4ServiceBindingGuid, S->Dhcp4Child);
  }
  S->Dhcp4Child = nullptr;
  S->Dhcp4 = nullptr;
  if (S->Dhcp4Event) rt::gBS->CloseEvent(S->Dhcp4Event);
  S->Dhcp4Event = nullptr;
}

namespace {

void TakeDnsFromReply(InterfaceSettings *S, EFI_DHCP4_PACKET *Reply) {
  if (!Reply) return;
  UINT32 count = 0;
  // With no room offered, Parse reports the number of options through count.
  if (S->Dhcp4->Parse(S->Dhcp4, Reply, &count, nullptr) != EFI_BUFFER_TOO_SMALL || count == 0) return;
  auto *list = static_cast<EFI_DHCP4_PACKET_OPTION **>(rt::Allocate(count * sizeof(EFI_DHCP4_PACKET_OPTION *)));
  if (!list) return;
  if (S->Dhcp4->Parse(S->Dhcp4, Reply, &count, list) == EFI_SUCCESS) {
    for (UINT32 i = 0; i < count; ++i) {
      EFI_DHCP4_PACKET_OPTION *o = list[i];
      // Option 6 lists DNS servers, 4 bytes each: a length of 8 is two servers, a length of 6 is
      // skipped.
      if (!o || o->OpCode != 6 || o->Length == 0 || o->Length % 4 != 0) continue;
      SettingSlot &dns = Slot(S, Ip4Config2DataTypeDnsServer);
      if (!EFI_ERROR(StoreCopy(dns, o->Data, o->Length))) {
        dns.Status = EFI_SUCCESS;
        SignalWatchers(dns);
      }
      break;
    }
  }
  rt::Free(list);
}

// Runs from the DHCP event, or directly from StartDhcp when a lease is already there. Without a
// usable lease it just stops the client.
void OnDhcpComplete(InterfaceSettings *S) {
  NicService *service = ServiceFromSettings(S);
  EFI_DHCP4_MODE_DATA mode;
  ZeroBytes(&mode, sizeof mode);
  if (S->Dhcp4 && S->Dhcp4->GetModeData(S->Dhcp4, &mode) == EFI_SUCCESS && mode.State == Dhcp4Bound) {
    EFI_STATUS s = ApplyDefaultAddress(service, AddressToHost(mode.ClientAddress), AddressToHost(mode.SubnetMask));
    if (!EFI_ERROR(s)) {
      UINT32 router = AddressToHost(mode.RouterAddress);
      // Added after the address, because ApplyDefaultAddress may rebuild the default interface.
      if (router) InsertRoute(service->DefaultRoutes, 0, 0, router);
      TakeDnsFromReply(S, mode.ReplyPacket);
      S->LeaseObtained = TRUE;
    }
  }
  // The reply is parsed through S->Dhcp4, so the client can be released from here on, not earlier.
  StopDhcp(S);
  DispatchDeferred();
}

void EFIAPI OnDhcpEvent(EFI_EVENT, void *Context) { OnDhcpComplete(static_cast<InterfaceSettings *>(Context)); }

void EFIAPI OnDhcp4ServiceAppeared(EFI_EVENT, void *Context) {
  auto *S = static_cast<InterfaceSettings *>(Context);
  // The policy may have changed, or a client started, since the notification was registered.
  if (!S->Dhcp4Child && S->Policy == Ip4Config2PolicyDhcp) StartDhcp(S);
}

// ---- Setters ---------------------------------------------------------------
EFI_STATUS SetPolicy(InterfaceSettings *S, UINTN Size, void *Data) {
  // An unchanged policy gives EFI_ABORTED, which Ip4Config2SetData reports as success without
  // writing the variable.
  if (Size != 4) return EFI_BAD_BUFFER_SIZE;
  UINT32 policy;
  CopyBytes(&policy, Data, 4);
  if (policy > Ip4Config2PolicyDhcp) return EFI_INVALID_PARAMETER;
  // Setting DHCP again is let through until a lease arrives. ApplyStoredSettings relies on this:
  // loading has already put the stored policy in S->Policy, and setting it once more starts the
  // client.
  if (policy == S->Policy && !(policy == Ip4Config2PolicyDhcp && !S->LeaseObtained)) return EFI_ABORTED;
  NicService *service = ServiceFromSettings(S);
  if (policy != S->Policy) {
    ClearItem(Slot(S, Ip4Config2DataTypeManualAddress));
    ClearItem(Slot(S, Ip4Config2DataTypeGateway));
    ClearItem(Slot(S, Ip4Config2DataTypeDnsServer));
    if (policy == Ip4Config2PolicyDhcp)
      Slot(S, Ip4Config2DataTypeDnsServer).Flags |= kSettingVolatile;
    else
      StopDhcp(S);
  }
  EFI_STATUS s = RebuildDefaultInterface(service);
  if (EFI_ERROR(s)) return s;
  ClearReassemblyTable(&service->Reassembly);
  // StartDhcp does nothing unless the state is kServiceUnstarted, so this has to come before it.
  if (service->State == kServiceStarted || service->State == kServiceConfigured) service->State = kServiceUnstarted;
  S->Policy = policy;
  S->LeaseObtained = FALSE;
  if (policy == Ip4Config2PolicyDhcp) StartDhcp(S);
  return EFI_SUCCESS;
}

EFI_STATUS SetManualAddress(InterfaceSettings *S, UINTN Size, void *Data) {
  // An address and its mask take 8 bytes; the first pair is applied, the whole value stored.
  if (Size == 0 || Size % 8 != 0) return EFI_BAD_BUFFER_SIZE;
  if (S->Policy != Ip4Config2PolicyStatic) return EFI_WRITE_PROTECTED;
  const UINT32 ip = AddressAt(Data, 0), mask = AddressAt(Data, 1);
  if (!IsContiguousMask(mask)) return EFI_INVALID_PARAMETER;
  SettingSlot &slot = Slot(S, Ip4Config2DataTypeManualAddress);
  EFI_STATUS s = StoreCopy(slot, Data, Size);
  if (EFI_ERROR(s)) return s;
  // While this status stands, Ip4Config2SetData refuses another manual address with
  // EFI_ACCESS_DENIED.
  slot.Status = EFI_NOT_READY;
  NicService *service = ServiceFromSettings(S);
  // Makes ApplyDefaultAddress replace the default interface unless address and mask are unchanged.
  service->RebuildDefault = TRUE;
  s = ApplyDefaultAddress(service, ip, mask);
  slot.Status = s;
  // EFI_NOT_READY counts as pending and keeps the value; another error empties the slot.
  if (EFI_ERROR(s) && s != EFI_NOT_READY) {
    rt::Free(slot.Value);
    slot.Value = nullptr;
    slot.ValueSize = 0;
    slot.Status = EFI_NOT_FOUND;
  }
  return s;
}

EFI_STATUS SetGateway(InterfaceSettings *S, UINTN Size, void *Data) {
  if (Size == 0 || Size % 4 != 0) return EFI_BAD_BUFFER_SIZE;
  if (S->Policy != Ip4Config2PolicyStatic) return EFI_WRITE_PROTECTED;
  NicService *service = ServiceFromSettings(S);
  const UINT32 mask = service->DefaultInterface->SubnetMask;
  const UINTN n = Size / 4;
  if (mask != 0)
    for (UINTN i = 0; i < n; ++i) {
      UINT32 g = AddressAt(Data, i), host = g & ~mask;
      if (g == 0 || g == 0xFFFFFFFFu || host == 0 || host == ~mask) return EFI_INVALID_PARAMETER;
    }
  if (HasDuplicate(Data, n)) return EFI_INVALID_PARAMETER;
  SettingSlot &slot = Slot(S, Ip4Config2DataTypeGateway);
  // Allocated before routes change, so lack of memory leaves the old gateways in place.
  void *copy = rt::Allocate(Size);
  if (!copy) return EFI_OUT_OF_RESOURCES;
  CopyBytes(copy, Data, Size);
  // Old routes go before new ones come, so a gateway in both lists keeps its route.
  if (slot.Value)
    for (UINTN i = 0; i < slot.ValueSize / 4; ++i) RemoveRoute(service->DefaultRoutes, 0, 0, AddressAt(slot.Value, i));
  for (UINTN i = 0; i < n; ++i) InsertRoute(service->DefaultRoutes, 0, 0, AddressAt(Data, i));
  rt::Free(slot.Value);
  slot.Value = copy;
  slot.ValueSize = static_cast<UINT32>(Size);
  slot.Status = EFI_SUCCESS;
  return EFI_SUCCESS;
}

EFI_STATUS SetDnsServer(InterfaceSettings *S, UINTN Size, void *Data) {
  if (S->Policy != Ip4Config2PolicyStatic) return EFI_WRITE_PROTECTED;
  SettingSlot &slot = Slot(S, Ip4Config2DataTypeDnsServer);
  // A list set by hand is to be stored, unlike one from DHCP.
  slot.Flags &= ~kSettingVolatile;
  if (Size == 0 || Size % 4 != 0) return EFI_BAD_BUFFER_SIZE;
  const UINTN n = Size / 4;
  for (UINTN i = 0; i < n; ++i) {
    UINT32 a = AddressAt(Data, i);
    if (a == 0 || a == 0xFFFFFFFFu) return EFI_INVALID_PARAMETER;
  }
  if (HasDuplicate(Data, n)) return EFI_INVALID_PARAMETER;
  // Order does not matter: with equal sizes and no duplicates in Data, finding its addresses in
  // the stored list means both hold the same set. A, B against B, A is therefore unchanged and
  // gives EFI_ABORTED.
  if (slot.Status == EFI_SUCCESS && slot.ValueSize == Size) {
    bool all = true;
    for (UINTN i = 0; i < n && all; ++i) {
      bool present = false;
      for (UINTN j = 0; j < n && !present; ++j) present = AddressAt(slot.Value, j) == AddressAt(Data, i);
      all = present;
    }
    if (all) return EFI_ABORTED;
  }
  EFI_STATUS s = StoreCopy(slot, Data, Size);
  if (EFI_ERROR(s)) return s;
  slot.Status = EFI_SUCCESS;
  return EFI_SUCCESS;
}

// The list is kept sorted by number, so the first mismatch is the lowest gap: numbers 0, 1, 3 give
// 2, to be inserted before 3. The caller must insert there to keep the order.
UINT16 LowestFreeInterfaceNumber(ListEntry **InsertBeforeOut) {
  UINT16 n = 0;
  ListEntry *head = &Driver().SettingsInstances;
  ListEntry *e = head->Next;
  for (; e != head; e = e->Next) {
    auto *other = RECORD_OF(e, InterfaceSettings, Link);
    if (other->InterfaceNumber != n) break;
    ++n;
  }
  *InsertBeforeOut = e;
  return n;
}

// Out needs room for the table's NumRoutes entries. Longer masks come first, from /32 down to /0.
void ExportDefaultRoutes(const RoutingTable *Table, EFI_IP4_ROUTE_TABLE *Out) {
  UINT32 k = 0;
  for (int len = 32; len >= 0; --len) {
    const ListEntry *head = &Table->Areas[len];
    for (const ListEntry *e = head->Next; e != head; e = e->Next) {
      const auto *r = RECORD_OF(const_cast<ListEntry *>(e), RouteRecord, Link);
      Out[k++] = {AddressFromHost(r->Destination & r->Netmask), AddressFromHost(r->Netmask),
                  AddressFromHost(r->NextHop)};
    }
  }
}
} // namespace

UINT16 VlanIdOf(EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (!Path) return 0;
  const auto *p = reinterpret_cast<const UINT8 *>(Path);
  for (UINTN n = 0; n < kMaxDevicePathNodes; ++n) {
    UINT16 length = ReadLe16(p + 2);
    // A node's length includes its 4-byte header; a smaller value would stall the walk or misread
    // it.
    if (p[0] == END_DEVICE_PATH_TYPE || length < 4) return 0;
    if (p[0] == MESSAGING_DEVICE_PATH && p[1] == MSG_VLAN_DP && length >= 6) return ReadLe16(p + 4);
    p += length;
  }
  return 0;
}

EFI_STATUS BuildMacText(NicService *Service, EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  static const char kHex[] = "0123456789ABCDEF";
  UINT32 bytes = Service->LinkMode.HwAddressSize;
  if (bytes > sizeof(EFI_MAC_ADDRESS)) bytes = sizeof(EFI_MAC_ADDRESS);
  // Two digits per byte, then room for a backslash, four VLAN digits and the NUL: 18 characters
  // for a 6-byte address.
  auto *text = static_cast<CHAR16 *>(rt::Allocate((2 * bytes + 6) * sizeof(CHAR16)));
  if (!text) return EFI_OUT_OF_RESOURCES;
  UINT32 k = 0;
  for (UINT32 i = 0; i < bytes; ++i) {
    UINT8 b = Service->LinkMode.CurrentAddress.Addr[i];
    text[k++] = static_cast<CHAR16>(kHex[b >> 4]);
    text[k++] = static_cast<CHAR16>(kHex[b & 15]);
  }
  if (UINT16 vlan = VlanIdOf(DevicePath)) {
    text[k++] = u'\\';
    // VLAN 100 is written as 0064.
    for (int shift = 12; shift >= 0; shift -= 4) text[k++] = static_cast<CHAR16>(kHex[(vlan >> shift) & 15]);
  }
  text[k] = 0;
  rt::Free(Service->MacText);
  Service->MacText = text;
  return EFI_SUCCESS;
}

// Without Service->MacText built beforehand, nothing is loaded or stored. A failure leaves what
// has been set up for CleanInterfaceSettings to undo.
EFI_STATUS InitInterfaceSettings(NicService *Service) {
  InterfaceSettings *S = &Service->Settings;
  S->Tag = kSettingsTag;
  ListEntry *before;
  S->InterfaceNumber = LowestFreeInterfaceNumber(&before);
  InsertBefore(before, &S->Link);
  S->Listed = TRUE;
  S->Config2 = {Ip4Config2SetData, Ip4Config2GetData, Ip4Config2RegisterDataNotify, Ip4Config2UnregisterDataNotify};
  EFI_IP4_CONFIG2_INTERFACE_INFO &info = S->InterfaceInfo;
  ZeroBytes(&info, sizeof info);
  info.Name[0] = u'e';
  info.Name[1] = u't';
  info.Name[2] = u'h';
  info.Name[3] = static_cast<CHAR16>(u'0' + S->InterfaceNumber);
  info.IfType = Service->LinkMode.IfType;
  info.HwAddressSize = Service->LinkMode.HwAddressSize;
  info.HwAddress = Service->LinkMode.CurrentAddress;
  S->Policy = Ip4Config2PolicyStatic;
  for (UINT32 t = 0; t < kSettingsTypes; ++t) {
    InitTokenMap(&S->Items[t].Watchers);
    S->Items[t].Status = EFI_NOT_FOUND;
  }
  S->Items[Ip4Config2DataTypeInterfaceInfo] = {nullptr, EFI_SUCCESS, kSettingFixedSize | kSettingVolatile,
                                               S->Items[0].Watchers, &S->InterfaceInfo, sizeof S->InterfaceInfo};
  // The assignment above copied the map as part of a whole slot, so it is set up again before use.
  InitTokenMap(&S->Items[0].Watchers);
  SettingSlot &policy = S->Items[Ip4Config2DataTypePolicy];
  policy.Setter = SetPolicy;
  policy.Status = EFI_SUCCESS;
  policy.Flags = kSettingFixedSize;
  policy.Value = &S->Policy;
  policy.ValueSize = sizeof S->Policy;
  S->Items[Ip4Config2DataTypeManualAddress].Setter = SetManualAddress;
  S->Items[Ip4Config2DataTypeGateway].Setter = SetGateway;
  S->Items[Ip4Config2DataTypeDnsServer].Setter = SetDnsServer;
  EFI_STATUS s = LoadSettingsVariable(S);
  if (s == EFI_OUT_OF_RESOURCES) return s;
  // No usable variable: a first one is written from the defaults.
  if (EFI_ERROR(s)) WriteSettingsVariable(S);
  // A firmware without HII forms (no database, or one that refuses forms
  // packages) leaves the interface without a form; only lack of pool fails.
  s = InstallConfigForm(Service);
  if (s == EFI_OUT_OF_RESOURCES) return s;
  S->Configured = TRUE;
  return EFI_SUCCESS;
}

// Runs stored values through the setters, so they get the same checks as new ones. A success may
// rewrite the variable meanwhile, but the loop reads its own copy of the image.
EFI_STATUS ApplyStoredSettings(NicService *Service) {
  InterfaceSettings *S = &Service->Settings;
  UINT8 *image;
  UINTN size;
  SettingsRecordView views[kSettingsTypes];
  if (EFI_ERROR(ReadVariableImage(S, &image, &size, views))) return EFI_SUCCESS;
  bool dropped = false;
  // Policy comes first, because the later setters accept values under the static policy alone.
  for (UINT32 t = Ip4Config2DataTypePolicy; t < kSettingsTypes; ++t) {
    if (!views[t].Data) continue;
    EFI_STATUS s = Ip4Config2SetData(&S->Config2, static_cast<EFI_IP4_CONFIG2_DATA_TYPE>(t), views[t].Size,
                                     const_cast<UINT8 *>(views[t].Data));
    if (s == EFI_OUT_OF_RESOURCES) {
      rt::Free(image);
      return s;
    }
    if (EFI_ERROR(s)) { // a stored value the setter refuses is discarded
      dropped = true;
      if (t == Ip4Config2DataTypePolicy) {
        S->Policy = Ip4Config2PolicyStatic;
      } else {
        SettingSlot &slot = Slot(S, t);
        rt::Free(slot.Value);
        slot.Value = nullptr;
        slot.ValueSize = 0;
        slot.Status = EFI_NOT_FOUND;
      }
    }
    // With DHCP the remaining setters would answer EFI_WRITE_PROTECTED, so their records are not
    // tried.
    if (t == Ip4Config2DataTypePolicy && S->Policy == Ip4Config2PolicyDhcp) break;
  }
  rt::Free(image);
  if (dropped) WriteSettingsVariable(S);
  return EFI_SUCCESS;
}

void CleanInterfaceSettings(NicService *Service) {
  InterfaceSettings *S = &Service->Settings;
  // The tag makes a second call, or one on zeroed settings that were not initialised, do nothing.
  if (S->Tag != kSettingsTag) return;
  StopDhcp(S);
  // Closed so that a DHCP service appearing later cannot call back into S.
  if (S->Dhcp4Notify) rt::gBS->CloseEvent(S->Dhcp4Notify);
  S->Dhcp4Notify = nullptr;
  RemoveConfigForm(Service);
  for (UINT32 t = 0; t < kSettingsTypes; ++t) {
    SettingSlot &slot = S->Items[t];
    if (!(slot.Flags & kSettingFixedSize)) rt::Free(slot.Value);
    slot.Value = nullptr;
    CleanTokenMap(&slot.Watchers);
  }
  if (S->Listed) RemoveEntry(&S->Link);
  S->Listed = FALSE;
  S->Configured = FALSE;
  S->Tag = 0;
}

// EFI_SUCCESS also covers the cases where nothing is started: the service is past
// kServiceUnstarted, a client exists, or DHCP is still awaited.
EFI_STATUS StartDhcp(InterfaceSettings *S) {
  NicService *service = ServiceFromSettings(S);
  if (service->State != kServiceUnstarted || S->Dhcp4Child) return EFI_SUCCESS;
  EFI_HANDLE child = nullptr;
  EFI_STATUS s = CreateServiceChild(service->Controller, service->Image, &gDhcp4ServiceBindingGuid, &child);
  if (s == EFI_UNSUPPORTED) { // DHCP4 comes later: start when its service binding appears
    if (!S->Dhcp4Notify &&
        rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnDhcp4ServiceAppeared, S, &S->Dhcp4Notify) ==
            EFI_SUCCESS)
      rt::gBS->RegisterProtocolNotify(&gDhcp4ServiceBindingGuid, S->Dhcp4Notify, &S->Dhcp4Registration);
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(s)) return s;
  void *dhcp = nullptr;
  s = rt::gBS->OpenProtocol(child, &gDhcp4Guid, &dhcp, service->Image, service->Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(s)) {
    DestroyServiceChild(service->Controller, service->Image, &gDhcp4ServiceBindingGuid, child);
    return s;
  }
  // From here StopDhcp can undo the steps, so the failure paths below call it.
  S->Dhcp4Child = child;
  S->Dhcp4 = static_cast<EFI_DHCP4_PROTOCOL *>(dhcp);
  EFI_DHCP4_MODE_DATA mode;
  // Zeroed so that a failed GetModeData reads as not bound, with an empty option list.
  ZeroBytes(&mode, sizeof mode);
  S->Dhcp4->GetModeData(S->Dhcp4, &mode);
  if (mode.State == Dhcp4Bound) {
    OnDhcpComplete(S);
    return EFI_SUCCESS;
  }
  // Option 55, the parameter request list, with length 3: subnet mask (1), router (3) and DNS
  // servers (6).
  static UINT8 kParameterRequest[5] = {55, 3, 1, 3, 6};
  EFI_DHCP4_CONFIG_DATA config = mode.ConfigData;
  auto **options = static_cast<EFI_DHCP4_PACKET_OPTION **>(
      rt::Allocate((config.OptionCount + 1) * sizeof(EFI_DHCP4_PACKET_OPTION *)));
  if (!options) {
    StopDhcp(S);
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT32 i = 0; i < config.OptionCount; ++i) options[i] = config.OptionList[i];
  options[config.OptionCount] = reinterpret_cast<EFI_DHCP4_PACKET_OPTION *>(kParameterRequest);
  config.OptionList = options;
  ++config.OptionCount;
  s = S->Dhcp4->Configure(S->Dhcp4, &config);
  rt::Free(options);
  if (!EFI_ERROR(s)) s = rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnDhcpEvent, S, &S->Dhcp4Event);
  if (!EFI_ERROR(s)) s = S->Dhcp4->Start(S->Dhcp4, S->Dhcp4Event);
  if (EFI_ERROR(s) && s != EFI_ALREADY_STARTED) {
    StopDhcp(S);
    return s;
  }
  // Blocks a second StartDhcp until the state is reset.
  service->State = kServiceStarted;
  DispatchDeferred();
  return EFI_SUCCESS;
}

// Shared by SetManualAddress and OnDhcpComplete. An unchanged address takes a short cut that keeps
// the interface, even if a rebuild was asked for.
EFI_STATUS ApplyDefaultAddress(NicService *Service, UINT32 Ip, UINT32 Mask) {
  LinkInterface *If = Service->DefaultInterface;
  if (If->Configured && Ip == If->Ip && Mask == If->SubnetMask) {
    Service->RebuildDefault = FALSE;
    Service->State = kServiceConfigured;
    return EFI_SUCCESS;
  }
  if (Service->RebuildDefault) {
    EFI_STATUS s = RebuildDefaultInterface(Service);
    if (EFI_ERROR(s)) return s;
    // The rebuild replaces the interface object, so the earlier pointer is stale.
    If = Service->DefaultInterface;
  }
  if (Service->State == kServiceConfigured) Service->State = kServiceUnstarted;
  EFI_STATUS s = SetInterfaceAddress(If, Ip, Mask);
  if (EFI_ERROR(s)) return s;
  // Records the bound children as users of the interface's ARP child.
  if (If->ArpChild)
    LIST_FOR_EACH(e, &If->BoundChildren) {
      void *arp;
      s = rt::gBS->OpenProtocol(If->ArpChild, &gArpGuid, &arp, If->Image, ChildFromInterfaceLink(e)->Handle,
                                EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
      if (EFI_ERROR(s)) return s;
    }
  InsertRoute(Service->DefaultRoutes, Ip, Mask, 0);
  InsertRoute(Service->DefaultRoutes, Ip & Mask, Mask, 0);
  Service->RebuildDefault = FALSE;
  Service->State = kServiceConfigured;
  return EFI_SUCCESS;
}

// ---- Protocol members -------------------------------------------------------------
EFI_STATUS EFIAPI Ip4Config2SetData(EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE DataType, UINTN DataSize,
                                    VOID *Data) {
  if (!This || !Data) return EFI_INVALID_PARAMETER;
  if (DataType >= Ip4Config2DataTypeMaximum) return EFI_UNSUPPORTED;
  InterfaceSettings *S = SettingsFromProtocol(This);
  if (!S) return EFI_INVALID_PARAMETER;
  // The DHCP notifications run at the same level, so they cannot change the slot during the call.
  CallbackTpl tpl;
  SettingSlot &slot = Slot(S, DataType);
  if (slot.Status == EFI_NOT_READY) return EFI_ACCESS_DENIED;
  if (!slot.Setter) return EFI_WRITE_PROTECTED;
  EFI_STATUS s = slot.Setter(S, DataSize, Data);
  if (s == EFI_SUCCESS) {
    SignalWatchers(slot);
    WriteSettingsVariable(S);
  } else if (s == EFI_ABORTED) {
    // An unchanged value still signals the watchers, but the variable is not written.
    SignalWatchers(slot);
    s = EFI_SUCCESS;
  }
  return s;
}

EFI_STATUS EFIAPI Ip4Config2GetData(EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                    UINTN *DataSize, VOID *Data) {
  if (!This || !DataSize || (*DataSize && !Data)) return EFI_INVALID_PARAMETER;
  if (DataType >= Ip4Config2DataTypeMaximum) return EFI_NOT_FOUND;
  InterfaceSettings *S = SettingsFromProtocol(This);
  if (!S) return EFI_INVALID_PARAMETER;
  CallbackTpl tpl;
  SettingSlot &slot = Slot(S, DataType);
  // EFI_NOT_FOUND for an item not set or cleared, EFI_NOT_READY for a manual address in progress.
  if (EFI_ERROR(slot.Status)) return slot.Status;
  if (DataType == Ip4Config2DataTypeInterfaceInfo) {
    NicService *service = ServiceFromSettings(S);
    const UINT32 routes = service->DefaultRoutes ? service->DefaultRoutes->NumRoutes : 0;
    // The route table follows the structure in the caller's buffer; two routes add 24 bytes.
    const UINTN need = sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO) + routes * sizeof(EFI_IP4_ROUTE_TABLE);
    if (*DataSize < need) {
      *DataSize = need;
      return EFI_BUFFER_TOO_SMALL;
    }
    auto *info = static_cast<EFI_IP4_CONFIG2_INTERFACE_INFO *>(Data);
    CopyBytes(info, &S->InterfaceInfo, sizeof *info);
    // Address, mask and routes come from the live interface; the stored copy holds the fixed link
    // data.
    info->StationAddress = AddressFromHost(service->DefaultInterface->Ip);
    info->SubnetMask = AddressFromHost(service->DefaultInterface->SubnetMask);
    info->RouteTableSize = routes;
    info->RouteTable = routes ? reinterpret_cast<EFI_IP4_ROUTE_TABLE *>(info + 1) : nullptr;
    if (routes) ExportDefaultRoutes(service->DefaultRoutes, info->RouteTable);
    *DataSize = need;
    return EFI_SUCCESS;
  }
  if (*DataSize < slot.ValueSize) {
    *DataSize = slot.ValueSize;
    return EFI_BUFFER_TOO_SMALL;
  }
  CopyBytes(Data, slot.Value, slot.ValueSize);
  *DataSize = slot.ValueSize;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Ip4Config2RegisterDataNotify(EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                               EFI_EVENT Event) {
  if (!This || !Event) return EFI_INVALID_PARAMETER;
  if (DataType >= Ip4Config2DataTypeMaximum) return EFI_UNSUPPORTED;
  InterfaceSettings *S = SettingsFromProtocol(This);
  if (!S) return EFI_INVALID_PARAMETER;
  CallbackTpl tpl;
  TokenMap *watchers = &Slot(S, DataType).Watchers;
  // An event can watch a data type once, but may be registered for several types.
  if (FindToken(watchers, Event)) return EFI_ACCESS_DENIED;
  return InsertToken(watchers, Event, nullptr);
}

EFI_STATUS EFIAPI Ip4Config2UnregisterDataNotify(EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                                 EFI_EVENT Event) {
  if (!This || !Event) return EFI_INVALID_PARAMETER;
  if (DataType >= Ip4Config2DataTypeMaximum) return EFI_NOT_FOUND;
  InterfaceSettings *S = SettingsFromProtocol(This);
  if (!S) return EFI_INVALID_PARAMETER;
  CallbackTpl tpl;
  TokenMap *watchers = &Slot(S, DataType).Watchers;
  TokenMapItem *item = FindToken(watchers, Event);
  if (!item) return EFI_NOT_FOUND;
  RemoveTokenItem(watchers, item);
  return EFI_SUCCESS;
}
