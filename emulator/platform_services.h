// The platform's firmware drivers: variable services, file systems over host
// directories, block devices over disk images, Unicode collation and HII.
// They are installed through the standard boot services after the core has
// built its tables, and removed again before the core tears them down.
#pragma once
#include <string>

#include "emulator/machine/machine.h"
#include "firmware/device_path.h"
#include "firmware/uefi_base.h"

namespace emu {

// Installs every platform service the machine describes: the variable
// services in the Runtime Services table (GetVariable, GetNextVariableName,
// SetVariable, QueryVariableInfo; the table's CRC is recomputed), the
// collation protocols that are not left out, the HII database and string
// protocols, a read-only boot volume holding the directory of
// m.BootImage (before or after the user's volumes per m.BootVolumeFirst),
// the user's volumes in their order, and the disks with their partitions.
// Requires the core to be up. Returns the first failure; the services that
// were installed stay until StopPlatformServices.
EFI_STATUS StartPlatformServices(const Machine &m);
// The same; *deviceFault tells a failure of a device the machine describes
// (a variable store, volume, disk or network card that cannot be brought up
// on this host: a machine error, its message already on stderr) from any
// other failure.
EFI_STATUS StartPlatformServices(const Machine &m, bool *deviceFault);

// Flushes the non-volatile variable store, uninstalls every protocol
// StartPlatformServices installed and releases their state. Safe to call
// more than once and when Start was never called.
void StopPlatformServices();

// Finds the platform volume whose host directory holds hostPath (a file) and
// returns its device handle and the file-path node(s) of the file inside it
// (a FILEPATH media node with the volume-relative path, then an end node).
// *filePath is allocated with new uint8_t[] cast to the node type: the caller
// owns it and frees it with FreeBootFilePath. false when no volume holds the
// file (nothing is allocated then).
bool FindBootDevicePath(const std::string &hostPath, EFI_HANDLE *device,
                        EFI_DEVICE_PATH_PROTOCOL **filePath);
void FreeBootFilePath(EFI_DEVICE_PATH_PROTOCOL *filePath);

} // namespace emu
