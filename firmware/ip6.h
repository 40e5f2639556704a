// IPv6 service binding: only its GUID, by which ping looks for an IPv6 stack.
#pragma once
#include "service_binding.h"

#define EFI_IP6_SERVICE_BINDING_PROTOCOL_GUID \
  {0xec835dd3, 0xfe0f, 0x617b, {0xa6, 0x21, 0xb3, 0x50, 0xc3, 0xe1, 0x33, 0x88}}
