// Image services: LoadImage (from a device path through the simple file
// system, or from a buffer), StartImage with Exit from any depth, UnloadImage,
// the loaded-image protocols, per-image leak reports.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "emulator/core/core_state.h"
#include "emulator/core/pe_loader.h"
#include "emulator/core/pe_resources.h"
#include "emulator/core/perf_map.h"
#include "firmware/load_file.h"
#include "firmware/simple_file_system.h"

#if __has_include("emulator/platform_services.h")
#include "emulator/platform_services.h"
// Without the platform header, LoadHostImage has no volume route: its status stays EFI_NOT_FOUND
// and the file is read straight from the host.
#define EMU_HAVE_BOOT_VOLUMES 1
#endif

namespace emu::core {
namespace {

constexpr uint32_t kImageMagic = 0x67616d69;  // "imag"
// 256 MiB, or 268435456 bytes. The checks use a greater-than test, so a file of exactly this size
// still passes.
constexpr size_t kMaxImageFile = 256u << 20;
// An empty function means no check is made. LoadImageService calls it on the complete file bytes,
// before they are parsed or placed.
std::function<EFI_STATUS(const std::vector<uint8_t> &)> gAuthorizeImage;

// Pairs the device path given to an image with its host file, so a later LoadImage with the same
// path can find the file again.
struct HostBoot {
  std::vector<uint8_t> DevicePath;
  std::string HostPath;
};

// The handle of an unloaded image that still carried protocols: it lives on
// until its last protocol goes (a shell removes a started application's
// parameters after StartImage returns).
struct LeftHandle {
  EFI_HANDLE Handle;
  uint64_t Serial;  // tells the handle from a later one at the same address
  std::string Name;
};

struct ImageState {
  std::vector<HostBoot> HostBoots;     // images booted from host files without a volume
  std::vector<ImageRecord *> Images;   // load order
  std::vector<ImageRecord *> Running;  // StartImage nesting, innermost last
  std::vector<LeftHandle> Left;        // unloaded with protocols on the handle
};
// Null before InitImages and again after ShutdownImages. ToImage, ImageContaining and
// UnloadResidentImages accept that; the load and start services dereference it and need InitImages
// first.
ImageState *I;

// Walks the nodes and keeps the text of the last file-path node, so a node holding "\EFI\a.efi"
// gives "a.efi". Without such a node the result is empty and the caller picks another name.
std::string NameFromFilePath(const uint8_t *dp, size_t size) {
  // Last file-path node's text, without directories.
  std::u16string last;
  size_t at = 0;
  while (at + 4 <= size) {
    uint8_t type = dp[at], sub = dp[at + 1];
    // The node length is 16 bits, low byte first, and counts the 4-byte header: bytes 10 00 (hex)
    // mean 16, leaving 12 bytes or 6 UTF-16 units of text.
    size_t len = size_t(dp[at + 2]) | (size_t(dp[at + 3]) << 8);
    // A length below 4 could keep the walk from advancing, and one past size would read beyond the
    // path; both end the walk with what was found so far.
    if (len < 4 || at + len > size || type == END_DEVICE_PATH_TYPE) break;
    if (type == MEDIA_DEVICE_PATH && sub == 4) {
      last.assign(reinterpret_cast<const char16_t *>(dp + at + 4), (len - 4) / 2);
      while (!last.empty() && last.back() == 0) last.pop_back();
    }
    at += len;
  }
  std::string s = Ucs2ToUtf8(last.c_str(), last.size());
  size_t cut = s.find_last_of("\\/");
  return cut == std::string::npos ? s : s.substr(cut + 1);
}

// The file named by the file-path nodes of path (from the volume's root).
bool FilePathText(const EFI_DEVICE_PATH_PROTOCOL *path, std::u16string &out) {
  size_t size = DevicePathSize(path);
  // A zero size refuses the path before the walk, which has no bound of its own and stops just at
  // an end node or a node of another kind.
  if (!size) return false;
  auto *p = reinterpret_cast<const uint8_t *>(path);
  size_t at = 0;
  out.clear();
  while (p[at] != END_DEVICE_PATH_TYPE) {
    size_t len = size_t(p[at + 2]) | (size_t(p[at + 3]) << 8);
    // One node that is not a file path fails the whole conversion, so the caller must first strip
    // the part that names the device.
    if (p[at] != MEDIA_DEVICE_PATH || p[at + 1] != 4) return false;
    std::u16string part(reinterpret_cast<const char16_t *>(p + at + 4), (len - 4) / 2);
    while (!part.empty() && part.back() == 0) part.pop_back();
    // Adds a separator only where neither side has one: "\EFI" and "BOOT" become "\EFI\BOOT",
    // while "\EFI" and "\BOOT" are joined as they are.
    if (!out.empty() && out.back() != u'\\' && (part.empty() || part.front() != u'\\')) out += u'\\';
    out += part;
    at += len;
  }
  // A path that ends right after the device names no file and counts as a failure.
  return !out.empty();
}

// Reads the file at path through the simple file system on the device
// LocateDevicePath finds. device and remaining are set on success.
EFI_STATUS ReadThroughFileSystem(EFI_DEVICE_PATH_PROTOCOL *path, std::vector<uint8_t> &bytes, EFI_HANDLE *device,
                                 EFI_DEVICE_PATH_PROTOCOL **remaining) {
  // LocateDevicePath moves this pointer past the part that matched the device. The copy leaves
  // path whole, and the rest becomes the file's own path.
  EFI_DEVICE_PATH_PROTOCOL *rest = path;
  EFI_HANDLE dev = nullptr;
  if (gBootServices.LocateDevicePath(const_cast<EFI_GUID *>(&kSimpleFileSystemGuid), &rest, &dev) != EFI_SUCCESS)
    return EFI_NOT_FOUND;
  std::u16string name;
  if (!FilePathText(rest, name)) return EFI_NOT_FOUND;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *fs = nullptr;
  if (gBootServices.HandleProtocol(dev, const_cast<EFI_GUID *>(&kSimpleFileSystemGuid),
                                   reinterpret_cast<void **>(&fs)) != EFI_SUCCESS || !fs)
    return EFI_NOT_FOUND;
  EFI_FILE_PROTOCOL *root = nullptr, *file = nullptr;
  if (fs->OpenVolume(fs, &root) != EFI_SUCCESS || !root) return EFI_NOT_FOUND;
  EFI_STATUS s = root->Open(root, &file, const_cast<CHAR16 *>(name.c_str()), EFI_FILE_MODE_READ, 0);
  // The volume root is closed before the status is looked at, so it is released whether or not the
  // file opened. The file handle stays usable without it.
  root->Close(root);
  if (s != EFI_SUCCESS || !file) return EFI_NOT_FOUND;
  bytes.clear();
  uint8_t chunk[65536];
  for (;;) {
    // Read takes the buffer size in n and overwrites it with the count delivered, so n must be set
    // again for each call.
    UINTN n = sizeof chunk;
    s = file->Read(file, &n, chunk);
    if (s != EFI_SUCCESS) break;
    // Success with zero bytes marks the end of the file.
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
    // Tested after the append, so the vector holds at most one chunk beyond the limit before the
    // read is given up.
    if (bytes.size() > kMaxImageFile) {
      s = EFI_LOAD_ERROR;
      break;
    }
  }
  file->Close(file);
  // EFI_NOT_FOUND makes LoadImageService try its other sources, so most read failures are turned
  // into it. EFI_LOAD_ERROR, as for an oversized file, ends the load there.
  if (s != EFI_SUCCESS) return s == EFI_LOAD_ERROR ? s : EFI_NOT_FOUND;
  *device = dev;
  *remaining = rest;
  return EFI_SUCCESS;
}

// Reads the file at path through the load-file protocol of the device
// LocateDevicePath finds (load file 2 first when not for a boot option, as
// it serves only such loads). device and remaining are set on success.
EFI_STATUS ReadThroughLoadFile(EFI_DEVICE_PATH_PROTOCOL *path, BOOLEAN bootPolicy, std::vector<uint8_t> &bytes,
                               EFI_HANDLE *device, EFI_DEVICE_PATH_PROTOCOL **remaining) {
  static const EFI_GUID kLoadFile = EFI_LOAD_FILE_PROTOCOL_GUID, kLoadFile2 = EFI_LOAD_FILE2_PROTOCOL_GUID;
  for (const EFI_GUID *guid : {&kLoadFile2, &kLoadFile}) {
    if (guid == &kLoadFile2 && bootPolicy) continue;
    EFI_DEVICE_PATH_PROTOCOL *rest = path;
    EFI_HANDLE dev = nullptr;
    EFI_LOAD_FILE_PROTOCOL *lf = nullptr;
    if (gBootServices.LocateDevicePath(const_cast<EFI_GUID *>(guid), &rest, &dev) != EFI_SUCCESS ||
        gBootServices.HandleProtocol(dev, const_cast<EFI_GUID *>(guid), reinterpret_cast<void **>(&lf)) !=
            EFI_SUCCESS || !lf)
      continue;
    UINTN size = 0;
    // The first call passes no buffer and just asks for the size; the expected answer is
    // EFI_BUFFER_TOO_SMALL with size filled in.
    EFI_STATUS s = lf->LoadFile(lf, rest, bootPolicy, &size, nullptr);
    if (s == EFI_SUCCESS && size == 0) return EFI_LOAD_ERROR;
    // Once a device with the protocol is found its failure is final: the loop does not go on to
    // the other protocol. A non-error status here also becomes EFI_LOAD_ERROR.
    if (s != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(s) ? s : EFI_LOAD_ERROR;
    if (size > kMaxImageFile) return EFI_LOAD_ERROR;
    bytes.assign(size, 0);
    // The second call may change the count, so size keeps the buffer's real length for the check
    // below.
    UINTN got = size;
    s = lf->LoadFile(lf, rest, bootPolicy, &got, bytes.data());
    if (EFI_ERROR(s)) return s;
    if (got > size) return EFI_LOAD_ERROR;
    // A device may deliver less than it announced: with 4096 announced and 4000 delivered, the
    // vector shrinks to 4000 so that no padding is parsed as file content.
    bytes.resize(got);
    *device = dev;
    *remaining = rest;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

void DropImageCallbacks(ImageRecord *img);

// A handle's address can be used again after it is gone, so both the lookup and the serial must
// match before the entry counts as the same handle.
bool StillLeft(const LeftHandle &l) {
  Handle *h = ToHandle(l.Handle);
  return h && h->Serial == l.Serial;
}

// Drops entries whose handles have gone before adding the new one, so the list does not grow with
// every image that ends.
void NoteLeftHandle(Handle *h, const std::string &name) {
  std::erase_if(I->Left, [](const LeftHandle &l) { return !StillLeft(l); });
  I->Left.push_back({h, h->Serial, name});
}

// The order matters. The protocol interfaces point into the record or the image's pages, so they
// are uninstalled before either is freed. The handle is copied first because it is needed after
// its protocols have gone. On return img is deleted, and callers must not touch it.
void UnloadRecord(ImageRecord *img, bool reportLeaks) {
  EFI_HANDLE h = img->Handle;
  CloseOpensByAgent(h);
  // The interface pointer must be the one LoadFromBytes installed, hence the same choice between
  // null and the stored bytes.
  UninstallProtocol(h, kLoadedImageDevicePathGuid,
                    img->DevicePathBytes.empty() ? nullptr : img->DevicePathBytes.data());
  UninstallProtocol(h, kLoadedImageGuid, &img->Loaded);
  // This list lies inside the image's pages. It has to go before DropImageCallbacks, which would
  // otherwise report it as an interface left in the image.
  if (img->HiiPackageList) UninstallProtocol(h, kHiiPackageListGuid, img->HiiPackageList);
  // A handle that still resolves here carries protocols other than the ones just removed, so it is
  // remembered for the report at the end.
  if (Handle *left = ToHandle(h)) NoteLeftHandle(left, img->Name);
  DropImageCallbacks(img);
  if (reportLeaks) ReportLeaks(h, img->Name);
  if (img->Pages) FreePagesChecked(img->PagesAt, img->Pages);
  // Expects img to be in the list; erasing the end iterator is undefined.
  I->Images.erase(std::find(I->Images.begin(), I->Images.end(), img));
  img->Magic = 0;
  delete img;
}

// Protocol interfaces, events and key notifications that point into an image
// being unloaded would crash whoever uses them next: say so, and close the
// events and notifications (their code is about to go).
void DropImageCallbacks(ImageRecord *img) {
  // The range is half open: hi is the first byte after the image and does not belong to it.
  const uint8_t *lo = img->Base, *hi = img->Base + img->Size;
  if (size_t n = CloseEventsInto(lo, hi))
    Diag("image %s ended leaving %zu events with notification functions in it: closed", img->Name.c_str(), n);
  if (size_t n = DropKeyNotifiesInto(lo, hi))
    Diag("image %s ended leaving %zu key notifications registered: removed", img->Name.c_str(), n);
  // Interfaces are reported but stay installed, unlike the events and key notifications above.
  for (Handle *h : HandlesInOrder())
    for (ProtocolInterface *pi : h->Protocols) {
      auto *p = static_cast<const uint8_t *>(pi->Interface);
      if (p >= lo && p < hi)
        Diag("image %s unloaded while a protocol interface in it is still installed", img->Name.c_str());
    }
}

// At the end, a handle an unloaded image left with protocols on it is a leak.
void ReportLeftHandles() {
  for (const LeftHandle &l : I->Left) {
    // The handle may have lost its last protocol since it was noted, in which case it is no leak.
    if (!StillLeft(l)) continue;
    Handle *h = ToHandle(l.Handle);
    Diag("leak: image %s: its handle still carries %zu protocols after the image was unloaded", l.Name.c_str(),
         h->Protocols.size());
    CountLeakReport();
  }
  I->Left.clear();
}

// Parses the file, places it in fresh pages, then builds the record and publishes its protocols on
// a new handle. Failures return before a record exists, and a failed placement gives its pages
// back. Both paths are copied, so the caller may free its own afterwards.
EFI_STATUS LoadFromBytes(const std::vector<uint8_t> &bytes, EFI_HANDLE parent, EFI_HANDLE device,
                         const EFI_DEVICE_PATH_PROTOCOL *filePath, const EFI_DEVICE_PATH_PROTOCOL *fullPath,
                         const std::string &nameHint, EFI_HANDLE *out) {
  PeImageInfo info;
  std::string error;
  std::string name = nameHint;
  // The hint wins, then the last file name in filePath, then the plain word "image".
  if (name.empty() && filePath) name = NameFromFilePath(reinterpret_cast<const uint8_t *>(filePath), DevicePathSize(filePath));
  if (name.empty()) name = "image";
  EFI_STATUS s = ParsePeImage(bytes.data(), bytes.size(), info, error);
  if (s != EFI_SUCCESS) {
    Diag("cannot load %s: %s", name.c_str(), error.c_str());
    return s;
  }
  // Applications, and subsystems not matched below, get the loader types; the two driver kinds
  // replace them.
  EFI_MEMORY_TYPE code = EfiLoaderCode, data = EfiLoaderData;
  if (info.Subsystem == kSubsystemEfiBootServiceDriver) code = EfiBootServicesCode, data = EfiBootServicesData;
  if (info.Subsystem == kSubsystemEfiRuntimeDriver) code = EfiRuntimeServicesCode, data = EfiRuntimeServicesData;
  uint64_t align = info.SectionAlignment > EFI_PAGE_SIZE ? info.SectionAlignment : EFI_PAGE_SIZE;
  // Pages are aligned to 4096 bytes only, so a larger section alignment needs slack. For an image
  // of 0x5000 bytes aligned to 0x10000, the sum is 0x14000, or 20 pages; with 4096-byte alignment
  // it is just 5.
  uint64_t pages = EFI_SIZE_TO_PAGES(uint64_t(info.SizeOfImage) + align - EFI_PAGE_SIZE);
  EFI_PHYSICAL_ADDRESS at = 0;
  if (AllocatePagesFor(nullptr, AllocateAnyPages, code, pages, &at) != EFI_SUCCESS) {
    Diag("cannot load %s: out of memory", name.c_str());
    return EFI_OUT_OF_RESOURCES;
  }
  // Rounds up to the alignment, which must be a power of two for the mask to work. With the 20
  // pages at 0x101000 and alignment 0x10000, base is 0x110000 and the image ends at 0x115000,
  // exactly where the pages end.
  auto *base = reinterpret_cast<uint8_t *>((at + align - 1) & ~(align - 1));
  s = PlacePeImage(bytes.data(), bytes.size(), info, base, error);
  if (s != EFI_SUCCESS) {
    FreePagesChecked(at, pages);
    Diag("cannot load %s: %s", name.c_str(), error.c_str());
    return s;
  }
  // The bytes just written become code: an AArch64 host must make its
  // instruction cache see them (nothing to do on x86_64).
  __builtin___clear_cache(reinterpret_cast<char *>(base), reinterpret_cast<char *>(base) + info.SizeOfImage);
  NotePlacedImage(name, base, info.SizeOfImage, info.TimeDateStamp);
  auto *img = new ImageRecord{};
  img->Magic = kImageMagic;
  img->Name = name;
  img->Base = base;
  img->Size = info.SizeOfImage;
  img->Pages = pages;
  // Freeing needs the address that was allocated, which can lie below Base when the image was
  // aligned upwards.
  img->PagesAt = at;
  img->Entry = reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(base + info.EntryRva);
  img->Subsystem = info.Subsystem;
  if (filePath) {
    size_t n = DevicePathSize(filePath);
    img->FilePathBytes.assign(reinterpret_cast<const uint8_t *>(filePath), reinterpret_cast<const uint8_t *>(filePath) + n);
  }
  if (fullPath) {
    size_t n = DevicePathSize(fullPath);
    img->DevicePathBytes.assign(reinterpret_cast<const uint8_t *>(fullPath), reinterpret_cast<const uint8_t *>(fullPath) + n);
  }
  EFI_LOADED_IMAGE_PROTOCOL &li = img->Loaded;
  li.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  li.ParentHandle = parent;
  li.SystemTable = &gSystemTable;
  li.DeviceHandle = device;
  // Points into the record's own vector, so FilePathBytes must not change size while the image is
  // loaded.
  li.FilePath = img->FilePathBytes.empty() ? nullptr
                                           : reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(img->FilePathBytes.data());
  li.ImageBase = base;
  li.ImageSize = info.SizeOfImage;
  li.ImageCodeType = code;
  li.ImageDataType = data;
  I->Images.push_back(img);
  EFI_HANDLE h = nullptr;
  // A null handle asks for a new one; the installs below add to that same handle.
  InstallProtocol(&h, kLoadedImageGuid, &li, true);
  img->Handle = h;
  InstallProtocol(&h, kLoadedImageDevicePathGuid,
                  img->DevicePathBytes.empty() ? nullptr : img->DevicePathBytes.data(), true);
  // An image's own HII package list (its "HII" resource) is published on its
  // handle, where its loader finds it.
  uint32_t hiiRva = 0, hiiSize = 0;
  if (FindHiiPackageList(base, info, &hiiRva, &hiiSize)) {
    // No copy is made: the list is used in place and lives as long as the image's pages.
    img->HiiPackageList = base + hiiRva;
    InstallProtocol(&h, kHiiPackageListGuid, img->HiiPackageList, true);
  }
  *out = h;
  return EFI_SUCCESS;
}

// Tests for the protocol rather than for a record as ToImage does, so a parent needs no
// ImageRecord.
bool IsImageHandle(EFI_HANDLE h) {
  Handle *p = ToHandle(h);
  return p && FindInterface(p, kLoadedImageGuid);
}

EFI_STATUS EFIAPI LoadImageService(BOOLEAN bootPolicy, EFI_HANDLE parent, EFI_DEVICE_PATH_PROTOCOL *path,
                                   VOID *source, UINTN sourceSize, EFI_HANDLE *imageHandle) {
  if (!imageHandle || !IsImageHandle(parent)) return EFI_INVALID_PARAMETER;
  std::vector<uint8_t> bytes;
  EFI_HANDLE device = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *filePath = path;
  if (path && !DevicePathSize(path)) return EFI_INVALID_PARAMETER;
  if (source) {
    if (sourceSize > kMaxImageFile) return EFI_LOAD_ERROR;
    // The load works on its own copy of the caller's buffer.
    bytes.assign(static_cast<uint8_t *>(source), static_cast<uint8_t *>(source) + sourceSize);
    if (path) {
      EFI_DEVICE_PATH_PROTOCOL *rest = path;
      EFI_HANDLE dev = nullptr;
      // With a source buffer the path serves just to name the device and the file. If no device
      // matches, the load goes on with a null device and the whole path as file path.
      if (gBootServices.LocateDevicePath(const_cast<EFI_GUID *>(&kDevicePathGuid), &rest, &dev) == EFI_SUCCESS) {
        device = dev;
        filePath = rest;
      }
    }
  } else {
    if (!path) return EFI_NOT_FOUND;
    EFI_STATUS s = ReadThroughFileSystem(path, bytes, &device, &filePath);
    // Sources are tried in turn: file system, remembered host file, load-file protocols. Just
    // EFI_NOT_FOUND moves on to the next; another error is returned at once.
    if (s == EFI_NOT_FOUND) {
      // An image booted from a host file outside any volume loads again
      // from that file.
      size_t n = DevicePathSize(path);
      // The path must match byte for byte. If the host file can no longer be read, the status
      // stays EFI_NOT_FOUND and the load-file protocols get their turn.
      for (const HostBoot &b : I->HostBoots)
        if (b.DevicePath.size() == n && memcmp(b.DevicePath.data(), path, n) == 0) {
          std::string error;
          if (ReadHostFile(b.HostPath, bytes, error)) s = EFI_SUCCESS;
          break;
        }
    }
    if (s == EFI_NOT_FOUND) s = ReadThroughLoadFile(path, bootPolicy, bytes, &device, &filePath);
    if (s != EFI_SUCCESS) return s;
  }
  // Buffer and path loads both pass here, and the bytes checked are the same copy that is loaded
  // next. A refusal's status reaches the caller unchanged.
  if (gAuthorizeImage)
    if (EFI_STATUS s = gAuthorizeImage(bytes); s != EFI_SUCCESS) {
      *imageHandle = nullptr;
      return s;
    }
  return LoadFromBytes(bytes, parent, device, filePath, path, "", imageHandle);
}

// Runs the entry point under setjmp, so a normal return and an Exit from deep inside the image
// meet at the same cleanup. The result travels in the record, because locals changed after setjmp
// cannot be relied on once longjmp has returned here.
EFI_STATUS EFIAPI StartImageService(EFI_HANDLE handle, UINTN *exitDataSize, CHAR16 **exitData) {
  // Must be taken in this function itself, as it tells which image made the call.
  const void *caller = __builtin_return_address(0);
  ImageRecord *img = ToImage(handle);
  // An image can be started once; a driver that stays loaded is refused a second start.
  if (!img || img->Started || !img->Entry) return EFI_INVALID_PARAMETER;
  img->Started = true;
  img->Running = true;
  img->StartTpl = CurrentTpl();
  img->ExitData = nullptr;
  img->ExitDataSize = 0;
  // Nested starts form a stack, and ExitService compares its top with the image that wants to
  // leave.
  I->Running.push_back(img);
  jmp_buf jump;
  img->ExitJump = &jump;
  if (setjmp(jump) == 0) {
    EFI_STATUS s = img->Entry(handle, &gSystemTable);
    img->ExitStatus = s;
  }
  // Here after the entry returned or Exit jumped back.
  I->Running.pop_back();
  img->Running = false;
  img->ExitJump = nullptr;
  // An image may end with the TPL raised or lowered; the caller gets back the level it had at the
  // start.
  if (CurrentTpl() != img->StartTpl) {
    Diag("image %s ended at TPL %llu", img->Name.c_str(), (unsigned long long)CurrentTpl());
    ForceTpl(img->StartTpl);
  }
  // Read now because UnloadRecord below may delete the record.
  EFI_STATUS status = img->ExitStatus;
  EFI_HANDLE parentOwner = ImageContaining(caller);
  if (exitData) {
    *exitData = img->ExitData;
    // The exit data now belongs to the caller, so it is charged to the caller's image before the
    // leak report for the ending one.
    if (img->ExitData) ChargePoolTo(img->ExitData, parentOwner);
    if (exitDataSize) *exitDataSize = img->ExitDataSize;
  } else if (img->ExitData) {
    // A caller that passes no exitData pointer cannot free the data, so it is freed here.
    FreePoolChecked(img->ExitData);
  }
  img->ExitData = nullptr;
  // An application goes after each run, whatever its status. Other images stay loaded unless they
  // return an error.
  if (img->Subsystem == kSubsystemEfiApplication || EFI_ERROR(status)) UnloadRecord(img, true);
  return status;
}

// For an image not yet started this is an unload and returns normally. For the running one it
// stores the result and jumps into its StartImageService frame, so the call does not return.
EFI_STATUS EFIAPI ExitService(EFI_HANDLE handle, EFI_STATUS status, UINTN dataSize, CHAR16 *data) {
  ImageRecord *img = ToImage(handle);
  if (!img) return EFI_INVALID_PARAMETER;
  if (!img->Started) {
    UnloadRecord(img, true);
    return EFI_SUCCESS;
  }
  // Just the innermost running image may exit; jumping to an outer one would skip the cleanup of
  // those nested inside it.
  if (I->Running.empty() || I->Running.back() != img) return EFI_INVALID_PARAMETER;
  img->ExitStatus = status;
  // Data and size are kept consistent: no data gives size 0, and size 0 gives a null pointer.
  img->ExitDataSize = data ? dataSize : 0;
  img->ExitData = dataSize ? data : nullptr;
  longjmp(*img->ExitJump, 1);
}

EFI_STATUS EFIAPI UnloadImageService(EFI_HANDLE handle) {
  ImageRecord *img = ToImage(handle);
  if (!img) return EFI_INVALID_PARAMETER;
  // The code is still on the call stack, so its pages cannot be freed.
  if (img->Running) return EFI_ACCESS_DENIED;
  if (img->Started) {
    // A started image without an Unload function cannot be asked to clean up and stays; one never
    // started has nothing to undo and skips this.
    if (!img->Loaded.Unload) return EFI_UNSUPPORTED;
    EFI_STATUS s = img->Loaded.Unload(handle);
    if (s != EFI_SUCCESS) return s;
    // The handler may itself have caused the image to be unloaded, leaving img dangling, so the
    // handle is looked up again.
    if (!ToImage(handle)) return EFI_SUCCESS;
  }
  UnloadRecord(img, true);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ExitBootServicesService(EFI_HANDLE image, UINTN mapKey) {
  Diag("ExitBootServices is not supported: the emulator has no operating system to hand over to");
  return EFI_UNSUPPORTED;
}

}  // namespace

// Compares handle values and never dereferences h, so a stale or foreign handle gives null. A null
// h is turned away because a record's Handle is null until its first protocol is installed.
ImageRecord *ToImage(EFI_HANDLE h) {
  if (!I || !h) return nullptr;
  for (ImageRecord *img : I->Images)
    if (img->Handle == h) return img;
  return nullptr;
}

void InitImages() { I = new ImageState; }

}  // namespace emu::core

namespace emu {
using core::I;
using core::ImageRecord;

// Unloads in reverse load order, so later images go before those they may depend on. Images that
// are running, have no Unload function or refuse to unload are left in place.
void UnloadResidentImages() {
  using namespace core;
  if (!I) return;
  // A copy, since each unload changes the live list.
  std::vector<ImageRecord *> v = I->Images;
  for (auto it = v.rbegin(); it != v.rend(); ++it) {
    ImageRecord *img = *it;
    // An earlier Unload handler may have removed this image too, so the pointer is looked up
    // before it is dereferenced.
    if (std::find(I->Images.begin(), I->Images.end(), img) == I->Images.end()) continue;
    if (img->Running) continue;
    EFI_HANDLE h = img->Handle;
    if (img->Started) {
      if (!img->Loaded.Unload) continue;  // resident for good, as on firmware
      if (img->Loaded.Unload(h) != EFI_SUCCESS) continue;
      if (!ToImage(h)) continue;
    }
    UnloadRecord(img, true);
  }
  ReportLeftHandles();
}

void EndDrivers() {
  using namespace core;
  // Whatever was interrupted (a wait, a notification) never resumes; the
  // driver model's Stop and Unload run at TPL_APPLICATION.
  if (CurrentTpl() != TPL_APPLICATION) ForceTpl(TPL_APPLICATION);
  UINTN n = 0;
  EFI_HANDLE *handles = nullptr;
  if (gBootServices.LocateHandleBuffer(AllHandles, nullptr, nullptr, &n, &handles) == EFI_SUCCESS) {
    // Drivers are disconnected while all their code is still loaded. The status is ignored, so one
    // refusal does not stop the rest.
    for (UINTN i = 0; i < n; ++i) gBootServices.DisconnectController(handles[i], nullptr, nullptr);
    gBootServices.FreePool(handles);
  }
  UnloadResidentImages();
}

}  // namespace emu

namespace emu::core {

// Frees the records alone: no Unload handler runs and no leak is reported. UnloadResidentImages
// needs the records, so it has to come before this.
void ShutdownImages() {
  gAuthorizeImage = nullptr;
  if (!I) return;
  for (ImageRecord *img : I->Images) delete img;
  delete I;
  I = nullptr;
}

void FillImageServices(EFI_BOOT_SERVICES &bs) {
  bs.LoadImage = LoadImageService;
  bs.StartImage = StartImageService;
  bs.Exit = ExitService;
  bs.UnloadImage = UnloadImageService;
  bs.ExitBootServices = ExitBootServicesService;
}

}  // namespace emu::core

namespace emu {

// Replaces the previous check; passing an empty function turns checking off.
void SetImageAuthorization(std::function<EFI_STATUS(const std::vector<uint8_t> &file)> check) {
  core::gAuthorizeImage = std::move(check);
}

// Null means the address lies in no loaded image, as for the emulator's own code. Alignment slack
// around an image does not count as part of it.
EFI_HANDLE ImageContaining(const void *address) {
  if (!core::I) return nullptr;
  auto *p = static_cast<const uint8_t *>(address);
  for (core::ImageRecord *img : core::I->Images)
    if (p >= img->Base && p < img->Base + img->Size) return img->Handle;
  return nullptr;
}

// A handle without an image record, null included, is named "firmware".
std::string ImageName(EFI_HANDLE image) {
  core::ImageRecord *img = core::ToImage(image);
  return img ? img->Name : "firmware";
}

bool ReadHostFile(const std::string &path, std::vector<uint8_t> &bytes, std::string &error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot open: ") + strerror(errno);
    return false;
  }
  struct stat st;
  // Directories, pipes and devices are refused here, before reading; a failed fstat gives the same
  // message.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = "not a regular file";
    return false;
  }
  bytes.clear();
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    // A signal can interrupt the read before data arrives; that is no error and the read is
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::string("read error: ") + strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  close(fd);
  return true;
}

// Tries the volume that holds the file first, so the image gets a real device handle, and falls
// back to the bare host file. Load options are attached after loading, so they are in place before
// the image is started.
EFI_STATUS LoadHostImage(const std::string &hostPath, const std::u16string &loadOptions, EFI_HANDLE *imageHandle) {
  using namespace core;
  std::vector<uint8_t> bytes;
  std::string error;
  // For "/tmp/a.efi" the name is "a.efi" and the symbol directory "/tmp"; for a bare "a.efi" the
  // directory is ".".
  std::string name = hostPath.substr(hostPath.find_last_of('/') == std::string::npos ? 0 : hostPath.find_last_of('/') + 1);
  AddSymbolDirectory(hostPath.find_last_of('/') == std::string::npos ? "." : hostPath.substr(0, hostPath.find_last_of('/')));
  // This starting value leads to the host file fallback when the volume route is absent or finds
  // nothing.
  EFI_STATUS s = EFI_NOT_FOUND;
#ifdef EMU_HAVE_BOOT_VOLUMES
  // Through the volume whose host directory holds the file, as a boot option.
  EFI_HANDLE device = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *file = nullptr;
  if (FindBootDevicePath(hostPath, &device, &file)) {
    EFI_DEVICE_PATH_PROTOCOL *volume = nullptr;
    size_t fileSize = DevicePathSize(file);
    if (fileSize && gBootServices.HandleProtocol(device, const_cast<EFI_GUID *>(&kDevicePathGuid),
                                                 reinterpret_cast<void **>(&volume)) == EFI_SUCCESS) {
      size_t volSize = DevicePathSize(volume);
      if (volSize >= 4) {
        // Drops the volume path's 4-byte end node so the file's nodes can follow; the file path
        // brings its own end node. With sizes 30 and 24 the joined path has 26 + 24 = 50 bytes.
        std::vector<uint8_t> dp(reinterpret_cast<uint8_t *>(volume), reinterpret_cast<uint8_t *>(volume) + volSize - 4);
        dp.insert(dp.end(), reinterpret_cast<uint8_t *>(file), reinterpret_cast<uint8_t *>(file) + fileSize);
        s = gBootServices.LoadImage(FALSE, gFirmwareHandle, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(dp.data()),
                                    nullptr, 0, imageHandle);
        if (gOptions.Verbose) Diag("%s loaded through its volume: status 0x%llx", name.c_str(), (unsigned long long)s);
      }
    }
    FreeBootFilePath(file);
  }
#endif
  // Other failures, such as a refusal by the authorization check, are final and are not retried
  // from the host file.
  if (s == EFI_NOT_FOUND) {
    if (gOptions.Verbose) Diag("%s loaded from the host file (no volume holds it)", name.c_str());
    if (!ReadHostFile(hostPath, bytes, error)) {
      Diag("cannot load %s: %s", hostPath.c_str(), error.c_str());
      return EFI_NOT_FOUND;
    }
    std::vector<uint8_t> fp = FilePathDevicePath(u"\\" + Utf8ToUcs2(name));
    s = LoadFromBytes(bytes, gFirmwareHandle, nullptr, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(fp.data()),
                      reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(fp.data()), name, imageHandle);
    // Remembered after success only, so the image can later load itself again by this path through
    // LoadImageService.
    if (s == EFI_SUCCESS) I->HostBoots.push_back({fp, hostPath});
  }
  if (s == EFI_SECURITY_VIOLATION) Diag("cannot load %s: refused by the Secure Boot policy", name.c_str());
  if (s != EFI_SUCCESS) return s;
  ImageRecord *img = ToImage(*imageHandle);
  if (!loadOptions.empty()) {
    // The record owns the copy because LoadOptions is a bare pointer that must stay valid as long
    // as the image is loaded.
    img->LoadOptionsCopy = loadOptions;
    img->Loaded.LoadOptions = img->LoadOptionsCopy.data();
    // The size is in bytes and leaves out the terminating null: 5 characters give 10.
    img->Loaded.LoadOptionsSize = UINT32(img->LoadOptionsCopy.size() * 2);
  }
  return EFI_SUCCESS;
}

}  // namespace emu
