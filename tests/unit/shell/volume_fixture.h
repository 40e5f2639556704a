// Shell file code over the emulator's real volume: the firmware and its
// platform services with one volume (FS0:) over a scratch host directory,
// the shell's environment and default mappings, FS0:\ as the current
// directory. Pool allocations of the shell code can be made to fail (the
// Nth from now); leaks fail the test.
#pragma once
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "emulator/core/firmware.h"
#include "emulator/platform_services.h"
#include "firmware/runtime/image.h"
#include "shell/core/environment.h"
#include "shell/core/shell_state.h"
#include "shell/services/file_handles.h"
#include "shell/services/mapping.h"

namespace voltest {

struct VolumeOptions {
  bool ReadOnly = false;
  uint64_t FreeBytes = ~0ULL;
  bool FailWrites = false;
  bool NoRename = false;
};

// The allocation counter behind the fixture's boot-services table.
struct AllocationFaults {
  EFI_ALLOCATE_POOL Real = nullptr;
  long Count = 0;
  long FailAt = -1;  // the Count value whose allocation fails
};
inline AllocationFaults gFaults;

inline EFI_STATUS EFIAPI FailableAllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  if (gFaults.FailAt >= 0 && gFaults.Count++ == gFaults.FailAt) {
    gFaults.FailAt = -1;
    *Buffer = nullptr;
    return EFI_OUT_OF_RESOURCES;
  }
  return gFaults.Real(Type, Size, Buffer);
}

class ShellOverVolume : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/shell-volume-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    scratch = tmpl;
    vol = scratch + "/vol";
    ASSERT_EQ(mkdir(vol.c_str(), 0755), 0);
    Boot();
  }
  void TearDown() override {
    Shutdown();
    std::string cmd = "rm -rf '" + scratch + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << scratch;
  }

  // (Re)starts the firmware with the volume as Options say.
  void Boot(VolumeOptions Options = {}) {
    Shutdown();
    emu::ShutdownFirmware();
    emu::Machine m;
    m.VirtualClock = true;
    emu::VolumeDesc d;
    d.HostDir = vol;
    d.ReadOnly = Options.ReadOnly;
    d.FreeBytes = Options.FreeBytes;
    d.FailWrites = Options.FailWrites;
    d.NoRename = Options.NoRename;
    d.Label = "EDITVOL";
    m.Volumes.push_back(d);
    emu::FirmwareOptions o;
    o.FrontEnd = emu::ConsoleFrontEnd::Silent;
    ASSERT_EQ(emu::InitFirmware(m, o), EFI_SUCCESS);
    ASSERT_EQ(emu::StartPlatformServices(m), EFI_SUCCESS);
    up = true;
    saved = {rt::gST, rt::gBS, rt::gRT, rt::gImageHandle};
    bs = *emu::BootServices();
    gFaults = AllocationFaults{bs.AllocatePool};
    bs.AllocatePool = FailableAllocatePool;
    rt::gST = emu::SystemTable();
    rt::gBS = &bs;
    rt::gRT = emu::RuntimeServices();
    rt::gImageHandle = emu::FirmwareImageHandle();
    savedState = ShellState;
    ShellState = ShellStateRecord{};
    poolAtStart = emu::OutstandingFor(nullptr).PoolBlocks;
    ASSERT_EQ(InitializeEnvironment(), EFI_SUCCESS);
    ASSERT_EQ(BuildDefaultMappings(), EFI_SUCCESS);
    ASSERT_EQ(SetCurDir(nullptr, u"FS0:\\"), EFI_SUCCESS);
  }
  void Shutdown() {
    if (!up) return;
    gFaults.FailAt = -1;
    FreeMapTable();
    FreeFileHandlePathList();
    FreeEnvironment();
    InitListOnce(&ShellState.FreeLaterList);
    FreeLaterRelease(&ShellState.FreeLaterList);
    EXPECT_EQ(emu::OutstandingFor(nullptr).PoolBlocks, poolAtStart) << "pool blocks leaked";
    ShellState = savedState;
    rt::gST = saved.st;
    rt::gBS = saved.bs;
    rt::gRT = saved.rt;
    rt::gImageHandle = saved.image;
    emu::StopPlatformServices();
    emu::ShutdownFirmware();
    up = false;
  }

  // Fails the allocation that comes N allocations from now (0: the next).
  void FailAllocationAfter(long N) {
    gFaults.Count = 0;
    gFaults.FailAt = N;
  }
  // TRUE when the armed failure has not been reached.
  bool FailureUnused() const { return gFaults.FailAt >= 0; }
  void DisarmFailure() { gFaults.FailAt = -1; }
  // Pool blocks held, after what the shell frees once a command has run
  // (the getters' FreeLaterList).
  uint64_t LivePool() {
    InitListOnce(&ShellState.FreeLaterList);
    FreeLaterRelease(&ShellState.FreeLaterList);
    return emu::OutstandingFor(nullptr).PoolBlocks;
  }

  std::string HostPath(const std::string &Name) const { return vol + "/" + Name; }
  void WriteHost(const std::string &Name, const std::string &Bytes) {
    std::ofstream f(HostPath(Name), std::ios::binary);
    f << Bytes;
  }
  std::string ReadHost(const std::string &Name) const {
    std::ifstream f(HostPath(Name), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  bool HostExists(const std::string &Name) const {
    struct stat st;
    return lstat(HostPath(Name).c_str(), &st) == 0;
  }
  // The names in the volume's root (without the volume's own records).
  std::set<std::string> HostNames() const {
    std::set<std::string> names;
    DIR *d = opendir(vol.c_str());
    if (!d) return names;
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != ".." && n[0] != '.') names.insert(n);
    }
    closedir(d);
    return names;
  }

  std::string scratch, vol;
  EFI_BOOT_SERVICES bs{};
  bool up = false;
  struct {
    EFI_SYSTEM_TABLE *st;
    EFI_BOOT_SERVICES *bs;
    EFI_RUNTIME_SERVICES *rt;
    EFI_HANDLE image;
  } saved{};
  ShellStateRecord savedState{};
  uint64_t poolAtStart = 0;
};

}  // namespace voltest
