// Firmware with network cards on in-process hubs, a raw hub port to play
// the peer, and frame helpers for the network service tests.
#pragma once
#include <cstring>
#include <vector>

#include "core_fixture.h"
#include "emulator/net/arp_service.h"
#include "emulator/net/dhcp4_service.h"
#include "emulator/net/link.h"
#include "emulator/net/net_util.h"
#include "emulator/net/network_services.h"

namespace emu::test {

// Starts the firmware with a given set of cards and hands tests its protocols, child handles and
// raw frames. Bring has to run first, because it fills bs, which the protocol and event helpers
// call through; TearDown stops the services before the firmware under them. HubNic ties a card to
// a hub by name, and a HubPort opened on the same name plays the peer, sending what EtherFrame
// builds and reading with Take.
inline NicDesc HubNic(const char *hub, uint8_t last, uint16_t vlan = 0) {
  NicDesc d;
  d.Link = std::string("hub:") + hub;
  const uint8_t mac[6] = {0x02, 0, 0, 0, 0, last};
  memcpy(d.Mac, mac, 6);
  d.MacSet = true;
  d.VlanId = vlan;
  return d;
}

class NetTest : public ::testing::Test {
protected:
  void TearDown() override {
    StopNetworkServices();
    SetEndHook(nullptr);
    ShutdownFirmware();
  }
  void Bring(std::vector<NicDesc> nics, bool virtualClock = true) {
    Machine m;
    m.VirtualClock = virtualClock;
    m.Nics = std::move(nics);
    FirmwareOptions o;
    o.FrontEnd = ConsoleFrontEnd::Silent;
    ASSERT_EQ(InitFirmware(m, o), EFI_SUCCESS);
    bs = BootServices();
    ASSERT_EQ(StartNetworkServices(m), EFI_SUCCESS);
  }
  template <class P> P *Protocol(EFI_HANDLE h, EFI_GUID g) {
    void *p = nullptr;
    EXPECT_EQ(bs->HandleProtocol(h, &g, &p), EFI_SUCCESS);
    return static_cast<P *>(p);
  }
  // A child of service binding sb on card; returns its handle.
  EFI_HANDLE Child(size_t card, EFI_GUID sb) {
    auto *b = Protocol<EFI_SERVICE_BINDING_PROTOCOL>(net::CardHandle(card), sb);
    EFI_HANDLE h = nullptr;
    EXPECT_EQ(b->CreateChild(b, &h), EFI_SUCCESS);
    return h;
  }
  EFI_EVENT WaitEvent() {
    // Type 0 with no notify function makes a plain event, which CheckEvent accepts; it refuses an
    // event of type EVT_NOTIFY_SIGNAL.
    EFI_EVENT e = nullptr;
    EXPECT_EQ(bs->CreateEvent(0, 0, nullptr, nullptr, &e), EFI_SUCCESS);
    return e;
  }
  // CheckEvent clears the signalled state when it succeeds, so a second call gives false until the
  // event is signalled again.
  bool Signalled(EFI_EVENT e) { return bs->CheckEvent(e) == EFI_SUCCESS; }
  EFI_BOOT_SERVICES *bs = nullptr;
};

inline std::vector<uint8_t> EtherFrame(const uint8_t dst[6], const uint8_t src[6], uint16_t type,
                                       const std::vector<uint8_t> &payload) {
  std::vector<uint8_t> f(14);
  memcpy(f.data(), dst, 6);
  memcpy(f.data() + 6, src, 6);
  net::Put16(f.data() + 12, type);
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

inline std::vector<uint8_t> Take(net::HubPort &p) {
  // Room for a 9000-byte payload with its header and a VLAN tag, 9018 bytes in all.
  std::vector<uint8_t> buf(9100);
  bool truncated = false;
  size_t n = p.Receive(buf.data(), buf.size(), &truncated);
  buf.resize(n);
  return buf;
}

} // namespace emu::test
