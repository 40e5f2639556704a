// The handle database: OpenProtocol attribute conflicts, uninstall and
// reinstall against drivers, ConnectController/DisconnectController with a
// bus driver and its children, driver versions, protocol notifies.
#include <algorithm>
#include <vector>

#include "core_fixture.h"
#include "firmware/driver_binding.h"

namespace emu::test {
namespace {

EFI_GUID kBusGuid = {0xa1, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};
EFI_GUID kChildGuid = {0xa2, 0, 0, {2, 2, 2, 2, 2, 2, 2, 2}};
// ConnectController finds drivers by this published GUID, so the bindings must be installed under
// exactly this value; the bus and child GUIDs above need only differ from each other.
EFI_GUID kDriverBindingGuid = {0x18a031ab, 0xb443, 0x4d1a, {0xa5, 0xc0, 0x0c, 0x09, 0x26, 0x1e, 0x9f, 0x71}};
EFI_GUID kDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;

// The tests use only the addresses: each interface pointer is compared with these to tell which
// one a call handed back. The values are never read.
int gBus = 1, gChildIface[2] = {10, 11};

class HandlesTest : public FirmwareTest {
protected:
  // Installing on a null handle creates a new one. The check is EXPECT rather than ASSERT because
  // a fatal assertion cannot be used in a function that returns a value.
  EFI_HANDLE NewHandle(EFI_GUID *g, void *iface) {
    EFI_HANDLE h = nullptr;
    EXPECT_EQ(bs->InstallProtocolInterface(&h, g, EFI_NATIVE_INTERFACE, iface), EFI_SUCCESS);
    return h;
  }
  // Agent handles: any valid handle serves.
  EFI_HANDLE Agent() {
    // Static because the handle keeps this pointer as its interface after the call returns. Each
    // call still makes a fresh handle, so two calls give two distinct agents.
    static int tag;
    EFI_GUID g = {0xa9, 0, 0, {9, 9, 9, 9, 9, 9, 9, 9}};
    return NewHandle(&g, &tag);
  }
};

TEST_F(HandlesTest, OpenProtocolConflicts) {
  const UINT32 D = EFI_OPEN_PROTOCOL_BY_DRIVER, X = EFI_OPEN_PROTOCOL_EXCLUSIVE, G = EFI_OPEN_PROTOCOL_GET_PROTOCOL,
               C = EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER;
  // Each case: the first open by agent A, the second by agent A or B, the
  // second's expected status. No driver binding stands behind the agents, so
  // an exclusive open cannot stop the holder.
  struct Case {
    UINT32 First;
    bool SameAgent;
    UINT32 Second;
    EFI_STATUS Want;
  } cases[] = {
      {D, true, D, EFI_ALREADY_STARTED},
      {D, false, D, EFI_ACCESS_DENIED},
      {D, false, D | X, EFI_ACCESS_DENIED},
      {D | X, false, D, EFI_ACCESS_DENIED},
      {D | X, false, C, EFI_ACCESS_DENIED},
      {X, false, X, EFI_ACCESS_DENIED},
      {X, false, G, EFI_SUCCESS},
      {G, false, D | X, EFI_SUCCESS},
      {C, false, D, EFI_SUCCESS},
      {G, true, G, EFI_SUCCESS},
  };
  for (const Case &c : cases) {
    // A fresh handle for each case, so that opens left behind by earlier cases cannot cause a
    // conflict here.
    EFI_HANDLE h = NewHandle(&kBusGuid, &gBus);
    EFI_HANDLE a = Agent(), b = Agent(), ctl = Agent();
    void *iface = nullptr;
    // BY_CHILD_CONTROLLER needs a controller other than the handle being opened
    // (OpenProtocolParameterChecks shows the refusal), so those opens name ctl. The other
    // attributes use h itself.
    EFI_HANDLE firstCtl = c.First == C ? ctl : h;
    ASSERT_EQ(bs->OpenProtocol(h, &kBusGuid, &iface, a, firstCtl, c.First), EFI_SUCCESS);
    // Cleared so that the check after the second open proves that this open wrote the pointer, not
    // the first.
    iface = nullptr;
    EFI_HANDLE secondCtl = c.Second == C ? ctl : h;
    EXPECT_EQ(bs->OpenProtocol(h, &kBusGuid, &iface, c.SameAgent ? a : b, secondCtl, c.Second), c.Want)
        << std::hex << c.First << " then " << c.Second;
    // ALREADY_STARTED still hands out the interface. For the refused cases nothing is asserted
    // about the pointer.
    if (c.Want == EFI_SUCCESS || c.Want == EFI_ALREADY_STARTED) EXPECT_EQ(iface, &gBus);
  }
}

TEST_F(HandlesTest, OpenProtocolParameterChecks) {
  EFI_HANDLE h = NewHandle(&kBusGuid, &gBus), a = Agent();
  // Starts out non-null so that the failed open below can be seen to clear it.
  void *iface = &gBus;
  EFI_GUID missing = {0xdead, 0, 0, {0}};
  EXPECT_EQ(bs->OpenProtocol(h, &missing, &iface, a, h, EFI_OPEN_PROTOCOL_GET_PROTOCOL), EFI_UNSUPPORTED);
  EXPECT_EQ(iface, nullptr);
  // TEST_PROTOCOL only asks whether the interface is there, so it may omit the output pointer;
  // GET_PROTOCOL with the same null pointer is refused.
  EXPECT_EQ(bs->OpenProtocol(h, &kBusGuid, nullptr, a, h, EFI_OPEN_PROTOCOL_TEST_PROTOCOL), EFI_SUCCESS);
  EXPECT_EQ(bs->OpenProtocol(h, &kBusGuid, nullptr, a, h, EFI_OPEN_PROTOCOL_GET_PROTOCOL), EFI_INVALID_PARAMETER);
  // A BY_DRIVER open has to record who holds the protocol, so a null agent is refused.
  EXPECT_EQ(bs->OpenProtocol(h, &kBusGuid, &iface, nullptr, h, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_INVALID_PARAMETER);
  // A handle cannot be its own child: the controller here equals the handle being opened.
  EXPECT_EQ(bs->OpenProtocol(h, &kBusGuid, &iface, a, h, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
            EFI_INVALID_PARAMETER);
  // One bit above EXCLUSIVE (0x20), so it is no defined attribute.
  EXPECT_EQ(bs->OpenProtocol(h, &kBusGuid, &iface, a, h, 0x40), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->OpenProtocol(reinterpret_cast<EFI_HANDLE>(0x1234), &kBusGuid, &iface, a, h,
                             EFI_OPEN_PROTOCOL_GET_PROTOCOL),
            EFI_INVALID_PARAMETER);
  // Counting and information.
  bs->OpenProtocol(h, &kBusGuid, &iface, a, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  // The same agent, controller and attributes again: the two opens share one entry whose OpenCount
  // is 2. That n is 1 also shows that the successful TEST_PROTOCOL open above left no entry.
  bs->OpenProtocol(h, &kBusGuid, &iface, a, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *info = nullptr;
  UINTN n = 0;
  ASSERT_EQ(bs->OpenProtocolInformation(h, &kBusGuid, &info, &n), EFI_SUCCESS);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(info[0].OpenCount, 2u);
  // The information array comes from pool and belongs to the caller.
  bs->FreePool(info);
  // One close drops the whole entry although its count was 2, so the second close finds nothing.
  EXPECT_EQ(bs->CloseProtocol(h, &kBusGuid, a, nullptr), EFI_SUCCESS);
  EXPECT_EQ(bs->CloseProtocol(h, &kBusGuid, a, nullptr), EFI_NOT_FOUND);
}

// A register-notify search key hands out each newly installed handle once,
// oldest first; a size query does not consume it.
TEST_F(HandlesTest, RegisterNotifySearchReturnsEachNewHandleOnce) {
  EFI_EVENT ev = nullptr;
  // An event of type 0 has no notify function; it is only signaled, which CheckEvent can poll.
  ASSERT_EQ(bs->CreateEvent(0, 0, nullptr, nullptr, &ev), EFI_SUCCESS);
  void *key = nullptr;
  ASSERT_EQ(bs->RegisterProtocolNotify(&kBusGuid, ev, &key), EFI_SUCCESS);
  EFI_HANDLE a = NewHandle(&kBusGuid, &gBus);
  EFI_HANDLE b = NewHandle(&kBusGuid, &gBus);
  // Carries a different protocol, so it must not turn up in the search for kBusGuid.
  EFI_HANDLE other = NewHandle(&kChildGuid, &gChildIface[0]);
  (void)other;
  EXPECT_EQ(bs->CheckEvent(ev), EFI_SUCCESS);
  UINTN size = 0;
  EFI_HANDLE got = nullptr;
  // Two handles are waiting, yet the size asked for is that of one, because a search by key
  // returns one handle per call.
  EXPECT_EQ(bs->LocateHandle(ByRegisterNotify, nullptr, key, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, sizeof(EFI_HANDLE));
  std::vector<EFI_HANDLE> seen;
  // Three rounds for two handles: the third must fail. If a handle were handed out twice, seen
  // would hold three entries and the size check would catch it.
  for (int i = 0; i < 3; ++i) {
    size = sizeof got;
    if (bs->LocateHandle(ByRegisterNotify, nullptr, key, &size, &got) != EFI_SUCCESS) break;
    seen.push_back(got);
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], a);
  EXPECT_EQ(seen[1], b);
  // A later install is reported through LocateHandleBuffer and
  // LocateProtocol the same way, once.
  EFI_HANDLE c = NewHandle(&kBusGuid, &gBus);
  UINTN n = 0;
  EFI_HANDLE *list = nullptr;
  ASSERT_EQ(bs->LocateHandleBuffer(ByRegisterNotify, nullptr, key, &n, &list), EFI_SUCCESS);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(list[0], c);
  bs->FreePool(list);
  // The previous call consumed c, and the key moves on for all the lookup calls alike.
  EXPECT_EQ(bs->LocateHandleBuffer(ByRegisterNotify, nullptr, key, &n, &list), EFI_NOT_FOUND);
  // Uses another interface pointer so that LocateProtocol can be seen to return the new handle's
  // interface and not the &gBus of an older one.
  NewHandle(&kBusGuid, &gChildIface[1]);
  void *iface = nullptr;
  EXPECT_EQ(bs->LocateProtocol(&kBusGuid, key, &iface), EFI_SUCCESS);
  EXPECT_EQ(iface, &gChildIface[1]);
  EXPECT_EQ(bs->LocateProtocol(&kBusGuid, key, &iface), EFI_NOT_FOUND);
  // Closing the event ends the registration.
  EXPECT_EQ(bs->CloseEvent(ev), EFI_SUCCESS);
  size = sizeof got;
  EXPECT_EQ(bs->LocateHandle(ByRegisterNotify, nullptr, key, &size, &got), EFI_INVALID_PARAMETER);
}

// ---- A bus driver with two children and a driver for the children ----------------------
using Binding = EFI_DRIVER_BINDING_PROTOCOL;

// The drivers log their starts and stops here, and the tests compare the whole list, so both the
// order and the number of calls matter.
std::vector<std::string> gEvents;
// Filled by BusStart and read by BusStop to match a child to its interface; valid only after the
// bus driver has started.
EFI_HANDLE gChildren[2];
// Any value other than EFI_SUCCESS makes LeafStop refuse, which simulates a driver that will not
// let go.
EFI_STATUS gChildStopStatus = EFI_SUCCESS;

EFI_STATUS EFIAPI BusSupported(Binding *This, EFI_HANDLE c, EFI_DEVICE_PATH_PROTOCOL *) {
  void *i;
  // TEST_PROTOCOL leaves no open behind, so there is nothing to close, and i is never read.
  EFI_STATUS s = BootServices()->OpenProtocol(c, &kBusGuid, &i, This->DriverBindingHandle, c,
                                              EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
  return s;
}

EFI_STATUS EFIAPI BusStart(Binding *This, EFI_HANDLE c, EFI_DEVICE_PATH_PROTOCOL *) {
  EFI_BOOT_SERVICES *bs = BootServices();
  void *bus;
  // The BY_DRIVER open is both the claim on the controller and the guard against a second start: a
  // repeated start by this driver gets ALREADY_STARTED here and returns before any child is made.
  EFI_STATUS s = bs->OpenProtocol(c, &kBusGuid, &bus, This->DriverBindingHandle, c, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (s != EFI_SUCCESS) return s;
  for (int i = 0; i < 2; ++i) {
    // A null handle makes the install below create a new child, also when an earlier test left an
    // old value here.
    gChildren[i] = nullptr;
    bs->InstallProtocolInterface(&gChildren[i], &kChildGuid, EFI_NATIVE_INTERFACE, &gChildIface[i]);
    // This open, with the child as controller, is what records the parent and child link.
    // Recursive connects and disconnects find the children through it.
    bs->OpenProtocol(c, &kBusGuid, &bus, This->DriverBindingHandle, gChildren[i],
                     EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  }
  gEvents.push_back("bus start");
  return EFI_SUCCESS;
}

// Called in two ways: with a list of children it removes those and keeps the bus open; with n of 0
// it gives up the bus itself. A full disconnect makes the calls in that order, so "bus stop" is
// logged last.
EFI_STATUS EFIAPI BusStop(Binding *This, EFI_HANDLE c, UINTN n, EFI_HANDLE *kids) {
  EFI_BOOT_SERVICES *bs = BootServices();
  if (n == 0) {
    gEvents.push_back("bus stop");
    return bs->CloseProtocol(c, &kBusGuid, This->DriverBindingHandle, c);
  }
  for (UINTN i = 0; i < n; ++i) {
    bs->CloseProtocol(c, &kBusGuid, This->DriverBindingHandle, kids[i]);
    // Uninstalling requires the exact pointer that was installed. A handle other than gChildren[0]
    // is taken to be the second child.
    int *iface = kids[i] == gChildren[0] ? &gChildIface[0] : &gChildIface[1];
    // If a leaf driver holds the child, this uninstall stops it first, which is why "leaf stop" is
    // logged before "child removed".
    EFI_STATUS s = bs->UninstallProtocolInterface(kids[i], &kChildGuid, iface);
    gEvents.push_back(s == EFI_SUCCESS ? "child removed" : "child kept");
    if (s != EFI_SUCCESS) {
      // The child survived, so the link closed above is restored; without it the bus would no
      // longer be known as the parent. The loop then ends, leaving later children untouched.
      bs->OpenProtocol(c, &kBusGuid, reinterpret_cast<void **>(&iface), This->DriverBindingHandle, kids[i],
                       EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
      return EFI_DEVICE_ERROR;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LeafSupported(Binding *This, EFI_HANDLE c, EFI_DEVICE_PATH_PROTOCOL *) {
  void *i;
  return BootServices()->OpenProtocol(c, &kChildGuid, &i, This->DriverBindingHandle, c,
                                      EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
}

EFI_STATUS EFIAPI LeafStart(Binding *This, EFI_HANDLE c, EFI_DEVICE_PATH_PROTOCOL *) {
  void *i;
  EFI_STATUS s =
      BootServices()->OpenProtocol(c, &kChildGuid, &i, This->DriverBindingHandle, c, EFI_OPEN_PROTOCOL_BY_DRIVER);
  // The version is written in decimal: 0x20 is logged as v32 and 0x10 as v16.
  if (s == EFI_SUCCESS) gEvents.push_back("leaf start v" + std::to_string(This->Version));
  return s;
}

EFI_STATUS EFIAPI LeafStop(Binding *This, EFI_HANDLE c, UINTN, EFI_HANDLE *) {
  // Refuses before closing anything, so the driver's BY_DRIVER open stays in place and a later
  // stop can still succeed.
  if (gChildStopStatus != EFI_SUCCESS) return gChildStopStatus;
  gEvents.push_back("leaf stop v" + std::to_string(This->Version));
  return BootServices()->CloseProtocol(c, &kChildGuid, This->DriverBindingHandle, c);
}

class DriverModelTest : public HandlesTest {
protected:
  void SetUp() override {
    // The base brings up the firmware and sets bs. The globals below it outlive a test and have to
    // be reset for each one.
    HandlesTest::SetUp();
    gEvents.clear();
    gChildStopStatus = EFI_SUCCESS;
  }
  // The handle is known only after the install, so the binding learns it afterwards. This must
  // happen before any connect, because the drivers pass DriverBindingHandle as the agent of their
  // opens.
  EFI_HANDLE Install(Binding &b, UINT32 version) {
    b.Version = version;
    EFI_HANDLE h = nullptr;
    EXPECT_EQ(bs->InstallProtocolInterface(&h, &kDriverBindingGuid, EFI_NATIVE_INTERFACE, &b), EFI_SUCCESS);
    b.ImageHandle = b.DriverBindingHandle = h;
    return h;
  }
  // Members rather than locals: the firmware holds pointers to these bindings, and the fixture
  // object lives until after TearDown has shut the firmware down. The two leaf bindings share
  // their functions and differ only in the version Install gives them.
  Binding bus{BusSupported, BusStart, BusStop, 0, nullptr, nullptr};
  Binding leafOld{LeafSupported, LeafStart, LeafStop, 0, nullptr, nullptr};
  Binding leafNew{LeafSupported, LeafStart, LeafStop, 0, nullptr, nullptr};
};

TEST_F(DriverModelTest, RecursiveConnectReachesChildrenWithTheNewestDriver) {
  // The older leaf driver goes in first and the newer one last, with the bus driver between them.
  // Both children must still get version 0x20; an attempt by the older driver would fail its
  // BY_DRIVER open and log nothing.
  Install(leafOld, 0x10);
  Install(bus, 1);
  Install(leafNew, 0x20);
  EFI_HANDLE ctl = NewHandle(&kBusGuid, &gBus);
  EXPECT_EQ(bs->ConnectController(ctl, nullptr, nullptr, TRUE), EFI_SUCCESS);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"bus start", "leaf start v32", "leaf start v32"}));
  // Connecting again starts nothing new.
  gEvents.clear();
  // The driver already holds the controller, so no driver starts, and that is reported as
  // NOT_FOUND.
  EXPECT_EQ(bs->ConnectController(ctl, nullptr, nullptr, FALSE), EFI_NOT_FOUND);
  EXPECT_TRUE(gEvents.empty());
}

TEST_F(DriverModelTest, ContextOverrideBeatsVersion) {
  EFI_HANDLE oldH = Install(leafOld, 0x10);
  Install(leafNew, 0x20);
  EFI_HANDLE child = NewHandle(&kChildGuid, &gChildIface[0]);
  // The list of preferred drivers ends with a null handle. Version 0x10 goes first despite the
  // newer 0x20 and claims the child, hence v16 alone in the log.
  EFI_HANDLE order[] = {oldH, nullptr};
  EXPECT_EQ(bs->ConnectController(child, order, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"leaf start v16"}));
}

TEST_F(DriverModelTest, DisconnectStopsChildDriversThroughUninstall) {
  EFI_HANDLE busH = Install(bus, 1);
  Install(leafNew, 0x20);
  EFI_HANDLE ctl = NewHandle(&kBusGuid, &gBus);
  ASSERT_EQ(bs->ConnectController(ctl, nullptr, nullptr, TRUE), EFI_SUCCESS);
  gEvents.clear();
  // No child is named, so both are stopped and then the bus. Each child goes through BusStop's
  // uninstall, giving one stop and removal pair per child.
  EXPECT_EQ(bs->DisconnectController(ctl, busH, nullptr), EFI_SUCCESS);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"leaf stop v32", "child removed", "leaf stop v32", "child removed",
                                               "bus stop"}));
  void *i;
  // kChildGuid was the child's only interface, so the handle itself is gone: INVALID_PARAMETER
  // rather than UNSUPPORTED.
  EXPECT_EQ(bs->HandleProtocol(gChildren[0], &kChildGuid, &i), EFI_INVALID_PARAMETER);
  UINTN n = 0;
  EFI_HANDLE *list = nullptr;
  EXPECT_EQ(bs->LocateHandleBuffer(ByProtocol, &kChildGuid, nullptr, &n, &list), EFI_NOT_FOUND);
}

TEST_F(DriverModelTest, DisconnectOneChildKeepsTheBus) {
  EFI_HANDLE busH = Install(bus, 1);
  EFI_HANDLE ctl = NewHandle(&kBusGuid, &gBus);
  ASSERT_EQ(bs->ConnectController(ctl, nullptr, nullptr, FALSE), EFI_SUCCESS);
  gEvents.clear();
  // Naming one child passes just that child to BusStop. The other still exists, so the call with
  // no children is not made and "bus stop" is absent.
  EXPECT_EQ(bs->DisconnectController(ctl, busH, gChildren[1]), EFI_SUCCESS);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"child removed"}));
}

TEST_F(DriverModelTest, UninstallRefusedWhenTheDriverWillNotStop) {
  Install(leafNew, 0x20);
  EFI_HANDLE child = NewHandle(&kChildGuid, &gChildIface[0]);
  ASSERT_EQ(bs->ConnectController(child, nullptr, nullptr, FALSE), EFI_SUCCESS);
  gChildStopStatus = EFI_DEVICE_ERROR;
  // Uninstalling first asks the driver holding the protocol to stop. LeafStop refuses, so the
  // interface must stay usable, as the lookup below checks.
  EXPECT_EQ(bs->UninstallProtocolInterface(child, &kChildGuid, &gChildIface[0]), EFI_ACCESS_DENIED);
  void *i;
  EXPECT_EQ(bs->HandleProtocol(child, &kChildGuid, &i), EFI_SUCCESS);
  gChildStopStatus = EFI_SUCCESS;
  gEvents.clear();
  // The driver kept its open through the refusal, so this second attempt stops it again, now
  // successfully.
  EXPECT_EQ(bs->UninstallProtocolInterface(child, &kChildGuid, &gChildIface[0]), EFI_SUCCESS);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"leaf stop v32"}));
}

TEST_F(DriverModelTest, ReinstallRestartsTheDriver) {
  Install(leafNew, 0x20);
  EFI_HANDLE child = NewHandle(&kChildGuid, &gChildIface[0]);
  ASSERT_EQ(bs->ConnectController(child, nullptr, nullptr, FALSE), EFI_SUCCESS);
  gEvents.clear();
  // A reinstall stops the driver, swaps the pointer and connects again, so the same driver logs a
  // stop and then a start.
  EXPECT_EQ(bs->ReinstallProtocolInterface(child, &kChildGuid, &gChildIface[0], &gChildIface[1]), EFI_SUCCESS);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"leaf stop v32", "leaf start v32"}));
  // The handle now holds &gChildIface[1], so the old pointer no longer matches anything to
  // replace.
  EXPECT_EQ(bs->ReinstallProtocolInterface(child, &kChildGuid, &gChildIface[0], &gChildIface[1]), EFI_NOT_FOUND);
}

