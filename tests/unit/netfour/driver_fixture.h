// The driver started on a fake NIC over the emulator's core (virtual clock,
// variable services on a store file of the test's own). Pool allocations made
// through rt::gBS are counted so every test ends by checking for leaks.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "emulator/core/firmware.h"
#include "emulator/platform_services.h"
#include "fake_link.h"
#include "firmware/component_name.h"
#include "firmware/driver_binding.h"
#include "netfour/driver_state.h"
#include "netfour/nic_binding.h"
#include "netfour/nic_service.h"

namespace netfour_test {
// Blocks allocated through rt::gBS (buffers the firmware hands out and the
// driver frees, such as open-protocol information, are not counted).
inline std::set<void *> gDriverBlocks;
inline long gLivePool;
inline EFI_ALLOCATE_POOL gRealAllocate;
inline EFI_FREE_POOL gRealFree;
// The allocation this many allocations from now fails (-1: none); it is -1
// again once that allocation came.
inline long gFailAllocationIn = -1;
inline EFI_STATUS EFIAPI CountingAllocate(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  if (gFailAllocationIn >= 0 && gFailAllocationIn-- == 0) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS s = gRealAllocate(Type, Size, Buffer);
  if (!EFI_ERROR(s)) {
    gDriverBlocks.insert(*Buffer);
    ++gLivePool;
  }
  return s;
}
inline EFI_STATUS EFIAPI CountingFree(VOID *Buffer) {
  EFI_STATUS s = gRealFree(Buffer);
  if (!EFI_ERROR(s) && gDriverBlocks.erase(Buffer)) --gLivePool;
  return s;
}

inline EFI_GUID gBindingGuid = EFI_DRIVER_BINDING_PROTOCOL_GUID;

// Bring-up and teardown without a test framework (the fuzzers use it too).
struct DriverHarness {
  std::unique_ptr<fake::Nic> Nic;
  EFI_BOOT_SERVICES Bs{};
  EFI_HANDLE DriverHandle = nullptr;
  // Null whenever no service is running; StopService relies on this to be callable twice.
  NicService *Service = nullptr;
  std::string StorePath;
  // Vlan and LinkMtu are read when BringUp installs the NIC, so a test that wants other values
  // sets them before that.
  UINT16 Vlan = 0;
  UINT32 LinkMtu = 1500;
  std::vector<EFI_HANDLE> Children;

  EFI_STATUS BringUp() {
    emu::Machine m;
    m.VirtualClock = true;
    m.VariableStoreFile = StorePath;
    emu::FirmwareOptions o;
    o.FrontEnd = emu::ConsoleFrontEnd::Silent;
    EFI_STATUS s = emu::InitFirmware(m, o);
    if (!EFI_ERROR(s)) s = emu::StartPlatformServices(m);
    if (EFI_ERROR(s)) return s;
    Bs = *emu::BootServices();
    gRealAllocate = Bs.AllocatePool;
    gRealFree = Bs.FreePool;
    Bs.AllocatePool = CountingAllocate;
    Bs.FreePool = CountingFree;
    gLivePool = 0;
    gFailAllocationIn = -1;
    gDriverBlocks.clear();
    rt::gBS = &Bs;
    rt::gST = emu::SystemTable();
    rt::gRT = emu::RuntimeServices();
    Nic = std::make_unique<fake::Nic>();
    s = Nic->Install(Vlan, LinkMtu);
    if (EFI_ERROR(s)) return s;
    DriverHandle = nullptr;
    EFI_DRIVER_BINDING_PROTOCOL *b = NetfourBinding();
    s = rt::gBS->InstallProtocolInterface(&DriverHandle, &gBindingGuid, EFI_NATIVE_INTERFACE, b);
    if (EFI_ERROR(s)) return s;
    b->ImageHandle = b->DriverBindingHandle = DriverHandle;
    InitDriverState(DriverHandle);
    rt::gImageHandle = DriverHandle;
    return EFI_SUCCESS;
  }

  EFI_STATUS StartService() {
    EFI_STATUS s = NetfourStart(NetfourBinding(), Nic->Handle, nullptr);
    // Cleared before the lookup, so a failed start or a missing service binding leaves null and
    // not a pointer from an earlier run.
    Service = nullptr;
    void *sb = nullptr;
    if (!EFI_ERROR(s) && !EFI_ERROR(rt::gBS->HandleProtocol(Nic->Handle, &gIp4ServiceBindingGuid, &sb)))
      Service = ServiceFromBinding(static_cast<EFI_SERVICE_BINDING_PROTOCOL *>(sb));
    return s;
  }

