// MTFTPv4 (TFTP client) protocol and its service binding: packets, options,
// configuration, override and mode data, tokens and callbacks.
#pragma once
#include "service_binding.h"

#define EFI_MTFTP4_SERVICE_BINDING_PROTOCOL_GUID \
  {0x2fe800be, 0x8f01, 0x4aa6, {0x94, 0x6b, 0xd7, 0x13, 0x88, 0xe1, 0x83, 0x3f}}
#define EFI_MTFTP4_PROTOCOL_GUID \
  {0x78247c57, 0x63db, 0x4708, {0x99, 0xc2, 0xa8, 0xb4, 0xa9, 0xa6, 0x1f, 0x6b}}

// Shares the generic service binding layout; only the GUID differs. CreateChild yields a handle
// carrying EFI_MTFTP4_PROTOCOL, and that instance goes back through DestroyChild.
typedef EFI_SERVICE_BINDING_PROTOCOL EFI_MTFTP4_SERVICE_BINDING_PROTOCOL;

// Opcodes
#define EFI_MTFTP4_OPCODE_RRQ 1
#define EFI_MTFTP4_OPCODE_WRQ 2
#define EFI_MTFTP4_OPCODE_DATA 3
#define EFI_MTFTP4_OPCODE_ACK 4
#define EFI_MTFTP4_OPCODE_ERROR 5
// Answers a request that carried options, listing those the server accepted.
#define EFI_MTFTP4_OPCODE_OACK 6
#define EFI_MTFTP4_OPCODE_DIR 7
// DATA8 and ACK8 mirror DATA and ACK with a 64-bit block number in place of the 16-bit one.
#define EFI_MTFTP4_OPCODE_DATA8 8
#define EFI_MTFTP4_OPCODE_ACK8 9

// Error codes
#define EFI_MTFTP4_ERRORCODE_NOT_DEFINED 0
#define EFI_MTFTP4_ERRORCODE_FILE_NOT_FOUND 1
#define EFI_MTFTP4_ERRORCODE_ACCESS_VIOLATION 2
#define EFI_MTFTP4_ERRORCODE_DISK_FULL 3
#define EFI_MTFTP4_ERRORCODE_ILLEGAL_OPERATION 4
#define EFI_MTFTP4_ERRORCODE_UNKNOWN_TRANSFER_ID 5
#define EFI_MTFTP4_ERRORCODE_FILE_ALREADY_EXISTS 6
#define EFI_MTFTP4_ERRORCODE_NO_SUCH_USER 7
#define EFI_MTFTP4_ERRORCODE_REQUEST_DENIED 8

// Packets as on the wire (fields in network byte order).
#pragma pack(push, 1)
struct EFI_MTFTP4_REQ_HEADER {
  UINT16 OpCode;
  // First byte of a variable tail: file name, mode, then option name and value pairs, each
  // null-terminated. The declared size of 1 is a placeholder, so sizeof gives 3 and not the
  // packet's length.
  UINT8 Filename[1];
};
struct EFI_MTFTP4_OACK_HEADER {
  UINT16 OpCode;
  UINT8 Data[1];
};
struct EFI_MTFTP4_DATA_HEADER {
  UINT16 OpCode;
  // Being 16 bits wide, the number runs out after block 65535, which at 512 bytes a block is just
  // under 32 MiB.
  UINT16 Block;
  UINT8 Data[1];
};
struct EFI_MTFTP4_ACK_HEADER {
  UINT16 OpCode;
  UINT16 Block[1];
};
struct EFI_MTFTP4_DATA8_HEADER {
  UINT16 OpCode;
  // Sits at offset 2 only because of the packing; natural alignment would move it to 8 and break
  // the wire format.
  UINT64 Block;
  UINT8 Data[1];
};
struct EFI_MTFTP4_ACK8_HEADER {
  UINT16 OpCode;
  UINT64 Block[1];
};
struct EFI_MTFTP4_ERROR_HEADER {
  UINT16 OpCode;
  UINT16 ErrorCode;
  UINT8 ErrorMessage[1];
};
// Every member starts with OpCode, so read that first and use it to pick the member. On a
// little-endian CPU it needs a byte swap: DATA arrives as bytes 00 03 and loads as 0x0300. The
// union's sizeof is 11, set by Data8, and says nothing about a packet's real length, which is
// passed separately.
union EFI_MTFTP4_PACKET {
  UINT16 OpCode;
  EFI_MTFTP4_REQ_HEADER Rrq;
  EFI_MTFTP4_REQ_HEADER Wrq;
  EFI_MTFTP4_OACK_HEADER Oack;
  EFI_MTFTP4_DATA_HEADER Data;
  EFI_MTFTP4_ACK_HEADER Ack;
  EFI_MTFTP4_DATA8_HEADER Data8;
  EFI_MTFTP4_ACK8_HEADER Ack8;
  EFI_MTFTP4_ERROR_HEADER Error;
};
#pragma pack(pop)
// Checks that packing took effect: 2 + 2 puts the DATA payload and the error text at 4, and 2 + 8
// puts the DATA8 payload at 10.
static_assert(__builtin_offsetof(EFI_MTFTP4_DATA_HEADER, Data) == 4 &&
              __builtin_offsetof(EFI_MTFTP4_DATA8_HEADER, Data) == 10 &&
              __builtin_offsetof(EFI_MTFTP4_ERROR_HEADER, ErrorMessage) == 4 &&
              sizeof(EFI_MTFTP4_ACK_HEADER) == 4);

