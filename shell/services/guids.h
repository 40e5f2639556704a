// The GUIDs the shell names: protocols and variable vendors (the firmware
// interfaces take non-const pointers, so these are plain constant-initialised
// variables), then the vendor GUIDs of device-path nodes, only compared.
#pragma once
#include "firmware/block_io.h"
#include "firmware/component_name.h"
#include "firmware/device_path.h"
#include "firmware/global_variable.h"
#include "firmware/hii.h"
#include "firmware/ip4_config2.h"
#include "firmware/ip6.h"
#include "firmware/mtftp4.h"
#include "firmware/loaded_image.h"
#include "firmware/pci_root_bridge_io.h"
#include "firmware/shell.h"
#include "firmware/shell_dynamic_command.h"
#include "firmware/shell_parameters.h"
#include "firmware/simple_file_system.h"
#include "firmware/simple_pointer.h"
#include "firmware/simple_network.h"
#include "firmware/simple_text.h"
#include "firmware/smbios.h"
#include "firmware/unicode_collation.h"
#include "firmware/usb_io.h"

inline EFI_GUID gShellProtocolGuid = EFI_SHELL_PROTOCOL_GUID;
inline EFI_GUID gShellParametersGuid = EFI_SHELL_PARAMETERS_PROTOCOL_GUID;
inline EFI_GUID gDynamicCommandGuid = EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL_GUID;
inline EFI_GUID gLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
inline EFI_GUID gDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
inline EFI_GUID gSimpleFileSystemGuid = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
inline EFI_GUID gFileInfoGuid = EFI_FILE_INFO_ID;
inline EFI_GUID gFileSystemInfoGuid = EFI_FILE_SYSTEM_INFO_ID;
inline EFI_GUID gBlockIoGuid = EFI_BLOCK_IO_PROTOCOL_GUID;
inline EFI_GUID gUsbIoGuid = EFI_USB_IO_PROTOCOL_GUID;
inline EFI_GUID gTextInputGuid = EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID;
inline EFI_GUID gTextInputExGuid = EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID;
inline EFI_GUID gTextOutputGuid = EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID;
inline EFI_GUID gSimplePointerGuid = EFI_SIMPLE_POINTER_PROTOCOL_GUID;
inline EFI_GUID gComponentNameGuid = EFI_COMPONENT_NAME_PROTOCOL_GUID;
inline EFI_GUID gComponentName2Guid = EFI_COMPONENT_NAME2_PROTOCOL_GUID;
inline EFI_GUID gUnicodeCollationGuid = EFI_UNICODE_COLLATION_PROTOCOL_GUID;
inline EFI_GUID gUnicodeCollation2Guid = EFI_UNICODE_COLLATION_PROTOCOL2_GUID;
inline EFI_GUID gHiiDatabaseGuid = EFI_HII_DATABASE_PROTOCOL_GUID;
inline EFI_GUID gHiiStringGuid = EFI_HII_STRING_PROTOCOL_GUID;
inline EFI_GUID gHiiPackageListGuid = EFI_HII_PACKAGE_LIST_PROTOCOL_GUID;
// Configuration tables.
inline EFI_GUID gSmbiosTableGuid = SMBIOS_TABLE_GUID;
inline EFI_GUID gSmbios3TableGuid = SMBIOS3_TABLE_GUID;

// Variable vendors: the firmware's, the shell's environment and its aliases.
inline EFI_GUID gGlobalVariableGuid = EFI_GLOBAL_VARIABLE;
inline EFI_GUID gShellVariableGuid = SHELL_VARIABLE_GUID;
inline EFI_GUID gShellAliasGuid = SHELL_ALIAS_VARIABLE_GUID;

// Vendor GUIDs of device-path nodes.
inline constexpr EFI_GUID gPcAnsiGuid = DEVICE_PATH_MESSAGING_PC_ANSI;
inline constexpr EFI_GUID gVt100Guid = DEVICE_PATH_MESSAGING_VT_100;
inline constexpr EFI_GUID gVt100PlusGuid = DEVICE_PATH_MESSAGING_VT_100_PLUS;
inline constexpr EFI_GUID gVtUtf8Guid = DEVICE_PATH_MESSAGING_VT_UTF8;
inline constexpr EFI_GUID gUartFlowGuid = DEVICE_PATH_MESSAGING_UART_FLOW_CONTROL;
inline constexpr EFI_GUID gSasGuid = EFI_SAS_DEVICE_PATH_GUID;
inline constexpr EFI_GUID gDebugPortGuid = DEVICE_PATH_MESSAGING_DEBUGPORT;
inline constexpr EFI_GUID gVirtualDiskGuid = EFI_VIRTUAL_DISK_GUID;
inline constexpr EFI_GUID gVirtualCdGuid = EFI_VIRTUAL_CD_GUID;
inline constexpr EFI_GUID gPersistentDiskGuid = EFI_PERSISTENT_VIRTUAL_DISK_GUID;
inline constexpr EFI_GUID gPersistentCdGuid = EFI_PERSISTENT_VIRTUAL_CD_GUID;

inline BOOLEAN GuidEquals(const EFI_GUID &A, const EFI_GUID &B) {
  return __builtin_memcmp(&A, &B, sizeof A) == 0;
}

// Driver-model protocols (the driver-model commands).
#include "firmware/driver_binding.h"
#include "firmware/driver_configuration.h"
#include "firmware/driver_diagnostics.h"
#include "firmware/pci_io.h"
#include "firmware/pci_root_bridge_io.h"
inline EFI_GUID gDriverBindingGuid = EFI_DRIVER_BINDING_PROTOCOL_GUID;
inline EFI_GUID gDriverConfigurationGuid = EFI_DRIVER_CONFIGURATION_PROTOCOL_GUID;
inline EFI_GUID gDriverConfiguration2Guid = EFI_DRIVER_CONFIGURATION2_PROTOCOL_GUID;
inline EFI_GUID gDriverDiagnosticsGuid = EFI_DRIVER_DIAGNOSTICS_PROTOCOL_GUID;
inline EFI_GUID gDriverDiagnostics2Guid = EFI_DRIVER_DIAGNOSTICS2_PROTOCOL_GUID;
inline EFI_GUID gHiiConfigAccessGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
inline EFI_GUID gPciIoGuid = EFI_PCI_IO_PROTOCOL_GUID;
inline EFI_GUID gPciRootBridgeIoGuid = EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID;
// Network protocols (ping, ifconfig, tftp).
inline EFI_GUID gIp4ServiceBindingGuid = EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID;
inline EFI_GUID gIp4Guid = EFI_IP4_PROTOCOL_GUID;
inline EFI_GUID gIp4Config2Guid = EFI_IP4_CONFIG2_PROTOCOL_GUID;
inline EFI_GUID gSimpleNetworkGuid = EFI_SIMPLE_NETWORK_PROTOCOL_GUID;
inline EFI_GUID gIp6ServiceBindingGuid = EFI_IP6_SERVICE_BINDING_PROTOCOL_GUID;
inline EFI_GUID gMnpServiceBindingGuid = EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID;
inline EFI_GUID gMnpGuid = EFI_MANAGED_NETWORK_PROTOCOL_GUID;
inline EFI_GUID gMtftp4ServiceBindingGuid = EFI_MTFTP4_SERVICE_BINDING_PROTOCOL_GUID;
inline EFI_GUID gMtftp4Guid = EFI_MTFTP4_PROTOCOL_GUID;
