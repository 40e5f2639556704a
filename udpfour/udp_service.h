// Records of the UDPv4 driver: one service per controller that carries the
// IPv4 service binding, one child per EFI_UDP4_PROTOCOL instance, each over
// an IPv4 child of its own (protocol 17).
#pragma once
#include "firmware/driver_binding.h"
#include "firmware/runtime/image.h"
#include "firmware/runtime/list.h"
#include "firmware/udp4.h"

inline EFI_GUID gUdp4ServiceBindingGuid = EFI_UDP4_SERVICE_BINDING_PROTOCOL_GUID;
inline EFI_GUID gUdp4Guid = EFI_UDP4_PROTOCOL_GUID;
inline EFI_GUID gIp4ServiceBindingGuid = EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID;
inline EFI_GUID gIp4Guid = EFI_IP4_PROTOCOL_GUID;

constexpr UINT32 kUdpServiceTag = 0x53504455;  // "UDPS"
constexpr UINT32 kUdpChildTag = 0x43504455;    // "UDPC"
constexpr UINTN kUdpQueueLimit = 256;          // datagrams waiting for a receive token

struct UdpService {
  UINT32 Tag;
  EFI_SERVICE_BINDING_PROTOCOL Binding;
  EFI_HANDLE Controller;
  EFI_HANDLE Image;
  EFI_SERVICE_BINDING_PROTOCOL *Ip4Binding;
  ListEntry Children;
  UINTN ChildCount;
  UINT16 NextPort;  // next ephemeral port to try
};

// A received datagram handed to the consumer: owns the IPv4 receive data
// until the consumer signals Rx.RecycleSignal. FragmentTable continues
// past the end of Rx.
struct UdpDelivery {
  ListEntry Link;  // in the child's queue while no token takes it
  EFI_IP4_RECEIVE_DATA *Ip;
  EFI_UDP4_RECEIVE_DATA Rx;
};

// A datagram being sent: the consumer's token and the IPv4 token for it.
// Fragments continues past the end (the consumer's fragments after the
// header's).
struct UdpSend {
  ListEntry Link;
  struct UdpChild *Child;
  EFI_UDP4_COMPLETION_TOKEN *User;
  EFI_IP4_COMPLETION_TOKEN IpToken;
  EFI_IP4_OVERRIDE_DATA Override;
  UINT8 Header[8];
  EFI_IP4_TRANSMIT_DATA Tx;
};

// A consumer's receive token waiting for a datagram.
struct UdpReceiveWait {
  ListEntry Link;
  EFI_UDP4_COMPLETION_TOKEN *Token;
};

struct UdpChild {
  UINT32 Tag;
  EFI_UDP4_PROTOCOL Udp;
  ListEntry Link;
  UdpService *Service;
  EFI_HANDLE Handle;
  EFI_HANDLE IpHandle;
  EFI_IP4_PROTOCOL *Ip;
  BOOLEAN Configured;
  EFI_UDP4_CONFIG_DATA Config;  // StationPort is the port in use
  ListEntry Waits;              // UdpReceiveWait
  ListEntry Queue;              // UdpDelivery
  UINTN Queued;
  ListEntry Sends;              // UdpSend
  EFI_IP4_COMPLETION_TOKEN IpReceive;
  BOOLEAN IpReceivePosted;
};

UdpService *UdpServiceFromBinding(EFI_SERVICE_BINDING_PROTOCOL *Binding);
UdpChild *UdpChildFromProtocol(EFI_UDP4_PROTOCOL *Udp);

// Service binding members.
EFI_STATUS EFIAPI UdpCreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle);
EFI_STATUS EFIAPI UdpDestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle);

// The member table of EFI_UDP4_PROTOCOL (udp_protocol.cc) and the reset of
// a child to unconfigured: pending tokens complete with EFI_ABORTED, queued
// datagrams are released, the IPv4 child is unconfigured.
extern const EFI_UDP4_PROTOCOL kUdp4Members;
void ResetUdpChild(UdpChild *Child);
// Notification of the IPv4 child's receive token (context: the child).
void EFIAPI OnUdpIpReceive(EFI_EVENT Event, void *Context);

// The driver binding (udp_driver.cc).
EFI_DRIVER_BINDING_PROTOCOL *UdpDriverBinding();
