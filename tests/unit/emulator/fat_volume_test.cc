// The FAT model over images made by mkfs.fat and mtools (real peers; the
// tests skip when dosfstools or mtools are missing): the three FAT types
// mounted and read, bad boot sectors and corrupt chains refused, writes
// that fsck.fat calls clean, a full volume and a full fixed root, the
// clean-shutdown bit, and failed writes at every point of an update.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/fat/fat_file_system.h"

namespace emu::fat {
namespace {

// Looks in fixed directories, because the sbin ones may not be on an ordinary user's PATH. An
// empty result means not found, which SetUp turns into a skip.
std::string Tool(const char *name) {
  for (const char *dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
    std::string p = std::string(dir) + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

// The clock handed to Mount, so that time stamps are predictable. FAT keeps seconds in steps of
// two, and 8 survives that rounding.
EFI_TIME FixedNow() {
  EFI_TIME t{};
  t.Year = 2026;
  t.Month = 3;
  t.Day = 4;
  t.Hour = 5;
  t.Minute = 6;
  t.Second = 8;
  return t;
}

// The vector image is the disk: Make builds a file with the tools and loads it, Mount reads and
// writes the vector directly, and FsckClean saves it back to the file. A test can therefore patch
// bytes between mounts, and nothing on the host changes until Save.
class FatImage : public ::testing::Test {
 protected:
  void SetUp() override {
    mkfs_ = Tool("mkfs.fat");
    fsck_ = Tool("fsck.fat");
    if (mkfs_.empty() || fsck_.empty() || Tool("mcopy").empty()) GTEST_SKIP() << "dosfstools or mtools missing";
    char tmpl[] = "/tmp/fat-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // TearDown also runs after a skip, when no directory was made, hence the test for an empty
    // name.
    if (!dir_.empty()) ASSERT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0);
  }
  std::string Path(const std::string &n) const { return dir_ + "/" + n; }
  // Commands run inside the scratch directory, so they name files relatively. The redirection is
  // appended to the text and so covers just the last command of a chain joined by &&.
  bool Sh(const std::string &cmd) { return system(("cd '" + dir_ + "' && " + cmd + " >/dev/null 2>&1").c_str()) == 0; }

  // mkfs.fat with args on a fresh image of mib MiB, then the mtools
  // commands (on "img"), and the image loaded into memory.
  void Make(const std::string &args, unsigned kib, const std::vector<std::string> &mtools = {}) {
    // The old image is removed first because truncate would keep its contents, and Make is called
    // repeatedly within one test.
    ASSERT_TRUE(Sh("rm -f img && truncate -s " + std::to_string(kib) + "K img && " + mkfs_ + " --invariant " + args +
                   " img"));
    for (const std::string &c : mtools) ASSERT_TRUE(Sh("MTOOLS_SKIP_CHECK=1 " + c)) << c;
    Load();
  }
  void Load() {
    FILE *f = fopen(Path("img").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    fseek(f, 0, SEEK_END);
    image.resize(size_t(ftell(f)));
    fseek(f, 0, SEEK_SET);
    EXPECT_EQ(fread(image.data(), 1, image.size(), f), image.size());
    fclose(f);
  }
  void Save() {
    FILE *f = fopen(Path("img").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fwrite(image.data(), 1, image.size(), f), image.size());
    fclose(f);
  }
  // fsck.fat -n on the image as it is now: true when it finds nothing.
  bool FsckClean(std::string *report = nullptr) {
    // The tool sees just the file, so the bytes in memory must be written out first.
    Save();
    std::string cmd = fsck_ + " -n '" + Path("img") + "' 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    int rc = p ? pclose(p) : -1;
    if (report) *report = out;
    // The report is searched as well as the exit code, so a mention of differing copies, something
    // wrong or a dirty volume counts as a failure even with exit code 0.
    return rc == 0 && out.find("differ") == std::string::npos && out.find("wrong") == std::string::npos &&
           out.find("Dirty") == std::string::npos;
  }
  EFI_STATUS Mount(FileSystem &fs, uint64_t bytes = 0, bool readOnly = false) {
    // With bytes 0 the volume size is that of the image; another value makes the driver see a
    // smaller or larger partition over the same bytes. The callbacks look at image on each call,
    // so they need this fixture to outlive their use.
    return fs.Mount(
        bytes ? bytes : image.size(),
        [this](uint64_t off, size_t n, void *out) {
          // The offset is checked first because the subtraction is unsigned: with 100 bytes and
          // offset 120 it would wrap to a huge number and let the copy through.
          if (off > image.size() || n > image.size() - off) return false;
          memcpy(out, &image[off], n);
          return true;
        },
        [this](uint64_t off, size_t n, const void *in) {
          // Exactly one write fails: a countdown of 3 lets two pass, reaches 0 on the third and
          // then stays off. The failing write returns before the copy, so it leaves no partial
          // data.
          if (failCountdown_ && --failCountdown_ == 0) return false;
          if (off > image.size() || n > image.size() - off) return false;
          memcpy(&image[off], in, n);
          return true;
        },
        readOnly, FixedNow);
  }
  Geometry Geo() const {
    Geometry g{};
    EXPECT_TRUE(ParseBootSector(image.data(), image.size(), image.size(), g));
    return g;
  }
  void SetFat16(uint32_t cluster, uint16_t v) {
    Geometry g = Geo();
    // Each FAT copy gets the value, so the copies still agree and the damage is in the chain
    // itself. Entries are two bytes, low byte first: cluster 5 lies 10 bytes into a copy.
    for (uint32_t k = 0; k < g.NumFats; ++k) {
      size_t at = (g.ReservedSectors + size_t(k) * g.FatSectors) * g.BytesPerSector + cluster * 2;
      image[at] = uint8_t(v);
      image[at + 1] = uint8_t(v >> 8);
    }
  }
  uint16_t Fat16(uint32_t cluster) const {
    // Reads the first FAT copy.
    size_t at = Geo().ReservedSectors * size_t(Geo().BytesPerSector) + cluster * 2;
    return uint16_t(image[at] | image[at + 1] << 8);
  }

  std::vector<uint8_t> image;
  unsigned failCountdown_ = 0;  // the Nth write from now fails (0: none)

 private:
  std::string dir_, mkfs_, fsck_;
};

// A node for path components from the root; null when one is missing.
Node *Walk(FileSystem &fs, const std::vector<std::u16string> &path, EFI_STATUS *status = nullptr) {
  // Holds one node at a time: a parent is released once its child has been opened or has failed to
  // open. The caller must release the node that is returned.
  Node *cur = nullptr;
  EFI_STATUS s = fs.OpenRoot(&cur);
  for (const std::u16string &p : path) {
    if (EFI_ERROR(s)) break;
    DirRecord r;
    bool found = false;
    s = fs.Find(cur, p, r, found);
    Node *next = nullptr;
    // Find succeeds with found false for a missing name, so that case is turned into an error here
    // to end the walk at the next round.
    if (!EFI_ERROR(s)) s = found ? fs.OpenEntry(cur, r, &next) : EFI_NOT_FOUND;
    fs.Release(cur);
    cur = next;
  }
  if (status) *status = s;
  if (EFI_ERROR(s) && cur) {
    fs.Release(cur);
    cur = nullptr;
  }
  return cur;
}

std::string ReadAll(FileSystem &fs, Node *n) {
  // The length comes from the directory entry, so a size that disagrees with the readable data
  // shows up as a failed read.
  std::string s(n->Rec.Size, '\0');
  EXPECT_EQ(fs.Read(n, 0, s.size(), s.data()), EFI_SUCCESS);
  return s;
}

// The order matters: the first command creates the host file hello that the second one copies
// again, and the listing test expects the root entries in this order.
const std::vector<std::string> kPeerFiles = {
    "printf 'hello\\n' >hello && mcopy -i img hello '::Long File Name.txt'",
    "mmd -i img ::dir1 && mcopy -i img hello ::dir1/A.TXT",
};

TEST_F(FatImage, EachTypeMountsAndReadsWhatMtoolsWrote) {
  struct Case { const char *Args; unsigned Kib; FatType Type; };
  // FAT32 needs at least 65525 clusters. 40960 KiB is 81920 sectors of 512 bytes, so one sector
  // per cluster reaches that number while two would not.
  const Case cases[] = {{"-F 12", 1024, FatType::Fat12}, {"-F 16", 16384, FatType::Fat16},
                        {"-F 32 -s 1", 40960, FatType::Fat32}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Args);
    Make(c.Args, c.Kib, kPeerFiles);
    FileSystem fs;
    ASSERT_EQ(Mount(fs), EFI_SUCCESS);
    EXPECT_EQ(fs.Vol().Geo().Type, c.Type);
    Node *root = nullptr;
    ASSERT_EQ(fs.OpenRoot(&root), EFI_SUCCESS);
    std::vector<DirRecord> all;
    ASSERT_EQ(fs.List(root, all), EFI_SUCCESS);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].Name(), u"Long File Name.txt");  // the slots' checksum holds
    EXPECT_EQ(all[1].Name(), u"dir1");
    fs.Release(root);
    // The case differs from the stored name on purpose: lookups ignore it.
    Node *f = Walk(fs, {u"LONG FILE NAME.TXT"});
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadAll(fs, f), "hello\n");
    fs.Release(f);
    f = Walk(fs, {u"dir1", u"a.txt"});
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadAll(fs, f), "hello\n");
    fs.Release(f);
    EXPECT_EQ(fs.Label(), u"");
  }
}

