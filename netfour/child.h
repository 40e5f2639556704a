// IPv4 children: the service binding's CreateChild/DestroyChild, and the
// work behind the EFI_IP4_PROTOCOL members GetModeData, Configure, Routes,
// Cancel and Poll (ip4_protocol.cc holds the members themselves).
#pragma once
#include "nic_service.h"
#include "ip4_protocol.h"

EFI_STATUS EFIAPI Ip4CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle);
EFI_STATUS EFIAPI Ip4DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle);

EFI_STATUS GetChildModeData(EFI_IP4_PROTOCOL *This, EFI_IP4_MODE_DATA *Ip4ModeData,
                            EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData, EFI_SIMPLE_NETWORK_MODE *SnpModeData);
EFI_STATUS ConfigureChild(EFI_IP4_PROTOCOL *This, EFI_IP4_CONFIG_DATA *IpConfigData);
EFI_STATUS ChangeChildRoutes(EFI_IP4_PROTOCOL *This, BOOLEAN DeleteRoute, EFI_IPv4_ADDRESS *SubnetAddress,
                             EFI_IPv4_ADDRESS *SubnetMask, EFI_IPv4_ADDRESS *GatewayAddress);
EFI_STATUS CancelOnChild(EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token);
EFI_STATUS PollChild(EFI_IP4_PROTOCOL *This);

EFI_STATUS CleanChild(Ip4Child *Child);
// Token none: every token of the child.
EFI_STATUS CancelChildTokens(Ip4Child *Child, EFI_IP4_COMPLETION_TOKEN *Token);
void ConfigureLinkFilters(NicService *Service);
