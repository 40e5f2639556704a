// drv_samplebus: a bus driver for the driver-model tests. Its entry point
// publishes two controllers with the sample bus protocol: first an empty bus
// (VenHw(...81FF)), which the driver manages without children, then the
// sample bus root (VenHw(...8100)), for which Start creates the children
// Ctrl(0)..Ctrl(4), each with a device path and the sample device protocol,
// and opens the bus protocol for each BY_CHILD_CONTROLLER. A
// RemainingDevicePath of Ctrl(N) creates child N only, an end node none.
// Component names 2 ("en-US", "fr-FR") and 1 ("eng", "fra"); Unload
// removes everything.
#include "tests/images/drv_samplebus/sample_bus.h"

namespace {

// Implements a bus driver whose controllers are made by its own entry point, after which the
// firmware drives it through gBinding: Supported probes a controller, Start creates children and
// Stop removes them. The shared state is gChildren, where CreateChild enters a child once it is
// fully installed and DestroyChild clears it. Both name tables use the same two functions, which
// tell the versions apart by the This pointer. Unload disconnects both controllers first and
// removes the driver's own protocols last, because disconnecting needs the binding.
EFI_GUID gBusGuid = SAMPLE_BUS_PROTOCOL_GUID;
EFI_GUID gDeviceGuid = SAMPLE_DEVICE_PROTOCOL_GUID;
EFI_GUID gBindingGuid = EFI_DRIVER_BINDING_PROTOCOL_GUID;
EFI_GUID gName2Guid = EFI_COMPONENT_NAME2_PROTOCOL_GUID;
EFI_GUID gNameGuid = EFI_COMPONENT_NAME_PROTOCOL_GUID;
EFI_GUID gLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
EFI_GUID gDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;

// Device and Path are installed by address as the child's protocol interfaces, so this memory must
// neither move nor be freed until they are uninstalled.
struct Child {
  SampleDevice Device;
  SampleChildPath Path;
  EFI_HANDLE Handle;
};

SampleBus gBus = {kSampleBusMagic, kSampleSlots};
SampleBus gEmptyBus = {kSampleBusMagic, 0};
// Node lengths are stored low byte first: 20 is the 4-byte header plus the 16-byte GUID, and the
// end node is a bare header of 4.
SampleRootPath gRootPath = {
    {{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {20, 0}}, SAMPLE_BUS_PATH_GUID},
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}}};
SampleRootPath gEmptyPath = {
    {{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {20, 0}}, SAMPLE_EMPTY_BUS_PATH_GUID},
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}}};
// Supported, Start and GetControllerName compare against these handles to tell the bus with
// children from the empty one.
EFI_HANDLE gRoot, gEmptyRoot;
Child *gChildren[kSampleSlots];  // pool, owned by the driver while the child exists

// Declared ahead because the protocol tables below need the addresses of these functions.
EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                            EFI_DEVICE_PATH_PROTOCOL *Remaining);
EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *Remaining);
EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN Count, EFI_HANDLE *Children);
EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME_PROTOCOL *This, CHAR8 *Language, CHAR16 **Name);
EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                    CHAR8 *Language, CHAR16 **Name);

// The two null handles are filled in by ImageMain before the binding is installed.
EFI_DRIVER_BINDING_PROTOCOL gBinding = {Supported, Start, Stop, 0x20, nullptr, nullptr};
// Version 2 separates its tags with semicolons, while version 1 runs three-letter codes together;
// SampleLanguageSupported needs to be told which form it reads.
CHAR8 gLanguages2[] = "en-US;fr-FR";
CHAR8 gLanguages1[] = "engfra";
EFI_COMPONENT_NAME2_PROTOCOL gName2 = {GetDriverName, GetControllerName, gLanguages2};
EFI_COMPONENT_NAME_PROTOCOL gName = {GetDriverName, GetControllerName, gLanguages1};
// One buffer serves all children and both languages, so a name returned from it holds only until
// the next child name is asked for.
CHAR16 gChildName[40];

// The table called through decides which French code counts: fra for gName, fr-FR for gName2.
bool French(EFI_COMPONENT_NAME_PROTOCOL *This, const CHAR8 *Language) {
  return This == &gName ? SampleStringsEqual(Language, "fra") : SampleStringsEqual(Language, "fr-FR");
}