TEST_F(FatImage, BadBootSectorsAreRefused) {
  Make("-F 16", 16384);
  // At is a byte offset in the boot sector and Bytes replaces the field there, low byte first:
  // {0x00, 0x03} at 11 is 0x0300, or 768.
  struct Case { const char *What; size_t At; std::vector<uint8_t> Bytes; };
  const Case cases[] = {
      {"no jump", 0, {0x00}},
      {"bytes per sector 0", 11, {0x00, 0x00}},
      {"bytes per sector 768", 11, {0x00, 0x03}},
      {"bytes per sector 8192", 11, {0x00, 0x20}},
      {"sectors per cluster 3", 13, {3}},
      {"no reserved sector", 14, {0, 0}},
      {"no FAT", 16, {0}},
      {"media 0x12", 21, {0x12}},
      {"no FAT sectors", 22, {0, 0}},
      {"FAT too small for the clusters", 22, {1, 0}},
      {"total sectors past the volume", 19, {0xFF, 0xFF}},
      {"no root directory slots", 17, {0, 0}},
      {"FATs and root past the volume", 14, {0xFF, 0xFF}},
  };
  std::vector<uint8_t> good = image;
  for (const Case &c : cases) {
    // Starting from the good image each time leaves the patched field as the single reason for a
    // refusal.
    image = good;
    memcpy(&image[c.At], c.Bytes.data(), c.Bytes.size());
    FileSystem fs;
    EXPECT_EQ(Mount(fs), EFI_UNSUPPORTED) << c.What;
  }
  image = good;
  FileSystem fs;
  EXPECT_EQ(Mount(fs, image.size() / 2), EFI_UNSUPPORTED) << "a partition smaller than the volume";
  FileSystem zeros;
  image.assign(image.size(), 0);
  EXPECT_EQ(Mount(zeros), EFI_UNSUPPORTED) << "no boot sector";
}