// An EXCLUSIVE open stops the driver that has the protocol BY_DRIVER; a
// driver that will not stop keeps it and the open is refused.
TEST_F(DriverModelTest, ExclusiveOpenStopsTheDriver) {
  Install(leafNew, 0x20);
  EFI_HANDLE child = NewHandle(&kChildGuid, &gChildIface[0]);
  ASSERT_EQ(bs->ConnectController(child, nullptr, nullptr, FALSE), EFI_SUCCESS);
  EFI_HANDLE app = Agent();
  void *i = nullptr;
  gChildStopStatus = EFI_DEVICE_ERROR;
  EXPECT_EQ(bs->OpenProtocol(child, &kChildGuid, &i, app, nullptr, EFI_OPEN_PROTOCOL_EXCLUSIVE), EFI_ACCESS_DENIED);
  gChildStopStatus = EFI_SUCCESS;
  gEvents.clear();
  ASSERT_EQ(bs->OpenProtocol(child, &kChildGuid, &i, app, nullptr, EFI_OPEN_PROTOCOL_EXCLUSIVE), EFI_SUCCESS);
  EXPECT_EQ(i, &gChildIface[0]);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"leaf stop v32"}));
  // While it is held, the driver cannot start again; after the close it can.
  EXPECT_EQ(bs->ConnectController(child, nullptr, nullptr, FALSE), EFI_NOT_FOUND);
  EXPECT_EQ(bs->CloseProtocol(child, &kChildGuid, app, nullptr), EFI_SUCCESS);
  EXPECT_EQ(bs->ConnectController(child, nullptr, nullptr, FALSE), EFI_SUCCESS);
}

