// DHCPv4 messages on the wire: checking a server's reply carried in an IPv4
// packet, walking options (with option overload), building the client's
// DISCOVER and REQUEST as IPv4/UDP packets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace emu::net {

constexpr size_t kBootpFixed = 236;       // header before the magic cookie
constexpr uint32_t kDhcpMagic = 0x63825363;
constexpr uint16_t kDhcpServerPort = 67, kDhcpClientPort = 68;
enum DhcpMessageType : uint8_t {
  kDhcpDiscover = 1, kDhcpOffer = 2, kDhcpRequest = 3, kDhcpDecline = 4,
  kDhcpAck = 5, kDhcpNak = 6, kDhcpRelease = 7,
};

// Calls fn(option, ctx) for every option of a DHCP message (msg: from the BOOTP
// op byte, len bytes: header, cookie, options), option[0] the code and
// option[1] the length with option[2..] inside msg. Options in the file and
// sname fields are walked when option 52 says so. Pad and end are not
// reported. false when the message or an option is malformed (fn may have
// been called for the options before the fault).
bool WalkDhcpOptions(const uint8_t *msg, size_t len, void (*fn)(const uint8_t *, void *), void *ctx);

struct DhcpReply {
  uint8_t Type = 0;
  uint32_t Xid = 0;
  uint8_t ChAddr[6] = {};
  uint8_t YourAddr[4] = {};
  uint8_t ServerId[4] = {};
  bool HasServerId = false;
  uint8_t SubnetMask[4] = {};
  bool HasMask = false;
  uint8_t Router[4] = {};
  bool HasRouter = false;
  uint32_t LeaseSeconds = 0;
  const uint8_t *Message = nullptr;  // inside the parsed packet
  size_t MessageLength = 0;
};

// Checks an IPv4 packet (untrusted) for a DHCP server reply to the client
// port: IPv4 header (version, length, checksum, not a fragment, UDP), UDP
// length, BOOTP reply with Ethernet addressing, the cookie, well-formed
// options and a message type. false: not a reply to use.
bool ParseDhcpReply(const uint8_t *ip, size_t len, DhcpReply &out);

struct DhcpRequestFields {
  uint8_t Type;
  uint32_t Xid;
  uint16_t Seconds;
  uint8_t Mac[6];
  const uint8_t *RequestedIp = nullptr;  // option 50
  const uint8_t *ServerId = nullptr;     // option 54
  // Extra options, each code, length, data (the caller's option list).
  std::vector<std::vector<uint8_t>> Options;
};

// Builds the IPv4 packet (0.0.0.0:68 to 255.255.255.255:67) of a client
// message with the broadcast flag, padded to the 300-byte BOOTP minimum.
std::vector<uint8_t> BuildDhcpRequest(const DhcpRequestFields &f);

} // namespace emu::net