// The slot a remaining device path names: kSampleSlots for none (null: all
// slots), kSampleSlots + 1 for an end node, kSampleSlots + 2 when it names
// no slot of this bus.
UINT32 RequestedSlot(EFI_DEVICE_PATH_PROTOCOL *Remaining) {
  // With five slots the special results are 5 for all, 6 for none and 7 for a path that isn't
  // ours, so any result below 5 is a real slot.
  if (!Remaining) return kSampleSlots;
  // Must come before the node checks, which would otherwise reject an end node as foreign.
  if (Remaining->Type == END_DEVICE_PATH_TYPE) return kSampleSlots + 1;
  auto *c = reinterpret_cast<CONTROLLER_DEVICE_PATH *>(Remaining);
  if (Remaining->Type != HARDWARE_DEVICE_PATH || Remaining->SubType != HW_CONTROLLER_DP ||
      Remaining->Length[0] != sizeof(CONTROLLER_DEVICE_PATH) || Remaining->Length[1] != 0)
    return kSampleSlots + 2;
  UINT32 n;
  // Copied bytewise because a device path node needn't be aligned.
  __builtin_memcpy(&n, &c->ControllerNumber, 4);
  // Ctrl(3) gives 3, while Ctrl(5) gives 7 and is refused.
  return n < kSampleSlots ? n : kSampleSlots + 2;
}

bool AllChildrenPresent() {
  for (Child *c : gChildren)
    if (!c) return false;
  return true;
}

EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                            EFI_DEVICE_PATH_PROTOCOL *Remaining) {
  UINT32 slot = RequestedSlot(Remaining);
  if (slot == kSampleSlots + 2) return EFI_UNSUPPORTED;
  void *bus = nullptr;
  // Opening BY_DRIVER is the real test: it fails if another driver holds the bus, and reports
  // EFI_ALREADY_STARTED if this one does.
  EFI_STATUS s = rt::gBS->OpenProtocol(Controller, &gBusGuid, &bus, This->DriverBindingHandle, Controller,
                                       EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (s == EFI_ALREADY_STARTED && Controller != gRoot) return s;
  if (s == EFI_ALREADY_STARTED) {
    // Started already: supported again only for a child not yet created.
    if (slot < kSampleSlots) return gChildren[slot] ? EFI_ALREADY_STARTED : EFI_SUCCESS;
    // After a Start for Ctrl(2) alone, a null path gives slot 5 with four children absent, so the
    // bus is supported again. An end node asks for nothing new and gets EFI_ALREADY_STARTED.
    return slot == kSampleSlots && !AllChildrenPresent() ? EFI_SUCCESS : EFI_ALREADY_STARTED;
  }
  if (EFI_ERROR(s)) return s;
  // Undoes the probe. The already-started cases return before this point, since closing there
  // would drop the open that Start made.
  rt::gBS->CloseProtocol(Controller, &gBusGuid, This->DriverBindingHandle, Controller);
  return EFI_SUCCESS;
}

// Closes the child's open of the bus before uninstalling its protocols, and puts that open back if
// the uninstall fails, so parent and child stay linked.
EFI_STATUS DestroyChild(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, Child *c) {
  rt::gBS->CloseProtocol(Controller, &gBusGuid, This->DriverBindingHandle, c->Handle);
  EFI_STATUS s = rt::gBS->UninstallMultipleProtocolInterfaces(c->Handle, &gDevicePathGuid, &c->Path, &gDeviceGuid,
                                                              &c->Device, nullptr);
  if (EFI_ERROR(s)) {
    // A driver of the child refused to stop: the child stays ours.
    void *bus = nullptr;
    rt::gBS->OpenProtocol(Controller, &gBusGuid, &bus, This->DriverBindingHandle, c->Handle,
                          EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    return s;
  }
  // Must precede the free, as the slot number is read from the child itself.
  gChildren[c->Device.Slot] = nullptr;
  rt::Free(c);
  return EFI_SUCCESS;
}

EFI_STATUS CreateChild(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINT32 slot) {
  // Zeroed memory leaves Handle null, which makes the install below create a new handle.
  auto *c = static_cast<Child *>(rt::AllocateZero(sizeof(Child)));
  if (!c) return EFI_OUT_OF_RESOURCES;
  c->Device = {kSampleDeviceMagic, slot};
  // The child's path is the root's vendor node followed by Ctrl(slot), so it extends the path of
  // its parent.
  c->Path.Vendor = gRootPath.Vendor;
  c->Path.Controller.Header = {HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, {sizeof(CONTROLLER_DEVICE_PATH), 0}};
  c->Path.Controller.ControllerNumber = slot;
  c->Path.End = gRootPath.End;
  EFI_STATUS s = rt::gBS->InstallMultipleProtocolInterfaces(&c->Handle, &gDevicePathGuid, &c->Path, &gDeviceGuid,
                                                            &c->Device, nullptr);
  if (EFI_ERROR(s)) {
    rt::Free(c);
    return s;
  }
  void *bus = nullptr;
  // Records the new handle as a child of the bus, which is how the firmware knows what to pass to
  // Stop.
  s = rt::gBS->OpenProtocol(Controller, &gBusGuid, &bus, This->DriverBindingHandle, c->Handle,
                            EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  if (EFI_ERROR(s)) {
    rt::gBS->UninstallMultipleProtocolInterfaces(c->Handle, &gDevicePathGuid, &c->Path, &gDeviceGuid, &c->Device,
                                                 nullptr);
    rt::Free(c);
    return s;
  }
  // Entered only after both steps succeeded, so the other functions don't meet a half-made child.
  gChildren[slot] = c;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                        EFI_DEVICE_PATH_PROTOCOL *Remaining) {
  UINT32 slot = RequestedSlot(Remaining);
  if (slot == kSampleSlots + 2) return EFI_UNSUPPORTED;
  void *bus = nullptr;
  EFI_STATUS s = rt::gBS->OpenProtocol(Controller, &gBusGuid, &bus, This->DriverBindingHandle, Controller,
                                       EFI_OPEN_PROTOCOL_BY_DRIVER);
  // True only when this call opened the bus. A later Start that adds children finds it already
  // open and must not close it on failure.
  bool opened = s == EFI_SUCCESS;
  if (EFI_ERROR(s) && s != EFI_ALREADY_STARTED) return s;
  if (Controller != gRoot) return s;  // the empty bus has no children
  EFI_STATUS result = EFI_SUCCESS;
  for (UINT32 i = 0; i < kSampleSlots; ++i) {
    // Slot 2 lets only i = 2 through, slot 5 lets through each child not yet present, and slot 6
    // skips them all.
    if (gChildren[i] || (slot < kSampleSlots && slot != i) || slot == kSampleSlots + 1) continue;
    s = CreateChild(This, Controller, i);
    // One failure doesn't end the loop; the last error is what is returned.
    if (EFI_ERROR(s)) result = s;
  }
  // Rolls back only a first Start. When the bus was open before, children from earlier calls stay,
  // and so do those just created.
  if (EFI_ERROR(result) && opened) {
    for (Child *c : gChildren)
      if (c) DestroyChild(This, Controller, c);
    rt::gBS->CloseProtocol(Controller, &gBusGuid, This->DriverBindingHandle, Controller);
  }
  return result;
}

EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN Count, EFI_HANDLE *Children) {
  // The firmware stops the children first and then calls again with a count of zero to release the
  // controller itself.
  if (Count == 0) return rt::gBS->CloseProtocol(Controller, &gBusGuid, This->DriverBindingHandle, Controller);
  EFI_STATUS result = EFI_SUCCESS;
  for (UINTN i = 0; i < Count; ++i) {
    Child *found = nullptr;
    for (Child *c : gChildren)
      if (c && c->Handle == Children[i]) found = c;
    // A handle that isn't one of our children counts as a failure, but the remaining ones are
    // still processed. Any failure is reported as EFI_DEVICE_ERROR.
    EFI_STATUS s = found ? DestroyChild(This, Controller, found) : EFI_INVALID_PARAMETER;
    if (EFI_ERROR(s)) result = EFI_DEVICE_ERROR;
  }
  return result;
}

// The names are string constants in the image, so the caller must not free them.
EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME_PROTOCOL *This, CHAR8 *Language, CHAR16 **Name) {
  if (!Language || !Name) return EFI_INVALID_PARAMETER;
  if (!SampleLanguageSupported(This->SupportedLanguages, Language, This == &gName)) return EFI_UNSUPPORTED;
  *Name = const_cast<CHAR16 *>(French(This, Language) ? u"Pilote de bus exemple" : u"Sample Bus Driver");
  return EFI_SUCCESS;
}

// A null ChildHandle asks for the controller's own name. The empty bus refuses any child, and the
// root accepts only handles found in gChildren.
EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE ChildHandle,
                                    CHAR8 *Language, CHAR16 **Name) {
  if (!Controller || !Language || !Name) return EFI_INVALID_PARAMETER;
  if (Controller != gRoot && Controller != gEmptyRoot) return EFI_UNSUPPORTED;
  if (!SampleLanguageSupported(This->SupportedLanguages, Language, This == &gName)) return EFI_UNSUPPORTED;
  bool fr = French(This, Language);
  if (Controller == gEmptyRoot) {
    if (ChildHandle) return EFI_UNSUPPORTED;
    *Name = const_cast<CHAR16 *>(fr ? u"Bus exemple vide" : u"Empty Sample Bus");
    return EFI_SUCCESS;
  }
  if (!ChildHandle) {
    *Name = const_cast<CHAR16 *>(fr ? u"Controleur de bus exemple" : u"Sample Bus Controller");
    return EFI_SUCCESS;
  }
  for (Child *c : gChildren)
    if (c && c->Handle == ChildHandle) {
      // Slot 3 becomes "Sample Slot 3", or "Emplacement 3" in French.
      SampleCopyText(gChildName, 40, fr ? u"Emplacement " : u"Sample Slot ", c->Device.Slot);
      *Name = gChildName;
      return EFI_SUCCESS;
    }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI Unload(EFI_HANDLE ImageHandle) {
  // Runs Stop through the firmware, which also detaches drivers from the children. An error ends
  // Unload before any protocol is removed.
  EFI_STATUS s = rt::gBS->DisconnectController(gRoot, ImageHandle, nullptr);
  if (!EFI_ERROR(s)) s = rt::gBS->DisconnectController(gEmptyRoot, ImageHandle, nullptr);
  if (EFI_ERROR(s)) return s;
  // A child still present has interfaces installed and refers to the bus, so the controllers must
  // stay.
  for (Child *c : gChildren)
    if (c) return EFI_DEVICE_ERROR;
  // Uninstalling matches on the interface address, so these must be the same pointers ImageMain
  // installed.
  s = rt::gBS->UninstallMultipleProtocolInterfaces(gRoot, &gBusGuid, &gBus, &gDevicePathGuid, &gRootPath, nullptr);
  if (EFI_ERROR(s)) return s;
  gRoot = nullptr;
  s = rt::gBS->UninstallMultipleProtocolInterfaces(gEmptyRoot, &gBusGuid, &gEmptyBus, &gDevicePathGuid, &gEmptyPath,
                                                   nullptr);
  if (EFI_ERROR(s)) return s;
  gEmptyRoot = nullptr;
  return rt::gBS->UninstallMultipleProtocolInterfaces(ImageHandle, &gBindingGuid, &gBinding, &gName2Guid, &gName2,
                                                      &gNameGuid, &gName, nullptr);
}

} // namespace