TEST_F(FatImage, CorruptChainsAndSizesAreRefused) {
  // Clusters of 2 KiB; THREE.BIN takes clusters 3-5 after dir1's 2.
  Make("-F 16 -s 4", 16384,
       {"mmd -i img ::dir1", "head -c 6000 /dev/zero >three && mcopy -i img three ::THREE.BIN",
        "printf 'ok' >ok && mcopy -i img ok ::OK.TXT"});
  // The cases below rely on this layout: 6000 bytes need three clusters of 2048, linked 3, 4, 5
  // and ended by 0xFFFF.
  ASSERT_EQ(Fat16(3), 4);
  ASSERT_EQ(Fat16(5), 0xFFFF);
  // Data clusters are numbered from 2, so the last valid one is ClusterCount + 1 and a link to
  // ClusterCount + 2 is the first one outside the volume.
  Geometry g = Geo();
  // BrokenChain is the first cluster of a chain that is itself invalid, or 0 when it is well
  // formed. Ending THREE.BIN at cluster 4 is such a case: the chain is fine, but its 4096 bytes
  // cannot hold the recorded 6000.
  struct Case { const char *What; std::function<void()> Break; const char16_t *Name; uint32_t BrokenChain; };
  const Case cases[] = {
      {"a cycle", [&] { SetFat16(5, 3); }, u"THREE.BIN", 3},
      {"a link to itself", [&] { SetFat16(4, 4); }, u"THREE.BIN", 3},
      {"a link past the volume", [&] { SetFat16(4, uint16_t(g.ClusterCount + 2)); }, u"THREE.BIN", 3},
      {"a link to a free cluster", [&] { SetFat16(4, 1000); }, u"THREE.BIN", 3},
      {"a link to a bad cluster", [&] { SetFat16(4, 0xFFF7); }, u"THREE.BIN", 3},
      {"a size past the chain", [&] { SetFat16(4, 0xFFFF); }, u"THREE.BIN", 0},
      {"a directory in a cycle", [&] { SetFat16(2, 2); }, u"dir1", 2},
  };
  std::vector<uint8_t> good = image;
  for (const Case &c : cases) {
    image = good;
    c.Break();
    FileSystem fs;
    // Damage in one chain must not prevent the mount; it is reported when the file or directory
    // that owns the chain is opened.
    ASSERT_EQ(Mount(fs), EFI_SUCCESS) << c.What;
    EFI_STATUS s;
    EXPECT_EQ(Walk(fs, {c.Name}, &s), nullptr) << c.What;
    EXPECT_EQ(s, EFI_VOLUME_CORRUPTED) << c.What;
    Node *ok = Walk(fs, {u"OK.TXT"});  // the rest of the volume is served
    ASSERT_NE(ok, nullptr) << c.What;
    EXPECT_EQ(ReadAll(fs, ok), "ok");
    fs.Release(ok);
    std::vector<uint32_t> chain;
    if (c.BrokenChain) EXPECT_EQ(fs.Vol().Chain(c.BrokenChain, chain), EFI_VOLUME_CORRUPTED) << c.What;
  }
}

