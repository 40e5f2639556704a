// app_shellcleanup: starts Shell.efi (found as \Shell.efi on any volume) with
// the command line given in this image's load options and checks that the
// shell left the firmware's tables as they were: the System Table's console
// members and its CRC32, and no shell protocol left in the handle database.
// Prints one line per check and returns the shell's status.
#include "firmware/device_path.h"
#include "firmware/loaded_image.h"
#include "firmware/runtime/image.h"
#include "firmware/shell_parameters.h"
#include "firmware/simple_file_system.h"
#include "firmware/simple_text.h"

namespace {

// Finds the shell on a volume, loads it as a child image, hands it this image's load options and
// runs it to completion, then compares the System Table with a copy taken before the load.
// FindShell builds the device path that LoadImage needs, using Size to measure the volume's own
// path. TableCrc and HasProtocol supply the evidence for the checks, and Check only prints, so a
// FAIL line shows in the output but does not change the returned status. The snapshot has to be
// taken before the shell is loaded, and the checks make sense only once StartImage has returned.
EFI_GUID gLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
EFI_GUID gFileSystemGuid = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
EFI_GUID gDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
EFI_GUID gShellGuid = EFI_SHELL_PROTOCOL_GUID;
EFI_GUID gShellParametersGuid = EFI_SHELL_PARAMETERS_PROTOCOL_GUID;
const CHAR16 kShellName[] = u"\\Shell.efi";

void Print(const CHAR16 *s) { rt::gST->ConOut->OutputString(rt::gST->ConOut, const_cast<CHAR16 *>(s)); }

void Check(const CHAR16 *What, bool Ok) {
  Print(Ok ? u"ok   " : u"FAIL ");
  Print(What);
  Print(u"\r\n");
}

// Recomputes the CRC on a copy because the field counts as zero in its own checksum. The live
// table is never modified, so the stored value can still be compared with the result.
UINT32 TableCrc() {
  EFI_SYSTEM_TABLE copy = *rt::gST;
  copy.Hdr.CRC32 = 0;
  UINT32 crc = 0;
  rt::gBS->CalculateCrc32(&copy, copy.Hdr.HeaderSize, &crc);
  return crc;
}

// Returns the length of the path in bytes, end node included, or 0 if a node is malformed. Each
// node keeps its length in bytes 2 and 3, low byte first.
UINTN Size(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const UINT8 *p = reinterpret_cast<const UINT8 *>(Path);
  UINTN total = 0;
  for (;;) {
    UINTN length = p[total + 2] | (p[total + 3] << 8);
    // A node is at least its 4-byte header. A length of 0 would keep the loop on the same node for
    // good.
    if (length < 4) return 0;
    if (p[total] == END_DEVICE_PATH_TYPE && p[total + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) return total + 4;
    total += length;
  }
}

// The device path of \Shell.efi on the first volume that has it, or null.
EFI_DEVICE_PATH_PROTOCOL *FindShell() {
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(rt::gBS->LocateHandleBuffer(ByProtocol, &gFileSystemGuid, nullptr, &count, &handles))) return nullptr;
  EFI_DEVICE_PATH_PROTOCOL *found = nullptr;
  for (UINTN i = 0; i < count && !found; ++i) {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *fs = nullptr;
    EFI_DEVICE_PATH_PROTOCOL *device = nullptr;
    EFI_FILE_PROTOCOL *root = nullptr, *file = nullptr;
    // A volume without a device path is skipped too, since the path to load from is built on it.
    // On each of these failures root has not been opened, so there is nothing to close.
    if (EFI_ERROR(rt::gBS->HandleProtocol(handles[i], &gFileSystemGuid, reinterpret_cast<VOID **>(&fs))) ||
        EFI_ERROR(rt::gBS->HandleProtocol(handles[i], &gDevicePathGuid, reinterpret_cast<VOID **>(&device))) ||
        EFI_ERROR(fs->OpenVolume(fs, &root)))
      continue;
    if (!EFI_ERROR(root->Open(root, &file, const_cast<CHAR16 *>(kShellName), EFI_FILE_MODE_READ, 0))) {
      // The file is opened only to learn that it exists; LoadImage gets it again through the path.
      file->Close(file);
      UINTN deviceSize = Size(device);
      // A 4-byte header plus the name with its terminator: 11 CHAR16 are 22 bytes, so the node is
      // 26 bytes long.
      UINTN nodeSize = 4 + sizeof(kShellName);
      UINT8 *path = static_cast<UINT8 *>(rt::Allocate(deviceSize + nodeSize));
      if (path && deviceSize) {
        const UINT8 *d = reinterpret_cast<const UINT8 *>(device);
        // The volume's end node is left out and the file node takes its place. The 4 bytes saved
        // hold the new end node, so deviceSize + nodeSize is exactly enough.
        for (UINTN k = 0; k < deviceSize - 4; ++k) path[k] = d[k];
        UINT8 *node = path + deviceSize - 4;
        node[0] = MEDIA_DEVICE_PATH;
        node[1] = 4;
        node[2] = static_cast<UINT8>(nodeSize);
        node[3] = static_cast<UINT8>(nodeSize >> 8);
        const UINT8 *name = reinterpret_cast<const UINT8 *>(kShellName);
        for (UINTN k = 0; k < sizeof(kShellName); ++k) node[4 + k] = name[k];
        UINT8 *end = node + nodeSize;
        end[0] = END_DEVICE_PATH_TYPE;
        end[1] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
        end[2] = 4;
        end[3] = 0;
        found = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(path);
      } else {
        rt::Free(path);
      }
    }
    root->Close(root);
  }
  rt::gBS->FreePool(handles);
  return found;
}

bool HasProtocol(EFI_GUID *Guid) {
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  // LocateHandleBuffer reports an error when no handle carries the protocol, so an error counts as
  // absent.
  if (EFI_ERROR(rt::gBS->LocateHandleBuffer(ByProtocol, Guid, nullptr, &count, &handles))) return false;
  rt::gBS->FreePool(handles);
  return count != 0;
}

}  // namespace

