// ConnectController and DisconnectController: the UEFI driver model over the
// handle database (driver bindings chosen by override protocols, then by
// version; children found through BY_CHILD_CONTROLLER opens).
#include <algorithm>

#include "emulator/core/core_state.h"
#include "firmware/driver_binding.h"
#include "firmware/driver_override.h"

namespace emu::core {
namespace {

using DriverBinding = EFI_DRIVER_BINDING_PROTOCOL;
using PlatformDriverOverride = EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL;
using BusSpecificDriverOverride = EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL;

// Connects drivers to controllers and disconnects them again. ConnectSingle ranks the installed
// driver bindings, then offers the controller to them until a full pass finds no taker;
// ConnectControllerService can repeat this down the tree of children. DisconnectControllerService
// works from the open records instead, finding the drivers that hold the controller and calling
// their Stop. Driver calls can change the handle database, so handles and bindings are looked up
// anew between calls rather than kept.
const EFI_GUID kPlatformDriverOverrideGuid = EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL_GUID;
const EFI_GUID kBusSpecificDriverOverrideGuid = EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL_GUID;
const EFI_GUID kDriverFamilyOverrideGuid = EFI_DRIVER_FAMILY_OVERRIDE_PROTOCOL_GUID;

// The family-override version of a binding's image, 0 when it has none.
UINT32 FamilyVersion(DriverBinding *b) {
  Handle *h = ToHandle(b->ImageHandle);
  ProtocolInterface *pi = h ? FindInterface(h, kDriverFamilyOverrideGuid) : nullptr;
  // Zero doubles as "no family override", so a driver that reports version 0 is ranked with the
  // ordinary bindings.
  if (!pi || !pi->Interface) return 0;
  auto *f = static_cast<EFI_DRIVER_FAMILY_OVERRIDE_PROTOCOL *>(pi->Interface);
  return f->GetVersion(f);
}

std::vector<DriverBinding *> AllBindings() {
  std::vector<DriverBinding *> v;
  for (Handle *h : HandlesInOrder())
    if (ProtocolInterface *pi = FindInterface(h, kDriverBindingGuid))
      if (pi->Interface) v.push_back(static_cast<DriverBinding *>(pi->Interface));
  return v;
}

// Appends all bindings that belong to the image, as one image may have several. A binding already
// in the order keeps its earlier, higher place.
void AddForImage(std::vector<DriverBinding *> &order, const std::vector<DriverBinding *> &all, EFI_HANDLE image) {
  for (DriverBinding *b : all)
    if (b->ImageHandle == image && std::find(order.begin(), order.end(), b) == order.end()) order.push_back(b);
}

// One child may hold several protocols of the controller open, so duplicates are dropped. The
// result is a copy, which callers can walk while drivers change the open lists; a null agent takes
// the children of every driver.
std::vector<EFI_HANDLE> ChildrenOf(Handle *controller, EFI_HANDLE agentOrNull) {
  std::vector<EFI_HANDLE> kids;
  for (ProtocolInterface *pi : controller->Protocols)
    for (const OpenEntry &o : pi->Opens)
      if ((o.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) && (!agentOrNull || o.Agent == agentOrNull) &&
          std::find(kids.begin(), kids.end(), o.Controller) == kids.end())
        kids.push_back(o.Controller);
  return kids;
}

EFI_STATUS ConnectSingle(EFI_HANDLE controller, EFI_HANDLE *contextImages, EFI_DEVICE_PATH_PROTOCOL *remaining) {
  std::vector<DriverBinding *> all = AllBindings();
  std::vector<DriverBinding *> order;
  // The caller's images rank first, in the order of their null-terminated list.
  if (contextImages)
    for (EFI_HANDLE *p = contextImages; *p; ++p) AddForImage(order, all, *p);
  PlatformDriverOverride *platform = nullptr;
  if (gBootServices.LocateProtocol(const_cast<EFI_GUID *>(&kPlatformDriverOverrideGuid), nullptr,
                                   reinterpret_cast<void **>(&platform)) == EFI_SUCCESS &&
      platform) {
    EFI_HANDLE img = nullptr;
    // Each call passes back the image from the one before, starting with null, and a status other
    // than success ends the list. The guard stops after 256 calls if the override never ends it.
    for (int guard = 0; guard < 256 && platform->GetDriver(platform, controller, &img) == EFI_SUCCESS; ++guard)
      AddForImage(order, all, img);
  }
  Handle *h = ToHandle(controller);
  if (ProtocolInterface *bus = h ? FindInterface(h, kBusSpecificDriverOverrideGuid) : nullptr) {
    auto *o = static_cast<BusSpecificDriverOverride *>(bus->Interface);
    EFI_HANDLE img = nullptr;
    for (int guard = 0; o && guard < 256 && o->GetDriver(o, &img) == EFI_SUCCESS; ++guard) AddForImage(order, all, img);
  }
  // Drivers of the family-override protocol, highest version first.
  std::vector<std::pair<UINT32, DriverBinding *>> family;
  for (DriverBinding *b : all)
    if (std::find(order.begin(), order.end(), b) == order.end())
      if (UINT32 v = FamilyVersion(b)) family.push_back({v, b});
  // The sort is stable, so equal versions keep the order in which AllBindings found them.
  std::stable_sort(family.begin(), family.end(), [](auto &a, auto &b) { return a.first > b.first; });
  for (auto &[v, b] : family) order.push_back(b);
  std::vector<DriverBinding *> rest;
  for (DriverBinding *b : all)
    if (std::find(order.begin(), order.end(), b) == order.end()) rest.push_back(b);
  // What is left goes by binding version: 0x10, 0x20, 0x10 becomes 0x20 followed by the two 0x10
  // bindings in their old order.
  std::stable_sort(rest.begin(), rest.end(), [](DriverBinding *a, DriverBinding *b) { return a->Version > b->Version; });
  order.insert(order.end(), rest.begin(), rest.end());

  // A Supported or Start may destroy the controller: looked up again by serial.
  const uint64_t serial = h ? h->Serial : 0;
  bool oneStarted = false;
  // After each binding that accepts, the search restarts at the top, as a Start may change what
  // the others support. Accepted bindings are nulled and so started at most once, which bounds the
  // number of passes; those that declined are asked again.
  for (bool found = true; found;) {
    found = false;
    for (DriverBinding *&b : order) {
      if (!b) continue;
      Handle *c = ToHandle(controller);
      // If the controller is gone, the result depends on whether some driver had started before
      // that.
      if (!c || c->Serial != serial) return oneStarted ? EFI_SUCCESS : EFI_NOT_FOUND;
      // The binding may have been uninstalled by an earlier Start or Stop.
      std::vector<DriverBinding *> now = AllBindings();
      // The pointer is compared with a fresh list before it is dereferenced, since the binding's
      // memory may be gone.
      if (std::find(now.begin(), now.end(), b) == now.end()) {
        b = nullptr;
        continue;
      }
      if (b->Supported(b, controller, remaining) == EFI_SUCCESS) {
        DriverBinding *chosen = b;
        b = nullptr;
        found = true;
        // A failed Start doesn't end the search; the next pass goes on with the remaining
        // bindings.
        if (chosen->Start(chosen, controller, remaining) == EFI_SUCCESS) oneStarted = true;
        break;
      }
    }
  }
  if (oneStarted) return EFI_SUCCESS;
  // A remaining path that is just an end node counts as success even though no driver started.
  if (remaining && remaining->Type == END_DEVICE_PATH_TYPE) return EFI_SUCCESS;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI ConnectControllerService(EFI_HANDLE controller, EFI_HANDLE *driverImages,
                                           EFI_DEVICE_PATH_PROTOCOL *remaining, BOOLEAN recursive) {
  if (!ToHandle(controller)) return EFI_INVALID_PARAMETER;
  if (remaining && !DevicePathSize(remaining)) return EFI_INVALID_PARAMETER;
  if (driverImages)
    for (EFI_HANDLE *p = driverImages; *p; ++p)
      if (!ToHandle(*p)) return EFI_INVALID_PARAMETER;
  EFI_STATUS s = ConnectSingle(controller, driverImages, remaining);
  // Children are connected even when the controller itself found no driver, and their results
  // don't change the returned status. Each is checked again first, because connecting one child
  // may destroy another.
  if (recursive) {
    Handle *h = ToHandle(controller);
    if (h)
      for (EFI_HANDLE child : ChildrenOf(h, nullptr))
        if (ToHandle(child)) ConnectControllerService(child, nullptr, nullptr, TRUE);
  }
  return s;
}

EFI_STATUS EFIAPI DisconnectControllerService(EFI_HANDLE controller, EFI_HANDLE driverImage, EFI_HANDLE child) {
  Handle *h = ToHandle(controller);
  if (!h) return EFI_INVALID_PARAMETER;
  if (driverImage && !ToHandle(driverImage)) return EFI_INVALID_PARAMETER;
  if (child && !ToHandle(child)) return EFI_INVALID_PARAMETER;

  // The agents are collected before any Stop, since Stop changes the open lists walked here. A
  // driver with several BY_DRIVER opens is listed once.
  std::vector<EFI_HANDLE> drivers;
  for (ProtocolInterface *pi : h->Protocols)
    for (const OpenEntry &o : pi->Opens)
      if ((o.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) && (!driverImage || o.Agent == driverImage) &&
          std::find(drivers.begin(), drivers.end(), o.Agent) == drivers.end())
        drivers.push_back(o.Agent);

  // A driver's Stop may destroy the controller (and its memory hold a new
  // handle): it is looked up again, by serial, after each call.
  const uint64_t serial = h->Serial;
  auto live = [&]() -> Handle * {
    Handle *now = ToHandle(controller);
    return now && now->Serial == serial ? now : nullptr;
  };
  bool failed = false, stoppedAny = false;
  for (EFI_HANDLE d : drivers) {
    h = live();
    if (!h) break;
    Handle *dh = ToHandle(d);
    ProtocolInterface *bpi = dh ? FindInterface(dh, kDriverBindingGuid) : nullptr;
    // An agent without a driver binding can't be stopped, so it is passed over and not counted as
    // a failure.
    if (!bpi || !bpi->Interface) continue;
    auto *b = static_cast<DriverBinding *>(bpi->Interface);
    std::vector<EFI_HANDLE> kids = ChildrenOf(h, d);
    bool childManaged = child && std::find(kids.begin(), kids.end(), child) != kids.end();
    // With a child named, drivers that don't manage it are left running. If none does, the call
    // still succeeds.
    if (child && !childManaged) continue;
    EFI_STATUS s = EFI_SUCCESS;
    size_t stopping = 0;
    // Children are stopped first, while the driver still runs on the controller.
    if (!kids.empty()) {
      if (child) {
        stopping = 1;
        s = b->Stop(b, controller, 1, &child);
      } else {
        stopping = kids.size();
        s = b->Stop(b, controller, kids.size(), kids.data());
      }
      if (s != EFI_SUCCESS) failed = true;
      if (!live()) break;
    }
    // The driver leaves the controller only when no child of its own remains. If one of three
    // children was named, stopping is 1 against 3 and the driver stays; if it was the only child,
    // 1 equals 1 and the second Stop follows.
    if (s == EFI_SUCCESS && (!child || stopping == kids.size())) {
      s = b->Stop(b, controller, 0, nullptr);
      if (s != EFI_SUCCESS) failed = true;
      else stoppedAny = true;
    } else if (s == EFI_SUCCESS) {
      stoppedAny = true;
    }
  }
  (void)stoppedAny;
  // One driver's failure doesn't keep the others from being stopped, and its own status is
  // replaced by EFI_DEVICE_ERROR.
  return failed ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

}  // namespace

void FillDriverServices(EFI_BOOT_SERVICES &bs) {
  bs.ConnectController = ConnectControllerService;
  bs.DisconnectController = DisconnectControllerService;
}

}  // namespace emu::core
