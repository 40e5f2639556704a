// The System Table and the Boot Services table: bring-up and shutdown of the
// whole firmware core, CRC32, memory utilities, configuration tables, and the
// small helpers shared with platform code.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emulator/core/core_state.h"
#include "emulator/machine/device_path_builder.h"
#include "emulator/storage/crc32.h"
#include "firmware/hii.h"
#include "firmware/simple_file_system.h"

namespace emu::core {

// Owns the firmware's global tables and runs the life of the emulated firmware. InitFirmware
// stores the machine and options first, brings up memory, events, handles and images, fills the
// tables, and starts the console last; ShutdownFirmware takes the parts down in the opposite
// order. EndEmulator instead ends the whole process, through the end hook if one is set. A table's
// CRC covers its contents, so a change to a table must be followed by UpdateTableCrc.
EFI_BOOT_SERVICES gBootServices;
EFI_RUNTIME_SERVICES gRuntimeServices;
EFI_SYSTEM_TABLE gSystemTable;
FirmwareOptions gOptions;
Machine gMachine;
bool gUp = false;
EFI_HANDLE gFirmwareHandle = nullptr;

const EFI_GUID kLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
const EFI_GUID kLoadedImageDevicePathGuid = EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID;
const EFI_GUID kHiiPackageListGuid = EFI_HII_PACKAGE_LIST_PROTOCOL_GUID;
const EFI_GUID kDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
const EFI_GUID kDriverBindingGuid = {0x18a031ab, 0xb443, 0x4d1a, {0xa5, 0xc0, 0x0c, 0x09, 0x26, 0x1e, 0x9f, 0x71}};
const EFI_GUID kSimpleFileSystemGuid = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;

namespace {

EFI_LOADED_IMAGE_PROTOCOL gFirmwareLoaded;
// The system table points into this string, so it must not change while the firmware is up.
std::u16string gVendor;
std::vector<EFI_CONFIGURATION_TABLE> gConfigTables;
std::function<void()> gShutdownHook;
std::function<void(int)> gEndHook;

EFI_STATUS EFIAPI CalculateCrc32Service(VOID *data, UINTN size, UINT32 *crc) {
  if (!data || !size || !crc) return EFI_INVALID_PARAMETER;
  *crc = Crc32(data, size);
  return EFI_SUCCESS;
}

// memmove, because source and destination may overlap.
VOID EFIAPI CopyMemService(VOID *dest, VOID *src, UINTN length) { memmove(dest, src, length); }
VOID EFIAPI SetMemService(VOID *buffer, UINTN size, UINT8 value) { memset(buffer, value, size); }

void PublishConfigTables() {
  gSystemTable.NumberOfTableEntries = gConfigTables.size();
  // Adding an entry can move the vector's storage, so the pointer, the count and the CRC are
  // renewed together after a change.
  gSystemTable.ConfigurationTable = gConfigTables.empty() ? nullptr : gConfigTables.data();
  UpdateTableCrc(&gSystemTable.Hdr);
}

EFI_STATUS EFIAPI InstallConfigurationTableService(EFI_GUID *guid, VOID *table) {
  if (!guid) return EFI_INVALID_PARAMETER;
  size_t i = 0;
  while (i < gConfigTables.size() && gConfigTables[i].VendorGuid != *guid) ++i;
  // A GUID has at most one entry. A known GUID with a table replaces the pointer, and with null
  // removes the entry; an unknown GUID with null is an error and leaves everything as it was.
  if (i < gConfigTables.size()) {
    if (table) gConfigTables[i].VendorTable = table;
    else gConfigTables.erase(gConfigTables.begin() + long(i));
  } else {
    if (!table) return EFI_NOT_FOUND;
    gConfigTables.push_back({*guid, table});
  }
  PublishConfigTables();
  // Signal the event group named by the table's GUID.
  EFI_EVENT ev = nullptr;
  // A short-lived event in the group is enough to signal its other members. If it cannot be
  // created the table still counts as installed.
  if (CreateEventInternal(0, TPL_APPLICATION, nullptr, nullptr, guid, &ev) == EFI_SUCCESS) {
    SignalEventInternal(ev);
    gBootServices.CloseEvent(ev);
  }
  return EFI_SUCCESS;
}

void FillHeader(EFI_TABLE_HEADER &h, uint64_t signature, uint32_t revision, uint32_t size) {
  h.Signature = signature;
  h.Revision = revision;
  h.HeaderSize = size;
  h.Reserved = 0;
}

}  // namespace

void Diag(const char *fmt, ...) {
  // Console text still held back is written first, so messages and guest output appear in order.
  FlushConsole();
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // A raw terminal does not turn a line feed into a new line at column 0, so the carriage return
  // is sent explicitly. Text beyond 1023 bytes is cut off by the buffer.
  fprintf(stderr, "uefi-emu: %s%s", buf, TerminalIsRaw() ? "\r\n" : "\n");
}

}  // namespace emu::core

