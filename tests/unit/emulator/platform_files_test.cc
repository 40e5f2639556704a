// The file protocol over a host directory: open modes against existing,
// missing and read-only entries, escape attempts, directory reads, rename,
// size changes, positions, labels, side-record persistence and a full
// volume.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform_fixture.h"

namespace emu::test {
namespace {

constexpr UINT64 R = EFI_FILE_MODE_READ;
constexpr UINT64 RW = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
// The firmware interface accepts three open modes: read, read with write, and these two with
// create. The table of open modes below tries other combinations and expects them to be refused.
constexpr UINT64 RWC = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;
EFI_GUID gFileInfo = EFI_FILE_INFO_ID;
EFI_GUID gFsInfo = EFI_FILE_SYSTEM_INFO_ID;
EFI_GUID gLabel = EFI_FILE_SYSTEM_VOLUME_LABEL_ID;

// SetUp lays out a host directory and Boot starts a machine over it. The two are separate, so that
// a test can stop the machine and boot again over the same tree to see what was kept. The helpers
// work through the file protocol, while the host functions look at the directory behind its back.
// root is the open volume root and the default starting point of Open.
class FilesTest : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    vol = ScratchPath("vol");
    mkdir(vol.c_str(), 0755);
    mkdir((vol + "/Sub").c_str(), 0755);
    mkdir((vol + "/Empty").c_str(), 0755);
    WriteHostFile(vol + "/Readme.TXT", "hello");
    WriteHostFile(vol + "/Sub/inner.txt", "inner");
    // This file lies beside the volume, not in it. A path that escapes through ".." or through one
    // of the links below would reach it or its directory.
    WriteHostFile(ScratchPath("outside.txt"), "secret");
    symlink("../outside.txt", (vol + "/escape.txt").c_str());
    symlink("..", (vol + "/up").c_str());
    // A fifo and a name with a character the file protocol does not take: entries a host directory
    // can have and the volume must not show.
    mkfifo((vol + "/pipe").c_str(), 0644);
    WriteHostFile(vol + "/bad:name", "x");
  }
  // Starts a machine with the scratch directory as its only configured volume. freeBytes limits
  // the room for new data, and the default is as good as no limit. The label is passed on each
  // boot, so a label changed by a test must win over it after a restart.
  void Boot(bool readOnly = false, uint64_t freeBytes = ~0ULL) {
    Machine m;
    m.VariableStoreFile = ScratchPath("vars");
    VolumeDesc d;
    d.HostDir = vol;
    d.ReadOnly = readOnly;
    d.FreeBytes = freeBytes;
    d.Label = "TESTVOL";
    m.Volumes.push_back(d);
    Start(m);
    root = OpenRoot(0);
    // In a helper the ASSERT leaves only Boot, not the test that called it; the failure is still
    // recorded.
    ASSERT_NE(root, nullptr);
  }
  // root has to be closed while the machine still runs. A test that stops the machine itself must
  // set root to null first, or this would call through a handle of the old machine.
  void TearDown() override {
    if (root) root->Close(root);
    PlatformTest::TearDown();
  }
  // Opens relative to from, or to the volume root when from is null. The cast is needed because
  // the protocol takes a name pointer without const. attrs matters when a file or directory is
  // created.
  EFI_STATUS Open(const char16_t *name, UINT64 mode, EFI_FILE_PROTOCOL **f, UINT64 attrs = 0,
                  EFI_FILE_PROTOCOL *from = nullptr) {
    from = from ? from : root;
    return from->Open(from, f, const_cast<CHAR16 *>(name), mode, attrs);
  }
  std::vector<uint8_t> Info(EFI_FILE_PROTOCOL *f, EFI_GUID &type) {
    UINTN size = 0;
    // First call with no buffer: it must fail and store the needed size, with which the second
    // call is made. The information types asked for here are never empty, so success at this point
    // would be wrong.
    EXPECT_EQ(f->GetInfo(f, &type, &size, nullptr), EFI_BUFFER_TOO_SMALL);
    std::vector<uint8_t> b(size);
    EXPECT_EQ(f->GetInfo(f, &type, &size, b.data()), EFI_SUCCESS);
    return b;
  }
  // Returns the fixed part of the record as a copy, and the name, which follows that part with its
  // terminator, through the optional pointer. The copy has no name, so SetFileInfo takes one
  // separately.
  EFI_FILE_INFO FileInfo(EFI_FILE_PROTOCOL *f, std::u16string *name = nullptr) {
    std::vector<uint8_t> b = Info(f, gFileInfo);
    EFI_FILE_INFO i;
    memcpy(&i, b.data(), SIZE_OF_EFI_FILE_INFO);
    if (name) *name = reinterpret_cast<const CHAR16 *>(b.data() + SIZE_OF_EFI_FILE_INFO);
    return i;
  }
  // Writes back a whole record. SetInfo compares each field with the present state, so callers
  // start from FileInfo and change just what they mean to change; a different name is a rename.
  // Size is computed anew to cover the name and its terminator: "a.txt" adds 6 * 2 = 12 bytes to
  // the fixed part.
  EFI_STATUS SetFileInfo(EFI_FILE_PROTOCOL *f, const EFI_FILE_INFO &base, const std::u16string &name) {
    std::vector<uint8_t> b(SIZE_OF_EFI_FILE_INFO + (name.size() + 1) * 2);
    EFI_FILE_INFO i = base;
    i.Size = b.size();
    memcpy(b.data(), &i, SIZE_OF_EFI_FILE_INFO);
    memcpy(b.data() + SIZE_OF_EFI_FILE_INFO, name.c_str(), (name.size() + 1) * 2);
    return f->SetInfo(f, &gFileInfo, b.size(), b.data());
  }
  // One read from the current position, at most 256 bytes; enough for the small files here. It
  // moves the position of the handle.
  std::string ReadAll(EFI_FILE_PROTOCOL *f) {
    char buf[256];
    UINTN n = sizeof buf;
    EXPECT_EQ(f->Read(f, &n, buf), EFI_SUCCESS);
    return std::string(buf, n);
  }
  std::vector<std::u16string> List(EFI_FILE_PROTOCOL *dir) {
    std::vector<std::u16string> names;
    // Position 0 starts the directory over, so List can be called again on the same handle.
    EXPECT_EQ(dir->SetPosition(dir, 0), EFI_SUCCESS);
    for (;;) {
      UINTN size = 0;
      // Asking with size 0 gives the size of the next entry without moving on, so the second read
      // gets that same entry. After the last entry the call succeeds with size 0, which ends the
      // loop.
      EFI_STATUS s = dir->Read(dir, &size, nullptr);
      if (s == EFI_SUCCESS && size == 0) break;
      EXPECT_EQ(s, EFI_BUFFER_TOO_SMALL);
      std::vector<uint8_t> b(size);
      EXPECT_EQ(dir->Read(dir, &size, b.data()), EFI_SUCCESS);
      names.emplace_back(reinterpret_cast<const CHAR16 *>(b.data() + SIZE_OF_EFI_FILE_INFO));
    }
    return names;
  }
  std::string vol;
  // Null while no volume is open, which TearDown relies on.
  EFI_FILE_PROTOCOL *root = nullptr;
};

