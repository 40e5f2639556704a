// The driver-model helpers: the classifier walks every handle and every
// open record each time it is called (the commands call it per handle).
#include "shell/commands/drivers/drivers_common.h"

#include "firmware/component_name.h"
#include "firmware/loaded_image.h"
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/commands/drivers/handle_numbers.h"
#include "shell/core/shell_state.h"
#include "shell/services/device_path_text.h"
#include "shell/services/guids.h"
#include "shell/services/text_util.h"

namespace {

struct ProtocolRole {
  const EFI_GUID *Guid;
  UINT64 Role;
};
const ProtocolRole kProtocolRoles[] = {
    {&gLoadedImageGuid, ROLE_IMAGE},
    {&gDriverBindingGuid, ROLE_DRIVER_BINDING},
    {&gDriverConfiguration2Guid, ROLE_DRIVER_CONFIG},
    {&gDriverConfigurationGuid, ROLE_DRIVER_CONFIG},
    {&gDriverDiagnostics2Guid, ROLE_DRIVER_DIAG},
    {&gDriverDiagnosticsGuid, ROLE_DRIVER_DIAG},
    {&gComponentName2Guid, ROLE_COMPONENT_NAME},
    {&gComponentNameGuid, ROLE_COMPONENT_NAME},
    {&gDevicePathGuid, ROLE_DEVICE},
};

UINT64 RoleOfProtocol(const EFI_GUID &Guid) {
  for (const ProtocolRole &row : kProtocolRoles)
    if (GuidEquals(*row.Guid, Guid)) return row.Role;
  return 0;
}

UINTN IndexOf(EFI_HANDLE *Handles, UINTN Count, EFI_HANDLE Handle) {
  for (UINTN i = 0; i < Count; ++i)
    if (Handles[i] == Handle) return i;
  return Count;
}

// Marks Handle with Bits when it is one of the list.
void Mark(EFI_HANDLE *Handles, UINT64 *Roles, UINTN Count, EFI_HANDLE Handle, UINT64 Bits) {
  UINTN i = IndexOf(Handles, Count, Handle);
  if (i < Count) Roles[i] |= Bits;
}

void ApplyOpenRecord(EFI_HANDLE Drv, EFI_HANDLE Ctl, BOOLEAN DrvFound, EFI_HANDLE H,
                     const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &E, EFI_HANDLE *Handles,
                     UINT64 *Roles, UINTN Count, UINTN Index) {
  const BOOLEAN byDriver = (E.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0;
  const BOOLEAN byChild = (E.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0;
  if (Ctl == nullptr) {
    if (E.AgentHandle != Drv || !DrvFound) return;
    if (byDriver) {
      Roles[Index] |= ROLE_DEVICE | ROLE_CONTROLLER;
      Mark(Handles, Roles, Count, Drv, ROLE_DEVICE_DRIVER);
    }
    if (byChild) {
      Roles[Index] |= ROLE_DEVICE | ROLE_CONTROLLER;
      Mark(Handles, Roles, Count, Drv, ROLE_DEVICE_DRIVER | ROLE_BUS_DRIVER);
      Mark(Handles, Roles, Count, E.ControllerHandle, ROLE_DEVICE | ROLE_CHILD);
    }
    return;
  }
  if (H != Ctl) {
    if (byChild && E.ControllerHandle == Ctl) Roles[Index] |= ROLE_DEVICE | ROLE_PARENT;
    return;
  }
  if (Drv == nullptr) {
    if (byDriver) Mark(Handles, Roles, Count, E.AgentHandle, ROLE_DEVICE_DRIVER);
    if (byChild) {
      Mark(Handles, Roles, Count, E.AgentHandle, ROLE_DEVICE_DRIVER | ROLE_BUS_DRIVER);
      Mark(Handles, Roles, Count, E.ControllerHandle, ROLE_DEVICE | ROLE_CHILD);
    }
    return;
  }
  if (!DrvFound) return;
  if (byDriver && E.AgentHandle == Drv) Mark(Handles, Roles, Count, Drv, ROLE_DEVICE_DRIVER);
  if (byChild) {
    if (E.AgentHandle == Drv) Mark(Handles, Roles, Count, E.ControllerHandle, ROLE_DEVICE | ROLE_CHILD);
    Mark(Handles, Roles, Count, E.AgentHandle, ROLE_DEVICE_DRIVER | ROLE_BUS_DRIVER);
  }
}

// The first of the candidates that Supported accepts, copied into Out.
// Version 2 lists are ';'-separated RFC 4646 tags (a candidate matches a
// tag it begins, cut back at each '-'); version 1 lists are 3-letter codes.
BOOLEAN AcceptLanguage(const CHAR8 *Supported, BOOLEAN Iso639, const CHAR8 *Candidate, CHAR8 *Out,
                       UINTN OutSize) {
  if (Candidate == nullptr || Candidate[0] == 0) return FALSE;
  UINTN length = AsciiStrLen(Candidate);
  if (Iso639) {
    if (length != 3) return FALSE;
    for (const CHAR8 *p = Supported; AsciiStrLen(p) >= 3; p += 3) {
      if (__builtin_memcmp(p, Candidate, 3) == 0 && OutSize > 3) {
        __builtin_memcpy(Out, p, 3);
        Out[3] = 0;
        return TRUE;
      }
    }
    return FALSE;
  }
  while (length > 0) {
    for (const CHAR8 *tag = Supported; *tag != 0;) {
      UINTN tagLength = 0;
      while (tag[tagLength] != 0 && tag[tagLength] != ';') ++tagLength;
      if (tagLength == length && __builtin_memcmp(tag, Candidate, length) == 0 && length < OutSize) {
        __builtin_memcpy(Out, tag, length);
        Out[length] = 0;
        return TRUE;
      }
      tag += tagLength;
      if (*tag == ';') ++tag;
    }
    while (length > 0 && Candidate[length - 1] != '-') --length;
    if (length > 0) --length;
  }
  return FALSE;
}

}  // namespace

BOOLEAN ChooseDriverLanguage(const CHAR8 *Supported, BOOLEAN Iso639, const CHAR8 *Requested,
                             BOOLEAN UsePlatformLanguage, CHAR8 *Out, UINTN OutSize) {
  if (Supported == nullptr || Supported[0] == 0) return FALSE;
  if (AcceptLanguage(Supported, Iso639, Requested, Out, OutSize)) return TRUE;
  CHAR8 platform[64];
  if (UsePlatformLanguage && ReadPlatformLanguage(platform, sizeof platform) &&
      AcceptLanguage(Supported, Iso639, platform, Out, OutSize))
    return TRUE;
  UINTN first = 0;
  if (Iso639) {
    first = AsciiStrLen(Supported) >= 3 ? 3 : 0;
  } else {
    while (Supported[first] != 0 && Supported[first] != ';') ++first;
  }
  if (first == 0 || first >= OutSize) return FALSE;
  __builtin_memcpy(Out, Supported, first);
  Out[first] = 0;
  return TRUE;
}

EFI_STATUS ClassifyHandles(EFI_HANDLE Drv, EFI_HANDLE Ctl, UINTN *Count, EFI_HANDLE **Handles,
                           UINT64 **Roles) {
  *Count = 0;
  *Handles = nullptr;
  *Roles = nullptr;
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  EFI_STATUS status = rt::gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles);
  if (EFI_ERROR(status)) return status;
  auto *roles = static_cast<UINT64 *>(rt::AllocateZero((count ? count : 1) * sizeof(UINT64)));
  if (roles == nullptr) {
    rt::Free(handles);
    return EFI_OUT_OF_RESOURCES;
  }
  const BOOLEAN drvFound = Drv != nullptr && IndexOf(handles, count, Drv) < count;
  for (UINTN h = 0; h < count; ++h) {
    if (Ctl != nullptr && handles[h] == Ctl) roles[h] |= ROLE_DEVICE | ROLE_CONTROLLER;
    EFI_GUID **protocols = nullptr;
    UINTN protocolCount = 0;
    if (EFI_ERROR(rt::gBS->ProtocolsPerHandle(handles[h], &protocols, &protocolCount))) continue;
    for (UINTN p = 0; p < protocolCount; ++p) {
      roles[h] |= RoleOfProtocol(*protocols[p]);
      EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *entries = nullptr;
      UINTN entryCount = 0;
      if (EFI_ERROR(rt::gBS->OpenProtocolInformation(handles[h], protocols[p], &entries, &entryCount)))
        continue;
      for (UINTN e = 0; e < entryCount; ++e)
        ApplyOpenRecord(Drv, Ctl, drvFound, handles[h], entries[e], handles, roles, count, h);
      rt::Free(entries);
    }
    rt::Free(protocols);
  }
  *Count = count;
  *Handles = handles;
  *Roles = roles;
  return EFI_SUCCESS;
}

EFI_STATUS FindHandlesByRole(EFI_HANDLE Drv, EFI_HANDLE Ctl, UINT64 Mask, UINTN *Count,
                             EFI_HANDLE **List) {
  if (Count == nullptr || (Mask & ~(UINT64)0xFFE) != 0 || ((Mask & ROLE_CHILD) && Drv == nullptr))
    return EFI_INVALID_PARAMETER;
  *Count = 0;
  if (List) *List = nullptr;
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  UINT64 *roles = nullptr;
  EFI_STATUS status = ClassifyHandles(Drv, Ctl, &count, &handles, &roles);
  if (EFI_ERROR(status)) return status;
  EFI_HANDLE *list = nullptr;
  if (List) {
    list = static_cast<EFI_HANDLE *>(rt::AllocateZero((count + 1) * sizeof(EFI_HANDLE)));
    if (list == nullptr) status = EFI_OUT_OF_RESOURCES;
  }
  UINTN found = 0;
  for (UINTN i = 0; !EFI_ERROR(status) && i < count; ++i) {
    if ((roles[i] & Mask) != Mask) continue;
    if (list) list[found] = handles[i];
    ++found;
  }
  rt::Free(handles);
  rt::Free(roles);
  if (EFI_ERROR(status)) return status;
  *Count = found;
  if (List) {
    if (found == 0) {
      rt::Free(list);
      return EFI_NOT_FOUND;
    }
    *List = list;
  }
  return EFI_SUCCESS;
}

EFI_STATUS FindControllerDrivers(EFI_HANDLE Ctl, UINTN *Count, EFI_HANDLE **List) {
  return FindHandlesByRole(nullptr, Ctl, ROLE_DEVICE_DRIVER, Count, List);
}

UINTN CountHandlesByRole(EFI_HANDLE Drv, EFI_HANDLE Ctl, UINT64 Mask) {
  UINTN count = 0;
  return EFI_ERROR(FindHandlesByRole(Drv, Ctl, Mask, &count, nullptr)) ? 0 : count;
}

EFI_STATUS FindChildControllers(EFI_HANDLE Ctl, UINTN *Count, EFI_HANDLE **List) {
  *Count = 0;
  *List = nullptr;
  EFI_HANDLE *drivers = nullptr;
  UINTN driverCount = 0;
  EFI_STATUS status =
      FindHandlesByRole(nullptr, Ctl, ROLE_DEVICE_DRIVER | ROLE_BUS_DRIVER, &driverCount, &drivers);
  if (EFI_ERROR(status)) return status;
  UINTN all = 0;
  EFI_HANDLE *allHandles = nullptr;
  if (EFI_ERROR(rt::gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &all, &allHandles))) {
    rt::Free(drivers);
    return EFI_NOT_FOUND;
  }
  rt::Free(allHandles);
  auto *result = static_cast<EFI_HANDLE *>(rt::AllocateZero((all + 1) * sizeof(EFI_HANDLE)));
  if (result == nullptr) {
    rt::Free(drivers);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN found = 0;
  for (UINTN d = 0; d < driverCount; ++d) {
    EFI_HANDLE *children = nullptr;
    UINTN childCount = 0;
    if (EFI_ERROR(FindHandlesByRole(drivers[d], Ctl, ROLE_DEVICE | ROLE_CHILD, &childCount, &children)))
      continue;
    for (UINTN c = 0; c < childCount; ++c)
      if (IndexOf(result, found, children[c]) == found && found < all) result[found++] = children[c];
    rt::Free(children);
  }
  rt::Free(drivers);
  *Count = found;
  *List = result;
  return EFI_SUCCESS;
}

UINTN CountChildControllers(EFI_HANDLE Ctl) {
  UINTN count = 0;
  EFI_HANDLE *list = nullptr;
  if (EFI_ERROR(FindChildControllers(Ctl, &count, &list))) return 0;
  rt::Free(list);
  return count;
}

EFI_HANDLE *GetHandleList(EFI_GUID *Protocol) {
  EFI_LOCATE_SEARCH_TYPE type = Protocol ? ByProtocol : AllHandles;
  UINTN size = 0;
  EFI_STATUS status = rt::gBS->LocateHandle(type, Protocol, nullptr, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL || size == 0) return nullptr;
  auto *list = static_cast<EFI_HANDLE *>(rt::AllocateZero(size + sizeof(EFI_HANDLE)));
  if (list == nullptr) return nullptr;
  if (EFI_ERROR(rt::gBS->LocateHandle(type, Protocol, nullptr, &size, list))) {
    rt::Free(list);
    return nullptr;
  }
  return list;
}

EFI_HANDLE *GetHandleListOfEither(EFI_GUID *First, EFI_GUID *Second) {
  EFI_HANDLE *lists[2] = {GetHandleList(First), GetHandleList(Second)};
  UINTN total = 0;
  for (EFI_HANDLE *list : lists)
    for (EFI_HANDLE *h = list; h != nullptr && *h != nullptr; ++h) ++total;
  EFI_HANDLE *result = nullptr;
  if (total != 0) result = static_cast<EFI_HANDLE *>(rt::AllocateZero((total + 1) * sizeof(EFI_HANDLE)));
  UINTN count = 0;
  for (EFI_HANDLE *list : lists) {
    for (EFI_HANDLE *h = list; result != nullptr && h != nullptr && *h != nullptr; ++h)
      if (IndexOf(result, count, *h) == count) result[count++] = *h;
    rt::Free(list);
  }
  return result;
}

BOOLEAN HandleHas(EFI_HANDLE Handle, EFI_GUID *Protocol) {
  return Handle != nullptr &&
         !EFI_ERROR(rt::gBS->OpenProtocol(Handle, Protocol, nullptr, rt::gImageHandle, nullptr,
                                          EFI_OPEN_PROTOCOL_TEST_PROTOCOL));
}

CHAR16 ControllerTypeLetter(EFI_HANDLE Ctl) {
  if (CountHandlesByRole(nullptr, Ctl, ROLE_PARENT) == 0) return u'R';
  return CountChildControllers(Ctl) != 0 ? u'B' : u'D';
}

CHAR16 *DeviceNameOf(EFI_HANDLE Handle, UINT32 Flags, const CHAR8 *Language) {
  EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
  CHAR16 *name = nullptr;
  if (shell == nullptr ||
      EFI_ERROR(shell->GetDeviceName(Handle, Flags, const_cast<CHAR8 *>(LanguageOrNull(Language)), &name)))
    return nullptr;
  return name;
}

CHAR16 *DriverNameOf(EFI_HANDLE Driver, const CHAR8 *Language) {
  struct {
    EFI_GUID *Guid;
    BOOLEAN Iso639;
  } const kVersions[] = {{&gComponentName2Guid, FALSE}, {&gComponentNameGuid, TRUE}};
  for (const auto &version : kVersions) {
    void *interface = nullptr;
    if (EFI_ERROR(rt::gBS->OpenProtocol(Driver, version.Guid, &interface, rt::gImageHandle, nullptr,
                                        EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
        interface == nullptr)
      continue;
    auto *names = static_cast<EFI_COMPONENT_NAME_PROTOCOL *>(interface);
    CHAR8 language[64];
    CHAR16 *name = nullptr;
    if (ChooseDriverLanguage(names->SupportedLanguages, version.Iso639, LanguageOrNull(Language), TRUE,
                             language, sizeof language) &&
        !EFI_ERROR(names->GetDriverName(names, language, &name)) && name != nullptr)
      return StrDup(name);
  }
  return nullptr;
}

CHAR16 *ImageNameOf(EFI_HANDLE Image) {
  void *interface = nullptr;
  if (EFI_ERROR(rt::gBS->OpenProtocol(Image, &gLoadedImageGuid, &interface, rt::gImageHandle, nullptr,
                                      EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      interface == nullptr)
    return nullptr;
  auto *image = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(interface);
  return image->FilePath ? RenderDevicePath(image->FilePath, TRUE, TRUE) : nullptr;
}

BOOLEAN HexArgument(const CHAR16 *Text, UINTN *Number) {
  UINT64 value = 0;
  if (Text == nullptr || *Text == 0 || EFI_ERROR(ConvertTextToUint64(Text, &value, TRUE, FALSE)))
    return FALSE;
  *Number = (UINTN)value;
  return TRUE;
}

EFI_HANDLE HandleFromArgument(const CHAR16 *Text) {
  UINTN number = 0;
  return HexArgument(Text, &number) ? GetHandleFromNumber(number) : nullptr;
}

BOOLEAN TakeLanguageFlag(const ParsedArgs *Args, const CHAR16 *Command, CHAR8 *Out, UINTN OutSize) {
  Out[0] = 0;
  if (!ArgsHasFlag(Args, u"-l")) return TRUE;
  const CHAR16 *value = ArgsFlagValue(Args, u"-l");
  if (value == nullptr || *value == 0) {
    Print(Driver1Msg::STR_GEN_NO_VALUE, Command, u"-l");
    return FALSE;
  }
  UINTN i = 0;
  for (; value[i] != 0 && i + 1 < OutSize; ++i) Out[i] = (CHAR8)(value[i] & 0xFF);
  Out[i] = 0;
  return TRUE;
}

// ---- Connecting ----------------------------------------------------------------------

namespace {

BOOLEAN gReconnectMode;

constexpr UINT8 kEndType = 0x7F, kEndInstance = 0x01, kEndEntire = 0xFF;
constexpr UINT8 kMessagingType = 0x03, kUsbClassSubType = 0x0F, kUsbWwidSubType = 0x10;

UINTN NodeLength(const UINT8 *Node) { return (UINTN)Node[2] | ((UINTN)Node[3] << 8); }

// The length in bytes of the instance at Path (its end node excluded),
// within Size bytes. FALSE when a node is malformed or the instance runs
// past the end. *Last is set when the instance ends the whole path.
BOOLEAN MeasureInstance(const UINT8 *Path, UINTN Size, UINTN *Length, BOOLEAN *Last) {
  UINTN offset = 0;
  while (offset + 4 <= Size) {
    const UINT8 *node = Path + offset;
    UINTN length = NodeLength(node);
    if (length < 4 || length > Size - offset) return FALSE;
    if (node[0] == kEndType && (node[1] == kEndInstance || node[1] == kEndEntire)) {
      *Last = node[1] == kEndEntire;
      *Length = offset;
      return TRUE;
    }
    offset += length;
  }
  return FALSE;
}

// A copy of the instance's nodes with an end-of-path node (caller frees).
EFI_DEVICE_PATH_PROTOCOL *CopyInstance(const UINT8 *Path, UINTN Length) {
  auto *copy = static_cast<UINT8 *>(rt::Allocate(Length + 4));
  if (copy == nullptr) return nullptr;
  __builtin_memcpy(copy, Path, Length);
  const UINT8 end[4] = {kEndType, kEndEntire, 4, 0};
  __builtin_memcpy(copy + Length, end, 4);
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(copy);
}

BOOLEAN IsUsbClassInstance(const EFI_DEVICE_PATH_PROTOCOL *Instance) {
  return Instance->Type == kMessagingType &&
         (Instance->SubType == kUsbClassSubType || Instance->SubType == kUsbWwidSubType);
}

// Connects the root bridges, then offers the instance to every USB host
// controller (PCI class 0C, sub-class 03).
BOOLEAN ConnectUsbInstance(EFI_DEVICE_PATH_PROTOCOL *Instance) {
  OwnedPool<EFI_HANDLE> bridges(GetHandleList(&gPciRootBridgeIoGuid));
  for (EFI_HANDLE *h = bridges.get(); h != nullptr && *h != nullptr; ++h)
    rt::gBS->ConnectController(*h, nullptr, nullptr, FALSE);
  BOOLEAN connected = FALSE;
  OwnedPool<EFI_HANDLE> functions(GetHandleList(&gPciIoGuid));
  for (EFI_HANDLE *h = functions.get(); h != nullptr && *h != nullptr; ++h) {
    void *interface = nullptr;
    if (EFI_ERROR(rt::gBS->HandleProtocol(*h, &gPciIoGuid, &interface)) || interface == nullptr) continue;
    auto *pci = static_cast<EFI_PCI_IO_PROTOCOL *>(interface);
    UINT8 classCode[3] = {};
    if (EFI_ERROR(pci->Pci.Read(pci, EfiPciIoWidthUint8, 9, 3, classCode))) continue;
    if (classCode[2] != 0x0C || classCode[1] != 0x03) continue;
    if (!EFI_ERROR(rt::gBS->ConnectController(*h, nullptr, Instance, FALSE))) connected = TRUE;
  }
  return connected;
}

// Connects handle after handle along the instance until it is all used.
BOOLEAN ConnectAlongPath(EFI_DEVICE_PATH_PROTOCOL *Instance) {
  EFI_HANDLE previous = nullptr;
  for (;;) {
    EFI_DEVICE_PATH_PROTOCOL *remaining = Instance;
    EFI_HANDLE handle = nullptr;
    if (EFI_ERROR(rt::gBS->LocateDevicePath(&gDevicePathGuid, &remaining, &handle)) || handle == previous)
      return FALSE;
    previous = handle;
    if (EFI_ERROR(rt::gBS->ConnectController(handle, nullptr, remaining, FALSE))) return FALSE;
    if (remaining->Type == kEndType) return TRUE;
  }
}

}  // namespace

EFI_STATUS ConnectFromConsoleVariable(const CHAR16 *Name) {
  UINTN size = 0;
  EFI_STATUS status = rt::gRT->GetVariable(const_cast<CHAR16 *>(Name), &gGlobalVariableGuid, nullptr, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(status) ? status : EFI_UNSUPPORTED;
  OwnedPool<UINT8> value(static_cast<UINT8 *>(rt::Allocate(size ? size : 1)));
  if (!value) return EFI_OUT_OF_RESOURCES;
  status = rt::gRT->GetVariable(const_cast<CHAR16 *>(Name), &gGlobalVariableGuid, nullptr, &size, value.get());
  if (EFI_ERROR(status)) return status;
  BOOLEAN any = FALSE;
  for (UINTN offset = 0; offset < size;) {
    BOOLEAN last = FALSE;
    UINTN length = 0;
    if (!MeasureInstance(value.get() + offset, size - offset, &length, &last)) break;
    OwnedPool<EFI_DEVICE_PATH_PROTOCOL> instance(CopyInstance(value.get() + offset, length));
    if (!instance) return EFI_OUT_OF_RESOURCES;
    if (length != 0 && (IsUsbClassInstance(instance.get()) ? ConnectUsbInstance(instance.get())
                                                           : ConnectAlongPath(instance.get())))
      any = TRUE;
    if (last) break;
    offset += length + 4;
  }
  return any ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS ConnectConsoleVariables() {
  static const CHAR16 *const kNames[] = {u"ConInDev", u"ConOutDev", u"ErrOutDev", u"ErrOut", u"ConIn", u"ConOut"};
  EFI_STATUS first = EFI_SUCCESS;
  for (const CHAR16 *name : kNames) {
    EFI_STATUS status = ConnectFromConsoleVariable(name);
    if (EFI_ERROR(status) && !EFI_ERROR(first)) first = status;
  }
  return first;
}

void SetReconnectMode(BOOLEAN On) { gReconnectMode = On; }
BOOLEAN InReconnectMode() { return gReconnectMode; }
