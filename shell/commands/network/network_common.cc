// IPv4 address text, media detection and interface information for the
// network commands.
#include "shell/commands/network/network_common.h"

#include "firmware/runtime/image.h"
#include "shell/services/guids.h"
#include "shell/services/text_util.h"

// Turns address and number text into binary values and reads network state through UEFI protocols.
// The parsers write their result only once the whole text has been accepted. DetectMediaPresent
// finds the card behind a controller and settles the link state from what the card reports, from a
// restart of a running card or from a short start of an idle one. ReadInterfaceInfo checks the
// bounds of the route table so that callers can walk it by its count. OpenServiceChild and
// CloseServiceChild form a pair, and the open calls the close to undo a half-made child.
EFI_STATUS ParseIpv4Text(const CHAR16 *Text, EFI_IPv4_ADDRESS *Address) {
  if (!Text || !Address) return EFI_INVALID_PARAMETER;
  OwnedPool<CHAR8> narrow(WideToAsciiDup(Text));
  if (!narrow) return EFI_OUT_OF_RESOURCES;
  UINT8 bytes[4] = {};
  UINTN part = 0;
  UINT32 value = 0;
  BOOLEAN inNumber = TRUE;  // digits still count towards the part's value
  for (const CHAR8 *c = narrow.get();; ++c) {
    if (*c == '.' || *c == 0) {
      if (value > 255) return EFI_INVALID_PARAMETER;
      bytes[part++] = static_cast<UINT8>(value);
      if (*c == 0) break;
      // A dot after the fourth part would start a fifth, so it is refused before bytes could be
      // overrun.
      if (part == 4) return EFI_INVALID_PARAMETER;
      value = 0;
      inNumber = TRUE;
    } else if (*c >= '0' && *c <= '9') {
      if (inNumber && value <= 255) value = value * 10 + static_cast<UINT32>(*c - '0');
    } else if (*c == '/' && part == 3) {
      inNumber = FALSE;  // a prefix length after the last part is ignored
    } else {
      return EFI_INVALID_PARAMETER;
    }
  }
  if (part != 4) return EFI_INVALID_PARAMETER;
  for (UINTN i = 0; i < 4; ++i) Address->Addr[i] = bytes[i];
  return EFI_SUCCESS;
}

// Collects the groups in reading order, notes where "::" stood, and then spreads them over the
// eight places. In "fe80::1" the groups are fe80 and 1 with gap 1: the first goes to place 0, the
// second to 8 - (2 - 1) = 7, and the places between stay zero.
EFI_STATUS ParseIpv6Text(const CHAR16 *Text, EFI_IPv6_ADDRESS *Address) {
  if (!Text || !Address) return EFI_INVALID_PARAMETER;
  UINT16 groups[8] = {};
  UINTN count = 0;
  INTN gap = -1;  // index of the group that "::" stands before
  const CHAR16 *c = Text;
  // A leading "::" is taken here because the loop expects a group first. The text "::" alone
  // leaves no groups and gives the all-zero address.
  if (c[0] == u':' && c[1] == u':') {
    gap = 0;
    c += 2;
  }
  while (*c) {
    if (count == 8) return EFI_INVALID_PARAMETER;
    UINT32 value = 0;
    UINTN digits = 0;
    for (; HexDigitValue(*c) >= 0; ++c) {
      if (++digits > 4) return EFI_INVALID_PARAMETER;
      value = value * 16 + static_cast<UINT32>(HexDigitValue(*c));
    }
    if (digits == 0) return EFI_INVALID_PARAMETER;
    groups[count++] = static_cast<UINT16>(value);
    if (*c == 0) break;
    if (*c != u':') return EFI_INVALID_PARAMETER;
    ++c;
    if (*c == u':') {
      // A second "::" would leave the lengths of the two zero runs open.
      if (gap >= 0) return EFI_INVALID_PARAMETER;
      gap = static_cast<INTN>(count);
      ++c;
    } else if (*c == 0) {
      // Refuses a single colon at the end, as in "1:2:". A closing "::" went through the branch
      // above.
      return EFI_INVALID_PARAMETER;
    }
  }
  // Without "::" all eight groups must be present; with it at most seven, so that it stands for at
  // least one zero group.
  if (gap < 0 ? count != 8 : count > 7) return EFI_INVALID_PARAMETER;
  UINT16 full[8] = {};
  const UINTN head = gap < 0 ? count : static_cast<UINTN>(gap);
  for (UINTN i = 0; i < head; ++i) full[i] = groups[i];
  for (UINTN i = head; i < count; ++i) full[8 - (count - i)] = groups[i];
  for (UINTN i = 0; i < 8; ++i) {
    // The address is kept in network order, high byte of each group first.
    Address->Addr[2 * i] = static_cast<UINT8>(full[i] >> 8);
    Address->Addr[2 * i + 1] = static_cast<UINT8>(full[i]);
  }
  return EFI_SUCCESS;
}

