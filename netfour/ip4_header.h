// The IPv4 header: its host-order form, in-place conversion, serialisation,
// the option rule, and address classification helpers. Pure functions over
// bytes; callers bound-check lengths first as each function states.
#pragma once
#include "firmware/uefi_base.h"

constexpr UINT32 kIp4MinHeader = 20;
constexpr UINT32 kIp4MaxHeader = 60;
constexpr UINT32 kIp4MaxOptions = 40;
constexpr UINT32 kIp4HeadSpace = 60; // head room reserved on transmit paths
constexpr UINT16 kFragDontFragment = 0x4000;
constexpr UINT16 kFragMoreFragments = 0x2000;
constexpr UINT16 kFragOffsetMask = 0x1FFF;
constexpr UINT8 kProtoIcmp = 1;
constexpr UINT8 kProtoIgmp = 2;

// Host-order description of a header (no options).
struct Ip4Header {
  UINT8 VersionIhl;
  UINT8 TypeOfService;
  UINT16 TotalLength;
  UINT16 Identification;
  UINT16 FragmentWord;
  UINT8 TimeToLive;
  UINT8 Protocol;
  UINT16 Checksum;
  UINT32 Source;
  UINT32 Destination;
};
static_assert(sizeof(Ip4Header) == 20);

inline UINT32 HeaderLengthOf(const Ip4Header &h) { return static_cast<UINT32>(h.VersionIhl & 0x0F) * 4; }

// Reads the 20 fixed bytes of a header (in network order, Bytes) into Out.
void ParseHeaderBytes(const UINT8 *Bytes, Ip4Header *Out);
// Writes Header's 20 fixed bytes in network order to Bytes.
void StoreHeaderBytes(const Ip4Header &Header, UINT8 *Bytes);
// The header kept in a packet after input checks holds host-order field
// values in its memory layout (Ip4Header); these convert it in place.
void ConvertHeaderToHost(UINT8 *Bytes);
void ConvertHeaderToNetwork(UINT8 *Bytes);
// Reads/writes the host-order header kept in place (unaligned safe).
Ip4Header LoadHostHeader(const UINT8 *Bytes);
void SaveHostHeader(const Ip4Header &Header, UINT8 *Bytes);

// Option rule: Received selects the received variant (source-route pointer
// must be length + 1; for sending it must be 4).
bool OptionsAreValid(const UINT8 *Options, UINT32 Length, bool Received);
// Copies the options a fragment carries into Out (room kIp4MaxOptions):
// all of them for the first fragment, else NOPs and options with the copy
// bit (bit 7); End stops; padded with one End byte and zeros to a multiple
// of 4. Returns the padded length.
UINT32 SelectFragmentOptions(const UINT8 *Options, UINT32 Length, bool FirstFragment, UINT8 *Out);

// Address helpers (host order).
inline bool IsMulticastAddress(UINT32 Ip) { return (Ip & 0xF0000000u) == 0xE0000000u; }
inline bool IsClassAbcAddress(UINT32 Ip) { return (Ip >> 24) < 224; }
// False for what never names one host on a link: "this network" 0/8,
// loopback 127/8, multicast 224/4 and 240/4 (class E, limited broadcast).
inline bool CanNameHost(UINT32 Ip) {
  const UINT32 first = Ip >> 24;
  return first != 0 && first != 127 && first < 224;
}
// Class number: A 1, B 2, C 3, else 0.
int AddressClass(UINT32 Ip);
bool ExplicitAddressAllowed(UINT32 Ip, UINT32 Mask);
