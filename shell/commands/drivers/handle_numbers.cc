// The handle-number table. Entry N-1 holds the handle numbered N (null once
// that handle has vanished); NextNumber is 0 until the table is built. The
// table has fixed storage: it lives as long as the shell and has no owner
// that could free a pool copy at exit.
#include "shell/commands/drivers/handle_numbers.h"
#include "firmware/runtime/image.h"

namespace {

constexpr UINTN kMaxHandleNumbers = 4096;

EFI_HANDLE NumberedHandles[kMaxHandleNumbers];
UINTN NextNumber;

BOOLEAN HandleExists(EFI_HANDLE Handle) {
  EFI_GUID **protocols = nullptr;
  UINTN count = 0;
  EFI_STATUS status = rt::gBS->ProtocolsPerHandle(Handle, &protocols, &count);
  if (EFI_ERROR(status)) return FALSE;
  rt::Free(protocols);
  return TRUE;
}

BOOLEAN AppendHandle(EFI_HANDLE Handle) {
  if (NextNumber - 1 >= kMaxHandleNumbers) return FALSE;
  NumberedHandles[NextNumber - 1] = Handle;
  ++NextNumber;
  return TRUE;
}

void BuildTableOnce() {
  if (NextNumber != 0) return;
  NextNumber = 1;
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(rt::gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles))) return;
  for (UINTN i = 0; i < count && AppendHandle(handles[i]); ++i) {
  }
  rt::Free(handles);
}

// Clears the entries of handles that no longer exist. Handles are the
// firmware's pointers: one that vanished can come back as a new handle at
// the same address, which must not inherit the old number. Sweeping on
// every lookup retires a vanished handle before such a reuse can be seen
// (unless both happen between two lookups).
void RetireVanishedHandles() {
  for (UINTN i = 0; i + 1 < NextNumber; ++i)
    if (NumberedHandles[i] && !HandleExists(NumberedHandles[i])) NumberedHandles[i] = nullptr;
}

}  // namespace

UINTN GetHandleNumber(EFI_HANDLE Handle) {
  if (!Handle) return 0;
  BuildTableOnce();
  RetireVanishedHandles();
  for (UINTN i = 0; i + 1 < NextNumber; ++i) {
    if (NumberedHandles[i] != Handle) continue;
    if (HandleExists(Handle)) return i + 1;
    NumberedHandles[i] = nullptr;
    return 0;
  }
  if (!HandleExists(Handle)) return 0;
  UINTN number = NextNumber;
  return AppendHandle(Handle) ? number : 0;
}

EFI_HANDLE GetHandleFromNumber(UINTN Number) {
  BuildTableOnce();
  RetireVanishedHandles();
  if (Number == 0 || Number >= NextNumber) return nullptr;
  EFI_HANDLE handle = NumberedHandles[Number - 1];
  if (!handle) return nullptr;
  if (HandleExists(handle)) return handle;
  NumberedHandles[Number - 1] = nullptr;
  return nullptr;
}