TEST_F(FatImage, OrphanLongNameSlotsAreIgnored) {
  Make("-F 12", 1024, kPeerFiles);
  // The first slot of "Long File Name.txt" loses its checksum.
  Geometry g = Geo();
  // Byte 13 of a long-name slot holds the checksum of the short name. Inverting it guarantees a
  // mismatch, so the entry must be listed under its 8.3 name instead.
  image[g.RootDirOffset + 13] ^= 0xFF;
  FileSystem fs;
  ASSERT_EQ(Mount(fs), EFI_SUCCESS);
  Node *root = nullptr;
  ASSERT_EQ(fs.OpenRoot(&root), EFI_SUCCESS);
  std::vector<DirRecord> all;
  ASSERT_EQ(fs.List(root, all), EFI_SUCCESS);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0].Name(), u"LONGFI~1.TXT");
  fs.Release(root);
}

// Creates, grows, truncates, renames, moves and deletes; a directory grows
// across clusters. What fsck.fat sees must be clean.
void Exercise(FileSystem &fs) {
  Node *root = nullptr;
  ASSERT_EQ(fs.OpenRoot(&root), EFI_SUCCESS);
  Node *dir = nullptr, *f = nullptr;
  ASSERT_EQ(fs.Create(root, u"A Directory With A Long Name", kAttrDirectory, &dir), EFI_SUCCESS);
  // A name has 19 characters, which takes two long-name slots of 13 characters and a short entry.
  // At 32 bytes a slot, 120 files need 11520 bytes of directory. The two varying letters run from
  // "aa" to "ep".
  for (int i = 0; i < 120; ++i) {
    std::u16string name = u"file number " + std::u16string(1, char16_t(u'a' + i / 26)) +
                          std::u16string(1, char16_t(u'a' + i % 26)) + u".text";
    ASSERT_EQ(fs.Create(dir, name, 0, &f), EFI_SUCCESS) << i;
    ASSERT_EQ(fs.Write(f, 0, 5, "12345"), EFI_SUCCESS);
    fs.Release(f);
  }
  ASSERT_EQ(fs.Create(root, u"grow.bin", 0, &f), EFI_SUCCESS);
  std::vector<uint8_t> big(70000, 0x5A);
  ASSERT_EQ(fs.Write(f, 0, big.size(), big.data()), EFI_SUCCESS);
  // Shrinking to 3000 can leave old 0x5A bytes behind in the last kept cluster. The write at 10000
  // must then make bytes 3000 to 9999 read as zeros, not as that old data.
  ASSERT_EQ(fs.SetSize(f, 3000), EFI_SUCCESS);
  ASSERT_EQ(fs.Write(f, 10000, 3, "end"), EFI_SUCCESS);  // a gap of zeros
  // Filled with ones, so that bytes the read does not deliver cannot pass for the expected zeros.
  std::string back(10003, '\1');
  ASSERT_EQ(fs.Read(f, 0, back.size(), back.data()), EFI_SUCCESS);
  EXPECT_EQ(back.substr(3000, 7000), std::string(7000, '\0'));
  EXPECT_EQ(back.substr(10000), "end");
  ASSERT_EQ(fs.StampModified(f), EFI_SUCCESS);
  fs.Release(f);
  ASSERT_EQ(fs.Create(root, u"gone.txt", 0, &f), EFI_SUCCESS);
  ASSERT_EQ(fs.Write(f, 0, 4, "gone"), EFI_SUCCESS);
  ASSERT_EQ(fs.Remove(f), EFI_SUCCESS);
  // Remove deletes the file but does not give up the node, which still has to be released.
  fs.Release(f);
  ASSERT_EQ(fs.Create(root, u"sub", kAttrDirectory, &f), EFI_SUCCESS);
  ASSERT_EQ(fs.Rename(f, dir, u"Moved Sub Directory"), EFI_SUCCESS);
  // After the move above, f lies inside dir. Putting dir below f would cut both off from the root
  // in a loop.
  EXPECT_EQ(fs.Rename(dir, f, u"into itself"), EFI_ACCESS_DENIED);
  fs.Release(f);
  EXPECT_EQ(fs.Remove(dir), EFI_ACCESS_DENIED);  // not empty
  ASSERT_EQ(fs.SetLabel(u"Fat Test"), EFI_SUCCESS);
  // Labels are stored in upper case.
  EXPECT_EQ(fs.Label(), u"FAT TEST");
  fs.Release(dir);
  fs.Release(root);
}