// ---- A driver whose Stop tears down the controller it is stopped on --------------------
// As a service binding's DestroyChild does when a disconnect re-enters it:
// the service that called out must find the interface (or the handle) gone.
enum class Teardown {
  Interface,  // uninstalls the interface being uninstalled
  Handle,     // uninstalls every interface: the handle goes
  Replace,    // destroys the handle and builds a new one with the same interface
};
// Set from the test parameter in SetUp and read by TearingStop, which as a plain callback cannot
// reach the fixture.
Teardown gTeardown;
EFI_HANDLE gReplacement;

EFI_STATUS EFIAPI TearingStop(Binding *This, EFI_HANDLE c, UINTN, EFI_HANDLE *) {
  EFI_BOOT_SERVICES *bs = BootServices();
  // Closed first; otherwise the nested uninstall below would find this driver still holding the
  // protocol and would have to stop it again.
  bs->CloseProtocol(c, &kChildGuid, This->DriverBindingHandle, c);
  EXPECT_EQ(bs->UninstallProtocolInterface(c, &kChildGuid, &gChildIface[0]), EFI_SUCCESS);
  // With kChildGuid already gone, this removes the last interface and so destroys the handle while
  // the outer service is still working on it.
  if (gTeardown != Teardown::Interface) EXPECT_EQ(bs->UninstallProtocolInterface(c, &kBusGuid, &gBus), EFI_SUCCESS);
  if (gTeardown == Teardown::Replace) {
    // Null asks for a new handle. It carries the very same interface pointers, so an outer call
    // that searched by pointer alone could wrongly remove the replacement's interface.
    gReplacement = nullptr;
    bs->InstallMultipleProtocolInterfaces(&gReplacement, &kChildGuid, &gChildIface[0], &kBusGuid, &gBus, nullptr);
  }
  gEvents.push_back("torn down");
  return EFI_SUCCESS;
}