// Cuts each UTF-16 unit down to one byte. That is right for the ASCII names used here and would
// garble others.
std::string Narrow(const std::u16string &s) { return std::string(s.begin(), s.end()); }

// Date and time to the second, for comparing a stamp with the firmware clock.
std::string Stamp(const EFI_TIME &t) {
  char b[32];
  snprintf(b, sizeof b, "%04u-%02u-%02u %02u:%02u:%02u", t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second);
  return b;
}

TEST_F(FilesTest, OpenModesAgainstExistingMissingAndHostileNames) {
  Boot();
  // 300 characters, more than the 255 a file name may have.
  std::u16string longName(300, u'n');
  struct Case {
    const char16_t *Name;
    UINT64 Mode;
    EFI_STATUS Want;
  } cases[] = {
      {u"readme.txt", R, EFI_SUCCESS},            // case-insensitive
      {u"README.TXT", RW, EFI_SUCCESS},
      {u"\\Sub\\INNER.txt", R, EFI_SUCCESS},
      {u"Sub\\..\\Readme.TXT", R, EFI_SUCCESS},
      {u"Sub\\.\\inner.txt", R, EFI_SUCCESS},
      {u"missing.txt", R, EFI_NOT_FOUND},
      {u"missing.txt", RW, EFI_NOT_FOUND},
      {u"nodir\\new.txt", RWC, EFI_NOT_FOUND},
      {u"Readme.TXT\\x", R, EFI_NOT_FOUND},        // a file is no directory
      {u"..", R, EFI_NOT_FOUND},                   // above the root
      {u"Sub\\..\\..\\outside.txt", R, EFI_NOT_FOUND},
      {u"escape.txt", R, EFI_NOT_FOUND},           // symbolic links are invisible
      {u"up\\outside.txt", R, EFI_NOT_FOUND},
      {u"up\\planted.txt", RWC, EFI_NOT_FOUND},    // no creation through a link either
      {u"..\\planted.txt", RWC, EFI_NOT_FOUND},
      {u"escape.txt", RWC, EFI_ACCESS_DENIED},     // the link itself is not replaced or followed
      {u"pipe", R, EFI_NOT_FOUND},                 // so are devices and fifos
      {u".uefi-emu-volume", R, EFI_INVALID_PARAMETER},  // the side record's name is reserved
      {u"Sub\\.uefi-emu-volume", RWC, EFI_INVALID_PARAMETER},
      {u"/etc/passwd", R, EFI_INVALID_PARAMETER},
      {u"a\x01" u"b", RWC, EFI_INVALID_PARAMETER},
      {u"a*b", RWC, EFI_INVALID_PARAMETER},
      {u"bad:name", R, EFI_INVALID_PARAMETER},
      {u"...", RWC, EFI_INVALID_PARAMETER},
      {longName.c_str(), RWC, EFI_INVALID_PARAMETER},
      {u"readme.txt", EFI_FILE_MODE_WRITE, EFI_INVALID_PARAMETER},
      {u"readme.txt", EFI_FILE_MODE_READ | EFI_FILE_MODE_CREATE, EFI_INVALID_PARAMETER},
      {u"created.txt", RWC, EFI_SUCCESS},
      {u"CREATED.TXT", RWC, EFI_SUCCESS},          // exists now: opened, not created again
  };
  for (const Case &c : cases) {
    // Reset for each row, so that a handle is closed only if this row's open returned one. The
    // rows share one volume and their order counts: created.txt is made by one row and found under
    // another case by the next.
    EFI_FILE_PROTOCOL *f = nullptr;
    EXPECT_EQ(Open(c.Name, c.Mode, &f), c.Want) << Narrow(c.Name) << " mode " << c.Mode;
    if (f) f->Close(f);
  }
  // One file with the case of the first open exists, and the second open did not make another.
  EXPECT_TRUE(HostExists(vol + "/created.txt"));
  EXPECT_FALSE(HostExists(vol + "/CREATED.TXT"));
  // The files beside the volume are as before: the one there was not changed and none was added.
  EXPECT_EQ(ReadHostFile(ScratchPath("outside.txt")), "secret");
  EXPECT_FALSE(HostExists(ScratchPath("planted.txt")));
  EFI_FILE_PROTOCOL *f = nullptr;
  ASSERT_EQ(Open(u"readme.txt", R, &f), EFI_SUCCESS);
  std::u16string name;
  FileInfo(f, &name);
  EXPECT_EQ(Narrow(name), "Readme.TXT");  // the stored case is kept
  EXPECT_EQ(ReadAll(f), "hello");
  f->Close(f);
}