TEST_F(FatImage, WritesLeaveImagesFsckCallsClean) {
  struct Case { const char *Args; unsigned Kib; };
  const Case cases[] = {{"-F 12", 2048}, {"-F 16", 16384}, {"-F 32 -s 1", 40960}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Args);
    Make(c.Args, c.Kib, kPeerFiles);
    uint32_t before;
    {
      // The inner scope ends this file system before the check, so the second mount can find just
      // what reached the image.
      FileSystem fs;
      ASSERT_EQ(Mount(fs), EFI_SUCCESS);
      before = fs.Vol().FreeClusters();
      Exercise(fs);
      EXPECT_LT(fs.Vol().FreeClusters(), before);
    }
    std::string report;
    EXPECT_TRUE(FsckClean(&report)) << report;
    // Mounted again, the same state is found.
    FileSystem again;
    ASSERT_EQ(Mount(again), EFI_SUCCESS);
    Node *f = Walk(again, {u"a directory with a long name", u"moved sub directory"});
    EXPECT_NE(f, nullptr);
    if (f) again.Release(f);
    f = Walk(again, {u"grow.bin"});
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Rec.Size, 10003u);
    EXPECT_EQ(EfiTimeFrom(f->Rec.WriteDate, f->Rec.WriteTime, 0).Year, 2026);
    again.Release(f);
    EXPECT_EQ(Walk(again, {u"gone.txt"}), nullptr);
  }
}