class TearingDriverTest : public DriverModelTest,
                          public ::testing::WithParamInterface<Teardown> {
protected:
  void SetUp() override {
    DriverModelTest::SetUp();
    gTeardown = GetParam();
    gReplacement = nullptr;
    // Starting goes through LeafStart, so the driver holds kChildGuid BY_DRIVER; only its stop
    // differs from the leaf drivers.
    Install(tearing, 0x20);
    // Two interfaces, so that removing kChildGuid alone leaves the handle alive and the Interface
    // and Handle modes give different results.
    EXPECT_EQ(bs->InstallMultipleProtocolInterfaces(&ctl, &kChildGuid, &gChildIface[0], &kBusGuid, &gBus, nullptr),
              EFI_SUCCESS);
    EXPECT_EQ(bs->ConnectController(ctl, nullptr, nullptr, FALSE), EFI_SUCCESS);
    gEvents.clear();
  }
  // What the teardown left: the interface gone from ctl (its other one
  // kept unless the call removed it too), ctl gone with the handle modes, a
  // replacement untouched.
  void ExpectTornDown(bool busKept = true) {
    // Exactly one entry: the outer service must not stop the driver a second time.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"torn down"}));
    void *i;
    // UNSUPPORTED means that the handle lives without this protocol, while INVALID_PARAMETER in
    // the next branch means that the handle itself is gone. Replace mode asserts nothing about
    // ctl, only that the replacement kept both interfaces.
    if (GetParam() == Teardown::Interface && busKept) {
      EXPECT_EQ(bs->HandleProtocol(ctl, &kChildGuid, &i), EFI_UNSUPPORTED);
      EXPECT_EQ(bs->HandleProtocol(ctl, &kBusGuid, &i), EFI_SUCCESS);
    } else if (GetParam() != Teardown::Replace) {
      EXPECT_EQ(bs->HandleProtocol(ctl, &kBusGuid, &i), EFI_INVALID_PARAMETER);
    }
    if (GetParam() == Teardown::Replace) {
      ASSERT_NE(gReplacement, nullptr);
      EXPECT_EQ(bs->HandleProtocol(gReplacement, &kChildGuid, &i), EFI_SUCCESS);
      EXPECT_EQ(bs->HandleProtocol(gReplacement, &kBusGuid, &i), EFI_SUCCESS);
    }
  }
  Binding tearing{LeafSupported, LeafStart, TearingStop, 0, nullptr, nullptr};
  EFI_HANDLE ctl = nullptr;
};