TEST_F(FilesTest, ReadOnlyVolumeAndReadOnlyFile) {
  Boot(true);
  EFI_FILE_PROTOCOL *f = nullptr;
  // The volume's own protection gives EFI_WRITE_PROTECTED. A read-only file, or a handle opened
  // for reading, on a writable volume gives EFI_ACCESS_DENIED, as the second half shows.
  EXPECT_EQ(Open(u"readme.txt", RW, &f), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Open(u"new.txt", RWC, &f), EFI_WRITE_PROTECTED);
  ASSERT_EQ(Open(u"readme.txt", R, &f), EFI_SUCCESS);
  UINTN n = 1;
  EXPECT_EQ(f->Write(f, &n, const_cast<char *>("x")), EFI_WRITE_PROTECTED);
  EXPECT_EQ(f->Delete(f), EFI_WARN_DELETE_FAILURE);  // closes the handle
  EXPECT_TRUE(HostExists(vol + "/Readme.TXT"));
  std::vector<uint8_t> fs = Info(root, gFsInfo);
  EFI_FILE_SYSTEM_INFO info;
  memcpy(&info, fs.data(), SIZE_OF_EFI_FILE_SYSTEM_INFO);
  EXPECT_TRUE(info.ReadOnly);
  Stop();
  // The machine is gone and its handles with it. Boot sets root again.
  root = nullptr;

  Boot(false);
  ASSERT_EQ(Open(u"readme.txt", RW, &f), EFI_SUCCESS);
  EFI_FILE_INFO i = FileInfo(f);
  i.Attribute |= EFI_FILE_READ_ONLY;
  // The name is the present one, so this call changes the attribute and is no rename.
  ASSERT_EQ(SetFileInfo(f, i, u"Readme.TXT"), EFI_SUCCESS);
  EXPECT_EQ(SetFileInfo(f, i, u"Other.txt"), EFI_ACCESS_DENIED);  // a read-only file keeps its name
  f->Close(f);
  // The handle above was opened before the attribute was set; from now on a new open for writing
  // is refused.
  EXPECT_EQ(Open(u"readme.txt", RW, &f), EFI_ACCESS_DENIED);
  ASSERT_EQ(Open(u"readme.txt", R, &f), EFI_SUCCESS);
  n = 1;
  EXPECT_EQ(f->Write(f, &n, const_cast<char *>("x")), EFI_ACCESS_DENIED);
  // A handle opened for reading changes the attributes and nothing else.
  i = FileInfo(f);
  // Three copies, each different from the file in one respect: the name passed below, the size or
  // the time. Each must be refused on its own account.
  EFI_FILE_INFO renamed = i, resized = i, retimed = i;
  resized.FileSize += 1;
  retimed.ModificationTime.Year += 1;
  EXPECT_EQ(SetFileInfo(f, renamed, u"Other.txt"), EFI_ACCESS_DENIED);
  EXPECT_EQ(SetFileInfo(f, resized, u"Readme.TXT"), EFI_ACCESS_DENIED);
  EXPECT_EQ(SetFileInfo(f, retimed, u"Readme.TXT"), EFI_ACCESS_DENIED);
  // The read-only flag can be removed through a read handle. Without that it could never be taken
  // off, because such a file cannot be opened for writing.
  i.Attribute = (i.Attribute & ~EFI_FILE_READ_ONLY) | EFI_FILE_HIDDEN;
  EXPECT_EQ(SetFileInfo(f, i, u"Readme.TXT"), EFI_SUCCESS);
  EXPECT_EQ(FileInfo(f).Attribute & (EFI_FILE_READ_ONLY | EFI_FILE_HIDDEN), EFI_FILE_HIDDEN);
  // Set again, so that the restart below has something to find.
  i.Attribute |= EFI_FILE_READ_ONLY;
  EXPECT_EQ(SetFileInfo(f, i, u"Readme.TXT"), EFI_SUCCESS);
  f->Close(f);
  // The attribute is kept across a restart.
  root->Close(root);
  root = nullptr;
  Stop();
  Boot(false);
  EXPECT_EQ(Open(u"readme.txt", RW, &f), EFI_ACCESS_DENIED);
}