TEST_F(FatImage, FullVolumeAndFullRootDirectory) {
  // A tiny volume with 16 root slots, so that clusters and directory slots can each be used up
  // quickly.
  Make("-F 12 -r 16", 256);
  FileSystem fs;
  ASSERT_EQ(Mount(fs), EFI_SUCCESS);
  uint32_t free = fs.Vol().FreeClusters();
  Node *root = nullptr, *f = nullptr;
  ASSERT_EQ(fs.OpenRoot(&root), EFI_SUCCESS);
  ASSERT_EQ(fs.Create(root, u"FILL.BIN", 0, &f), EFI_SUCCESS);
  std::vector<uint8_t> block(4096, 1);
  uint64_t at = 0;
  EFI_STATUS s;
  while ((s = fs.Write(f, at, block.size(), block.data())) == EFI_SUCCESS) at += block.size();
  EXPECT_EQ(s, EFI_VOLUME_FULL);
  // at counts just the successful blocks, so equality shows that the size was not moved by the
  // write that ran out of space.
  EXPECT_EQ(f->Rec.Size, at);  // the failed write took nothing
  // One cluster more than were free before the file existed, so it cannot fit even counting the
  // clusters the file already holds.
  EXPECT_EQ(fs.SetSize(f, uint64_t(free + 1) * fs.Vol().Geo().ClusterBytes), EFI_VOLUME_FULL);
  ASSERT_EQ(fs.Remove(f), EFI_SUCCESS);
  fs.Release(f);
  // Removing the file must give back each cluster, including any claimed by the failed calls.
  EXPECT_EQ(fs.Vol().FreeClusters(), free);
  // 16 slots: "NAME0" ... fill them (one is the label-less root's).
  int made = 0;
  while ((s = fs.Create(root, u"N" + std::u16string(1, char16_t(u'A' + made)), 0, &f)) == EFI_SUCCESS) {
    fs.Release(f);
    ++made;
  }
  EXPECT_EQ(s, EFI_VOLUME_FULL);
  // Two-letter upper-case names need no long-name slots and empty files no clusters, so the slots
  // alone set the limit. Reaching 16 also requires reusing the slot of the deleted FILL.BIN.
  EXPECT_EQ(made, 16);
  fs.Release(root);
  std::string report;
  EXPECT_TRUE(FsckClean(&report)) << report;
}

