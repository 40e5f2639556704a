// drvcfg's two halves behind drvcfg_command.cc: the walk over the drivers'
// configuration protocols, and the import and export of HII package lists.
#pragma once
#include "firmware/uefi_base.h"
#include "shell/core/shell_status.h"

constexpr const CHAR16 *kDrvcfgName = u"drvcfg";

struct ConfigWalkOptions {
  const CHAR8 *Language;  // the -l value, or null
  BOOLEAN Force;          // -f, with DefaultType
  UINT32 DefaultType;
  BOOLEAN AllChildren;    // -c
  BOOLEAN Validate;       // -v
  BOOLEAN Set;            // -s
  EFI_HANDLE Driver;      // each may be null
  EFI_HANDLE Device;
  EFI_HANDLE Child;
};

// Lists, forces, validates or sets the configuration of the given driver
// (or every driver with a configuration protocol) on its controllers and
// children, with the action each change requires. The status is the last
// one a step set: SHELL_UNSUPPORTED for a driver without the protocols,
// SHELL_NOT_FOUND when no driver has them.
SHELL_STATUS RunConfigurationWalk(const ConfigWalkOptions &Options);

// Imports the package lists of FileName: into the Driver handle's package
// list, or, without one, each list into the database's list with the same
// device path.
SHELL_STATUS ImportPackageLists(const CHAR16 *FileName, EFI_HANDLE Driver);
// Exports the Driver handle's package list, or the whole database, into
// FileName (a new file).
SHELL_STATUS ExportPackageLists(const CHAR16 *FileName, EFI_HANDLE Driver);