EFI_STATUS ImageMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_DEVICE_PATH_PROTOCOL *shellPath = FindShell();
  if (!shellPath) {
    Print(u"FAIL no \\Shell.efi on any volume\r\n");
    return EFI_NOT_FOUND;
  }
  EFI_LOADED_IMAGE_PROTOCOL *self = nullptr;
  rt::gBS->HandleProtocol(ImageHandle, &gLoadedImageGuid, reinterpret_cast<VOID **>(&self));

  // A copy by value, so the old pointers and handles survive whatever the shell writes to the live
  // table.
  EFI_SYSTEM_TABLE before = *SystemTable;
  bool crcValidBefore = TableCrc() == SystemTable->Hdr.CRC32;
  EFI_HANDLE shell = nullptr;
  EFI_STATUS status = rt::gBS->LoadImage(FALSE, ImageHandle, shellPath, nullptr, 0, &shell);
  // Freed before the status is looked at, so that both outcomes release it.
  rt::Free(shellPath);
  if (EFI_ERROR(status)) {
    Print(u"FAIL Shell.efi did not load\r\n");
    return status;
  }
  EFI_LOADED_IMAGE_PROTOCOL *loaded = nullptr;
  rt::gBS->HandleProtocol(shell, &gLoadedImageGuid, reinterpret_cast<VOID **>(&loaded));
  if (self && loaded) {
    // The shell reads its command line from its own loaded image. Pointer and size must go
    // together; the buffer still belongs to this image, which outlives the StartImage call.
    loaded->LoadOptions = self->LoadOptions;
    loaded->LoadOptionsSize = self->LoadOptionsSize;
  }
  EFI_STATUS shellStatus = rt::gBS->StartImage(shell, nullptr, nullptr);
  Print(u"\r\n");
  // The CRC must have been right beforehand as well, so a table that was already inconsistent does
  // not pass.
  Check(u"System Table CRC32", crcValidBefore && TableCrc() == SystemTable->Hdr.CRC32);
  Check(u"ConIn and ConsoleInHandle",
        SystemTable->ConIn == before.ConIn && SystemTable->ConsoleInHandle == before.ConsoleInHandle);
  Check(u"ConOut and ConsoleOutHandle",
        SystemTable->ConOut == before.ConOut && SystemTable->ConsoleOutHandle == before.ConsoleOutHandle);
  Check(u"StdErr and StandardErrorHandle",
        SystemTable->StdErr == before.StdErr && SystemTable->StandardErrorHandle == before.StandardErrorHandle);
  // The search covers the whole handle database, so a shell protocol that was there before the run
  // fails this check too.
  Check(u"no shell protocol left", !HasProtocol(&gShellGuid));
  Check(u"no shell parameters left", !HasProtocol(&gShellParametersGuid));
  return shellStatus;
}
