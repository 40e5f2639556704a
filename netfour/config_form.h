// The interface's setup form: an IFR form set and its strings in a package
// list registered per NIC, and the EFI_HII_CONFIG_ACCESS_PROTOCOL that
// exchanges the store IP4_CONFIG2_IFR_NVDATA with the form browser and
// applies it through the interface's EFI_IP4_CONFIG2_PROTOCOL.
//
// Ownership: the form (InterfaceSettings::Form) owns its handle's device
// path and its last applied DNS list; Results of ExtractConfig are the
// caller's (pool).
#pragma once
#include "nic_service.h"

#pragma pack(push, 1)
struct IP4_CONFIG2_IFR_NVDATA {
  UINT8 Enabled;
  UINT8 UseDhcp;
  CHAR16 AddressText[16];
  CHAR16 MaskText[16];
  CHAR16 GatewayText[16];
  CHAR16 DnsText[255];
};
#pragma pack(pop)
static_assert(sizeof(IP4_CONFIG2_IFR_NVDATA) == 608);

inline constexpr EFI_GUID kConfigFormSetGuid = {0x9b942747, 0x154e, 0x4d29,
                                                {0xa4, 0x36, 0xbf, 0x71, 0x00, 0xc8, 0xb5, 0x3b}};

// Installs the form for Service's controller; undoes every step on failure.
EFI_STATUS InstallConfigForm(NicService *Service);
// Removes what InstallConfigForm left (safe on a form never installed).
void RemoveConfigForm(NicService *Service);

// Fills Store from the interface's current configuration.
void ReadFormStore(InterfaceSettings *Settings, IP4_CONFIG2_IFR_NVDATA *Store);
// Applies Store (refusals show their pop-up): EFI_INVALID_PARAMETER for a
// refused value, else the first failure of the configuration protocol.
EFI_STATUS ApplyFormStore(InterfaceSettings *Settings, const IP4_CONFIG2_IFR_NVDATA *Store);

EFI_STATUS EFIAPI ConfigFormExtract(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, CONST EFI_STRING Request,
                                    EFI_STRING *Progress, EFI_STRING *Results);
EFI_STATUS EFIAPI ConfigFormRoute(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, CONST EFI_STRING Configuration,
                                  EFI_STRING *Progress);
EFI_STATUS EFIAPI ConfigFormCallback(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                     EFI_QUESTION_ID Question, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                     EFI_BROWSER_ACTION_REQUEST *Request);