TEST_F(FilesTest, DirectoryReadsOneEntryPerCall) {
  Boot();
  // The two links, the fifo and bad:name are left out, and the root has no "." or ".." entries,
  // unlike the subdirectory below.
  std::vector<std::u16string> want = {u"Empty", u"Readme.TXT", u"Sub"};
  EXPECT_EQ(List(root), want);
  EFI_FILE_PROTOCOL *sub = nullptr;
  ASSERT_EQ(Open(u"sub", R, &sub), EFI_SUCCESS);
  std::vector<std::u16string> inner = {u".", u"..", u"inner.txt"};
  EXPECT_EQ(List(sub), inner);
  // A too-small buffer leaves the position where it was.
  ASSERT_EQ(sub->SetPosition(sub, 0), EFI_SUCCESS);
  UINTN size = 10;
  uint8_t small[10];
  EXPECT_EQ(sub->Read(sub, &size, small), EFI_BUFFER_TOO_SMALL);
  // The first entry is ".", which takes two UTF-16 units with its terminator, hence 4 bytes after
  // the fixed part.
  EXPECT_EQ(size, SIZE_OF_EFI_FILE_INFO + 4u);
  // A directory takes position 0 as a restart and no other, and it has no position to report.
  EXPECT_EQ(sub->SetPosition(sub, 5), EFI_UNSUPPORTED);
  UINT64 pos;
  EXPECT_EQ(sub->GetPosition(sub, &pos), EFI_UNSUPPORTED);
  UINTN n = 1;
  EXPECT_EQ(sub->Write(sub, &n, const_cast<char *>("x")), EFI_UNSUPPORTED);
  EFI_FILE_INFO di = FileInfo(sub);
  EXPECT_TRUE(di.Attribute & EFI_FILE_DIRECTORY);
  sub->Close(sub);
  EFI_FILE_PROTOCOL *made = nullptr;
  // The attribute decides between file and directory; the open mode is the same for both.
  ASSERT_EQ(Open(u"NewDir", RWC, &made, EFI_FILE_DIRECTORY), EFI_SUCCESS);
  EXPECT_TRUE(FileInfo(made).Attribute & EFI_FILE_DIRECTORY);
  made->Close(made);
  struct stat st;
  ASSERT_EQ(stat((vol + "/NewDir").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(FilesTest, ReadWritePositionsAndSizeChanges) {
  Boot();
  EFI_FILE_PROTOCOL *f = nullptr;
  ASSERT_EQ(Open(u"data.bin", RWC, &f), EFI_SUCCESS);
  UINTN n = 6;
  ASSERT_EQ(f->Write(f, &n, const_cast<char *>("abcdef")), EFI_SUCCESS);
  UINT64 pos = 0;
  ASSERT_EQ(f->GetPosition(f, &pos), EFI_SUCCESS);
  EXPECT_EQ(pos, 6u);
  // All ones means the end of the file and is not taken as an offset, so the position reads back
  // as 6.
  ASSERT_EQ(f->SetPosition(f, 0xFFFFFFFFFFFFFFFFULL), EFI_SUCCESS);
  ASSERT_EQ(f->GetPosition(f, &pos), EFI_SUCCESS);
  EXPECT_EQ(pos, 6u);
  n = 4;
  char buf[16];
  // Exactly at the end a read succeeds with 0 bytes. One from further behind, as at position 10
  // below, is an error.
  EXPECT_EQ(f->Read(f, &n, buf), EFI_SUCCESS);  // at the end: nothing
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(f->SetPosition(f, 10), EFI_SUCCESS);
  n = 4;
  EXPECT_EQ(f->Read(f, &n, buf), EFI_DEVICE_ERROR);  // beyond the end
  n = 2;
  ASSERT_EQ(f->Write(f, &n, const_cast<char *>("zz")), EFI_SUCCESS);  // writing there fills the gap
  // Bytes 6 to 9 are the gap and the two letters stand at 10 and 11, which makes 12. The length is
  // given because the literal has zero bytes inside.
  EXPECT_EQ(ReadHostFile(vol + "/data.bin"), std::string("abcdef\0\0\0\0zz", 12));
  // Written but not yet flushed, the file shows the firmware clock's time,
  // to its handle and in a listing, never the host's.
  bs->Stall(90 * 1000000);
  EFI_TIME now{};
  ASSERT_EQ(rt->GetTime(&now, nullptr), EFI_SUCCESS);
  EFI_FILE_INFO i = FileInfo(f);
  EXPECT_EQ(i.FileSize, 12u);
  EXPECT_EQ(Stamp(i.ModificationTime), Stamp(now));
  i.FileSize = 3;
  // The record also carries the time read above, so the cut to 3 bytes and the time are set in one
  // call, and the next handle must show that time.
  ASSERT_EQ(SetFileInfo(f, i, u"data.bin"), EFI_SUCCESS);
  EXPECT_EQ(ReadHostFile(vol + "/data.bin"), "abc");
  EFI_FILE_PROTOCOL *other = nullptr;
  ASSERT_EQ(Open(u"data.bin", R, &other), EFI_SUCCESS);
  EXPECT_EQ(Stamp(FileInfo(other).ModificationTime), Stamp(now));
  other->Close(other);
  i.FileSize = 5;
  ASSERT_EQ(SetFileInfo(f, i, u"data.bin"), EFI_SUCCESS);
  // Growing a file fills up with zero bytes; the old "def" must not come back.
  EXPECT_EQ(ReadHostFile(vol + "/data.bin"), std::string("abc\0\0", 5));
  bool seen = false;
  ASSERT_EQ(root->SetPosition(root, 0), EFI_SUCCESS);
  for (;;) {
    // The stamps are needed here, not just the names, so this walks the directory itself. The
    // buffer has room for 127 characters of name and the terminator, and one read per entry is
    // enough.
    alignas(8) uint8_t b[SIZE_OF_EFI_FILE_INFO + 256];
    UINTN size = sizeof b;
    ASSERT_EQ(root->Read(root, &size, b), EFI_SUCCESS);
    if (size == 0) break;
    if (std::u16string(reinterpret_cast<const CHAR16 *>(b + SIZE_OF_EFI_FILE_INFO)) != u"data.bin") continue;
    EFI_FILE_INFO entry;
    memcpy(&entry, b, SIZE_OF_EFI_FILE_INFO);
    EXPECT_EQ(Stamp(entry.ModificationTime), Stamp(now));
    seen = true;
  }
  EXPECT_TRUE(seen);
  ASSERT_EQ(f->Flush(f), EFI_SUCCESS);
  f->Close(f);
  ASSERT_EQ(Open(u"data.bin", R, &f), EFI_SUCCESS);
  n = 1;
  EXPECT_EQ(f->Write(f, &n, const_cast<char *>("x")), EFI_ACCESS_DENIED);
  // Flush needs a handle opened for writing, just as Write does.
  EXPECT_EQ(f->Flush(f), EFI_ACCESS_DENIED);
  f->Close(f);
}

TEST_F(FilesTest, TimesComeFromTheFirmwareClockAndDirectoriesKeepTheirs) {
  // Access and modification time are set to 1000000000 seconds after the epoch, in 2001. This is
  // done before the boot, so that any later touch of the directory would show.
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (vol + "/Sub").c_str(), old, 0), 0);
  Boot();
  EFI_FILE_PROTOCOL *f = nullptr;
  ASSERT_EQ(Open(u"Sub\\new.txt", RWC, &f), EFI_SUCCESS);
  UINTN n = 1;
  ASSERT_EQ(f->Write(f, &n, const_cast<char *>("x")), EFI_SUCCESS);
  f->Close(f);
  // Opened anew, so the times come from the stored file and not from the handle that wrote it.
  ASSERT_EQ(Open(u"Sub\\new.txt", RW, &f), EFI_SUCCESS);
  EFI_FILE_INFO i = FileInfo(f);
  EXPECT_EQ(i.ModificationTime.Year, 2026);
  EXPECT_EQ(i.LastAccessTime.Year, 2026);
  EXPECT_EQ(i.CreateTime.Year, 2026);
  EXPECT_EQ(f->Delete(f), EFI_SUCCESS);
  struct stat st;
  ASSERT_EQ(stat((vol + "/Sub").c_str(), &st), 0);
  // A host file system updates a directory's time when entries come and go, so the old value has
  // to be put back after both the creation and the deletion.
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);  // adding and removing entries left it alone
}

