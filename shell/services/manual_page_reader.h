// The manual reader behind EFI_SHELL_PROTOCOL.GetHelpText: finds a
// command's page among the built-in pages, the dynamic commands, the manual
// files along the path and an image's own HII strings, and cuts out the
// sections asked for (manual_page_text.h has the page form).
#pragma once
#include "firmware/uefi_base.h"

struct EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL;

// The page of Command with the selected Sections (null: all), from the
// first source that has it:
//   1. the registered built-in command's page in its set's package;
//   2. the dynamic command of that name (GetHelp in "en");
//   3. the manual file FileName(.man) along the path (FindFileInPath), else
//      in the root of the device the shell was loaded from;
//   4. the image FileName(.efi) along the path, by its HII strings.
// *Text is new (the caller frees it). EFI_INVALID_PARAMETER (a null
// argument), EFI_NOT_FOUND (no page, or nothing selected), EFI_DEVICE_ERROR
// (a page whose title line has no closing quote), EFI_OUT_OF_RESOURCES.
EFI_STATUS ReadManualPage(const CHAR16 *FileName, const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **Text);

// The page of Name in the help text of one dynamic command. Status as above.
EFI_STATUS ReadDynamicCommandPage(EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Dynamic, const CHAR16 *Name,
                                  const CHAR16 *Sections, CHAR16 **Text);

// The shell protocol's member: a registered command's page under its
// manual file name; a name ending in ".efi" (any case) without it, as file
// and command name; any other name as both. *HelpText is new (the caller
// frees it).
EFI_STATUS EFIAPI GetHelpText(CONST CHAR16 *Command, CONST CHAR16 *Sections, CHAR16 **HelpText);
