// The driver's records: the per-controller NicService, its LinkInterfaces,
// IPv4 children, frames at the link, receive loans and multicast groups.
//
// Ownership: a NicService is allocated by the binding's Start and freed by
// its Stop; it owns its interfaces, route tables, reassembly entries, groups
// and settings. A child (Ip4Child) is owned by the service from CreateChild
// to DestroyChild and owns its token maps' items (never the tokens, which
// are the consumer's), its queued datagrams, its route table and its route
// and group arrays. A LinkInterface lives while referenced (RefCount).
#pragma once
#include "firmware/arp.h"
#include "firmware/dhcp4.h"
#include "firmware/hii.h"
#include "firmware/ip4.h"
#include "firmware/ip4_config2.h"
#include "firmware/managed_network.h"
#include "firmware/runtime/list.h"
#include "packet_buffer.h"
#include "reassembly.h"
#include "record_tag.h"
#include "route_table.h"
#include "token_map.h"

enum ServiceState : UINT32 { kServiceUnstarted, kServiceStarted, kServiceConfigured, kServiceDestroying };
enum ChildState : UINT32 { kChildUnconfigured, kChildConfigured, kChildDestroying };

struct NicService;
struct Ip4Child;
struct LinkInterface;

// Called with a received frame (or no packet and an error status).
typedef void (*LinkRxCallback)(PacketBuffer *Packet, EFI_STATUS Status, UINT32 FrameFlags, void *Context);
// Called once per completed outbound frame.
typedef void (*FrameDoneCallback)(Ip4Child *Child, PacketBuffer *Packet, EFI_STATUS Status, UINT32 FrameFlags,
                                  void *Context);

// Task-priority lock: acquiring raises to Tpl; a held lock is refused.
struct TplLock {
  EFI_TPL Tpl;
  EFI_TPL OldTpl;
  BOOLEAN Held;
};

// One receive at the MNP: in flight (the interface's RxRequest), then, once
// completed, held by the packet that wraps its frame (in the interface's
// HeldRx list) until the packet is released. The request and its event are
// then kept as the interface's SpareRx for the next receive.
struct LinkRxRequest {
  UINT32 Tag; // kRxRequestTag
  ListEntry Held; // in the interface's HeldRx while its packet lives
  LinkInterface *Interface; // none: cancelled, or the interface is gone
  LinkRxCallback Callback;
  void *Context;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN Token;
};

struct LinkTxRequest {
  UINT32 Tag; // kTxRequestTag
  ListEntry Link; // in FramesAtLink or an ArpWaitQueue
  LinkInterface *Interface;
  Ip4Child *Child;
  FrameDoneCallback Callback;
  void *Context;
  PacketBuffer *Packet;
  EFI_MAC_ADDRESS DestinationMac;
  EFI_MAC_ADDRESS SourceMac;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN Token;
  EFI_MANAGED_NETWORK_TRANSMIT_DATA *TxData; // in the same allocation, FragmentTable sized to the packet
  UINT32 FragmentCapacity; // entries the allocation's FragmentTable has room for
};

struct ArpWaitQueue {
  UINT32 Tag; // kArpWaitTag
  ListEntry Link; // in ArpWaits
  ListEntry Frames;
  LinkInterface *Interface;
  EFI_EVENT ResolvedEvent;
  EFI_IPv4_ADDRESS NextHop; // network order
  EFI_MAC_ADDRESS Mac;      // filled by ARP
};

struct LinkInterface {
  UINT32 Tag; // kInterfaceTag
  ListEntry Link;
  UINT32 RefCount;
  UINT32 Ip, SubnetMask;
  UINT32 SubnetBroadcast, NetBroadcast;
  BOOLEAN Configured;
  NicService *Service;
  EFI_HANDLE Controller, Image;
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp;
  EFI_ARP_PROTOCOL *Arp;
  EFI_HANDLE ArpChild;
  ListEntry ArpWaits;
  ListEntry FramesAtLink;
  LinkRxRequest *RxRequest;
  LinkRxRequest *SpareRx; // a completed request kept with its event for reuse
  LinkTxRequest *SpareTx; // likewise, a sent frame's request
  ListEntry HeldRx;       // completed requests whose packets still live
  EFI_MAC_ADDRESS StationMac, BroadcastMac;
  UINT32 MacLength;
  ListEntry BoundChildren;
  BOOLEAN PromiscuousReceive;
};

struct GroupMembership {
  ListEntry Link;
  UINT32 RefCount;
  UINT32 Address; // host order
  UINT32 ReportDelay;
  BOOLEAN WeReportedLast;
  EFI_MAC_ADDRESS Mac;
};

struct TransmitRecord {
  Ip4Child *Child;
  EFI_IP4_COMPLETION_TOKEN *Token;
  EFI_EVENT IpsecRecycle;
  PacketBuffer *Packet;
  BOOLEAN Sent;
  BOOLEAN Cancelling; // its frames were withdrawn; completion pending
  UINT32 SecondsLeft;
};

struct LoanRecord {
  ListEntry Link; // in OnLoan
  Ip4Child *Child;
  PacketBuffer *Packet;
  EFI_IP4_RECEIVE_DATA *RxData; // same allocation, fragment table sized to the packet
  UINT32 FragmentCapacity;      // entries that fragment table has room for
};

struct Ip4Child {
  UINT32 Tag; // kChildTag
  EFI_IP4_PROTOCOL Ip4;
  EFI_HANDLE Handle;
  ChildState State;
  NicService *Owner;
  ListEntry Link;
  TokenMap ReceiveTokens;
  TokenMap SendTokens; // value: TransmitRecord
  ListEntry Inbox;
  UINT32 InboxCount;
  ListEntry OnLoan;
  TplLock OnLoanLock;
  LoanRecord *SpareLoan; // a recycled loan kept with its idle event for reuse
  LinkInterface *BoundInterface;
  ListEntry InterfaceLink;
  RoutingTable *OwnRoutes;
  EFI_IP4_ROUTE_TABLE *ModeRoutes;
  UINT32 ModeRouteCount;
  EFI_IPv4_ADDRESS *JoinedGroups; // network order
  UINT32 JoinedCount;
  EFI_IP4_CONFIG_DATA ConfigData;
};

