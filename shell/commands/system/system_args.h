// Argument parsing shared by the system commands: the parser with the
// package's "Unknown flag" message.
#pragma once
#include "shell/core/shell_status.h"
#include "shell/messages/message_tokens.h"
#include "shell/services/param_parser.h"

// Parses the running command's arguments with Table. On success *Args is
// the package (the caller frees it with FreeParsedArgs) and the result is
// TRUE. Otherwise *Status is the command's status: an unknown flag prints
// UnknownFlagToken of Package with Name and gives SHELL_INVALID_PARAMETER,
// any other failure gives SHELL_SUCCESS without a message.
BOOLEAN ParseSystemCommandArgs(const ArgTableEntry *Table, BOOLEAN NumbersAreValues, MessagePackage Package,
                               UINT16 UnknownFlagToken, const CHAR16 *Name, ParsedArgs **Args,
                               SHELL_STATUS *Status);

// The usual body of a system command: parses as ParseSystemCommandArgs does
// (returning its status on failure), then calls Run with the package unless
// -? was given, frees the package and returns Run's status. Run borrows the
// package.
SHELL_STATUS RunSystemCommand(const ArgTableEntry *Table, BOOLEAN NumbersAreValues, MessagePackage Package,
                              UINT16 UnknownFlagToken, const CHAR16 *Name,
                              SHELL_STATUS (*Run)(const ParsedArgs *Args));
