// The emulator's firmware core as the rest of the emulator and the host unit
// tests see it: bring-up and shutdown, the three service tables, the image
// services, the event pump and the hooks platform code plugs into.
//
// One firmware per process. InitFirmware builds the tables, the handle
// database, the memory arena and the console; ShutdownFirmware tears them
// down (a unit test may call Init/Shutdown repeatedly). Nothing here is
// thread-safe: the firmware has one thread, as on a machine without
// interrupts.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "emulator/machine/machine.h"
#include "firmware/device_path.h"
#include "firmware/system_table.h"

namespace emu {

// ---- Bring-up -------------------------------------------------------------
// How the console behaves; Auto picks Terminal when stdin is a tty.
enum class ConsoleFrontEnd { Auto, Script, Terminal, Silent };

struct FirmwareOptions {
  ConsoleFrontEnd FrontEnd = ConsoleFrontEnd::Silent;  // unit tests: no stdout
  bool FailOnLeak = false;     // leaks make the process exit status nonzero
  bool ArmBootWatchdog = true; // five-minute watchdog before the boot image
  bool Verbose = false;        // extra diagnostics on stderr
  std::string ScreenFile;      // write a screen snapshot here at exit
  uint32_t MemoryMiB = 512;    // size of the memory the images get
};

// Builds the firmware for machine m. Returns EFI_SUCCESS or an error (the
// firmware is then not usable). m is copied.
EFI_STATUS InitFirmware(const Machine &m, const FirmwareOptions &options = {});
// Releases everything InitFirmware built, all images and handles included.
// Writes the screen snapshot if one was requested.
void ShutdownFirmware();
bool FirmwareIsUp();

// The machine the firmware was built for (valid between Init and Shutdown).
const Machine &CurrentMachine();

// ---- The tables (valid between Init and Shutdown) ---------------------------
EFI_SYSTEM_TABLE *SystemTable();
EFI_BOOT_SERVICES *BootServices();
EFI_RUNTIME_SERVICES *RuntimeServices();
// The handle that stands for the firmware itself: a valid image handle with
// EFI_LOADED_IMAGE_PROTOCOL, usable as ParentImageHandle and as an agent.
EFI_HANDLE FirmwareImageHandle();
// Recomputes the CRC32 of a table header (System Table, BS, RT).
void UpdateTableCrc(EFI_TABLE_HEADER *hdr);

// ---- Images ---------------------------------------------------------------
// Reads a host file into memory. false and a message on failure.
bool ReadHostFile(const std::string &path, std::vector<uint8_t> &bytes, std::string &error);
// Loads an image from a host file as a boot option would: through the file
// system the platform installed for the file's directory when there is one
// (so DeviceHandle/FilePath point at that volume), else from a buffer.
// loadOptions (UCS-2, with its terminator) becomes the image's LoadOptions,
// owned by the firmware until the image is unloaded.
EFI_STATUS LoadHostImage(const std::string &hostPath, const std::u16string &loadOptions,
                         EFI_HANDLE *imageHandle);
// At the normal end: images still loaded are unloaded, drivers through their
// Unload (drivers without one stay, as on firmware), each with its leak
// report; a handle an unloaded image left with protocols on it is reported
// as a leak too.
void UnloadResidentImages();
// On every way out, before the platform services stop: every controller is
// disconnected, then UnloadResidentImages. Images still running (the boot
// image, abandoned in a wait) are not resumed and stay loaded.
void EndDrivers();
// Name of a loaded image for diagnostics ("Shell.efi"); "firmware" for null.
std::string ImageName(EFI_HANDLE image);
// The loaded image whose code/data range holds address; null for the
// firmware and host code.
EFI_HANDLE ImageContaining(const void *address);

// ---- Memory ---------------------------------------------------------------
// Pool allocation charged to owner (an image handle, or null for the
// firmware). Services that hand a pool buffer to their caller use this with
// ImageContaining(__builtin_return_address(0)) so the buffer is the caller's.
void *AllocatePoolFor(EFI_HANDLE owner, EFI_MEMORY_TYPE type, size_t size);
// Changes the owner of a live pool block (e.g. exit data passed to a parent).
void ChargePoolTo(void *buffer, EFI_HANDLE owner);
struct LeakSummary {
  uint64_t PoolBlocks = 0, PoolBytes = 0, PageRanges = 0, Pages = 0;
};
// What owner still holds (pool and pages).
LeakSummary OutstandingFor(EFI_HANDLE owner);
// Number of leak reports printed since InitFirmware.
unsigned LeakReportCount();
// Pages of any memory type but conventional memory (reserved, MMIO,
// persistent, OEM types, ...) for the platform's own regions, charged to
// nobody: the lowest free range of the arena that fits. They cannot be freed
// with FreePages; ReleaseFirmwarePages gives them back.
EFI_STATUS ReserveFirmwarePages(uint32_t type, uint64_t pages, EFI_PHYSICAL_ADDRESS *memory);
void ReleaseFirmwarePages(EFI_PHYSICAL_ADDRESS memory);
// Whether [address, address + size) lies inside the arena, the memory the
// memory map describes (every address the firmware reports is in it).
bool ArenaContains(uint64_t address, uint64_t size);

// ---- Events and the clock ---------------------------------------------------
// Runs one round of the event machinery: reads pending input, fires due
// timers, runs notifications allowed at the current TPL. Every blocking or
// polling service calls it; platform code polling a device may too.
void Pump();
// Monotonic time of the emulated machine in 100 ns units (virtual or real).
uint64_t Now100ns();
// Whether Now100ns() has reached deadline; far deadlines are ruled out
// without reading the precise clock.
bool HasPassed(uint64_t deadline);
// Virtual clock only: advance by delta (100 ns units) firing timers in order.
void AdvanceVirtualClock(uint64_t delta100ns);
// Virtual clock only: moves it by delta and runs nothing (no input read, no
// notification), so it is safe from the port-I/O trap, which stops an image
// inside an instruction. Timers that came due fire at the next Pump; an
// expired watchdog ends the emulator at once.
void NudgeVirtualClock(uint64_t delta100ns);
EFI_TPL CurrentTpl();
// The HLT instruction of an image: waits for the next interrupt as a
// processor does (the 10 ms timer tick, a timer or the watchdog due before
// it, input, a frame on a card), then runs what came due, as the timer
// interrupt would. At TPL_HIGH_LEVEL (interrupts off) nothing can wake the
// processor: the emulator ends with 124.
void HaltUntilInterrupt();

// A host file descriptor whose readiness can wake WaitForEvent (network
// devices). The callback runs from Pump when fd is readable; it may signal
// events. Returns an id for UnregisterPollSource.
int RegisterPollSource(int fd, std::function<void()> onReadable);
void UnregisterPollSource(int id);

// ---- Console ----------------------------------------------------------------
// Writes what the console holds back (script mode: the current line).
void FlushConsole();
// Feeds raw input bytes as if typed (tests; script mode reads stdin itself).
void FeedInput(const std::string &bytes);
// Marks the end of input: a wait that only a key could end then ends the
// emulator with "input exhausted".
void EndInput();
// The screen of character cells (text as UTF-8, one row per line).
std::vector<std::string> ScreenText();
// Writes the snapshot format documented in docs/emulator.md.
bool WriteScreenSnapshot(const std::string &path);

// ---- Ending the process -----------------------------------------------------
// Exit statuses of uefi-emu besides the image status mapping.
enum ExitCode : int {
  kExitOtherStatus = 118,    // a status whose 8-bit code is 0 or reserved
  kExitWatchdog = 119,       // the watchdog timer expired
  kExitUsage = 120,          // bad command line or machine file
  kExitLoadFailed = 121,     // the boot image (or a driver) could not be loaded
  kExitInputExhausted = 122, // stdin ended while only a key could wake the image
  kExitLeak = 123,           // --fail-on-leak and a leak was reported
  kExitStuck = 124,          // a wait nothing could ever end
  kExitCrash = 126,          // the image crashed (fatal signal)
  kExitInternal = 127,       // the emulator failed
};
// What the last ResetSystem call was given (since InitFirmware); the data
// is kept up to 64 KiB.
struct ResetRecord {
  bool Happened = false;
  EFI_RESET_TYPE Type = EfiResetCold;
  EFI_STATUS Status = EFI_SUCCESS;
  std::vector<uint8_t> Data;
};
const ResetRecord &LastReset();
// The process exit status for an image status.
int ExitCodeForStatus(EFI_STATUS status);
// Ends the process now: flushes the console, restores the terminal, stops the
// platform services (variables are saved), then exits with code.
[[noreturn]] void EndEmulator(int code);
// Hook run by EndEmulator and ShutdownFirmware before the tables go away
// (main.cc registers StopPlatformServices here).
void SetShutdownHook(std::function<void()> hook);
// The platform's image policy (Secure Boot): LoadImage asks it about every
// image file before loading it and returns what it answers unless
// EFI_SUCCESS (EFI_SECURITY_VIOLATION: nothing is loaded, no handle).
// Empty: every image may load.
void SetImageAuthorization(std::function<EFI_STATUS(const std::vector<uint8_t> &file)> check);
// Hook for tests: called instead of exit() by EndEmulator (it must not return
// normally: longjmp or throw out of it).
void SetEndHook(std::function<void(int code)> hook);

// ---- Helpers for platform code ------------------------------------------------
// Size in bytes of a device path including its end node; 0 when malformed
// (a node shorter than 4 bytes or running past limit bytes).
size_t DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *path, size_t limit = 65536);
// A file-path media node sequence for path (UCS-2), ended by an end node.
std::vector<uint8_t> FilePathDevicePath(const std::u16string &path);
std::u16string Utf8ToUcs2(const std::string &s);
std::string Ucs2ToUtf8(const CHAR16 *s, size_t maxChars = SIZE_MAX);

} // namespace emu