// Option name and value: null-terminated ASCII strings.
struct EFI_MTFTP4_OPTION {
  UINT8 *OptionStr;
  UINT8 *ValueStr;
};

// Defaults for an instance, handed to Configure. A single request can replace the gateway, server,
// port, retry and timeout values through EFI_MTFTP4_OVERRIDE_DATA, but not the station address,
// mask or local port.
struct EFI_MTFTP4_CONFIG_DATA {
  // When TRUE, the station address and mask come from the interface's default IPv4 settings and
  // the two fields below are not used.
  BOOLEAN UseDefaultSetting;
  EFI_IPv4_ADDRESS StationIp;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT16 LocalPort;
  EFI_IPv4_ADDRESS GatewayIp;
  EFI_IPv4_ADDRESS ServerIp;
  // Only the first request goes to this port; a TFTP server answers from a port of its own
  // choosing, and the transfer continues there.
  UINT16 InitialServerPort;
  UINT16 TryCount;
  UINT16 TimeoutValue;  // seconds
};

// The UEFI specification spells the option lists "Optoins"; both spellings
// name the same member.
struct EFI_MTFTP4_MODE_DATA {
  EFI_MTFTP4_CONFIG_DATA ConfigData;
  UINT8 SupportedOptionCount;
  // An anonymous union of two pointers of the same type adds no storage, so the layout is the same
  // under either spelling. The count before it gives the number of strings.
  union {
    UINT8 **SupportedOptoins;
    UINT8 **SupportedOptions;
  };
  UINT8 UnsupportedOptionCount;
  union {
    UINT8 **UnsupportedOptoins;
    UINT8 **UnsupportedOptions;
  };
};

struct EFI_MTFTP4_OVERRIDE_DATA {
  EFI_IPv4_ADDRESS GatewayIp;
  EFI_IPv4_ADDRESS ServerIp;
  UINT16 ServerPort;
  UINT16 TryCount;
  UINT16 TimeoutValue;
};

struct EFI_MTFTP4_PROTOCOL;
struct EFI_MTFTP4_TOKEN;

// Called for every packet received; an error status aborts the transfer.
typedef EFI_STATUS(EFIAPI *EFI_MTFTP4_CHECK_PACKET)(EFI_MTFTP4_PROTOCOL *This,
                                                    EFI_MTFTP4_TOKEN *Token, UINT16 PacketLen,
                                                    EFI_MTFTP4_PACKET *Paket);
// Called when a wait for the server times out. EFI_SUCCESS lets the retries go on; an error status
// aborts the transfer.
typedef EFI_STATUS(EFIAPI *EFI_MTFTP4_TIMEOUT_CALLBACK)(EFI_MTFTP4_PROTOCOL *This,
                                                        EFI_MTFTP4_TOKEN *Token);
// Upload: supplies the next block; *Buffer stays the callback's.
typedef EFI_STATUS(EFIAPI *EFI_MTFTP4_PACKET_NEEDED)(EFI_MTFTP4_PROTOCOL *This,
                                                     EFI_MTFTP4_TOKEN *Token, UINT16 *Length,
                                                     VOID **Buffer);

