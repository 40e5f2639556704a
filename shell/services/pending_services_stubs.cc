// TEMPORARY weak stand-ins for routines of other areas that the services
// call (see pending_services_deps.h); the real definitions replace them.
#include "shell/services/pending_services_deps.h"

__attribute__((weak)) CHAR16 *GetProtocolName(const EFI_GUID *, const CHAR8 *) { return nullptr; }
__attribute__((weak)) EFI_STATUS GetProtocolGuid(const CHAR16 *, const CHAR8 *, EFI_GUID *) {
  return EFI_NOT_FOUND;
}
__attribute__((weak)) EFI_STATUS AddRegisteredProtocolName(const EFI_GUID *, const CHAR16 *) {
  return EFI_UNSUPPORTED;
}
