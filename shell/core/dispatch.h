// Dispatch of a command whose first word is classified: built-in and
// dynamic commands, scripts and EFI images; the shell protocol's Execute
// and the error display of a failed line.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/device_path.h"
#include "shell/core/command_registry.h"

// Runs Line (trimmed command text, first word Name of kind Kind: Internal,
// Script or Image). *CommandStatus (optional) gets the command's status.
EFI_STATUS DispatchCommand(CommandKind Kind, const CHAR16 *Name, const CHAR16 *Line,
                           EFI_STATUS *CommandStatus);

// Loads and starts the image at DevicePath with its own parameters
// instance (Argv from CommandLine, the shell's standard handles).
// Environment (optional) is a null-ended array of "name=value" strings
// applied for the run. *StartStatus gets the image's exit status.
EFI_STATUS ExecuteImage(EFI_HANDLE *ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                        const CHAR16 *CommandLine, CHAR16 *const *Environment,
                        EFI_STATUS *StartStatus);

// The shell protocol member: a nested shell runs CommandLine, or this shell
// does when nesting is off.
EFI_STATUS EFIAPI Execute(EFI_HANDLE *ParentImageHandle, CHAR16 *CommandLine,
                          CHAR16 **Environment, EFI_STATUS *StatusCode);

// Prints "Script Error Status" (with the current script line) or
// "Command Error Status" for Status.
void ShowLineError(EFI_STATUS Status);

// Prints the "is not recognized" message for Name and sets lasterror 0xE.
void ReportUnrecognizedCommand(const CHAR16 *Name);
