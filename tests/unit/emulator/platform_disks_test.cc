// Block devices over disk images: MBR (primary and logical) and GPT
// partitions as child handles with their HD nodes, bounds of block and
// disk I/O, and damaged tables.
#include <cstring>

#include "emulator/storage/crc32.h"
#include "firmware/block_io.h"
#include "firmware/disk_io.h"
#include "platform_fixture.h"

namespace emu::test {
namespace {

// Builds disk images byte by byte, boots the firmware on them and checks which partitions appear
// as child block devices. MbrDisk and GptDisk write the tables, Boot saves the images to scratch
// files and attaches them in order, and Partitions decodes the last device path node of each
// partition handle. The tests index the result of Handles directly, so they count on a disk coming
// before its partitions and on partitions coming in table order.
EFI_GUID gBlockIo = EFI_BLOCK_IO_PROTOCOL_GUID;
EFI_GUID gDiskIo = EFI_DISK_IO_PROTOCOL_GUID;
EFI_GUID gDevPath = EFI_DEVICE_PATH_PROTOCOL_GUID;
constexpr uint32_t kSectors = 2048;

// Copies the value in host byte order, which gives the little-endian fields of the disk tables on
// a little-endian host.
void Put32(std::string &d, size_t at, uint32_t v) { memcpy(&d[at], &v, 4); }
void Put64(std::string &d, size_t at, uint64_t v) { memcpy(&d[at], &v, 8); }

void MbrEntry(std::string &d, size_t sector, int slot, uint8_t type, uint32_t start, uint32_t size) {
  // The table starts at byte 446 of its sector with 16 bytes per slot: slot 1 of sector 200 is at
  // 102400 + 446 + 16 = 102862. The same layout serves the MBR and the EBRs.
  size_t e = sector * 512 + 446 + 16 * size_t(slot);
  d[e + 4] = char(type);
  Put32(d, e + 8, start);
  Put32(d, e + 12, size);
  d[sector * 512 + 510] = char(0x55);
  d[sector * 512 + 511] = char(0xAA);
}

std::string MbrDisk() {
  std::string d(kSectors * 512, '\0');
  Put32(d, 440, 0xCAFEF00D);
  MbrEntry(d, 0, 0, 0x0C, 63, 100);
  MbrEntry(d, 0, 1, 0x05, 200, 400);          // extended
  MbrEntry(d, 0, 2, 0x83, 5000, 10);          // past the disk: left out
  // Starts in an EBR have two bases. A logical partition counts from its own EBR, so 200 + 10 =
  // 210 and 400 + 5 = 405, while the link to the next EBR counts from the start of the extended
  // partition, so 200 + 200 = 400.
  MbrEntry(d, 200, 0, 0x83, 10, 50);          // logical 5 at 210
  MbrEntry(d, 200, 1, 0x05, 200, 100);        // next EBR at 400
  MbrEntry(d, 400, 0, 0x83, 5, 20);           // logical 6 at 405
  memcpy(&d[63 * 512], "FIRST", 5);
  memcpy(&d[210 * 512], "LOGICAL", 7);
  return d;
}

std::string GptDisk(bool breakPrimary) {
  std::string d(kSectors * 512, '\0');
  // The protective entry, which covers everything after sector 0.
  MbrEntry(d, 0, 0, 0xEE, 1, kSectors - 1);
  auto header = [&](uint64_t my, uint64_t alt, uint64_t entries) {
    std::string h(512, '\0');
    memcpy(&h[0], "EFI PART", 8);
    Put32(h, 8, 0x00010000);
    Put32(h, 12, 92);
    Put64(h, 24, my);
    Put64(h, 32, alt);
    // The first usable sector: the MBR, the header and 32 sectors of entries (128 of 128 bytes)
    // fill 0 to 33. The end mirrors this, with the last usable sector at 2014, the backup entries
    // from 2015 and the backup header at 2047.
    Put64(h, 40, 34);
    Put64(h, 48, kSectors - 34);
    Put64(h, 72, entries);
    Put32(h, 80, 128);
    Put32(h, 84, 128);
    return h;
  };
  std::string entries(128 * 128, '\0');
  for (int i = 0; i < 2; ++i) {
    size_t e = size_t(i) * 128 + (i ? 128 : 0);  // entries 1 and 3; entry 2 unused
    entries[e] = 1;                              // type GUID: nonzero
    entries[e + 16] = char(0x10 + i);            // unique GUID
    Put64(entries, e + 32, i ? 1000 : 100);
    // The last sector is inclusive, so 100 to 199 makes a partition of 100 sectors.
    Put64(entries, e + 40, i ? 1099 : 199);
  }
  uint32_t ecrc = Crc32(reinterpret_cast<const uint8_t *>(entries.data()), entries.size());
  std::string primary = header(1, kSectors - 1, 2), backup = header(kSectors - 1, 1, kSectors - 33);
  for (std::string *h : {&primary, &backup}) {
    // The checksum of the entries lies inside the 92 bytes that the header checksum covers, so it
    // has to be stored first. The header's own field at 16 is still zero while the sum is taken,
    // as the format requires.
    Put32(*h, 88, ecrc);
    Put32(*h, 16, Crc32(reinterpret_cast<const uint8_t *>(h->data()), 92));
  }
  if (breakPrimary) primary[100 - 90] ^= 1;  // header checksum no longer holds
  d.replace(512, 512, primary);
  d.replace(2 * 512, entries.size(), entries);
  d.replace((kSectors - 33) * 512, entries.size(), entries);
  d.replace((kSectors - 1) * 512, 512, backup);
  memcpy(&d[100 * 512], "GPT-ONE", 7);
  return d;
}

class DisksTest : public PlatformTest {
protected:
  void Boot(const std::vector<std::string> &images, bool readOnly = false) {
    Machine m;
    m.VariableStoreFile = ScratchPath("vars");
    for (size_t i = 0; i < images.size(); ++i) {
      std::string path = ScratchPath("disk" + std::to_string(i) + ".img");
      WriteHostFile(path, images[i]);
      DiskDesc d;
      d.ImageFile = path;
      d.ReadOnly = readOnly;
      m.Disks.push_back(d);
    }
    Start(m);
  }
  EFI_BLOCK_IO_PROTOCOL *Block(EFI_HANDLE h) {
    void *p = nullptr;
    EXPECT_EQ(bs->HandleProtocol(h, &gBlockIo, &p), EFI_SUCCESS);
    return static_cast<EFI_BLOCK_IO_PROTOCOL *>(p);
  }
  // The last node before the end node of h's device path.
  std::vector<uint8_t> LastNode(EFI_HANDLE h) {
    void *p = nullptr;
    EXPECT_EQ(bs->HandleProtocol(h, &gDevPath, &p), EFI_SUCCESS);
    const uint8_t *n = static_cast<const uint8_t *>(p), *last = n;
    // Each node carries its length, header included, in bytes 2 and 3, low byte first. On a path
    // with nothing but the end node, last stays on that node.
    while (n[0] != END_DEVICE_PATH_TYPE) {
      last = n;
      n += n[2] | (n[3] << 8);
    }
    return std::vector<uint8_t>(last, last + (last[2] | (last[3] << 8)));
  }
  struct Part {
    uint32_t Number;
    uint64_t Start, Size;
    uint8_t SigType;
  };
  std::vector<Part> Partitions() {
    std::vector<Part> out;
    for (EFI_HANDLE h : Handles(gBlockIo)) {
      // Whole disks have block I/O too, but no hard drive node to decode.
      if (!Block(h)->Media->LogicalPartition) continue;
      std::vector<uint8_t> n = LastNode(h);
      EXPECT_EQ(n[0], MEDIA_DEVICE_PATH);
      EXPECT_EQ(n[1], MEDIA_HARDDRIVE_DP);
      Part p{};
      // The fields are copied out by their offsets in the hard drive node: number at 4, start at
      // 8, size at 16 and signature type at 41, after the 16-byte signature and the format byte.
      memcpy(&p.Number, &n[4], 4);
      memcpy(&p.Start, &n[8], 8);
      memcpy(&p.Size, &n[16], 8);
      p.SigType = n[41];
      out.push_back(p);
    }
    return out;
  }
};

TEST_F(DisksTest, MbrPrimaryAndLogicalPartitions) {
  Boot({MbrDisk()});
  std::vector<Part> parts = Partitions();
  // Entry 1 and the two logical partitions. The extended entry is only a container, and the one
  // starting at 5000 lies outside the 2048 sectors.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].Number, 1u);
  EXPECT_EQ(parts[0].Start, 63u);
  EXPECT_EQ(parts[0].Size, 100u);
  EXPECT_EQ(parts[1].Number, 5u);
  EXPECT_EQ(parts[1].Start, 210u);
  EXPECT_EQ(parts[2].Number, 6u);
  EXPECT_EQ(parts[2].Start, 405u);
  EXPECT_EQ(parts[0].SigType, SIGNATURE_TYPE_MBR);

  std::vector<EFI_HANDLE> hs = Handles(gBlockIo);
  EFI_BLOCK_IO_PROTOCOL *disk = Block(hs[0]), *first = Block(hs[1]);
  EXPECT_FALSE(disk->Media->LogicalPartition);
  EXPECT_EQ(disk->Media->LastBlock, kSectors - 1u);
  // Block numbers are relative to the partition, so 100 blocks end at 99.
  EXPECT_EQ(first->Media->LastBlock, 99u);
  char buf[1024];
  ASSERT_EQ(first->ReadBlocks(first, first->Media->MediaId, 0, 512, buf), EFI_SUCCESS);
  EXPECT_EQ(std::string(buf, 5), "FIRST");
  struct {
    UINT32 Media;
    EFI_LBA Lba;
    UINTN Size;
    EFI_STATUS Want;
  } io[] = {
      {first->Media->MediaId, 99, 512, EFI_SUCCESS},
      {first->Media->MediaId, 99, 1024, EFI_INVALID_PARAMETER},  // runs past the partition
      {first->Media->MediaId, 100, 512, EFI_INVALID_PARAMETER},
      {first->Media->MediaId, 0, 100, EFI_BAD_BUFFER_SIZE},
      {first->Media->MediaId + 1, 0, 512, EFI_MEDIA_CHANGED},
  };
  for (auto &c : io) EXPECT_EQ(first->ReadBlocks(first, c.Media, c.Lba, c.Size, buf), c.Want) << c.Lba;
  memcpy(buf, "WRITTEN", 7);
  ASSERT_EQ(first->WriteBlocks(first, first->Media->MediaId, 1, 512, buf), EFI_SUCCESS);
  // Block 1 of a partition that starts at 63 is sector 64 of the image, and the write must have
  // reached the host file.
  EXPECT_EQ(ReadHostFile(ScratchPath("disk0.img")).substr(64 * 512, 7), "WRITTEN");

  void *p = nullptr;
  ASSERT_EQ(bs->HandleProtocol(hs[2], &gDiskIo, &p), EFI_SUCCESS);
  auto *dio = static_cast<EFI_DISK_IO_PROTOCOL *>(p);
  // hs[2] is logical partition 5 at sector 210, which begins with LOGICAL; skipping 2 bytes leaves
  // GICAL.
  ASSERT_EQ(dio->ReadDisk(dio, first->Media->MediaId, 2, 5, buf), EFI_SUCCESS);  // unaligned
  EXPECT_EQ(std::string(buf, 5), "GICAL");
  // The partition has 50 * 512 = 25600 bytes, and 4 bytes from 25598 would run 2 past its end.
  EXPECT_EQ(dio->ReadDisk(dio, first->Media->MediaId, 50 * 512 - 2, 4, buf), EFI_INVALID_PARAMETER);
}

TEST_F(DisksTest, GptPartitionsAndTheBackupHeader) {
  // Both rounds expect the same partitions: in the second, the primary header fails its checksum
  // and they have to come from the backup.
  for (bool broken : {false, true}) {
    Boot({GptDisk(broken)});
    std::vector<Part> parts = Partitions();
    ASSERT_EQ(parts.size(), 2u) << broken;
    EXPECT_EQ(parts[0].Number, 1u);
    EXPECT_EQ(parts[0].Start, 100u);
    EXPECT_EQ(parts[0].Size, 100u);
    EXPECT_EQ(parts[1].Number, 3u);
    EXPECT_EQ(parts[1].Start, 1000u);
    EXPECT_EQ(parts[0].SigType, SIGNATURE_TYPE_GUID);
    Stop();
  }
}

TEST_F(DisksTest, DamagedTablesGiveNoPartitionsAndReadOnlyDisksRefuseWrites) {
  std::string noSig = MbrDisk();
  noSig[510] = 0;
  std::string loop = MbrDisk();
  // A start of 0 counts from the extended partition at 200, so the second EBR links back to the
  // first. The walk has to end there and still give partitions 1, 5 and 6 once each.
  MbrEntry(loop, 400, 1, 0x05, 0, 100);  // an EBR chain pointing back
  std::string gpt = GptDisk(false);
  gpt[(kSectors - 1) * 512] ^= 1;        // both headers broken
  // This hits the stored checksum of the primary header, while the line before hits the first
  // signature byte of the backup, so neither copy can stand in for the other.
  gpt[512 + 16] ^= 1;
  Boot({noSig, loop, gpt}, true);
  std::vector<Part> parts = Partitions();
  EXPECT_EQ(parts.size(), 3u);  // only the looped disk's three
  std::vector<EFI_HANDLE> hs = Handles(gBlockIo);
  EFI_BLOCK_IO_PROTOCOL *d = Block(hs[0]);
  char buf[512] = {};
  EXPECT_EQ(d->WriteBlocks(d, d->Media->MediaId, 0, 512, buf), EFI_WRITE_PROTECTED);
  EXPECT_TRUE(d->Media->ReadOnly);
}

TEST_F(DisksTest, CdromBootImagesBecomeChildren) {
  std::string iso(64 * 2048, '\0');
  // The boot record descriptor has its fixed place at block 17, and its field at 0x47 gives the
  // block of the boot catalog.
  size_t vd = 17 * 2048;
  iso[vd] = 0;
  memcpy(&iso[vd + 1], "CD001", 5);
  iso[vd + 6] = 1;
  const uint8_t bootSystemId[] = {
      0x45, 0x4C, 0x20, 0x54, 0x4F, 0x52, 0x49, 0x54, 0x4F, 0x20, 0x53, 0x50,
      0x45, 0x43, 0x49, 0x46, 0x49, 0x43, 0x41, 0x54, 0x49, 0x4F, 0x4E};  // El Torito's identifier
  memcpy(&iso[vd + 7], bootSystemId, sizeof bootSystemId);
  Put32(iso, vd + 0x47, 20);  // boot catalog
  size_t cat = 20 * 2048;
  iso[cat] = 1;
  iso[cat + 30] = char(0x55);
  iso[cat + 31] = char(0xAA);
  uint16_t sum = 0;
  // The sixteen 16-bit words of the validation entry must add up to zero. With the checksum field
  // still zero they give 0x0001 + 0xAA55 = 0xAA56, so the field becomes 0x55AA.
  for (int i = 0; i < 32; i += 2) sum = uint16_t(sum + (uint8_t(iso[cat + i]) | (uint8_t(iso[cat + i + 1]) << 8)));
  uint16_t fix = uint16_t(0 - sum);
  memcpy(&iso[cat + 28], &fix, 2);
  iso[cat + 32] = char(0x88);  // bootable initial entry: 8 virtual sectors at block 30
  iso[cat + 38] = 8;
  Put32(iso, cat + 40, 30);
  memcpy(&iso[30 * 2048], "BOOTIMG", 7);
  std::string path = ScratchPath("cd.iso");
  WriteHostFile(path, iso);
  Machine m;
  m.VariableStoreFile = ScratchPath("vars");
  DiskDesc d;
  d.ImageFile = path;
  d.CdRom = true;
  m.Disks.push_back(d);
  Start(m);
  std::vector<EFI_HANDLE> hs = Handles(gBlockIo);
  ASSERT_EQ(hs.size(), 2u);
  EFI_BLOCK_IO_PROTOCOL *disk = Block(hs[0]), *boot = Block(hs[1]);
  EXPECT_EQ(disk->Media->BlockSize, 2048u);
  // The test asked only for CdRom on the descriptor; read-only and removable have to follow from
  // that.
  EXPECT_TRUE(disk->Media->ReadOnly && disk->Media->RemovableMedia);
  EXPECT_EQ(boot->Media->LastBlock, 1u);  // 8 x 512 bytes = 2 blocks
  std::vector<uint8_t> n = LastNode(hs[1]);
  EXPECT_EQ(n[1], MEDIA_CDROM_DP);
  uint64_t start;
  memcpy(&start, &n[8], 8);
  EXPECT_EQ(start, 30u);
  std::vector<char> buf(2048);
  // Block 0 of the child is block 30 of the disc, where the marker was written.
  ASSERT_EQ(boot->ReadBlocks(boot, boot->Media->MediaId, 0, 2048, buf.data()), EFI_SUCCESS);
  EXPECT_EQ(std::string(buf.data(), 7), "BOOTIMG");
}

} // namespace
} // namespace emu::test