TEST_P(TearingDriverTest, UninstallFindsTheInterfaceGone) {
  // The interface is gone when the stop returns, which is what the caller wanted, so the uninstall
  // reports success.
  EXPECT_EQ(bs->UninstallProtocolInterface(ctl, &kChildGuid, &gChildIface[0]), EFI_SUCCESS);
  ExpectTornDown();
}

TEST_P(TearingDriverTest, UninstallMultipleFindsTheInterfaceGone) {
  // Here kBusGuid is removed as well, by the stop or by this call, so no mode leaves ctl with an
  // interface.
  EXPECT_EQ(bs->UninstallMultipleProtocolInterfaces(ctl, &kChildGuid, &gChildIface[0], &kBusGuid, &gBus, nullptr),
            EFI_SUCCESS);
  ExpectTornDown(false);
}

TEST_P(TearingDriverTest, ReinstallFindsTheInterfaceGone) {
  // Nothing is left to replace, so the reinstall fails and must not put &gChildIface[1] on the
  // handle or on a replacement.
  EXPECT_EQ(bs->ReinstallProtocolInterface(ctl, &kChildGuid, &gChildIface[0], &gChildIface[1]), EFI_NOT_FOUND);
  ExpectTornDown();
}

TEST_P(TearingDriverTest, ExclusiveOpenFindsTheInterfaceGone) {
  EFI_HANDLE app = Agent();
  void *i = nullptr;
  // Stopping the holder cleared the conflict but also removed the protocol, so the open has to
  // look again and finds nothing to hand out.
  EXPECT_EQ(bs->OpenProtocol(ctl, &kChildGuid, &i, app, nullptr, EFI_OPEN_PROTOCOL_EXCLUSIVE), EFI_UNSUPPORTED);
  ExpectTornDown();
}

