// The protocol dumps of the name table (protocol_name_table.h): each gets
// the protocol on Handle and returns its label (short form) or a
// description (verbose form) as a new string (caller frees), or null.
#pragma once
#include "firmware/uefi_base.h"

CHAR16 *DumpLoadedImage(EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *DumpDevicePath(EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *DumpImageDevicePath(EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *DumpSpecVersion(EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *DumpTextOut(EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *DumpGraphicsOutput(EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *DumpEdidDiscovered(EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *DumpEdidActive(EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *DumpPciRootBridge(EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *DumpFirmwareManagement(EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *DumpAdapterInfo(EFI_HANDLE Handle, BOOLEAN Verbose);