TEST_F(FatImage, CleanBitIsClearedOnlyDuringAnUpdate) {
  Make("-F 16", 16384);
  // In FAT16, bit 15 of entry 1 is set when the volume was shut down properly.
  ASSERT_TRUE(Fat16(1) & 0x8000);
  FileSystem fs;
  ASSERT_EQ(Mount(fs), EFI_SUCCESS);
  ASSERT_EQ(fs.Vol().BeginUpdate(), EFI_SUCCESS);
  EXPECT_FALSE(Fat16(1) & 0x8000);
  ASSERT_EQ(fs.Vol().EndUpdate(), EFI_SUCCESS);
  EXPECT_TRUE(Fat16(1) & 0x8000);
  // A volume found dirty stays dirty: the firmware did not check it.
  SetFat16(1, 0x7FFF);
  FileSystem dirty;
  ASSERT_EQ(Mount(dirty), EFI_SUCCESS);
  Node *root = nullptr, *f = nullptr;
  ASSERT_EQ(dirty.OpenRoot(&root), EFI_SUCCESS);
  ASSERT_EQ(dirty.Create(root, u"X", 0, &f), EFI_SUCCESS);
  dirty.Release(f);
  dirty.Release(root);
  // The value is unchanged after a complete update, so ending it did not set the bit that was
  // already clear at mount time.
  EXPECT_EQ(Fat16(1), 0x7FFF);
  // Read-only: nothing changes.
  FileSystem ro;
  ASSERT_EQ(Mount(ro, 0, true), EFI_SUCCESS);
  ASSERT_EQ(ro.OpenRoot(&root), EFI_SUCCESS);
  EXPECT_EQ(ro.Create(root, u"Y", 0, &f), EFI_WRITE_PROTECTED);
  ro.Release(root);
}

TEST_F(FatImage, Fat32FsInfoFollowsTheFreeCount) {
  Make("-F 32 -s 1", 40960, kPeerFiles);
  FileSystem fs;
  ASSERT_EQ(Mount(fs), EFI_SUCCESS);
  Exercise(fs);
  Geometry g = fs.Vol().Geo();
  ASSERT_NE(g.FsInfoSector, 0u);
  const uint8_t *info = &image[size_t(g.FsInfoSector) * g.BytesPerSector];
  uint32_t recorded;
  // Offset 488 of the FSInfo sector holds the free cluster count. The pointer into image stays
  // valid because the vector is not resized after loading.
  memcpy(&recorded, info + 488, 4);
  EXPECT_EQ(recorded, fs.Vol().FreeClusters());
}

TEST_F(FatImage, FailedWritesAtEveryPointAreReported) {
  Make("-F 12", 1024, kPeerFiles);
  std::vector<uint8_t> good = image;
  // Fails the first write, then the second and so on, each time on a fresh copy, until the whole
  // sequence completes before the countdown runs out.
  for (unsigned n = 1;; ++n) {
    image = good;
    FileSystem fs;
    ASSERT_EQ(Mount(fs), EFI_SUCCESS);
    // Set after the mount, so n counts just the writes of the operations below.
    failCountdown_ = n;
    Node *root = nullptr, *dir = nullptr, *f = nullptr;
    ASSERT_EQ(fs.OpenRoot(&root), EFI_SUCCESS);
    EFI_STATUS s = fs.Create(root, u"New Directory", kAttrDirectory, &dir);
    if (!EFI_ERROR(s)) {
      s = fs.Create(dir, u"a file with a long name.txt", 0, &f);
      if (!EFI_ERROR(s)) {
        s = fs.Write(f, 0, 5000, std::string(5000, 'x').data());
        if (!EFI_ERROR(s)) s = fs.Rename(f, root, u"moved.txt");
        if (!EFI_ERROR(s)) s = fs.Remove(f);
        // Nodes are released on the failure paths too; s keeps the first error, since later steps
        // are skipped.
        fs.Release(f);
      }
      fs.Release(dir);
    }
    fs.Release(root);
    // Zero means the planned failure happened; a remainder means the sequence made fewer than n
    // writes.
    bool failed = failCountdown_ == 0;
    // Must be cleared before the next mount, or a leftover count could fail a write there.
    failCountdown_ = 0;
    if (!failed) {
      EXPECT_EQ(s, EFI_SUCCESS);
      // Guards against a run that hardly writes and would make the loop prove nothing.
      EXPECT_GT(n, 5u);
      break;
    }
    EXPECT_TRUE(EFI_ERROR(s)) << "write " << n << " failed unreported";
    FileSystem after;  // whatever was left can be mounted again
    EXPECT_EQ(Mount(after), EFI_SUCCESS);
  }
}

} // namespace
} // namespace emu::fat
