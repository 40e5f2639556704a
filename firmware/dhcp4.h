// DHCPv4 protocol and its service binding: states, events, packet layout,
// options, configuration and mode data, transmit/receive token.
#pragma once
#include "service_binding.h"

// Defines the data and calls through which a caller runs a DHCPv4 client. An instance made by the
// service binding is configured with retry timing, options and an optional callback, then started;
// its progress and lease are read back as mode data. Packets can also be built, parsed and
// exchanged directly through a token. Packet structures are packed because they mirror the wire
// format, while the configuration and token structures use normal alignment.
#define EFI_DHCP4_SERVICE_BINDING_PROTOCOL_GUID \
  {0x9d9a39d8, 0xbd42, 0x4a73, {0xa4, 0xd5, 0x8e, 0xe9, 0x4b, 0xe1, 0x13, 0x80}}
#define EFI_DHCP4_PROTOCOL_GUID \
  {0x8a219718, 0x4ef5, 0x4761, {0x91, 0xc8, 0xc0, 0xf0, 0x4b, 0xda, 0x9e, 0x56}}

typedef EFI_SERVICE_BINDING_PROTOCOL EFI_DHCP4_SERVICE_BINDING_PROTOCOL;

// Client states as reported in mode data and passed to the callback. InitReboot and Rebooting
// belong to the path that tries to reuse an earlier address.
enum EFI_DHCP4_STATE : UINT32 {
  Dhcp4Stopped = 0x0,
  Dhcp4Init = 0x1,
  Dhcp4Selecting = 0x2,
  Dhcp4Requesting = 0x3,
  Dhcp4Bound = 0x4,
  Dhcp4Renewing = 0x5,
  Dhcp4Rebinding = 0x6,
  Dhcp4InitReboot = 0x7,
  Dhcp4Rebooting = 0x8
};

enum EFI_DHCP4_EVENT : UINT32 {
  Dhcp4SendDiscover = 0x01,
  Dhcp4RcvdOffer = 0x02,
  Dhcp4SelectOffer = 0x03,
  Dhcp4SendRequest = 0x04,
  Dhcp4RcvdAck = 0x05,
  Dhcp4RcvdNak = 0x06,
  Dhcp4SendDecline = 0x07,
  Dhcp4BoundCompleted = 0x08,
  Dhcp4EnterRenewing = 0x09,
  Dhcp4EnterRebinding = 0x0a,
  Dhcp4AddressLost = 0x0b,
  Dhcp4Fail = 0x0c
};

#pragma pack(push, 1)
// One option in wire form. Length counts only the data, so the next option starts 2 + Length bytes
// on: a 4-byte address option takes 6. In a raw option area, pad (0) and end (255) are single
// bytes with no Length.
struct EFI_DHCP4_PACKET_OPTION {
  UINT8 OpCode;
  UINT8 Length;
  UINT8 Data[1];  // Length bytes
};

struct EFI_DHCP4_HEADER {
  UINT8 OpCode;
  UINT8 HwType;
  UINT8 HwAddrLen;
  UINT8 Hops;
  UINT32 Xid;
  UINT16 Seconds;
  UINT16 Reserved;
  EFI_IPv4_ADDRESS ClientAddr;
  EFI_IPv4_ADDRESS YourAddr;
  EFI_IPv4_ADDRESS ServerAddr;
  EFI_IPv4_ADDRESS GatewayAddr;
  UINT8 ClientHwAddr[16];
  CHAR8 ServerName[64];
  CHAR8 BootFileName[128];
};
// 12 bytes up to ClientAddr, 16 for the four addresses, then 16 + 64 + 128 = 236. Without packing
// rules and this check, a shifted field would corrupt packets on the wire.
static_assert(sizeof(EFI_DHCP4_HEADER) == 236);

// Size: bytes of the buffer from Dhcp4 on; Length: bytes of the DHCP
// message in it (header, magic cookie and options).
struct EFI_DHCP4_PACKET {
  UINT32 Size;
  // With 10 bytes of options, Length is 236 + 4 + 10 = 250; the Size and Length fields themselves
  // are not counted.
  UINT32 Length;
  struct {
    EFI_DHCP4_HEADER Header;
    UINT32 Magik;
    // First byte of a variable-length area. sizeof(EFI_DHCP4_PACKET) covers just this one byte, so
    // allocate by the option bytes needed.
    UINT8 Option[1];
  } Dhcp4;
};
#pragma pack(pop)
static_assert(__builtin_offsetof(EFI_DHCP4_PACKET, Dhcp4) == 8 &&
              __builtin_offsetof(EFI_DHCP4_PACKET, Dhcp4.Option) == 8 + 236 + 4);

// Declared ahead because the callback type takes a pointer to the protocol and is itself part of
// the configuration data.
struct EFI_DHCP4_PROTOCOL;
// Called at each event of the exchange; *NewPacket (when set) replaces the
// packet and is owned by the driver afterwards.
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_CALLBACK)(EFI_DHCP4_PROTOCOL *This, VOID *Context,
                                               EFI_DHCP4_STATE CurrentState,
                                               EFI_DHCP4_EVENT Dhcp4Event,
                                               EFI_DHCP4_PACKET *Packet,
                                               EFI_DHCP4_PACKET **NewPacket);