// One request, filled in by the caller and passed to ReadFile, WriteFile or ReadDirectory. With an
// Event the call returns early, so the token and all it points to must stay valid until the event
// is signalled; Status holds the result then. With a null Event the call blocks until the transfer
// ends.
struct EFI_MTFTP4_TOKEN {
  EFI_STATUS Status;
  EFI_EVENT Event;
  EFI_MTFTP4_OVERRIDE_DATA *OverrideData;
  UINT8 *Filename;
  UINT8 *ModeStr;
  // Entries in OptionList. GetInfo takes its count as UINT8, so a value above 255 does not fit
  // there.
  UINT32 OptionCount;
  EFI_MTFTP4_OPTION *OptionList;
  // For a download, the capacity of Buffer on entry and the number of bytes received on
  // completion.
  UINT64 BufferSize;
  // May be null if a callback moves the data instead: CheckPacket takes each block of a download,
  // PacketNeeded supplies each block of an upload.
  VOID *Buffer;
  VOID *Context;
  EFI_MTFTP4_CHECK_PACKET CheckPacket;
  EFI_MTFTP4_TIMEOUT_CALLBACK TimeoutCallback;
  EFI_MTFTP4_PACKET_NEEDED PacketNeeded;
};

typedef EFI_STATUS(EFIAPI *EFI_MTFTP4_GET_MODE_DATA)(EFI_MTFTP4_PROTOCOL *This,
                                                     EFI_MTFTP4_MODE_DATA *ModeData);
// Must succeed before any transfer starts. Null configuration data resets the instance and aborts
// its pending requests.
typedef EFI_STATUS(EFIAPI *EFI_MTFTP4_CONFIGURE)(EFI_MTFTP4_PROTOCOL *This,
                                                 EFI_MTFTP4_CONFIG_DATA *MtftpConfigData);
// *Packet is allocated by the driver and owned by the caller (FreePool).
typedef EFI_STATUS(EFIAPI *EFI_MTFTP4_GET_INFO)(EFI_MTFTP4_PROTOCOL *This,
                                                EFI_MTFTP4_OVERRIDE_DATA *OverrideData,
                                                UINT8 *Filename, UINT8 *ModeStr,
                                                UINT8 OptionCount, EFI_MTFTP4_OPTION *OptionList,
                                                UINT32 *PacketLength, EFI_MTFTP4_PACKET **Packet);
// *OptionList is allocated by the driver and owned by the caller (FreePool);
// its strings point into Packet.
typedef EFI_STATUS(EFIAPI *EFI_MTFTP4_PARSE_OPTIONS)(EFI_MTFTP4_PROTOCOL *This, UINT32 PacketLen,
                                                     EFI_MTFTP4_PACKET *Packet,
                                                     UINT32 *OptionCount,
                                                     EFI_MTFTP4_OPTION **OptionList);
typedef EFI_STATUS(EFIAPI *EFI_MTFTP4_READ_FILE)(EFI_MTFTP4_PROTOCOL *This,
                                                 EFI_MTFTP4_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_MTFTP4_WRITE_FILE)(EFI_MTFTP4_PROTOCOL *This,
                                                  EFI_MTFTP4_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_MTFTP4_READ_DIRECTORY)(EFI_MTFTP4_PROTOCOL *This,
                                                      EFI_MTFTP4_TOKEN *Token);
// Drives the network stack by hand, so a caller waiting in a loop on an asynchronous token gets
// packets handled sooner.
typedef EFI_STATUS(EFIAPI *EFI_MTFTP4_POLL)(EFI_MTFTP4_PROTOCOL *This);

// Callers reach the driver through these slots by position, so their order is binary interface.
struct EFI_MTFTP4_PROTOCOL {
  EFI_MTFTP4_GET_MODE_DATA GetModeData;
  EFI_MTFTP4_CONFIGURE Configure;
  EFI_MTFTP4_GET_INFO GetInfo;
  EFI_MTFTP4_PARSE_OPTIONS ParseOptions;
  EFI_MTFTP4_READ_FILE ReadFile;
  EFI_MTFTP4_WRITE_FILE WriteFile;
  EFI_MTFTP4_READ_DIRECTORY ReadDirectory;
  EFI_MTFTP4_POLL Poll;
};