namespace {
// Looks on the controller itself first, then follows its device path to the nearest handle
// carrying the simple network protocol. Returns null when neither leads to a card.
EFI_SIMPLE_NETWORK_PROTOCOL *FindSimpleNetwork(EFI_HANDLE Controller) {
  void *snp = nullptr;
  if (rt::gBS->HandleProtocol(Controller, &gSimpleNetworkGuid, &snp) == EFI_SUCCESS && snp)
    return static_cast<EFI_SIMPLE_NETWORK_PROTOCOL *>(snp);
  void *path = nullptr;
  if (rt::gBS->HandleProtocol(Controller, &gDevicePathGuid, &path) != EFI_SUCCESS || !path) return nullptr;
  EFI_DEVICE_PATH_PROTOCOL *remaining = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(path);
  EFI_HANDLE card = nullptr;
  if (rt::gBS->LocateDevicePath(&gSimpleNetworkGuid, &remaining, &card) != EFI_SUCCESS) return nullptr;
  if (rt::gBS->HandleProtocol(card, &gSimpleNetworkGuid, &snp) != EFI_SUCCESS) return nullptr;
  return static_cast<EFI_SIMPLE_NETWORK_PROTOCOL *>(snp);
}

// Shuts an initialized card down and brings it up again, restoring its
// receive filters and multicast list.
EFI_STATUS CycleInitializedCard(EFI_SIMPLE_NETWORK_PROTOCOL *Snp, BOOLEAN *MediaPresent) {
  EFI_SIMPLE_NETWORK_MODE *mode = Snp->Mode;
  // Filters and multicast list are copied before Shutdown, since the restart does not keep them
  // and mode is the card's live data.
  const UINT32 setting = mode->ReceiveFilterSetting;
  const UINT32 mask = mode->ReceiveFilterMask;
  const UINTN groups = mode->MCastFilterCount <= MAX_MCAST_FILTER_CNT ? mode->MCastFilterCount : MAX_MCAST_FILTER_CNT;
  OwnedPool<EFI_MAC_ADDRESS> saved;
  if (groups) {
    saved = AllocateOwned<EFI_MAC_ADDRESS>(groups);
    if (!saved) return EFI_OUT_OF_RESOURCES;
    __builtin_memcpy(saved.get(), mode->MCastFilter, groups * sizeof(EFI_MAC_ADDRESS));
  }
  EFI_STATUS status = Snp->Shutdown(Snp);
  if (!EFI_ERROR(status)) status = Snp->Stop(Snp);
  if (!EFI_ERROR(status)) status = Snp->Start(Snp);
  if (!EFI_ERROR(status)) status = Snp->Initialize(Snp, 0, 0);
  if (EFI_ERROR(status)) return status;
  *MediaPresent = mode->MediaPresent;
  // Enables the saved filters and disables the supported ones that were off: with mask 0x1F and
  // setting 0x05 the disable set is 0x1A. With no saved groups the multicast list is reset instead
  // of loaded.
  return Snp->ReceiveFilters(Snp, setting, mask ^ setting, groups == 0, groups, saved.get());
}

// Initializes a stopped or started card for one look at its media and
// leaves it as it was found.
EFI_STATUS ProbeIdleCard(EFI_SIMPLE_NETWORK_PROTOCOL *Snp, BOOLEAN *MediaPresent) {
  // Remembered because the way back differs: Shutdown returns an initialized card to started, and
  // only a card found stopped needs Stop as well.
  const BOOLEAN wasStopped = Snp->Mode->State == EfiSimpleNetworkStopped;
  if (wasStopped) {
    EFI_STATUS status = Snp->Start(Snp);
    if (EFI_ERROR(status)) return status;
  }
  EFI_STATUS status = Snp->Initialize(Snp, 0, 0);
  if (!EFI_ERROR(status)) {
    *MediaPresent = Snp->Mode->MediaPresent;
    Snp->Shutdown(Snp);
  } else {
    // A failed Initialize is reported as EFI_DEVICE_ERROR whatever status it gave.
    status = EFI_DEVICE_ERROR;
  }
  if (wasStopped) Snp->Stop(Snp);
  return status;
}
}  // namespace

EFI_STATUS DetectMediaPresent(EFI_HANDLE Controller, BOOLEAN *MediaPresent) {
  EFI_SIMPLE_NETWORK_PROTOCOL *snp = FindSimpleNetwork(Controller);
  if (!snp || !snp->Mode || !MediaPresent) return EFI_INVALID_PARAMETER;
  // A card that cannot tell is taken as connected, so that callers do not pass over it.
  if (!snp->Mode->MediaPresentSupported) {
    *MediaPresent = TRUE;
    return EFI_SUCCESS;
  }
  UINT32 interrupts = 0;
  // GetStatus is called for its side effect of refreshing Mode->MediaPresent; the interrupt bits
  // are not used.
  EFI_STATUS status = snp->GetStatus(snp, &interrupts, nullptr);
  if (EFI_ERROR(status)) return status;
  if (snp->Mode->MediaPresent) {
    *MediaPresent = TRUE;
    return EFI_SUCCESS;
  }
  switch (snp->Mode->State) {
  // The card is cycled only after it has reported no media, so a working link is not interrupted.
  case EfiSimpleNetworkInitialized: return CycleInitializedCard(snp, MediaPresent);
  case EfiSimpleNetworkStopped:
  case EfiSimpleNetworkStarted: return ProbeIdleCard(snp, MediaPresent);
  default: return EFI_DEVICE_ERROR;
  }
}

