// SHELL_STATUS, the status a built-in command returns: the EFI_STATUS code
// without its error bit (declared with the shell protocol).
#pragma once
#include "firmware/shell.h"
