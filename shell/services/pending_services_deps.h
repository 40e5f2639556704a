// TEMPORARY: routines of the core and library areas that the services code
// calls before their headers land. Weak stubs in pending_services_stubs.cc
// keep the image linking; remove both files when the real ones exist.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/device_path.h"
#include "firmware/shell.h"

