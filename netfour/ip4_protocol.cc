// The eight EFI_IP4_PROTOCOL members of a child.
#include "ip4_protocol.h"

#include "child.h"
#include "icmp_igmp.h"
#include "ip4_input.h"
#include "ip4_output.h"

namespace {
// Turns the calls a consumer makes through a child's protocol into calls on the driver. Each
// wrapper passes This and its other arguments on unchanged and returns the status it gets back, so
// any argument check belongs in the function called, not here. The wrappers keep no state; the
// constant table at the end gathers them.
EFI_STATUS EFIAPI Ip4GetModeData(EFI_IP4_PROTOCOL *This, EFI_IP4_MODE_DATA *Ip4ModeData,
                                 EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData, EFI_SIMPLE_NETWORK_MODE *SnpModeData) {
  return GetChildModeData(This, Ip4ModeData, MnpConfigData, SnpModeData);
}

EFI_STATUS EFIAPI Ip4Configure(EFI_IP4_PROTOCOL *This, EFI_IP4_CONFIG_DATA *IpConfigData) {
  return ConfigureChild(This, IpConfigData);
}

EFI_STATUS EFIAPI Ip4Groups(EFI_IP4_PROTOCOL *This, BOOLEAN JoinFlag, EFI_IPv4_ADDRESS *GroupAddress) {
  return ChangeChildGroups(This, JoinFlag, GroupAddress);
}

EFI_STATUS EFIAPI Ip4Routes(EFI_IP4_PROTOCOL *This, BOOLEAN DeleteRoute, EFI_IPv4_ADDRESS *SubnetAddress,
                            EFI_IPv4_ADDRESS *SubnetMask, EFI_IPv4_ADDRESS *GatewayAddress) {
  return ChangeChildRoutes(This, DeleteRoute, SubnetAddress, SubnetMask, GatewayAddress);
}

EFI_STATUS EFIAPI Ip4Transmit(EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token) {
  return TransmitFromChild(This, Token);
}

EFI_STATUS EFIAPI Ip4Receive(EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token) {
  return ReceiveOnChild(This, Token);
}

EFI_STATUS EFIAPI Ip4Cancel(EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token) {
  return CancelOnChild(This, Token);
}

EFI_STATUS EFIAPI Ip4Poll(EFI_IP4_PROTOCOL *This) { return PollChild(This); }
}  // namespace

// Filled by position, so the order must follow the members of EFI_IP4_PROTOCOL. Transmit, Receive
// and Cancel share one signature, and swapping them would still compile.
const EFI_IP4_PROTOCOL kIp4ProtocolMembers = {Ip4GetModeData, Ip4Configure, Ip4Groups,  Ip4Routes,
                                              Ip4Transmit,    Ip4Receive,   Ip4Cancel, Ip4Poll};
