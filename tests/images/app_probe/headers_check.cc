#include "firmware/uefi.h"