  EFI_STATUS StopService() {
    if (!Service) return EFI_SUCCESS;
    // Children go first, through the binding that created them. A test that destroys a child
    // itself must also take it out of Children, or it would be destroyed twice here.
    for (EFI_HANDLE h : Children) Service->ServiceBinding.DestroyChild(&Service->ServiceBinding, h);
    Children.clear();
    EFI_STATUS s = NetfourStop(NetfourBinding(), Service->MnpChild, 0, nullptr);
    Service = nullptr;
    return s;
  }

  // Undoes BringUp in reverse. rt::gBS is cleared last because the steps before it still use boot
  // services. The driver must have been stopped by then.
  void ShutDown() {
    Nic->Uninstall();
    rt::gBS->UninstallProtocolInterface(DriverHandle, &gBindingGuid, NetfourBinding());
    ShutdownDeferred();
    emu::StopPlatformServices();
    emu::ShutdownFirmware();
    rt::gBS = nullptr;
  }

  // Needs a running service. The child comes back unconfigured, and its handle is recorded so that
  // StopService can destroy it. Null means that creation failed or that the new handle carries no
  // IP4 protocol.
  EFI_IP4_PROTOCOL *NewChild() {
    EFI_HANDLE h = nullptr;
    if (EFI_ERROR(Service->ServiceBinding.CreateChild(&Service->ServiceBinding, &h))) return nullptr;
    Children.push_back(h);
    void *p = nullptr;
    rt::gBS->HandleProtocol(h, &gIp4Guid, &p);
    return static_cast<EFI_IP4_PROTOCOL *>(p);
  }

  // Puts the highest byte first, as on the wire: 0xC6120932 becomes 198.18.9.50.
  static EFI_IPv4_ADDRESS AddressFromHostOrder(UINT32 v) {
    EFI_IPv4_ADDRESS a;
    a.Addr[0] = static_cast<UINT8>(v >> 24);
    a.Addr[1] = static_cast<UINT8>(v >> 16);
    a.Addr[2] = static_cast<UINT8>(v >> 8);
    a.Addr[3] = static_cast<UINT8>(v);
    return a;
  }
  // Protocol 17 is UDP. Everything not set here is zero, so a test that wants the default address
  // passes 0, 0 and sets UseDefaultAddress itself.
  static EFI_IP4_CONFIG_DATA StationConfig(UINT32 Ip, UINT32 Mask, UINT8 Protocol = 17) {
    EFI_IP4_CONFIG_DATA c{};
    c.DefaultProtocol = Protocol;
    c.StationAddress = AddressFromHostOrder(Ip);
    c.SubnetMask = AddressFromHostOrder(Mask);
    c.TimeToLive = 64;
    return c;
  }
  EFI_STATUS SetManualAddress(UINT32 Ip, UINT32 Mask) {
    EFI_IP4_CONFIG2_MANUAL_ADDRESS m{AddressFromHostOrder(Ip), AddressFromHostOrder(Mask)};
    EFI_IP4_CONFIG2_PROTOCOL *c = &Service->Settings.Config2;
    return c->SetData(c, Ip4Config2DataTypeManualAddress, sizeof m, &m);
  }
  // The clock counts units of 100 ns, so one second is 10,000,000 of them.
  void Tick(unsigned Seconds = 1) { emu::AdvanceVirtualClock(Seconds * 10000000ull); }
};

class DriverTest : public ::testing::Test, public DriverHarness {
protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time off each other's store, and the
    // remove drops variables left by an earlier run with the same id.
    StorePath = "/tmp/netfour-test-" + std::to_string(getpid()) + ".vars";
    std::remove(StorePath.c_str());
    ASSERT_EQ(BringUp(), EFI_SUCCESS);
    ASSERT_EQ(StartService(), EFI_SUCCESS);
  }
  void TearDown() override {
    EXPECT_EQ(StopService(), EFI_SUCCESS);
    // Checked between the stop and the shutdown: the driver should hold nothing any more, while
    // the emulator is still up.
    EXPECT_EQ(gLivePool, 0) << "pool blocks the driver left allocated";
    ShutDown();
    std::remove(StorePath.c_str());
  }

  // Stops everything and boots again on the same variable store.
  void Restart() {
    EXPECT_EQ(StopService(), EFI_SUCCESS);
    EXPECT_EQ(gLivePool, 0);
    ShutDown();
    ASSERT_EQ(BringUp(), EFI_SUCCESS);
    ASSERT_EQ(StartService(), EFI_SUCCESS);
  }

  // The pointer leads into the service, so it must be fetched again after a stop or a restart and
  // not kept.
  EFI_IP4_CONFIG2_PROTOCOL *Config() { return &Service->Settings.Config2; }

  // Sets a static manual address on the default interface.
  void SetManual(UINT32 Ip, UINT32 Mask) { ASSERT_EQ(SetManualAddress(Ip, Mask), EFI_SUCCESS); }
};
} // namespace netfour_test