TEST_F(FilesTest, RenameMovesWithinTheVolumeOnly) {
  Boot();
  EFI_FILE_PROTOCOL *f = nullptr;
  ASSERT_EQ(Open(u"readme.txt", RW, &f), EFI_SUCCESS);
  EFI_FILE_INFO i = FileInfo(f);
  struct {
    const char16_t *Name;
    EFI_STATUS Want;
  } bad[] = {
      {u"Sub", EFI_ACCESS_DENIED},                // an existing entry
      {u"..\\out.txt", EFI_NOT_FOUND},            // above the root
      {u"nodir\\x.txt", EFI_NOT_FOUND},
      {u"a|b", EFI_INVALID_PARAMETER},
  };
  // One handle serves all rows: a refused rename leaves the file and its handle as they were.
  for (auto &c : bad) EXPECT_EQ(SetFileInfo(f, i, c.Name), c.Want) << Narrow(c.Name);
  // On a lookup that ignores case the new name finds the file itself. This must not count as an
  // existing entry, as "Sub" does above.
  ASSERT_EQ(SetFileInfo(f, i, u"README.txt"), EFI_SUCCESS);  // a case change
  EXPECT_TRUE(HostExists(vol + "/README.txt"));
  EXPECT_FALSE(HostExists(vol + "/Readme.TXT"));
  // The new name may carry a path, which moves the file; the handle follows it, and its
  // information then shows the last part alone.
  ASSERT_EQ(SetFileInfo(f, i, u"Sub\\moved.txt"), EFI_SUCCESS);
  EXPECT_EQ(ReadHostFile(vol + "/Sub/moved.txt"), "hello");
  std::u16string name;
  FileInfo(f, &name);
  EXPECT_EQ(Narrow(name), "moved.txt");
  ASSERT_EQ(SetFileInfo(f, i, u"\\top.txt"), EFI_SUCCESS);  // absolute: from the root
  EXPECT_EQ(ReadHostFile(vol + "/top.txt"), "hello");
  i.Attribute |= EFI_FILE_DIRECTORY;
  // The name is the current one, so the refusal comes from the directory attribute alone.
  EXPECT_EQ(SetFileInfo(f, i, u"top.txt"), EFI_ACCESS_DENIED);  // no file becomes a directory
  f->Close(f);
  EFI_FILE_PROTOCOL *d = nullptr;
  ASSERT_EQ(Open(u"Sub", RW, &d), EFI_SUCCESS);
  EFI_FILE_INFO di = FileInfo(d);
  // A directory moved below itself would be cut off from the root.
  EXPECT_EQ(SetFileInfo(d, di, u"Sub\\Deeper"), EFI_ACCESS_DENIED);  // not below itself
  d->Close(d);
}