namespace emu {
using namespace core;

EFI_STATUS InitFirmware(const Machine &m, const FirmwareOptions &options) {
  // A second bring-up first tears down the running one, while gMachine and gOptions still hold the
  // settings it was started with.
  if (gUp) ShutdownFirmware();
  gMachine = m;
  gOptions = options;
  // A size of 0 means 512 MiB, or 536870912 bytes.
  InitMemory(size_t(options.MemoryMiB ? options.MemoryMiB : 512) << 20);
  InitEvents();
  InitHandles();
  InitImages();

  memset(&gBootServices, 0, sizeof gBootServices);
  FillHeader(gBootServices.Hdr, EFI_BOOT_SERVICES_SIGNATURE, m.SystemTableRevision, sizeof gBootServices);
  FillMemoryServices(gBootServices);
  FillEventServices(gBootServices);
  FillHandleServices(gBootServices);
  FillDriverServices(gBootServices);
  FillImageServices(gBootServices);
  gBootServices.InstallConfigurationTable = InstallConfigurationTableService;
  gBootServices.CalculateCrc32 = CalculateCrc32Service;
  gBootServices.CopyMem = CopyMemService;
  gBootServices.SetMem = SetMemService;
  // Taken only after the last service pointer is stored, since the checksum covers the whole
  // table.
  UpdateTableCrc(&gBootServices.Hdr);

  memset(&gRuntimeServices, 0, sizeof gRuntimeServices);
  FillHeader(gRuntimeServices.Hdr, EFI_RUNTIME_SERVICES_SIGNATURE, m.SystemTableRevision, sizeof gRuntimeServices);
  InitRuntime(m);
  FillRuntimeServices(gRuntimeServices);
  UpdateTableCrc(&gRuntimeServices.Hdr);

  gVendor = Utf8ToUcs2(m.FirmwareVendor);
  // The terminator is added before data() is taken below, as growing the string could move it.
  gVendor.push_back(0);
  memset(&gSystemTable, 0, sizeof gSystemTable);
  FillHeader(gSystemTable.Hdr, EFI_SYSTEM_TABLE_SIGNATURE, m.SystemTableRevision, sizeof gSystemTable);
  gSystemTable.FirmwareVendor = gVendor.data();
  gSystemTable.FirmwareRevision = m.FirmwareRevision;
  gSystemTable.BootServices = &gBootServices;
  gSystemTable.RuntimeServices = &gRuntimeServices;
  gConfigTables.clear();

  // The firmware's own image handle.
  memset(&gFirmwareLoaded, 0, sizeof gFirmwareLoaded);
  gFirmwareLoaded.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  gFirmwareLoaded.SystemTable = &gSystemTable;
  gFirmwareLoaded.ImageCodeType = EfiBootServicesCode;
  gFirmwareLoaded.ImageDataType = EfiBootServicesData;
  // A null handle asks for a new one; a value left from an earlier run would name a handle that no
  // longer exists.
  gFirmwareHandle = nullptr;
  InstallProtocol(&gFirmwareHandle, kLoadedImageGuid, &gFirmwareLoaded, false);

  gUp = true;
  ConsoleFrontEnd fe = options.FrontEnd;
  InitConsole(m, fe);  // sets ConIn/ConOut/StdErr and their handles
  // Computes the system table's CRC, so it has to follow InitConsole, which still changes the
  // table.
  PublishConfigTables();
  return EFI_SUCCESS;
}

void ShutdownFirmware() {
  if (!gUp) return;
  FlushConsole();
  if (!gOptions.ScreenFile.empty()) WriteScreenSnapshot(gOptions.ScreenFile);
  if (gShutdownHook) {
    // The hook is taken out before it runs, so it runs once even if it leads back here or into
    // EndEmulator.
    auto hook = gShutdownHook;
    gShutdownHook = nullptr;
    hook();
  }
  ShutdownConsole();
  ShutdownImages();
  ShutdownHandles();
  ShutdownEvents();
  ShutdownMemory();
  gConfigTables.clear();
  gUp = false;
}

bool FirmwareIsUp() { return gUp; }
const Machine &CurrentMachine() { return gMachine; }
EFI_SYSTEM_TABLE *SystemTable() { return &gSystemTable; }
EFI_BOOT_SERVICES *BootServices() { return &gBootServices; }
EFI_RUNTIME_SERVICES *RuntimeServices() { return &gRuntimeServices; }
EFI_HANDLE FirmwareImageHandle() { return gFirmwareHandle; }

void UpdateTableCrc(EFI_TABLE_HEADER *hdr) {
  // The checksum is defined with its own field as zero, so the old value must be cleared first.
  hdr->CRC32 = 0;
  hdr->CRC32 = Crc32(hdr, hdr->HeaderSize);
}

int ExitCodeForStatus(EFI_STATUS status) {
  if (status == EFI_SUCCESS) return 0;
  // Drops the error bit and keeps the low byte, because a process exit code holds only 8 bits.
  // EFI_NOT_FOUND, error 14, gives 14.
  int code = int((status & ~EFI_MAX_BIT) & 0xFF);
  // A failure must not look like success, so a status whose low byte is 0, such as error 0x100,
  // gets the general code. Values in the emulator's own range are mapped there too, to keep those
  // codes unambiguous.
  if (code == 0 || (code >= kExitOtherStatus && code <= kExitInternal)) return kExitOtherStatus;
  return code;
}

void SetShutdownHook(std::function<void()> hook) { gShutdownHook = std::move(hook); }
void SetEndHook(std::function<void(int)> hook) { gEndHook = std::move(hook); }

void EndEmulator(int code) {
  auto leakVerdict = [](int c) {
    // A leak replaces the exit code, even a failing one, but never hides a crash or an internal
    // error.
    return gOptions.FailOnLeak && LeakReportCount() > 0 && c != kExitCrash && c != kExitInternal ? int(kExitLeak) : c;
  };
  if (gEndHook) {
    gEndHook(leakVerdict(code));
    abort();  // the hook must not return
  }
  FlushConsole();
  static bool ending = false;  // a driver's Stop or Unload ending the emulator again
  // EndDrivers can run driver code that calls back into here. The nested call skips this block and
  // finishes the process itself.
  if (gUp && !ending) {
    ending = true;
    if (!gOptions.ScreenFile.empty()) WriteScreenSnapshot(gOptions.ScreenFile);
    EndDrivers();  // before the leak verdict: unloading reports the drivers' leaks
    FlushConsole();
  }
  code = leakVerdict(code);
  if (gUp) {
    if (gShutdownHook) {
      // Cleared before the call for the same reason as in ShutdownFirmware.
      auto hook = gShutdownHook;
      gShutdownHook = nullptr;
      hook();
    }
  }
  RestoreTerminal();
  fflush(stdout);
  // _Exit does not flush stdio buffers, so both streams are flushed by hand. It also skips static
  // destructors and atexit handlers.
  fflush(stderr);
  _Exit(code);
}

size_t DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *path, size_t limit) {
  if (!path) return 0;
  auto *p = reinterpret_cast<const uint8_t *>(path);
  size_t at = 0;
  for (;;) {
    // at never exceeds limit, so the subtraction cannot wrap, and the four header bytes are known
    // to be readable before they are used.
    if (limit - at < 4) return 0;
    size_t len = size_t(p[at + 2]) | (size_t(p[at + 3]) << 8);
    // A length below 4 could not cover its own header, and 0 would keep the loop in place forever.
    if (len < 4 || len > limit - at) return 0;
    // The end node is included: a 10-byte node and a 4-byte end node give 14. A result of 0 means
    // null or malformed.
    if (p[at] == END_DEVICE_PATH_TYPE && p[at + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) return at + len;
    at += len;
  }
}

std::vector<uint8_t> FilePathDevicePath(const std::u16string &path) {
  std::vector<uint8_t> v;
  // The size is in bytes and includes the terminating zero, so a two-character path stores 6
  // bytes.
  AppendNode(v, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, path.c_str(), (path.size() + 1) * 2);
  AppendEndNode(v);
  return v;
}

std::u16string Utf8ToUcs2(const std::string &s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    uint8_t c = uint8_t(s[i]);
    // The default stands for whatever cannot be decoded. A sequence cut short by the end of the
    // string keeps n at 1, so each leftover byte yields one replacement.
    uint32_t cp = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) cp = c;
    else if ((c >> 5) == 6 && i + 1 < s.size()) cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F), n = 2;
    else if ((c >> 4) == 14 && i + 2 < s.size())
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F), n = 3;
    else if ((c >> 3) == 30) n = 4;
    i += n;
    out.push_back(cp > 0xFFFF ? char16_t(0xFFFD) : char16_t(cp));
  }
  return out;
}

std::string Ucs2ToUtf8(const CHAR16 *s, size_t maxChars) {
  std::string out;
  if (!s) return out;
  // The limit is tested before the character is read, so a buffer without a terminator is not read
  // past maxChars.
  for (size_t i = 0; i < maxChars && s[i]; ++i) {
    uint32_t c = s[i];
    if (c < 0x80) out.push_back(char(c));
    else if (c < 0x800) out.push_back(char(0xC0 | (c >> 6))), out.push_back(char(0x80 | (c & 0x3F)));
    else {
      // Surrogates have no UTF-8 form of their own. Each half is replaced separately, so a pair
      // comes out as two replacement characters.
      if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace emu
