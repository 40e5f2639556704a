// Images: relocation of a real image at an unusual address, bad images,
// nested StartImage with Exit from depth, the leak report, pool ownership.
#include <sys/mman.h>

#include <cstring>

#include "core_fixture.h"
#include "emulator/core/pe_loader.h"
#include "firmware/load_file.h"
#include "firmware/loaded_image.h"

namespace emu::test {
namespace {

// An empty result stands both for a missing image and for one that could not be read, so callers
// have a single case to test. The clear also drops whatever a failed read may have left behind.
std::vector<uint8_t> ReadProbe() {
  std::string path = TestImagePath("app_probe.efi");
  std::vector<uint8_t> bytes;
  std::string error;
  if (path.empty() || !ReadHostFile(path, bytes, error)) bytes.clear();
  return bytes;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, and inside a helper
// it would leave only the helper while the test ran on with no bytes.
#define NEED_PROBE(bytes)                                                       \
  if ((bytes).empty()) GTEST_SKIP() << "build/<arch>/tests/app_probe.efi not built"

// The same file is placed at two addresses and the copies are compared byte by byte. Relocation
// must account for whatever differs, and then the copy at the high address is run.
TEST_F(FirmwareTest, RelocatedImageRunsAtAnUnusualAddress) {
  std::vector<uint8_t> file = ReadProbe();
  NEED_PROBE(file);
  PeImageInfo info;
  std::string error;
  ASSERT_EQ(ParsePeImage(file.data(), file.size(), info, error), EFI_SUCCESS) << error;
  ASSERT_EQ(info.Machine, HostMachineType());
  // Rounds the size up to a multiple of 64 KiB: 0x12345 becomes 0x20000, and 0x20000 stays as it
  // is.
  size_t span = (info.SizeOfImage + 0xFFFF) & ~size_t(0xFFFF);
  // Two placements far apart, one at a high, odd-looking address.
  void *hi = mmap(reinterpret_cast<void *>(0x5a5a00000000ULL), span, PROT_READ | PROT_WRITE | PROT_EXEC,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  // This copy is only compared, never run, so it needs no PROT_EXEC as the high one does.
  void *lo = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure with MAP_FAILED, not with null. MAP_FIXED_NOREPLACE makes an address
  // range already in use end up here instead of replacing what is mapped there.
  ASSERT_NE(hi, MAP_FAILED);
  ASSERT_NE(lo, MAP_FAILED);
  auto *a = static_cast<uint8_t *>(hi), *b = static_cast<uint8_t *>(lo);
  ASSERT_EQ(PlacePeImage(file.data(), file.size(), info, a, error), EFI_SUCCESS) << error;
  ASSERT_EQ(PlacePeImage(file.data(), file.size(), info, b, error), EFI_SUCCESS) << error;
  // Every difference is a 64-bit slot that moved by exactly the distance.
  uint64_t delta = uint64_t(a - b);
  size_t slots = 0;
  // i moves one byte at a time over equal bytes and a whole slot at a time over explained
  // differences.
  for (size_t i = 0; i < info.SizeOfImage;) {
    if (a[i] == b[i]) {
      ++i;
      continue;
    }
    size_t at = i;
    while (at > 0 && i - at < 7 && a[at - 1] != b[at - 1]) --at;
    uint64_t va = 0, vb = 0;
    // The candidates tried below start at or before this offset, so this one check keeps all the
    // eight-byte reads within the image.
    ASSERT_LE(at + 8, info.SizeOfImage);
    memcpy(&va, a + at, 8);
    memcpy(&vb, b + at, 8);
    // The slot may start a few bytes before the first differing one.
    bool ok = false;
    // Both mappings start on a page boundary, so their distance has a zero low byte and a
    // relocated slot's lowest byte is the same in both copies. For a slot at 0x2000 whose first
    // difference is at 0x2002, the search starts at 0x1FFB, matches at 0x2000 and sets i to
    // 0x2008.
    for (size_t s = at >= 7 ? at - 7 : 0; s <= at && !ok; ++s) {
      memcpy(&va, a + s, 8);
      memcpy(&vb, b + s, 8);
      // Unsigned arithmetic wraps the same way on both sides, so the comparison also holds when b
      // lies above a.
      if (va - vb == delta) {
        ok = true;
        i = s + 8;
      }
    }
    // It must be an ASSERT: without a match i has not moved, and the loop would find the same
    // difference forever.
    ASSERT_TRUE(ok) << "unexplained difference at RVA 0x" << std::hex << at;
    ++slots;
  }
  // A loader that skipped relocation would give two equal copies and pass the loop without a
  // single check; this catches it.
  EXPECT_GT(slots, 0u);
  // And the image placed up there runs: its entry point with a loaded image
  // of its own asking for the quick mode.
  static char16_t options[] = u"app_probe.efi quick";
  // PlacePeImage only fills memory, so the protocol that LoadImage would have supplied is built by
  // hand. LoadOptionsSize counts bytes with the terminator: 20 characters of two bytes make 40.
  EFI_LOADED_IMAGE_PROTOCOL li{};
  li.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  li.SystemTable = SystemTable();
  li.ImageBase = a;
  li.ImageSize = info.SizeOfImage;
  li.LoadOptions = options;
  li.LoadOptionsSize = sizeof options;
  EFI_GUID g = EFI_LOADED_IMAGE_PROTOCOL_GUID;
  EFI_HANDLE h = nullptr;
  ASSERT_EQ(bs->InstallProtocolInterface(&h, &g, EFI_NATIVE_INTERFACE, &li), EFI_SUCCESS);
  auto entry = reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(a + info.EntryRva);
  // Called directly and not through StartImage, so the value is simply what the entry point
  // returns, with no support for Exit around it.
  EXPECT_EQ(entry(h, SystemTable()), EFI_WARN_STALE_DATA);
  EXPECT_EQ(ScreenText()[0].substr(0, 12), "probe: quick");
  // The installed interface points at li in this stack frame, so it comes off the handle before
  // the test returns.
  bs->UninstallProtocolInterface(h, &g, &li);
  munmap(hi, span);
  munmap(lo, span);
}

TEST(PeLoader, BadImagesAreRefusedWithoutACrash) {
  std::vector<uint8_t> good = ReadProbe();
  NEED_PROBE(good);
  PeImageInfo info;
  std::string error;
  ASSERT_EQ(ParsePeImage(good.data(), good.size(), info, error), EFI_SUCCESS);
  uint32_t pe = 0;
  memcpy(&pe, good.data() + 0x3C, 4);
  // Break damages one field of a copy. The signature takes 4 bytes and the file header 20, so the
  // optional header starts at pe + 24; image size and subsystem are at 56 and 68 within it.
  struct Case {
    const char *What;
    void (*Break)(std::vector<uint8_t> &, uint32_t pe);
    EFI_STATUS Want;
  } cases[] = {
      {"no MZ", [](std::vector<uint8_t> &f, uint32_t) { f[0] = 'X'; }, EFI_LOAD_ERROR},
      {"PE offset past the end", [](std::vector<uint8_t> &f, uint32_t) { memset(f.data() + 0x3C, 0xFF, 4); },
       EFI_LOAD_ERROR},
      {"AArch64 image", [](std::vector<uint8_t> &f, uint32_t pe) { f[pe + 4] = 0x64, f[pe + 5] = 0xAA; },
       EFI_UNSUPPORTED},
      {"section count huge", [](std::vector<uint8_t> &f, uint32_t pe) { f[pe + 6] = 0xFF, f[pe + 7] = 0xFF; },
       EFI_LOAD_ERROR},
      {"image size zero", [](std::vector<uint8_t> &f, uint32_t pe) { memset(f.data() + pe + 24 + 56, 0, 4); },
       EFI_LOAD_ERROR},
      {"subsystem 3", [](std::vector<uint8_t> &f, uint32_t pe) { f[pe + 24 + 68] = 3; }, EFI_UNSUPPORTED},
      {"truncated headers", [](std::vector<uint8_t> &f, uint32_t pe) { f.resize(pe + 60); }, EFI_LOAD_ERROR},
      {"truncated sections", [](std::vector<uint8_t> &f, uint32_t) { f.resize(f.size() / 2); }, EFI_LOAD_ERROR},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> f = good;
    c.Break(f, pe);
    PeImageInfo i2;
    EFI_STATUS s = ParsePeImage(f.data(), f.size(), i2, error);
    // A damaged file may be refused by the parser or only while it is being placed. Either stage
    // will do, as long as the status is the wanted one.
    if (s == EFI_SUCCESS) {
      std::vector<uint8_t> dest(i2.SizeOfImage);
      s = PlacePeImage(f.data(), f.size(), i2, dest.data(), error);
    }
    EXPECT_EQ(s, c.Want) << c.What;
  }
  // A relocation block whose size runs past the directory.
  std::vector<uint8_t> f = good;
  if (info.RelocSize >= 8) {
    // Find the file offset of the relocation directory through the placed image.
    std::vector<uint8_t> dest(info.SizeOfImage);
    ASSERT_EQ(PlacePeImage(f.data(), f.size(), info, dest.data(), error), EFI_SUCCESS);
    uint32_t blockSize;
    memcpy(&blockSize, dest.data() + info.RelocRva + 4, 4);
    // Placing leaves the directory's own bytes as they are in the file, so its first eight bytes,
    // the page and size of the first block, can be searched for by value.
    for (size_t at = 0; at + 8 <= f.size(); ++at)
      if (memcmp(f.data() + at, dest.data() + info.RelocRva, 8) == 0) {
        uint32_t huge = 0x7FFFFFF0;
        memcpy(f.data() + at + 4, &huge, 4);
        break;
      }
    // info still comes from the undamaged file and the headers were not touched, so the refusal
    // has to come from the placing step's own check of the block size.
    EXPECT_EQ(PlacePeImage(f.data(), f.size(), info, dest.data(), error), EFI_LOAD_ERROR);
  }
}

class ImagesTest : public FirmwareTest {
protected:
  // Loads from memory and sets the options before the image is started. The options live in a
  // static string because the image reads them after this function has returned; the next Load
  // overwrites them, so start one image before loading another.
  EFI_HANDLE Load(const std::vector<uint8_t> &file, const char16_t *options) {
    EFI_HANDLE h = nullptr;
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns a handle.
    EXPECT_EQ(bs->LoadImage(FALSE, FirmwareImageHandle(), nullptr, const_cast<uint8_t *>(file.data()), file.size(), &h),
              EFI_SUCCESS);
    EFI_GUID g = EFI_LOADED_IMAGE_PROTOCOL_GUID;
    EFI_LOADED_IMAGE_PROTOCOL *li = nullptr;
    bs->HandleProtocol(h, &g, reinterpret_cast<void **>(&li));
    static std::u16string keep;
    keep = options;
    li->LoadOptions = keep.data();
    li->LoadOptionsSize = UINT32((keep.size() + 1) * 2);
    return h;
  }
};

TEST_F(ImagesTest, ExitFromANestedImageReturnsStatusAndExitDataToItsParent) {
  std::vector<uint8_t> file = ReadProbe();
  NEED_PROBE(file);
  // The full probe starts a nested copy of itself (loaded again through its
  // device path) that calls Exit from a nested call; it ends with ResetSystem.
  EFI_HANDLE h = nullptr;
  ASSERT_EQ(LoadHostImage(TestImagePath("app_probe.efi"), u"", &h), EFI_SUCCESS);
  int code = -1;
  // StartImage does not come back here: the end hook stores the code and jumps into RunToEnd.
  // Starting code at -1 shows that the 0 below came from the hook.
  EXPECT_TRUE(RunToEnd([&] { bs->StartImage(h, nullptr, nullptr); }, code));
  EXPECT_EQ(code, 0);
  std::string screen;
  for (auto &line : ScreenText()) screen += line + "\n";
  // The number is EFI_ABORTED: the error bit plus 21, which is 0x15.
  EXPECT_NE(screen.find("child status 0x8000000000000015, exit data \"child exit data\""), std::string::npos) << screen;
  EXPECT_EQ(screen.find("FAILED"), std::string::npos) << screen;
}

TEST_F(ImagesTest, ExitDataBelongsToTheCallerAndTheImageIsGone) {
  std::vector<uint8_t> file = ReadProbe();
  NEED_PROBE(file);
  EFI_HANDLE h = Load(file, u"app_probe.efi child");
  UINTN size = 0;
  CHAR16 *data = nullptr;
  EXPECT_EQ(bs->StartImage(h, &size, &data), EFI_ABORTED);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(Ucs2ToUtf8(data), "child exit data");
  // The size is in bytes and includes the terminator: 16 characters of two bytes, 32 in all.
  EXPECT_EQ(size, sizeof(u"child exit data"));
  // The exit data is still allocated and must count as the firmware's. Had it stayed charged to
  // the image, its end would have been reported as a leak, which the last line rules out.
  EXPECT_EQ(OutstandingFor(nullptr).PoolBlocks > 0, true);
  EXPECT_EQ(bs->FreePool(data), EFI_SUCCESS);
  // The image was unloaded when it exited, so its handle can't be started again.
  EXPECT_EQ(bs->StartImage(h, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(LeakReportCount(), 0u);
}

TEST_F(ImagesTest, LeakReportNamesTheImage) {
  std::vector<uint8_t> file = ReadProbe();
  NEED_PROBE(file);
  EFI_HANDLE h = Load(file, u"app_probe.efi leak");
  // The report is written while StartImage ends the image, so the capture has to surround that
  // call.
  testing::internal::CaptureStderr();
  EXPECT_EQ(bs->StartImage(h, nullptr, nullptr), EFI_SUCCESS);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(LeakReportCount(), 1u);
  EXPECT_NE(err.find("uefi-emu: leak: image image: 1 pool blocks, 24 bytes"), std::string::npos) << err;
}

TEST_F(ImagesTest, AStatusReturnedFromTheEntryPoint) {
  std::vector<uint8_t> file = ReadProbe();
  NEED_PROBE(file);
  EFI_HANDLE h = Load(file, u"app_probe.efi quick");
  // A warning is not an error code, yet it must reach the caller unchanged, not turned into
  // success.
  EXPECT_EQ(bs->StartImage(h, nullptr, nullptr), EFI_WARN_STALE_DATA);
  EXPECT_EQ(LeakReportCount(), 0u);
}

TEST_F(ImagesTest, AHandleWithProtocolsOutlivesItsImageUntilTheLastGoes) {
  std::vector<uint8_t> file = ReadProbe();
  NEED_PROBE(file);
  // As a shell does: its parameters go on the image handle before StartImage
  // and come off after it returned (the application is unloaded by then).
  EFI_GUID params = {0x752f3136, 0x4e16, 0x4fdc, {0xa2, 0x2a, 0xe5, 0xf4, 0x68, 0x12, 0xf4, 0xca}};
  EFI_GUID loaded = EFI_LOADED_IMAGE_PROTOCOL_GUID;
  int iface = 0, other = 0;
  EFI_HANDLE h = Load(file, u"app_probe.efi quick");
  ASSERT_EQ(bs->InstallProtocolInterface(&h, &params, EFI_NATIVE_INTERFACE, &iface), EFI_SUCCESS);
  testing::internal::CaptureStderr();
  EXPECT_EQ(bs->StartImage(h, nullptr, nullptr), EFI_WARN_STALE_DATA);
  void *p = nullptr;
  // EFI_UNSUPPORTED means that the handle is still valid but lacks this protocol. Once the handle
  // itself is gone the answer is EFI_INVALID_PARAMETER, as checked further down.
  EXPECT_EQ(bs->HandleProtocol(h, &loaded, &p), EFI_UNSUPPORTED);
  ASSERT_EQ(bs->HandleProtocol(h, &params, &p), EFI_SUCCESS);
  EXPECT_EQ(p, &iface);
  EXPECT_EQ(bs->UninstallProtocolInterface(h, &params, &iface), EFI_SUCCESS);
  EXPECT_EQ(bs->HandleProtocol(h, &params, &p), EFI_INVALID_PARAMETER);  // the handle went with it
  UnloadResidentImages();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(LeakReportCount(), 0u);
  // Never taken off: a leak, told once at the end.
  h = Load(file, u"app_probe.efi quick");
  ASSERT_EQ(bs->InstallProtocolInterface(&h, &params, EFI_NATIVE_INTERFACE, &other), EFI_SUCCESS);
  testing::internal::CaptureStderr();
  EXPECT_EQ(bs->StartImage(h, nullptr, nullptr), EFI_WARN_STALE_DATA);
  // A protocol left on the handle is not yet a leak when the image returns, since its owner may
  // still remove it. It is counted only by UnloadResidentImages.
  EXPECT_EQ(LeakReportCount(), 0u);
  UnloadResidentImages();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "uefi-emu: leak: image image: its handle still carries 1 protocols after the image was unloaded\n");
  EXPECT_EQ(LeakReportCount(), 1u);
}

TEST_F(ImagesTest, LoadImageChecks) {
  std::vector<uint8_t> junk(100, 0);
  EFI_HANDLE h = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(bs->LoadImage(FALSE, FirmwareImageHandle(), nullptr, junk.data(), junk.size(), &h), EFI_LOAD_ERROR);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot load"), std::string::npos);
  // The same junk gives a different status here, so the missing parent is noticed before the
  // contents are judged.
  EXPECT_EQ(bs->LoadImage(FALSE, nullptr, nullptr, junk.data(), junk.size(), &h), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->LoadImage(FALSE, FirmwareImageHandle(), nullptr, nullptr, 0, &h), EFI_NOT_FOUND);
}

// A device that hands out a file through a load-file protocol, as a card's
// boot agent does.
struct FileServer {
  EFI_LOAD_FILE_PROTOCOL Protocol;  // first: This recovers the server
  std::vector<uint8_t> File;
  EFI_STATUS Refusal = EFI_SUCCESS;
  std::vector<BOOLEAN> Policies;  // one per call
  size_t RestSize = 0;            // of the last call's FilePath

  // Serves the usual pair of calls: a null or short buffer gets the needed size and
  // EFI_BUFFER_TOO_SMALL, a large enough one gets the file. Calls are recorded before a refusal is
  // returned, so refused ones count too.
  static EFI_STATUS EFIAPI Load(EFI_LOAD_FILE_PROTOCOL *This, EFI_DEVICE_PATH_PROTOCOL *path, BOOLEAN policy,
                                UINTN *size, VOID *buffer) {
    auto *f = reinterpret_cast<FileServer *>(This);
    f->Policies.push_back(policy);
    f->RestSize = DevicePathSize(path);
    if (f->Refusal != EFI_SUCCESS) return f->Refusal;
    if (!buffer || *size < f->File.size()) {
      *size = f->File.size();
      return EFI_BUFFER_TOO_SMALL;
    }
    memcpy(buffer, f->File.data(), f->File.size());
    *size = f->File.size();
    return EFI_SUCCESS;
  }
};

TEST_F(ImagesTest, LoadImageThroughALoadFileProtocol) {
  std::vector<uint8_t> file = ReadProbe();
  NEED_PROBE(file);
  // VenHw(...) and the end node: the device's whole path.
  std::vector<uint8_t> path = {0x01, 0x04, 20, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                               0x7F, 0xFF, 4, 0};
  EFI_GUID lf = EFI_LOAD_FILE_PROTOCOL_GUID, lf2 = EFI_LOAD_FILE2_PROTOCOL_GUID, dp = EFI_DEVICE_PATH_PROTOCOL_GUID;
  EFI_GUID loaded = EFI_LOADED_IMAGE_PROTOCOL_GUID;
  auto *devicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(path.data());
  struct Case {
    EFI_GUID *Protocol;
    BOOLEAN Policy;
    EFI_STATUS Refusal, Want;
  } cases[] = {
      {&lf, TRUE, EFI_SUCCESS, EFI_SUCCESS},        // a boot option's load
      {&lf, FALSE, EFI_SUCCESS, EFI_SUCCESS},
      {&lf2, FALSE, EFI_SUCCESS, EFI_SUCCESS},      // load file 2: only for loads that are no boot option
      {&lf2, TRUE, EFI_SUCCESS, EFI_NOT_FOUND},
      {&lf, TRUE, EFI_NO_MEDIA, EFI_NO_MEDIA},      // the device's refusal is the caller's status
  };
  for (const Case &c : cases) {
    FileServer server{{FileServer::Load}, file, c.Refusal, {}, 0};
    EFI_HANDLE device = nullptr;
    ASSERT_EQ(bs->InstallMultipleProtocolInterfaces(&device, c.Protocol, &server.Protocol, &dp, path.data(), nullptr),
              EFI_SUCCESS);
    EFI_HANDLE h = nullptr;
    // With no source buffer the image has to come from the device that the path leads to.
    EXPECT_EQ(bs->LoadImage(c.Policy, FirmwareImageHandle(), devicePath, nullptr, 0, &h), c.Want);
    if (c.Want == EFI_SUCCESS) {
      EFI_LOADED_IMAGE_PROTOCOL *li = nullptr;
      ASSERT_EQ(bs->HandleProtocol(h, &loaded, reinterpret_cast<void **>(&li)), EFI_SUCCESS);
      EXPECT_EQ(li->DeviceHandle, device);
      EXPECT_EQ(DevicePathSize(li->FilePath), 4u);  // what follows the device: the end node
      EXPECT_EQ(server.RestSize, 4u);
      ASSERT_EQ(server.Policies.size(), 2u);  // the size, then the file
      EXPECT_EQ(server.Policies[0], c.Policy);
      EXPECT_EQ(bs->UnloadImage(h), EFI_SUCCESS);
    }
    // Every round uses the same device path, so a device left installed could be found by the next
    // round, with its interface pointing at a server that no longer exists.
    EXPECT_EQ(bs->UninstallMultipleProtocolInterfaces(device, c.Protocol, &server.Protocol, &dp, path.data(), nullptr),
              EFI_SUCCESS);
  }
}

TEST_F(FirmwareTest, PoolIsChargedToTheFirmwareForHostCallersAndChecked) {
  void *p = nullptr;
  LeakSummary before = OutstandingFor(nullptr);
  ASSERT_EQ(bs->AllocatePool(EfiBootServicesData, 40, &p), EFI_SUCCESS);
  EXPECT_EQ(OutstandingFor(nullptr).PoolBlocks, before.PoolBlocks + 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
  void *q = nullptr;
  EXPECT_EQ(bs->AllocatePool(EfiConventionalMemory, 40, &q), EFI_INVALID_PARAMETER);
  testing::internal::CaptureStderr();
  // Only the start of a block may be freed. The refusal must leave the block intact, which the
  // successful FreePool(p) after it shows.
  EXPECT_EQ(bs->FreePool(static_cast<uint8_t *>(p) + 8), EFI_INVALID_PARAMETER);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(bs->FreePool(p), EFI_SUCCESS);
  testing::internal::CaptureStderr();
  EXPECT_EQ(bs->FreePool(p), EFI_INVALID_PARAMETER);
  testing::internal::GetCapturedStderr();
  // Pages at a chosen address and the memory map around them.
  EFI_PHYSICAL_ADDRESS at = 0;
  ASSERT_EQ(bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 4, &at), EFI_SUCCESS);
  // Frees pages 1 and 2 of the four and keeps 0 and 3. With at = 0x100000 the hole is 0x101000 to
  // 0x102FFF, which the next request fills exactly.
  ASSERT_EQ(bs->FreePages(at + 4096, 2), EFI_SUCCESS);  // the middle of the range
  EFI_PHYSICAL_ADDRESS again = at + 4096;
  EXPECT_EQ(bs->AllocatePages(AllocateAddress, EfiLoaderData, 2, &again), EFI_SUCCESS);
  EXPECT_EQ(bs->AllocatePages(AllocateAddress, EfiLoaderData, 1, &again), EFI_NOT_FOUND);
  UINTN size = 0, key = 0, dsize = 0;
  UINT32 ver = 0;
  // The first call only asks for the needed size and the descriptor size.
  ASSERT_EQ(bs->GetMemoryMap(&size, nullptr, &key, &dsize, &ver), EFI_BUFFER_TOO_SMALL);
  std::vector<uint8_t> map(size);
  ASSERT_EQ(bs->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(map.data()), &key, &dsize, &ver),
            EFI_SUCCESS);
  // Descriptors are sorted, contiguous and cover the pages as typed.
  uint64_t end = 0;
  int seen = 0;
  // Steps by the reported descriptor size, which may be larger than the structure known here;
  // sizeof would then land in the middle of an entry.
  for (size_t i = 0; i + dsize <= size; i += dsize) {
    EFI_MEMORY_DESCRIPTOR d;
    memcpy(&d, map.data() + i, sizeof d);
    // end is zero only before the first descriptor, which has no predecessor to join on to.
    if (end) {
      EXPECT_EQ(d.PhysicalStart, end);
    }
    end = d.PhysicalStart + d.NumberOfPages * 4096;
    if (d.PhysicalStart <= again && again < end) {
      EXPECT_EQ(d.Type, uint32_t(EfiLoaderData));
      ++seen;
    }
  }
  // Exactly one descriptor may contain the address: zero would mean a gap in the map, two an
  // overlap.
  EXPECT_EQ(seen, 1);
}

} // namespace
} // namespace emu::test
