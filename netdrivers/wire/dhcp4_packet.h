// DHCPv4 messages on the wire: checking a server's reply carried in an IPv4
// packet, walking options (with option overload), building the client's
// DISCOVER and REQUEST as IPv4/UDP packets.
#pragma once
#include "firmware/uefi_base.h"

namespace netwire {

constexpr UINTN kBootpFixed = 236;       // header before the magic cookie
constexpr UINT32 kDhcpMagic = 0x63825363;
constexpr UINT16 kDhcpServerPort = 67, kDhcpClientPort = 68;
enum DhcpMessageType : UINT8 {
  kDhcpDiscover = 1, kDhcpOffer = 2, kDhcpRequest = 3, kDhcpDecline = 4,
  kDhcpAck = 5, kDhcpNak = 6, kDhcpRelease = 7,
};

// Calls fn(option, ctx) for every option of a DHCP message (msg: from the BOOTP
// op byte, len bytes: header, cookie, options), option[0] the code and
// option[1] the length with option[2..] inside msg. Options in the file and
// sname fields are walked when option 52 says so. Pad and end are not
// reported. false when the message or an option is malformed (fn may have
// been called for the options before the fault).
bool WalkDhcpOptions(const UINT8 *msg, UINTN len, void (*fn)(const UINT8 *, void *), void *ctx);

struct DhcpReply {
  UINT8 Type = 0;
  UINT32 Xid = 0;
  UINT8 ChAddr[6] = {};
  UINT8 YourAddr[4] = {};
  UINT8 ServerId[4] = {};
  bool HasServerId = false;
  UINT8 SubnetMask[4] = {};
  bool HasMask = false;
  UINT8 Router[4] = {};
  bool HasRouter = false;
  UINT32 LeaseSeconds = 0;
  const UINT8 *Message = nullptr;  // inside the parsed packet
  UINTN MessageLength = 0;
};

// Checks an IPv4 packet (untrusted) for a DHCP server reply to the client
// port: IPv4 header (version, length, checksum, not a fragment, UDP), UDP
// length, BOOTP reply with Ethernet addressing, the cookie, well-formed
// options and a message type. false: not a reply to use.
bool ParseDhcpReply(const UINT8 *ip, UINTN len, DhcpReply &out);

struct DhcpRequestFields {
  UINT8 Type;
  UINT32 Xid;
  UINT16 Seconds;
  UINT8 Mac[6];
  const UINT8 *RequestedIp = nullptr;  // option 50
  const UINT8 *ServerId = nullptr;     // option 54
  // Extra options, each code, length, data (the caller's option list).
  const UINT8 *const *Options = nullptr;
  UINTN OptionCount = 0;
};

// The buffer BuildDhcpRequest needs for f.
UINTN DhcpRequestCapacity(const DhcpRequestFields &f);
// Writes the IPv4 packet (0.0.0.0:68 to 255.255.255.255:67) of a client
// message with the broadcast flag, padded to the 300-byte BOOTP minimum,
// into out (cap bytes, at least DhcpRequestCapacity(f)). Returns its length,
// 0 when cap is short.
UINTN BuildDhcpRequest(const DhcpRequestFields &f, UINT8 *out, UINTN cap);

} // namespace netwire