EFI_STATUS ImageMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  EFI_LOADED_IMAGE_PROTOCOL *li = nullptr;
  EFI_STATUS s = rt::gBS->HandleProtocol(ImageHandle, &gLoadedImageGuid, reinterpret_cast<void **>(&li));
  if (EFI_ERROR(s)) return s;
  gBinding.ImageHandle = ImageHandle;
  // The image handle doubles as the binding handle, which is why Unload can pass ImageHandle as
  // the driver to disconnect.
  gBinding.DriverBindingHandle = ImageHandle;
  s = rt::gBS->InstallMultipleProtocolInterfaces(&ImageHandle, &gBindingGuid, &gBinding, &gName2Guid, &gName2,
                                                 &gNameGuid, &gName, nullptr);
  if (EFI_ERROR(s)) return s;
  // Null handles make each install below create a new controller handle.
  gEmptyRoot = gRoot = nullptr;
  s = rt::gBS->InstallMultipleProtocolInterfaces(&gEmptyRoot, &gBusGuid, &gEmptyBus, &gDevicePathGuid, &gEmptyPath,
                                                 nullptr);
  if (!EFI_ERROR(s)) {
    s = rt::gBS->InstallMultipleProtocolInterfaces(&gRoot, &gBusGuid, &gBus, &gDevicePathGuid, &gRootPath, nullptr);
    // Without the root the empty bus is taken back as well, so a failed entry point leaves neither
    // controller behind.
    if (EFI_ERROR(s))
      rt::gBS->UninstallMultipleProtocolInterfaces(gEmptyRoot, &gBusGuid, &gEmptyBus, &gDevicePathGuid, &gEmptyPath,
                                                   nullptr);
  }
  if (EFI_ERROR(s)) {
    rt::gBS->UninstallMultipleProtocolInterfaces(ImageHandle, &gBindingGuid, &gBinding, &gName2Guid, &gName2,
                                                 &gNameGuid, &gName, nullptr);
    return s;
  }
  // Set last, so the handler is registered only once everything it removes has been installed.
  li->Unload = Unload;
  return EFI_SUCCESS;
}
