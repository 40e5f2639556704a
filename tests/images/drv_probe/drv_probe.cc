// drv_probe: a boot-service driver for the emulator's tests. Its entry point
// publishes a driver binding and a controller of its own ("probe bus"); Start
// takes the bus and creates one child ("probe child"), Stop undoes it, and
// Unload disconnects and removes everything the driver installed.
#include "firmware/device_path.h"
#include "firmware/driver_binding.h"
#include "firmware/loaded_image.h"
#include "firmware/runtime/image.h"
#include "firmware/simple_text.h"

namespace {

// Models a small bus driver whose device is its own invention: the entry point installs the
// binding on the image handle and the bus on a new handle, and the firmware then drives Supported,
// Start and Stop through gBinding. Start opens the bus for the driver, publishes gChild on a new
// handle and links that handle to the bus; Stop takes the same steps back, child first. The state
// lives in globals, so there is room for one child at a time. Unload depends on Stop having run,
// which is why it disconnects before it removes anything.
EFI_GUID gBusGuid = {0x7d1c55e0, 0x8f1a, 0x4b6e, {0x93, 0x2d, 0x11, 0x5a, 0xc4, 0x0e, 0x77, 0x01}};
EFI_GUID gChildGuid = {0x7d1c55e0, 0x8f1a, 0x4b6e, {0x93, 0x2d, 0x11, 0x5a, 0xc4, 0x0e, 0x77, 0x02}};
EFI_GUID gBindingGuid = EFI_DRIVER_BINDING_PROTOCOL_GUID;
EFI_GUID gLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
EFI_GUID gDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;

struct ProbeBus {
  UINT32 Magic;
};
struct ProbeChild {
  UINT32 Magic;
  UINT32 Starts;
};

ProbeBus gBus = {0x42555321};
EFI_HANDLE gBusHandle;
EFI_HANDLE gChildHandle;
ProbeChild *gChild;  // pool, owned by the driver while started

// VenHw(7D1C55E0-8F1A-4B6E-932D-115AC40E7701) and the end node.
UINT8 gBusPath[] = {HARDWARE_DEVICE_PATH, 4, 20, 0, 0xe0, 0x55, 0x1c, 0x7d, 0x1a, 0x8f, 0x6e, 0x4b,
                    0x93, 0x2d, 0x11, 0x5a, 0xc4, 0x0e, 0x77, 0x01, END_DEVICE_PATH_TYPE,
                    END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};

void Print(const CHAR16 *s) { rt::gST->ConOut->OutputString(rt::gST->ConOut, const_cast<CHAR16 *>(s)); }

// Tests only whether the bus protocol is present. A TEST_PROTOCOL open returns no interface and
// leaves no open record, so no CloseProtocol follows.
EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  return rt::gBS->OpenProtocol(Controller, &gBusGuid, nullptr, This->DriverBindingHandle, Controller,
                               EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
}

EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  void *bus = nullptr;
  EFI_STATUS s = rt::gBS->OpenProtocol(Controller, &gBusGuid, &bus, This->DriverBindingHandle, Controller,
                                       EFI_OPEN_PROTOCOL_BY_DRIVER);
  // The BY_DRIVER open fails if the bus is already taken, by this driver or another one. Leaving
  // here keeps a repeated Start from overwriting gChild.
  if (s != EFI_SUCCESS) return s;
  gChild = static_cast<ProbeChild *>(rt::AllocateZero(sizeof(ProbeChild)));
  if (!gChild) {
    // Gives the bus back, otherwise it would stay marked as managed by a driver that did not
    // start.
    rt::gBS->CloseProtocol(Controller, &gBusGuid, This->DriverBindingHandle, Controller);
    return EFI_OUT_OF_RESOURCES;
  }
  gChild->Magic = 0x43484c44;
  // A null handle makes the install create a new one; a leftover value would be taken as an
  // existing handle.
  gChildHandle = nullptr;
  s = rt::gBS->InstallProtocolInterface(&gChildHandle, &gChildGuid, EFI_NATIVE_INTERFACE, gChild);
  // This open records the new handle as a child of the bus. DisconnectController finds children
  // through such records and passes them to Stop.
  if (s == EFI_SUCCESS)
    s = rt::gBS->OpenProtocol(Controller, &gBusGuid, &bus, This->DriverBindingHandle, gChildHandle,
                              EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  Print(u"drv_probe: started\r\n");
  return s;
}

// Called in two rounds: first with the children to destroy, then with Count 0 to release the bus
// itself. The BY_DRIVER open is therefore closed only in the second round.
EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN Count, EFI_HANDLE *Children) {
  if (Count == 0) {
    Print(u"drv_probe: stopped\r\n");
    return rt::gBS->CloseProtocol(Controller, &gBusGuid, This->DriverBindingHandle, Controller);
  }
  for (UINTN i = 0; i < Count; ++i) {
    rt::gBS->CloseProtocol(Controller, &gBusGuid, This->DriverBindingHandle, Children[i]);
    EFI_STATUS s = rt::gBS->UninstallProtocolInterface(Children[i], &gChildGuid, gChild);
    // The interface is still published when the uninstall fails, so gChild must not be freed.
    if (s != EFI_SUCCESS) return s;
    rt::Free(gChild);
    gChild = nullptr;
    gChildHandle = nullptr;
  }
  return EFI_SUCCESS;
}

