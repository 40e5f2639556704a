// A network card of the machine description: what it is attached to and how
// it presents itself. Parsed from a [nic] section of a machine file or from
// the --nic quick option (docs/network.md).
#pragma once
#include <cstdint>
#include <string>

namespace emu {

struct NicDesc {
  // The link: "tap:NAME" (a Linux TAP device; the kernel is the peer),
  // "udp:LOCALPORT:REMOTEPORT" (datagrams between two emulators on
  // 127.0.0.1), "hub:NAME" (an in-process hub), or "none" (no carrier).
  std::string Link = "none";
  uint8_t Mac[6] = {0, 0, 0, 0, 0, 0};
  bool MacSet = false;      // false: derived from the link text and the card index
  uint16_t VlanId = 0;      // non-zero: frames carry an 802.1Q tag, device path has a Vlan node
  uint32_t Mtu = 1500;      // SNP MaxPacketSize
  bool MediaPresent = true; // false: the cable is out whatever the link says
  // DHCP4 service binding: installed at start (Yes), never (No), or
  // DhcpDelaySeconds after start (After) so a consumer sees it appear.
  enum class Dhcp { Yes, No, After } Dhcp4 = Dhcp::Yes;
  uint32_t DhcpDelaySeconds = 0;
  std::string DevicePath;   // device-path text of the controller; empty: PciRoot(0)/Pci(0x1C+index,0)
  // Host file the card's boot agent serves through EFI_LOAD_FILE_PROTOCOL
  // (the network boot program a PXE ROM would download); empty: no agent.
  std::string BootFile;
};

// One "key = value" of a [nic] section (keys: link, mac, vlan, mtu, media,
// dhcp4, device-path, boot-file; the caller resolves a relative boot-file). false and a message on an unknown key or bad value.
bool ApplyNicKey(NicDesc &nic, const std::string &key, const std::string &value,
                 std::string &error);

// The --nic text: "LINK[,key=value...]", e.g. "tap:uefi0,mac=52:54:00:00:00:01".
bool ParseNicSpec(const std::string &text, NicDesc &nic, std::string &error);

} // namespace emu
