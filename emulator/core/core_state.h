// Internal state shared by the parts of the firmware core. Not for platform
// code (use firmware.h).
#pragma once
#include <csetjmp>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "emulator/core/firmware.h"
#include "firmware/loaded_image.h"

namespace emu::core {

// ---- Handles and protocols ----------------------------------------------------
struct OpenEntry {
  EFI_HANDLE Agent;
  EFI_HANDLE Controller;
  UINT32 Attributes;
  UINT32 OpenCount;
};

struct Handle;
struct ProtocolEntry;
struct ProtocolInterface {
  EFI_GUID *Guid;  // points at the ProtocolEntry's GUID
  void *Interface;
  Handle *Owner;
  std::vector<OpenEntry> Opens;
  ProtocolEntry *Entry;  // of Guid
};

struct Handle {
  uint32_t Magic;
  uint64_t Serial;  // creation order
  std::vector<ProtocolInterface *> Protocols;
  Handle *Previous, *Next;  // the live handles in creation order
};

struct NotifyRegistration;
struct ProtocolEntry {
  EFI_GUID Guid;
  std::vector<ProtocolInterface *> Interfaces;  // install order
  std::vector<NotifyRegistration *> Notifies;
};

struct NotifyRegistration {
  uint32_t Magic;
  ProtocolEntry *Protocol;
  EFI_EVENT Event;
  std::vector<ProtocolInterface *> Pending;  // installed since the last locate
};

Handle *ToHandle(EFI_HANDLE h);  // null when h is not a live handle
ProtocolInterface *FindInterface(Handle *h, const EFI_GUID &guid);
EFI_STATUS InstallProtocol(EFI_HANDLE *handle, const EFI_GUID &guid, void *iface, bool notify);
EFI_STATUS UninstallProtocol(EFI_HANDLE handle, const EFI_GUID &guid, void *iface);
// Closes every open with agent as agent (image unload).
void CloseOpensByAgent(EFI_HANDLE agent);
std::vector<Handle *> HandlesInOrder();
void InitHandles();
void ShutdownHandles();
void RemoveNotifiesForEvent(EFI_EVENT event);

// ---- Memory -------------------------------------------------------------------
struct ImageRecord;
void InitMemory(size_t arenaBytes);
void ShutdownMemory();
// Pages of the arena; owner as for pool. Returns 0 on failure.
EFI_STATUS AllocatePagesFor(EFI_HANDLE owner, EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE mt,
                            UINTN pages, EFI_PHYSICAL_ADDRESS *memory);
EFI_STATUS FreePagesChecked(EFI_PHYSICAL_ADDRESS memory, UINTN pages);
EFI_STATUS FreePoolChecked(void *buffer);
// Prints the leak line for owner when it holds anything; true if printed.
bool ReportLeaks(EFI_HANDLE owner, const std::string &name);
// Counts a leak reported elsewhere (LeakReportCount, --fail-on-leak).
void CountLeakReport();

// ---- Events ---------------------------------------------------------------------
void InitEvents();
void ShutdownEvents();
EFI_STATUS CreateEventInternal(UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY fn, const void *ctx,
                               const EFI_GUID *group, EFI_EVENT *event);
EFI_STATUS SignalEventInternal(EFI_EVENT event);
bool IsEvent(EFI_EVENT event);
// Marks an event as one only a key can signal (WaitForKey, WaitForKeyEx).
void MarkKeyEvent(EFI_EVENT event);
void SetWatchdog(uint64_t timeout100ns, uint64_t code);
uint32_t NextHighMonotonic();
void ForceTpl(EFI_TPL tpl);
// Closes the events whose notification function lies in [lo, hi) (an image
// going away); returns how many.
size_t CloseEventsInto(const uint8_t *lo, const uint8_t *hi);

// ---- Console ----------------------------------------------------------------------
void InitConsole(const Machine &m, ConsoleFrontEnd frontEnd);
void ShutdownConsole();
// Reads what the input side can read without blocking (block: wait until at
// least one byte or EOF). Returns true when a key became available.
bool PollInput(bool block);
bool InputAtEof();
// Drops the key notifications whose function lies in [lo, hi); returns how many.
size_t DropKeyNotifiesInto(const uint8_t *lo, const uint8_t *hi);
bool KeyAvailable();
// Script mode: no key is queued and stdin may still deliver one.
bool InputMayArrive();
// Fd to watch for input while sleeping; -1 when no more input is wanted
// (end of input, or script mode with a key still unread).
int InputFd();
// Milliseconds until an incomplete key sequence counts as typed; -1: none.
int InputWakeMs();
// What the image does about keys, for script mode's held keys: it blocks on
// a key (released), polls for one (a second poll with no wait in between is
// a wait for a key), or waits on time (a stall: polls between are a countdown).
void NoteKeyWait();
void NoteKeyPoll();
void NoteTimeWait();
bool KeysHeld();
void RestoreTerminal();  // async-signal-safe
bool TerminalIsRaw();     // diagnostics then end lines with CR LF

// ---- Images -------------------------------------------------------------------------
struct ImageRecord {
  uint32_t Magic;
  EFI_HANDLE Handle;
  std::string Name;
  EFI_LOADED_IMAGE_PROTOCOL Loaded;
  std::vector<uint8_t> FilePathBytes;  // Loaded.FilePath points here
  std::vector<uint8_t> DevicePathBytes;  // loaded-image device path
  void *HiiPackageList;                  // the image's HII resource (installed as its protocol), or null
  std::u16string LoadOptionsCopy;        // set by LoadHostImage
  uint8_t *Base;
  uint64_t Size;
  uint64_t Pages;
  EFI_PHYSICAL_ADDRESS PagesAt;
  EFI_IMAGE_ENTRY_POINT Entry;
  uint16_t Subsystem;
  bool Started;
  bool Running;  // between StartImage and its end
  jmp_buf *ExitJump;
  EFI_STATUS ExitStatus;
  UINTN ExitDataSize;
  CHAR16 *ExitData;
  EFI_TPL StartTpl;
};
ImageRecord *ToImage(EFI_HANDLE h);
void InitImages();
void ShutdownImages();

// ---- Services table entries (defined in their files) ------------------------------------
extern EFI_BOOT_SERVICES gBootServices;
extern EFI_RUNTIME_SERVICES gRuntimeServices;
extern EFI_SYSTEM_TABLE gSystemTable;
extern FirmwareOptions gOptions;
extern Machine gMachine;
extern bool gUp;
extern EFI_HANDLE gFirmwareHandle;

// Wiring of each group of services into the Boot Services table.
void FillMemoryServices(EFI_BOOT_SERVICES &bs);
void FillEventServices(EFI_BOOT_SERVICES &bs);
void FillHandleServices(EFI_BOOT_SERVICES &bs);
void FillDriverServices(EFI_BOOT_SERVICES &bs);
void FillImageServices(EFI_BOOT_SERVICES &bs);
void FillRuntimeServices(EFI_RUNTIME_SERVICES &rt);
void InitRuntime(const Machine &m);

// GUIDs used across the core.
extern const EFI_GUID kLoadedImageGuid;
extern const EFI_GUID kLoadedImageDevicePathGuid;
extern const EFI_GUID kHiiPackageListGuid;
extern const EFI_GUID kDevicePathGuid;
extern const EFI_GUID kDriverBindingGuid;
extern const EFI_GUID kSimpleFileSystemGuid;

void Diag(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace emu::core