TEST_F(FilesTest, AVolumeWithoutRenameRefusesOnlyTheRename) {
  Machine m;
  VolumeDesc d;
  d.HostDir = vol;
  d.NoRename = true;
  m.Volumes.push_back(d);
  Start(m);
  root = OpenRoot(0);
  ASSERT_NE(root, nullptr);
  EFI_FILE_PROTOCOL *f = nullptr;
  ASSERT_EQ(Open(u"readme.txt", RW, &f), EFI_SUCCESS);
  EFI_FILE_INFO i = FileInfo(f);
  std::u16string name;
  FileInfo(f, &name);
  EXPECT_EQ(SetFileInfo(f, i, u"other.txt"), EFI_ACCESS_DENIED);
  // Attribute and size are changed along with the name. The refusal must come before any of it is
  // applied, so the file still reads "hello".
  i.Attribute |= EFI_FILE_HIDDEN;
  i.FileSize = 2;
  EXPECT_EQ(SetFileInfo(f, i, u"OTHER.txt"), EFI_ACCESS_DENIED) << "nothing of a renaming call applies";
  EXPECT_EQ(ReadHostFile(vol + "/Readme.TXT"), "hello");
  // The same record with the unchanged name goes through: 2 bytes are left and the file is hidden.
  EXPECT_EQ(SetFileInfo(f, i, name), EFI_SUCCESS);
  EXPECT_EQ(ReadHostFile(vol + "/Readme.TXT"), "he");
  EXPECT_TRUE(FileInfo(f).Attribute & EFI_FILE_HIDDEN);
  f->Close(f);
}

TEST_F(FilesTest, DeleteAndItsWarnings) {
  Boot();
  EFI_FILE_PROTOCOL *f = nullptr;
  ASSERT_EQ(Open(u"Sub", RW, &f), EFI_SUCCESS);
  // Delete closes the handle even when it only warns, so f is reused without a Close.
  EXPECT_EQ(f->Delete(f), EFI_WARN_DELETE_FAILURE);  // not empty
  EXPECT_TRUE(HostExists(vol + "/Sub"));
  ASSERT_EQ(Open(u"Sub\\inner.txt", RW, &f), EFI_SUCCESS);
  EXPECT_EQ(f->Delete(f), EFI_SUCCESS);
  EXPECT_FALSE(HostExists(vol + "/Sub/inner.txt"));
  ASSERT_EQ(Open(u"Empty", RW, &f), EFI_SUCCESS);
  EXPECT_EQ(f->Delete(f), EFI_SUCCESS);
  EXPECT_FALSE(HostExists(vol + "/Empty"));
  ASSERT_EQ(Open(u"readme.txt", R, &f), EFI_SUCCESS);
  // The function pointer is taken while the handle is valid. After Delete, f->Close would read
  // from a handle that is closed.
  EFI_FILE_CLOSE close = f->Close;
  EXPECT_EQ(f->Delete(f), EFI_WARN_DELETE_FAILURE);  // opened for reading only
  EFI_FILE_PROTOCOL *r2 = OpenRoot(0);
  EXPECT_EQ(r2->Delete(r2), EFI_WARN_DELETE_FAILURE);  // the root stays
  // A closed handle is refused, not followed.
  EXPECT_EQ(close(f), EFI_INVALID_PARAMETER);
}