EFI_STATUS ReadInterfaceInfo(EFI_IP4_CONFIG2_PROTOCOL *Config, OwnedPool<EFI_IP4_CONFIG2_INTERFACE_INFO> *Info) {
  UINTN size = 0;
  EFI_STATUS status = Config->GetData(Config, Ip4Config2DataTypeInterfaceInfo, &size, nullptr);
  // The query has no room for data, so a success here makes no sense and becomes EFI_DEVICE_ERROR.
  if (status != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(status) ? status : EFI_DEVICE_ERROR;
  if (size < sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO)) return EFI_DEVICE_ERROR;
  OwnedPool<EFI_IP4_CONFIG2_INTERFACE_INFO> info(static_cast<EFI_IP4_CONFIG2_INTERFACE_INFO *>(rt::AllocateZero(size)));
  if (!info) return EFI_OUT_OF_RESOURCES;
  status = Config->GetData(Config, Ip4Config2DataTypeInterfaceInfo, &size, info.get());
  if (EFI_ERROR(status)) return status;
  // The route table must lie inside what was read.
  const UINT8 *start = reinterpret_cast<const UINT8 *>(info.get());
  const UINT8 *routes = reinterpret_cast<const UINT8 *>(info->RouteTable);
  const UINTN room = size - sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO);
  // The table must start behind the fixed part and end within the bytes read. Dividing room first
  // keeps the later multiplication from overflowing: with 24 bytes of room and 12-byte routes, a
  // count above 2 is refused. A table that fails is dropped by setting its count to 0, and the
  // rest of the information stays usable.
  if (info->RouteTableSize != 0 &&
      (routes < start + sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO) || routes > start + size ||
       info->RouteTableSize > room / sizeof(EFI_IP4_ROUTE_TABLE) ||
       static_cast<UINTN>(start + size - routes) < info->RouteTableSize * sizeof(EFI_IP4_ROUTE_TABLE)))
    info->RouteTableSize = 0;
  *Info = static_cast<OwnedPool<EFI_IP4_CONFIG2_INTERFACE_INFO> &&>(info);
  return EFI_SUCCESS;
}

// Child is cleared first, so that CreateChild gets a null handle and makes a new one, and so that
// CloseServiceChild can tell which steps were done.
EFI_STATUS OpenServiceChild(EFI_HANDLE Controller, EFI_GUID *BindingGuid, EFI_GUID *ProtocolGuid,
                            ServiceChild *Child) {
  *Child = {};
  Child->Controller = Controller;
  Child->Protocol = ProtocolGuid;
  void *binding = nullptr;
  EFI_STATUS s = rt::gBS->HandleProtocol(Controller, BindingGuid, &binding);
  if (EFI_ERROR(s)) return s;
  Child->Binding = static_cast<EFI_SERVICE_BINDING_PROTOCOL *>(binding);
  s = Child->Binding->CreateChild(Child->Binding, &Child->Handle);
  if (!EFI_ERROR(s))
    s = rt::gBS->OpenProtocol(Child->Handle, ProtocolGuid, &Child->Interface, rt::gImageHandle, Controller,
                              EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(s)) {
    // The protocol was not opened, so the close below must only destroy the child.
    Child->Interface = nullptr;
    CloseServiceChild(Child);
  }
  return s;
}

// Closes the protocol before destroying the child that carries it. Both fields end up null, so a
// second call, or one on a zeroed child, does nothing.
void CloseServiceChild(ServiceChild *Child) {
  if (Child->Interface)
    rt::gBS->CloseProtocol(Child->Handle, const_cast<EFI_GUID *>(Child->Protocol), rt::gImageHandle,
                           Child->Controller);
  if (Child->Handle) Child->Binding->DestroyChild(Child->Binding, Child->Handle);
  Child->Interface = nullptr;
  Child->Handle = nullptr;
}

BOOLEAN ReadDecimalInRange(const CHAR16 *Text, UINT32 Low, UINT32 High, UINT32 *Value) {
  if (!Text || !*Text) return FALSE;
  UINT64 v = 0;
  for (const CHAR16 *c = Text; *c; ++c) {
    if (*c < u'0' || *c > u'9') return FALSE;
    v = v * 10 + static_cast<UINT64>(*c - u'0');
    // Checked after each digit, so v stays below 10 times the 32-bit range and cannot overflow 64
    // bits however long the text is. Leading zeros are accepted: "0016" reads as 16.
    if (v > High) return FALSE;
  }
  if (v < Low) return FALSE;
  *Value = static_cast<UINT32>(v);
  return TRUE;
}

// The outputs are cleared first, so a failing search leaves no handles to free.
EFI_STATUS LocateIp4Controllers(UINTN *Count, EFI_HANDLE **Handles) {
  *Count = 0;
  *Handles = nullptr;
  return rt::gBS->LocateHandleBuffer(ByProtocol, &gIp4ServiceBindingGuid, nullptr, Count, Handles);
}