std::string TeardownName(const ::testing::TestParamInfo<Teardown> &p) {
  // Indexed by the enum's value, so the order must match Teardown: Replace is 2 and picks the
  // third name. A new mode needs a name here too.
  static const char *const kNames[] = {"Interface", "Handle", "Replace"};
  return kNames[int(p.param)];
}
INSTANTIATE_TEST_SUITE_P(Teardowns, TearingDriverTest,
                         ::testing::Values(Teardown::Interface, Teardown::Handle, Teardown::Replace), TeardownName);

// Listing an interface the handle lacks changes nothing, even when removing
// the others would have destroyed the handle.
TEST_F(HandlesTest, UninstallMultipleChecksEveryInterfaceFirst) {
  EFI_HANDLE h = NewHandle(&kBusGuid, &gBus);
  // kBusGuid is listed first, so removing one by one would have destroyed h before the missing
  // kChildGuid was noticed.
  EXPECT_EQ(bs->UninstallMultipleProtocolInterfaces(h, &kBusGuid, &gBus, &kChildGuid, &gChildIface[0], nullptr),
            EFI_INVALID_PARAMETER);
  void *i;
  EXPECT_EQ(bs->HandleProtocol(h, &kBusGuid, &i), EFI_SUCCESS);
}

TEST_F(HandlesTest, InstallMultipleIsAllOrNothing) {
  EFI_HANDLE h = nullptr;
  EXPECT_EQ(bs->InstallMultipleProtocolInterfaces(&h, &kBusGuid, &gBus, &kChildGuid, &gChildIface[0], nullptr),
            EFI_SUCCESS);
  EFI_GUID third = {0xa3, 0, 0, {3}};
  // kBusGuid again on the same handle fails: nothing of the call stays.
  EXPECT_EQ(bs->InstallMultipleProtocolInterfaces(&h, &third, &gBus, &kBusGuid, &gBus, nullptr),
            EFI_INVALID_PARAMETER);
  void *i;
  // UNSUPPORTED shows that the third interface was rolled back while the handle, which existed
  // before the call, lives on.
  EXPECT_EQ(bs->HandleProtocol(h, &third, &i), EFI_UNSUPPORTED);
  EXPECT_EQ(bs->UninstallMultipleProtocolInterfaces(h, &kBusGuid, &gBus, &third, &gBus, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->HandleProtocol(h, &kBusGuid, &i), EFI_SUCCESS);
  // Removing both interfaces together empties the handle, so the lookup that follows gets
  // INVALID_PARAMETER.
  EXPECT_EQ(bs->UninstallMultipleProtocolInterfaces(h, &kBusGuid, &gBus, &kChildGuid, &gChildIface[0], nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(bs->HandleProtocol(h, &kBusGuid, &i), EFI_INVALID_PARAMETER);
  // The same device path twice is refused.
  static const uint8_t path[] = {1, 1, 6, 0, 0, 0, 0x7f, 0xff, 4, 0};
  EFI_HANDLE a = nullptr, b = nullptr;
  EXPECT_EQ(bs->InstallMultipleProtocolInterfaces(&a, &kDevicePathGuid, path, nullptr), EFI_SUCCESS);
  EXPECT_EQ(bs->InstallMultipleProtocolInterfaces(&b, &kDevicePathGuid, path, nullptr), EFI_ALREADY_STARTED);
  // The refused install must not leave a new handle behind.
  EXPECT_EQ(b, nullptr);
}

TEST_F(HandlesTest, LocateDevicePathFindsTheLongestPrefixOnANodeBoundary) {
  // Pci(1,0) / Pci(2,0) / file path; handles for the first node and both.
  static const uint8_t one[] = {1, 1, 6, 0, 0, 1, 0x7f, 0xff, 4, 0};
  static const uint8_t two[] = {1, 1, 6, 0, 0, 1, 1, 1, 6, 0, 0, 2, 0x7f, 0xff, 4, 0};
  static const uint8_t full[] = {1, 1, 6, 0, 0, 1, 1, 1, 6, 0, 0, 2, 4, 4, 8, 0, 'a', 0, 0, 0, 0x7f, 0xff, 4, 0};
  EFI_HANDLE h1 = nullptr, h2 = nullptr;
  // Both handles also carry kBusGuid, so either could serve the search, and only the length of the
  // match decides between them.
  bs->InstallMultipleProtocolInterfaces(&h1, &kDevicePathGuid, one, &kBusGuid, &gBus, nullptr);
  bs->InstallMultipleProtocolInterfaces(&h2, &kDevicePathGuid, two, &kBusGuid, &gBus, nullptr);
  auto *dp = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<uint8_t *>(full));
  EFI_HANDLE dev = nullptr;
  ASSERT_EQ(bs->LocateDevicePath(&kBusGuid, &dp, &dev), EFI_SUCCESS);
  EXPECT_EQ(dev, h2);
  // The call moves dp past the matched part: two nodes of 6 bytes each make 12, so dp is left at
  // the file path node.
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(dp), full + 12);
  static const uint8_t bad[] = {1, 1, 2, 0};  // node length below 4
  // dp was moved by the call above, so it is pointed at the malformed path afresh. A length of 2
  // does not even cover the 4-byte node header.
  dp = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<uint8_t *>(bad));
  EXPECT_EQ(bs->LocateDevicePath(&kBusGuid, &dp, &dev), EFI_INVALID_PARAMETER);
}