// ImageMain fills in the two null handles before the binding is published.
EFI_DRIVER_BINDING_PROTOCOL gBinding = {Supported, Start, Stop, 0x10, nullptr, nullptr};

// Works in the reverse order of ImageMain. An error return keeps the image loaded, which matters
// while the database still points at its functions and data.
EFI_STATUS EFIAPI Unload(EFI_HANDLE ImageHandle) {
  // The image handle also serves as the driver binding handle, so it names this driver here. The
  // binding must still be installed at this point, because the firmware calls Stop through it.
  EFI_STATUS s = rt::gBS->DisconnectController(gBusHandle, ImageHandle, nullptr);
  if (s != EFI_SUCCESS) return s;
  s = rt::gBS->UninstallMultipleProtocolInterfaces(gBusHandle, &gBusGuid, &gBus, &gDevicePathGuid, gBusPath, nullptr);
  if (s != EFI_SUCCESS) return s;
  s = rt::gBS->UninstallProtocolInterface(ImageHandle, &gBindingGuid, &gBinding);
  Print(u"drv_probe: unloaded\r\n");
  return s;
}

} // namespace

EFI_STATUS ImageMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_LOADED_IMAGE_PROTOCOL *li = nullptr;
  EFI_STATUS s = rt::gBS->HandleProtocol(ImageHandle, &gLoadedImageGuid, reinterpret_cast<void **>(&li));
  if (s != EFI_SUCCESS) return s;
  gBinding.ImageHandle = ImageHandle;
  gBinding.DriverBindingHandle = ImageHandle;
  // The handle passed is not null, so the binding is added to the image's own handle.
  s = rt::gBS->InstallProtocolInterface(&ImageHandle, &gBindingGuid, EFI_NATIVE_INTERFACE, &gBinding);
  if (s != EFI_SUCCESS) return s;
  gBusHandle = nullptr;
  s = rt::gBS->InstallMultipleProtocolInterfaces(&gBusHandle, &gBusGuid, &gBus, &gDevicePathGuid, gBusPath, nullptr);
  if (s != EFI_SUCCESS) {
    // An entry point that returns an error gets its image unloaded, so the binding must not stay
    // behind pointing into it.
    rt::gBS->UninstallProtocolInterface(ImageHandle, &gBindingGuid, &gBinding);
    return s;
  }
  // Set last, once everything that Unload takes down has been installed.
  li->Unload = Unload;
  Print(u"drv_probe: loaded\r\n");
  return EFI_SUCCESS;
}