TEST_F(FilesTest, LabelAttributesAndTimesPersistInTheSideRecord) {
  Boot();
  std::vector<uint8_t> label = Info(root, gLabel);
  EXPECT_EQ(Narrow(reinterpret_cast<const CHAR16 *>(label.data())), "TESTVOL");
  const char16_t newLabel[] = u"RENAMED";
  // sizeof counts the terminator: 8 units, 16 bytes.
  ASSERT_EQ(root->SetInfo(root, &gLabel, sizeof newLabel, const_cast<char16_t *>(newLabel)), EFI_SUCCESS);
  EFI_FILE_PROTOCOL *f = nullptr;
  ASSERT_EQ(Open(u"Sub\\inner.txt", RW, &f), EFI_SUCCESS);
  EFI_FILE_INFO i = FileInfo(f);
  i.Attribute = EFI_FILE_HIDDEN | EFI_FILE_SYSTEM;
  // 3 February 2001, 04:05:06. 0x07FF is the value for an unspecified time zone.
  i.CreateTime = EFI_TIME{2001, 2, 3, 4, 5, 6, 0, 0, 0x07FF, 0, 0};
  i.ModificationTime = EFI_TIME{2002, 3, 4, 5, 6, 7, 0, 0, 0x07FF, 0, 0};
  ASSERT_EQ(SetFileInfo(f, i, u"inner.txt"), EFI_SUCCESS);
  f->Close(f);
  // The record follows a renamed directory and forgets a deleted file.
  EFI_FILE_PROTOCOL *d = nullptr;
  ASSERT_EQ(Open(u"Sub", RW, &d), EFI_SUCCESS);
  // The entry kept for inner.txt lies below the old directory name. It has to move along, or the
  // attributes and times would be lost under the new path.
  ASSERT_EQ(SetFileInfo(d, FileInfo(d), u"Moved"), EFI_SUCCESS);
  d->Close(d);
  // Created hidden, deleted, then created again without attributes. After the restart just the
  // archive attribute may be there; a hidden one would come from the deleted file's entry.
  ASSERT_EQ(Open(u"gone.txt", RWC, &f, EFI_FILE_HIDDEN), EFI_SUCCESS);
  EXPECT_EQ(f->Delete(f), EFI_SUCCESS);
  ASSERT_EQ(Open(u"gone.txt", RWC, &f), EFI_SUCCESS);
  f->Close(f);
  root->Close(root);
  root = nullptr;
  Stop();
  // This boot passes the label TESTVOL again, so reading RENAMED below shows that the recorded
  // label wins.
  Boot();
  ASSERT_EQ(Open(u"gone.txt", R, &f), EFI_SUCCESS);
  EXPECT_EQ(FileInfo(f).Attribute, EFI_FILE_ARCHIVE);
  f->Close(f);
  std::vector<uint8_t> fs = Info(root, gFsInfo);
  EXPECT_EQ(Narrow(reinterpret_cast<const CHAR16 *>(fs.data() + SIZE_OF_EFI_FILE_SYSTEM_INFO)), "RENAMED");
  ASSERT_EQ(Open(u"moved\\inner.txt", R, &f), EFI_SUCCESS);
  i = FileInfo(f);
  EXPECT_EQ(i.Attribute, EFI_FILE_HIDDEN | EFI_FILE_SYSTEM);
  EXPECT_EQ(i.CreateTime.Year, 2001);
  EXPECT_EQ(i.CreateTime.Second, 6);
  EXPECT_EQ(i.ModificationTime.Year, 2002);
  EXPECT_EQ(i.ModificationTime.Minute, 6);
  f->Close(f);
  // The order ignores case: sorted by code unit, gone.txt would come after the names in capitals.
  EXPECT_EQ(List(root), (std::vector<std::u16string>{u"Empty", u"gone.txt", u"Moved", u"Readme.TXT"}));  // the record stays hidden
}

TEST_F(FilesTest, FullVolumeWritesNothingAndSaysSo) {
  // Room for 10 bytes of new data.
  Boot(false, 10);
  EFI_FILE_PROTOCOL *f = nullptr;
  ASSERT_EQ(Open(u"fill.bin", RWC, &f), EFI_SUCCESS);
  UINTN n = 8;
  ASSERT_EQ(f->Write(f, &n, const_cast<char *>("12345678")), EFI_SUCCESS);
  // 8 + 5 = 13 exceeds 10. The write is all or nothing: the 2 bytes that would still fit are not
  // written, and n comes back as 0.
  n = 5;
  EXPECT_EQ(f->Write(f, &n, const_cast<char *>("abcde")), EFI_VOLUME_FULL);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(ReadHostFile(vol + "/fill.bin"), "12345678");
  ASSERT_EQ(f->SetPosition(f, 0), EFI_SUCCESS);
  n = 5;
  EXPECT_EQ(f->Write(f, &n, const_cast<char *>("abcde")), EFI_SUCCESS);  // overwriting needs no space
  EFI_FILE_INFO i = FileInfo(f);
  i.FileSize = 100;
  // From 8 to 100 bytes needs 92 more, with 2 free.
  EXPECT_EQ(SetFileInfo(f, i, u"fill.bin"), EFI_VOLUME_FULL);
  std::vector<uint8_t> fs = Info(root, gFsInfo);
  EFI_FILE_SYSTEM_INFO info;
  memcpy(&info, fs.data(), SIZE_OF_EFI_FILE_SYSTEM_INFO);
  // 10 - 8 = 2. The overwrite and the two refused calls have used nothing, and the deletion below
  // gives all 10 back.
  EXPECT_EQ(info.FreeSpace, 2u);
  EXPECT_EQ(f->Delete(f), EFI_SUCCESS);
  fs = Info(root, gFsInfo);
  memcpy(&info, fs.data(), SIZE_OF_EFI_FILE_SYSTEM_INFO);
  EXPECT_EQ(info.FreeSpace, 10u);
}