TEST_F(HandlesTest, LocateHandleSizesAndOrder) {
  EFI_HANDLE a = NewHandle(&kBusGuid, &gBus), b = NewHandle(&kBusGuid, &gBus);
  UINTN size = 0;
  // The size query fails on purpose but stores the space needed for both handles, and the next
  // call passes that size on unchanged.
  EXPECT_EQ(bs->LocateHandle(ByProtocol, &kBusGuid, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 2 * sizeof(EFI_HANDLE));
  EFI_HANDLE buf[2];
  ASSERT_EQ(bs->LocateHandle(ByProtocol, &kBusGuid, nullptr, &size, buf), EFI_SUCCESS);
  // Handles come back in the order they were created.
  EXPECT_EQ(buf[0], a);
  EXPECT_EQ(buf[1], b);
  EFI_GUID none = {0xbeef, 0, 0, {0}};
  size = sizeof buf;
  EXPECT_EQ(bs->LocateHandle(ByProtocol, &none, nullptr, &size, buf), EFI_NOT_FOUND);
  EFI_GUID **list = nullptr;
  UINTN count = 0;
  ASSERT_EQ(bs->ProtocolsPerHandle(a, &list, &count), EFI_SUCCESS);
  ASSERT_EQ(count, 1u);
  // The list holds pointers to GUIDs, so the contents are compared, not the addresses. Only the
  // array itself is freed afterwards.
  EXPECT_TRUE(*list[0] == kBusGuid);
  bs->FreePool(list);
}

} // namespace
} // namespace emu::test
