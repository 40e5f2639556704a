// uefi-emu: boots a UEFI image on the emulated firmware, as a boot option.
//   uefi-emu [options] [IMAGE [load options...]]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "emulator/boot/boot_manager.h"
#include "emulator/core/firmware.h"
#include "emulator/core/perf_map.h"
#include "emulator/machine/machine_file.h"
#if __has_include("emulator/platform_services.h")
#include "emulator/platform_services.h"
#include "emulator/net/network_services.h"
// Set when the platform service headers exist at compile time. Without it main parses the same
// options and still boots images, but the calls that start the services and load the network
// driver images are compiled out.
#define EMU_HAVE_PLATFORM 1
#endif

namespace {

// Some numbers here repeat what main enforces: the 16 to 65536 MiB range and the 5-minute (300
// second) watchdog. A change to either has to be made in both places.
const char kUsage[] =
    "usage: uefi-emu [options] [IMAGE [load options...]]\n"
    "\n"
    "Boots IMAGE (default: the built Shell.efi for this CPU) as a UEFI boot option\n"
    "and exits with its status. With stdin not a terminal (script mode) keys come\n"
    "from stdin and the console is written to stdout as plain text.\n"
    "\n"
    "Machine:\n"
    "  --machine FILE      read the machine description FILE (docs/machine.md)\n"
    "  --volume DIR[:ro]   add a file-system volume over host directory DIR\n"
    "                      (repeatable; FS order as given; ':ro' read-only)\n"
    "  --vars FILE         keep the non-volatile variable store in FILE\n"
    "  --nic LINK[,k=v]    add a network card: LINK tap:NAME, udp:LPORT:RPORT or\n"
    "                      hub:NAME; keys mac, vlan, mtu, media, dhcp4 (docs/network.md)\n"
    "  --net-drivers DIR   managed network, ARP and DHCP4 from the driver images\n"
    "                      Mnp.efi, Arp.efi, Dhcp4.efi in DIR (docs/network.md)\n"
    "  --driver IMAGE      load and start boot-service driver IMAGE before the boot\n"
    "                      image, then connect every controller (repeatable)\n"
    "  --memory MIB        memory for the images, 16 to 65536 MiB (default 512)\n"
    "  --virtual-clock     virtual time: Stall and waits advance it at once, timers\n"
    "                      fire in order; input is read before time moves\n"
    "Console:\n"
    "  --script            script mode even when stdin is a terminal\n"
    "  --mark-attributes   script mode: mark attribute changes as {a=XX} (hex)\n"
    "  --screen FILE       write a snapshot of the screen cells to FILE at exit\n"
    "Checks:\n"
    "  --fail-on-leak      exit with status 123 when an image leaked pool or pages\n"
    "  --no-watchdog       do not arm the 5-minute boot watchdog\n"
    "  --perf-map          write the loaded images' functions to /tmp/perf-PID.map\n"
    "                      for perf (from each image's linker map, NAME.map)\n"
    "  --symbols DIR       also look for linker maps in DIR (the directories of\n"
    "                      the boot image and of --driver images are searched)\n"
    "  -v, --verbose       more diagnostics on stderr\n"
    "  -h, --help          this text\n"
    "  --                  end of the options (for an IMAGE whose name starts with -)\n"
    "\n"
    "Exit status: 0 for EFI_SUCCESS; else the status code without the error bit,\n"
    "masked to 8 bits (ResetSystem's ResetStatus likewise); 118 a status whose code\n"
    "is 0 or reserved; 119 watchdog expired; 120 bad command line or machine file;\n"
    "121 an image could not be loaded; 122 input exhausted; 123 leak with\n"
    "--fail-on-leak; 124 a wait that could never end; 126 the image crashed;\n"
    "127 emulator failure. Details: docs/emulator.md.\n";

// Yields the status instead of exiting, so main has to return the result. A null msg leaves just
// the hint line.
int Usage(const char *msg) {
  if (msg) fprintf(stderr, "uefi-emu: %s\n", msg);
  fprintf(stderr, "Try 'uefi-emu --help'.\n");
  return emu::kExitUsage;
}

std::string ExecutableDir() {
  char buf[4096];
  // readlink writes no terminator, so one byte of buf is kept back for the zero stored at buf[n].
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  std::string p(buf);
  size_t cut = p.find_last_of('/');
  // "/opt/build/bin/uefi-emu" becomes "/opt/build/bin", without a trailing slash; callers add
  // their own.
  return cut == std::string::npos ? "." : p.substr(0, cut);
}

std::string DefaultBootImage() {
#if defined(__x86_64__)
  const char *arch = "x64";
#else
  const char *arch = "aarch64";
#endif
  // build/bin/uefi-emu, or build/asan/bin/uefi-emu of the sanitizer build.
  std::string first = ExecutableDir() + "/../" + arch + "/Shell.efi";
  // From build/bin the first path leads to build/x64/Shell.efi on x86-64. From build/asan/bin that
  // would be build/asan/x64, so the second path climbs one level more and reaches the same
  // build/x64.
  for (const std::string &p : {first, ExecutableDir() + "/../../" + arch + "/Shell.efi"})
    if (access(p.c_str(), R_OK) == 0) return p;
  // With neither file readable the usual location is still returned, so the boot image name is
  // never empty.
  return first;
}

std::string BaseName(const std::string &p) {
  size_t cut = p.find_last_of('/');
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

// "name arg1 arg2" as the image's load options (UCS-2, terminated), quoting
// arguments that hold blanks. Empty when there are no arguments: a boot
// option without optional data.
std::u16string LoadOptionsText(const std::string &image, const std::vector<std::string> &args) {
  // Without this test an image with no arguments would get its own name as load options.
  if (args.empty()) return {};
  std::string text = BaseName(image);
  for (const std::string &a : args) {
    text += ' ';
    // An empty argument is quoted too, since it would otherwise vanish between two blanks. For
    // Hello.efi with the arguments a, "b c" and an empty one the text is: Hello.efi a "b c" "".
    if (a.empty() || a.find_first_of(" \t") != std::string::npos) text += "\"" + a + "\"";
    else text += a;
  }
  std::u16string u = emu::Utf8ToUcs2(text);
  // The string's built-in terminator is not part of size(), so an explicit zero is added to count
  // as part of the option data.
  u.push_back(0);
  return u;
}

// Offers each handle in the database to the started drivers. The handle list is a snapshot;
// controllers that appear below a handle while it is being connected are reached by the recursive
// flag (the TRUE).
void ConnectEverything() {
  EFI_BOOT_SERVICES *bs = emu::BootServices();
  UINTN n = 0;
  EFI_HANDLE *handles = nullptr;
  if (bs->LocateHandleBuffer(AllHandles, nullptr, nullptr, &n, &handles) != EFI_SUCCESS) return;
  // The status is dropped on purpose: many handles are not controllers or have no matching driver,
  // and an error for one must not keep the rest from being connected.
  for (UINTN i = 0; i < n; ++i) bs->ConnectController(handles[i], nullptr, nullptr, TRUE);
  bs->FreePool(handles);
}

}  // namespace

// Options are first collected, then applied over the machine file, so the command line wins
// wherever --machine stands among the options. Up to InitFirmware a failure simply returns a
// status; once the firmware is up, exits go through EndEmulator so that shutdown work can run.
int main(int argc, char **argv) {
  emu::Machine m;
  emu::FirmwareOptions fo;
  fo.FrontEnd = emu::ConsoleFrontEnd::Auto;
  std::string machineFile;
  std::vector<std::pair<std::string, std::string>> quick;
  std::vector<std::string> drivers;
  std::string image;
  std::vector<std::string> imageArgs;
  bool markAttributes = false, virtualClock = false, noWatchdog = false;
  uint32_t memoryMiB = 0;  // 0: the machine's

  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument as the option's value, whatever it looks like: "--vars --script"
    // names a file called --script. It advances the loop's own i, so the value is not parsed again
    // as an option.
    auto value = [&](std::string &out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (a == "-h" || a == "--help") {
      fputs(kUsage, stdout);
      return 0;
    } else if (a == "--machine") {
      if (!value(machineFile)) return Usage("--machine needs a file");
    } else if (a == "--volume" || a == "--vars" || a == "--nic" || a == "--net-drivers") {
      std::string v;
      if (!value(v)) return Usage((a + " needs a value").c_str());
      // Kept for later because these options change the Machine, which the machine file has yet to
      // fill. One list for all four keeps their order, on which the numbering of the volumes
      // depends.
      quick.push_back({a, v});
    } else if (a == "--driver") {
      std::string v;
      if (!value(v)) return Usage("--driver needs an image");
      drivers.push_back(v);
    } else if (a == "--memory") {
      std::string v;
      if (!value(v)) return Usage("--memory needs a size in MiB");
      char *end = nullptr;
      unsigned long mib = strtoul(v.c_str(), &end, 10);
      // The *end test refuses trailing text such as "64M". An empty value parses as 0 and fails
      // the lower bound, and "-1" wraps to a huge number and fails the upper one.
      if (!end || *end || mib < 16 || mib > 65536) return Usage("--memory wants 16 to 65536 (MiB)");
      memoryMiB = uint32_t(mib);
    } else if (a == "--virtual-clock") {
      virtualClock = true;
    } else if (a == "--script") {
      fo.FrontEnd = emu::ConsoleFrontEnd::Script;
    } else if (a == "--mark-attributes") {
      markAttributes = true;
    } else if (a == "--screen") {
      if (!value(fo.ScreenFile)) return Usage("--screen needs a file");
    } else if (a == "--fail-on-leak") {
      fo.FailOnLeak = true;
    } else if (a == "--perf-map") {
      // Unlike most options this one, like --symbols, acts at once instead of being stored;
      // parsing ends before any image is loaded, so it is in force for all of them.
      emu::EnablePerfMap();
    } else if (a == "--symbols") {
      std::string v;
      if (!value(v)) return Usage("--symbols needs a directory");
      emu::AddSymbolDirectory(v);
    } else if (a == "--no-watchdog") {
      noWatchdog = true;
    } else if (a == "-v" || a == "--verbose") {
      fo.Verbose = true;
    } else if (a == "--") {
      // Steps over the "--" itself, so the next argument is taken as the image even if it starts
      // with a dash.
      ++i;
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" is too short to count as an option and falls through to become the image name.
      return Usage(("unknown option " + a).c_str());
    } else {
      break;
    }
  }
  if (i < argc) {
    // Option parsing has ended here, so what follows the image belongs to it: in "uefi-emu
    // --script a.efi -v" the -v is an argument of a.efi and does not turn on verbose output.
    image = argv[i++];
    for (; i < argc; ++i) imageArgs.push_back(argv[i]);
  }

  std::string error;
  if (!machineFile.empty() && !emu::LoadMachineFile(machineFile, m, error)) {
    fprintf(stderr, "uefi-emu: %s\n", error.c_str());
    return emu::kExitUsage;
  }
  for (auto &[opt, v] : quick)
    if (!emu::ApplyQuickOption(opt, v, m, error)) {
      fprintf(stderr, "uefi-emu: %s\n", error.c_str());
      return emu::kExitUsage;
    }
  // These switches work in one direction. An absent switch leaves the machine file's setting
  // alone, and there is no option to turn a setting back.
  if (virtualClock) m.VirtualClock = true;
  if (markAttributes) m.MarkAttributes = true;
  if (memoryMiB) m.MemoryMiB = memoryMiB;
  if (noWatchdog) m.BootWatchdog = false;
  for (const std::string &d : drivers) m.Drivers.push_back(d);
  // Image and arguments are replaced together, so load options written for the machine file's
  // image are not handed to a different one. Without an image on the command line both stay as the
  // file gave them.
  if (!image.empty()) {
    m.BootImage = image;
    m.LoadOptions = imageArgs;
  }
  if (m.BootImage.empty()) m.BootImage = DefaultBootImage();
  // Has to follow all changes to m and come before the host file check, so that the check sees the
  // final machine.
  emu::FinishMachine(m);
  if (!emu::CheckMachineHostFiles(m, error)) {
    fprintf(stderr, "uefi-emu: %s\n", error.c_str());
    return emu::kExitUsage;
  }
  // Copied only now, so fo gets the merged values, whether they came from the file or from the
  // command line.
  fo.MemoryMiB = m.MemoryMiB;
  fo.ArmBootWatchdog = m.BootWatchdog;

  if (emu::InitFirmware(m, fo) != EFI_SUCCESS) {
    fprintf(stderr, "uefi-emu: the firmware could not be brought up\n");
    return emu::kExitInternal;
  }
#ifdef EMU_HAVE_PLATFORM
  // Registered before the start, so a start that fails halfway already has its cleanup in place
  // when EndEmulator is called below.
  emu::SetShutdownHook([] { emu::StopPlatformServices(); });
  bool deviceFault = false;
  EFI_STATUS ps = emu::StartPlatformServices(m, &deviceFault);
  if (EFI_ERROR(ps)) {
    // A described device that cannot be brought up is a machine error.
    if (deviceFault) emu::EndEmulator(emu::kExitUsage);
    fprintf(stderr, "uefi-emu: platform services failed to start (status 0x%llx)\n", (unsigned long long)ps);
    emu::EndEmulator(emu::kExitInternal);
  }
#endif

  EFI_BOOT_SERVICES *bs = emu::BootServices();
#ifdef EMU_HAVE_PLATFORM
  if (EFI_ERROR(emu::LoadNetworkDriverImages(m))) emu::EndEmulator(emu::kExitLoadFailed);
#endif
  for (const std::string &d : m.Drivers) {
    EFI_HANDLE h = nullptr;
    // A driver that cannot be loaded ends the run, whereas one that loads but returns an error
    // from its entry point is only reported and the boot goes on.
    if (emu::LoadHostImage(d, {}, &h) != EFI_SUCCESS) emu::EndEmulator(emu::kExitLoadFailed);
    EFI_STATUS s = bs->StartImage(h, nullptr, nullptr);
    if (EFI_ERROR(s))
      fprintf(stderr, "uefi-emu: driver %s failed to start (status 0x%llx)\n", d.c_str(), (unsigned long long)s);
  }
  // Done once, after the last driver has started, so a driver can bind to controllers whatever its
  // place in the list.
  ConnectEverything();

  if (m.RunBootManager) {
    bool started = false;
    // started tells two failures apart: no option could be launched at all, or one ran and
    // returned an error. In the second case the image's own status becomes the exit status.
    // BootImage is not used on this path.
    EFI_STATUS status = emu::BootFromBootOrder(fo.ArmBootWatchdog, started);
    if (!started) {
      fprintf(stderr, "uefi-emu: boot manager: no boot option could be started\n");
      emu::EndEmulator(emu::kExitLoadFailed);
    }
    emu::EndEmulator(emu::ExitCodeForStatus(status));
  }
  EFI_HANDLE boot = nullptr;
  if (emu::LoadHostImage(m.BootImage, LoadOptionsText(m.BootImage, m.LoadOptions), &boot) != EFI_SUCCESS)
    emu::EndEmulator(emu::kExitLoadFailed);
  // 300 seconds, armed after loading so that only the image's run is timed.
  if (fo.ArmBootWatchdog) bs->SetWatchdogTimer(300, 0, 0, nullptr);
  UINTN exitSize = 0;
  CHAR16 *exitData = nullptr;
  EFI_STATUS status = bs->StartImage(boot, &exitSize, &exitData);
  // A timeout of 0 disarms the timer, so it cannot fire during the reporting and shutdown below.
  // This is harmless if it was never armed.
  bs->SetWatchdogTimer(0, 0, 0, nullptr);
  // Console output still held back has to come out before the diagnostics on stderr.
  emu::FlushConsole();
  // Exit data is a pool buffer that passes to the caller of StartImage, so it is freed here even
  // when it is not printed. exitSize counts bytes: 24 bytes are 12 CHAR16 units.
  if (exitData) {
    if (EFI_ERROR(status))
      fprintf(stderr, "uefi-emu: %s exit data: %s\n", BaseName(m.BootImage).c_str(),
              emu::Ucs2ToUtf8(exitData, exitSize / 2).c_str());
    bs->FreePool(exitData);
  }
  if (fo.Verbose)
    fprintf(stderr, "uefi-emu: %s returned status 0x%llx\n", BaseName(m.BootImage).c_str(),
            (unsigned long long)status);
  // By the rule in the usage text, EFI_NOT_FOUND (error bit plus 14) ends the process with status
  // 14.
  emu::EndEmulator(emu::ExitCodeForStatus(status));  // disconnects and unloads the drivers first
}