TEST_F(FilesTest, BootVolumeHoldsTheImageDirectory) {
  // The image lies in a directory of its own beside vol, so the machine gets a second volume for
  // it.
  mkdir(ScratchPath("boot").c_str(), 0755);
  WriteHostFile(ScratchPath("boot/Shell.efi"), "MZ");
  Machine m;
  m.VariableStoreFile = ScratchPath("vars");
  m.BootImage = ScratchPath("boot/Shell.efi");
  VolumeDesc d;
  d.HostDir = vol;
  m.Volumes.push_back(d);
  // Puts the boot volume behind the configured ones, which is why it is looked for at index 1 here
  // and opened with OpenRoot(1) below.
  m.BootVolumeFirst = false;
  Start(m);
  EFI_HANDLE device = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  ASSERT_TRUE(FindBootDevicePath(m.BootImage, &device, &path));
  EFI_GUID sfs = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
  std::vector<EFI_HANDLE> hs = Handles(sfs);
  ASSERT_EQ(hs.size(), 2u);
  EXPECT_EQ(device, hs[1]);  // after the user's volume
  const uint8_t *p = reinterpret_cast<const uint8_t *>(path);
  EXPECT_EQ(p[0], MEDIA_DEVICE_PATH);
  EXPECT_EQ(p[1], MEDIA_FILEPATH_DP);
  // The path is the part relative to the device. Its first node has a 4-byte head and then the
  // file name in UTF-16, starting from the root of the volume.
  EXPECT_EQ(Narrow(reinterpret_cast<const CHAR16 *>(p + 4)), "\\Shell.efi");
  // The path belongs to the caller and goes back through its own release function.
  FreeBootFilePath(path);
  // This file exists on the host, but in the directory above both volumes, so no device holds it.
  EXPECT_FALSE(FindBootDevicePath(ScratchPath("outside.txt"), &device, &path));
  root = OpenRoot(1);
  EFI_FILE_PROTOCOL *f = nullptr;
  // The boot volume is write-protected although this test asked for read-only nowhere.
  EXPECT_EQ(Open(u"x.txt", RWC, &f), EFI_WRITE_PROTECTED);
}

// The side record's name is reserved in every case, in every directory and
// through every call: on a case-insensitive host a file of that name in
// another case would be the record itself.
TEST_F(FilesTest, TheSideRecordNameIsReservedInEveryCase) {
  // Put there before the boot, as a host with case-sensitive names allows. It must stay apart from
  // the record, hidden and unchanged.
  WriteHostFile(vol + "/.UEFI-EMU-VOLUME", "made on the host");
  Boot();
  EFI_FILE_PROTOCOL *f = nullptr;
  ASSERT_EQ(Open(u"made.txt", RWC, &f), EFI_SUCCESS);  // the record now exists
  f->Close(f);
  // Creating a file was enough to write the record, so both spellings now stand side by side on
  // the host.
  ASSERT_TRUE(HostExists(vol + "/.uefi-emu-volume"));
  // Besides other spellings, the table has the name with a suffix, in a subdirectory and behind a
  // "..", so the check has to work on the resolved last part and not on the string passed in.
  for (const char16_t *name : {u".uefi-emu-volume", u".UEFI-EMU-VOLUME", u".Uefi-Emu-Volume.tmp",
                               u"Sub\\.UEFI-emu-volume", u"Sub\\..\\.uEFI-EMU-VOLUME"}) {
    for (UINT64 mode : {R, RW, RWC}) {
      // Cleared for each mode, so the close below runs only if this open wrongly returned a
      // handle.
      f = nullptr;
      EXPECT_EQ(Open(name, mode, &f), EFI_INVALID_PARAMETER) << Narrow(name) << " mode " << mode;
      if (f) f->Close(f);
    }
    EXPECT_EQ(Open(name, RWC, &f, EFI_FILE_DIRECTORY), EFI_INVALID_PARAMETER) << Narrow(name);
  }
  ASSERT_EQ(Open(u"made.txt", RW, &f), EFI_SUCCESS);
  // The name is refused as the target of a rename too, where no open takes place.
  EXPECT_EQ(SetFileInfo(f, FileInfo(f), u".UEFI-EMU-VOLUME"), EFI_INVALID_PARAMETER);
  f->Close(f);
  // Neither spelling is listed, and none of the refused calls has left an entry.
  EXPECT_EQ(List(root), (std::vector<std::u16string>{u"Empty", u"made.txt", u"Readme.TXT", u"Sub"}));
  EFI_FILE_PROTOCOL *sub = nullptr;
  ASSERT_EQ(Open(u"Sub", R, &sub), EFI_SUCCESS);
  EXPECT_EQ(List(sub), (std::vector<std::u16string>{u".", u"..", u"inner.txt"}));
  sub->Close(sub);
  // The host's file has kept its content: the record was written under its own spelling alone.
  EXPECT_EQ(ReadHostFile(vol + "/.UEFI-EMU-VOLUME"), "made on the host");
  EXPECT_FALSE(HostExists(vol + "/.Uefi-Emu-Volume.tmp"));
  EXPECT_FALSE(HostExists(vol + "/Sub/.UEFI-emu-volume"));
}

} // namespace
} // namespace emu::test
