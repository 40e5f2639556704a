// Service-binding children on a controller.
#include "service_child.h"

#include "firmware/runtime/image.h"
#include "firmware/service_binding.h"

namespace {
// Looks the binding up afresh on the controller for each call and forwards to its CreateChild or
// DestroyChild. A GET_PROTOCOL open needs no CloseProtocol. A failed lookup becomes
// EFI_UNSUPPORTED, while the binding's own status passes through.
EFI_STATUS OpenBinding(EFI_HANDLE Controller, EFI_HANDLE Image, EFI_GUID *Guid, EFI_SERVICE_BINDING_PROTOCOL **Out) {
  void *p = nullptr;
  EFI_STATUS s = rt::gBS->OpenProtocol(Controller, Guid, &p, Image, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(s)) return s;
  *Out = static_cast<EFI_SERVICE_BINDING_PROTOCOL *>(p);
  return EFI_SUCCESS;
}
} // namespace

EFI_STATUS CreateServiceChild(EFI_HANDLE Controller, EFI_HANDLE Image, EFI_GUID *Guid, EFI_HANDLE *Child) {
  EFI_SERVICE_BINDING_PROTOCOL *sb;
  EFI_STATUS s = OpenBinding(Controller, Image, Guid, &sb);
  if (EFI_ERROR(s)) return EFI_UNSUPPORTED;
  *Child = nullptr;
  // The null handle makes CreateChild produce a new one; given an existing handle, it would
  // install the child protocol there.
  return sb->CreateChild(sb, Child);
}

EFI_STATUS DestroyServiceChild(EFI_HANDLE Controller, EFI_HANDLE Image, EFI_GUID *Guid, EFI_HANDLE Child) {
  EFI_SERVICE_BINDING_PROTOCOL *sb;
  EFI_STATUS s = OpenBinding(Controller, Image, Guid, &sb);
  if (EFI_ERROR(s)) return EFI_UNSUPPORTED;
  return sb->DestroyChild(sb, Child);
}