struct EFI_DHCP4_CONFIG_DATA {
  UINT32 DiscoverTryCount;
  // Array of DiscoverTryCount timeouts in seconds, one for each attempt; RequestTimeout pairs with
  // RequestTryCount in the same way.
  UINT32 *DiscoverTimeout;
  UINT32 RequestTryCount;
  UINT32 *RequestTimeout;
  EFI_IPv4_ADDRESS ClientAddress;
  EFI_DHCP4_CALLBACK Dhcp4Callback;
  VOID *CallbackContext;
  UINT32 OptionCount;
  // Array of OptionCount pointers, not packed options, since options differ in length.
  EFI_DHCP4_PACKET_OPTION **OptionList;
};

struct EFI_DHCP4_MODE_DATA {
  EFI_DHCP4_STATE State;
  EFI_DHCP4_CONFIG_DATA ConfigData;
  EFI_IPv4_ADDRESS ClientAddress;
  EFI_MAC_ADDRESS ClientMacAddress;
  EFI_IPv4_ADDRESS ServerAddress;
  EFI_IPv4_ADDRESS RouterAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT32 LeaseTime;  // seconds
  EFI_DHCP4_PACKET *ReplyPacket;  // owned by the driver
};

struct EFI_DHCP4_LISTEN_POINT {
  EFI_IPv4_ADDRESS ListenAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT16 ListenPort;
};

// ResponseList (ResponseCount packets, one buffer) is allocated by the
// driver and owned by the caller (FreePool).
struct EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN {
  EFI_STATUS Status;
  // Status is to be read after this event is signaled; with a null event the call blocks until it
  // is done.
  EFI_EVENT CompletionEvent;
  EFI_IPv4_ADDRESS RemoteAddress;
  UINT16 RemotePort;
  EFI_IPv4_ADDRESS GatewayAddress;
  UINT32 ListenPointCount;
  // Array of ListenPointCount entries.
  EFI_DHCP4_LISTEN_POINT *ListenPoints;
  // Seconds to collect responses.
  UINT32 TimeoutValue;
  EFI_DHCP4_PACKET *Packet;
  UINT32 ResponseCount;
  // Do not index this as an array: the compiler steps by sizeof, 249 bytes, whereas the packets
  // vary in length.
  EFI_DHCP4_PACKET *ResponseList;
};

typedef EFI_STATUS(EFIAPI *EFI_DHCP4_GET_MODE_DATA)(EFI_DHCP4_PROTOCOL *This,
                                                    EFI_DHCP4_MODE_DATA *Dhcp4ModeData);
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_CONFIGURE)(EFI_DHCP4_PROTOCOL *This,
                                                EFI_DHCP4_CONFIG_DATA *Dhcp4CfgData);
// With a null CompletionEvent the call waits for the outcome; otherwise it returns early and
// signals the event later.
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_START)(EFI_DHCP4_PROTOCOL *This, EFI_EVENT CompletionEvent);
// RebindRequest true broadcasts to any server; false asks the server that granted the lease.
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_RENEW_REBIND)(EFI_DHCP4_PROTOCOL *This,
                                                   BOOLEAN RebindRequest,
                                                   EFI_EVENT CompletionEvent);
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_RELEASE)(EFI_DHCP4_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_STOP)(EFI_DHCP4_PROTOCOL *This);
// *NewPacket is allocated by the driver and owned by the caller (FreePool).
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_BUILD)(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_PACKET *SeedPacket,
                                            UINT32 DeleteCount, UINT8 *DeleteList,
                                            UINT32 AppendCount,
                                            EFI_DHCP4_PACKET_OPTION *AppendList[],
                                            EFI_DHCP4_PACKET **NewPacket);
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_TRANSMIT_RECEIVE)(EFI_DHCP4_PROTOCOL *This,
                                                       EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN *Token);
// PacketOptionList entries point into Packet.
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_PARSE)(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_PACKET *Packet,
                                            UINT32 *OptionCount,
                                            EFI_DHCP4_PACKET_OPTION *PacketOptionList[]);

// Callers reach the functions by position, so the member order is part of the binary interface and
// must not change.
struct EFI_DHCP4_PROTOCOL {
  EFI_DHCP4_GET_MODE_DATA GetModeData;
  EFI_DHCP4_CONFIGURE Configure;
  EFI_DHCP4_START Start;
  EFI_DHCP4_RENEW_REBIND RenewRebind;
  EFI_DHCP4_RELEASE Release;
  EFI_DHCP4_STOP Stop;
  EFI_DHCP4_BUILD Build;
  EFI_DHCP4_TRANSMIT_RECEIVE TransmitReceive;
  EFI_DHCP4_PARSE Parse;
};