// ---- Interface configuration (EFI_IP4_CONFIG2_PROTOCOL) ---------------------
struct InterfaceSettings;
typedef EFI_STATUS (*SettingSetter)(InterfaceSettings *Settings, UINTN DataSize, void *Data);

enum SettingFlag : UINT32 { kSettingFixedSize = 1, kSettingVolatile = 2 };

struct SettingSlot {
  SettingSetter Setter;
  EFI_STATUS Status;
  UINT32 Flags;
  TokenMap Watchers; // key: event
  void *Value;
  UINT32 ValueSize;
};

// The setup form of one interface (config_form.h).
struct ConfigForm {
  UINT32 Tag;          // kFormTag while installed
  EFI_HANDLE Handle;   // carries the form's device path and config access
  EFI_DEVICE_PATH_PROTOCOL *DevicePath; // pool, owned
  EFI_HII_HANDLE Hii;
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access;
  BOOLEAN MnpOpened;   // the MNP service binding opened BY_CHILD_CONTROLLER from Handle
  // Last applied values (host order); LastDns is pool, owned.
  UINT32 LastPolicy;
  UINT32 LastAddress, LastMask, LastGateway;
  UINT32 *LastDns;
  UINTN LastDnsCount;
};

struct InterfaceSettings {
  UINT32 Tag; // kSettingsTag
  ListEntry Link; // driver-wide list sorted by InterfaceNumber
  BOOLEAN Listed;
  UINT16 InterfaceNumber;
  EFI_IP4_CONFIG2_PROTOCOL Config2;
  EFI_IP4_CONFIG2_INTERFACE_INFO InterfaceInfo;
  UINT32 Policy;
  SettingSlot Items[Ip4Config2DataTypeMaximum];
  EFI_HANDLE Dhcp4Child;
  EFI_DHCP4_PROTOCOL *Dhcp4;
  EFI_EVENT Dhcp4Event;
  EFI_EVENT Dhcp4Notify;
  void *Dhcp4Registration;
  BOOLEAN LeaseObtained;
  BOOLEAN Configured;
  ConfigForm Form;
};

// Counts of what the input path refused (for diagnostics and tests).
struct InputCounters {
  UINT64 Frames;
  UINT64 BadHeader;   // short, version, lengths, checksum, options
  UINT64 BadSource;   // a source that names no single remote host
  UINT64 NotForUs;    // DestinationClass None
  UINT64 BadFragment; // DF on a fragment, odd payload, past 65,535
  UINT64 Delivered;   // datagrams taken by at least one child
  UINT64 NoReceiver;  // datagrams nobody took
  UINT64 BadIcmp;
  UINT64 BadIgmp;
  UINT64 InboxFull;
};

struct NicService {
  UINT32 Tag; // kNicServiceTag
  EFI_SERVICE_BINDING_PROTOCOL ServiceBinding;
  ServiceState State;
  UINT32 ChildCount;
  ListEntry Children;
  ListEntry Interfaces;
  LinkInterface *DefaultInterface;
  RoutingTable *DefaultRoutes;
  ReassemblyTable Reassembly;
  UINT32 V1QuerierTimer;
  ListEntry Groups;
  EFI_HANDLE Image, Controller;
  EFI_HANDLE MnpChild;
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp;
  EFI_MANAGED_NETWORK_CONFIG_DATA LinkConfig;
  EFI_SIMPLE_NETWORK_MODE LinkMode;
  EFI_EVENT Timer;
  EFI_EVENT RestartDhcpEvent;
  BOOLEAN RebuildDefault;
  BOOLEAN LastMediaPresent;
  InterfaceSettings Settings;
  CHAR16 *MacText;
  UINT32 MaxPacketSize;
  UINT32 BaseMaxPacketSize;
  InputCounters Counters;
};

inline NicService *ServiceFromBinding(EFI_SERVICE_BINDING_PROTOCOL *Binding) {
  NicService *s = RECORD_OF(Binding, NicService, ServiceBinding);
  return s->Tag == kNicServiceTag ? s : nullptr;
}
inline NicService *ServiceFromSettings(InterfaceSettings *Settings) { return RECORD_OF(Settings, NicService, Settings); }
inline InterfaceSettings *SettingsFromProtocol(EFI_IP4_CONFIG2_PROTOCOL *Protocol) {
  InterfaceSettings *s = RECORD_OF(Protocol, InterfaceSettings, Config2);
  return s->Tag == kSettingsTag ? s : nullptr;
}
inline Ip4Child *ChildFromProtocol(EFI_IP4_PROTOCOL *Protocol) {
  Ip4Child *c = RECORD_OF(Protocol, Ip4Child, Ip4);
  return c->Tag == kChildTag ? c : nullptr;
}
inline Ip4Child *ChildFromLink(ListEntry *Link) { return RECORD_OF(Link, Ip4Child, Link); }
inline Ip4Child *ChildFromInterfaceLink(ListEntry *Link) { return RECORD_OF(Link, Ip4Child, InterfaceLink); }
inline LinkInterface *InterfaceFromLink(ListEntry *Link) { return RECORD_OF(Link, LinkInterface, Link); }

// Maximum datagrams waiting in one child's Inbox; the oldest is dropped to
// make room (bounds memory when a consumer never receives).
constexpr UINT32 kInboxLimit = 512;
