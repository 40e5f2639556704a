// Fuzzes the FAT driver's model over a disk image described sparsely (a
// FAT32 volume is tens of MiB, nearly all zeros): a little-endian u32
// volume size in 512-byte sectors (capped at 80 MiB), then chunks of a u32
// sector number, a u8 sector count and that many sectors (a short last
// chunk is zero-filled). Mounted, every directory is walked and every file
// read; then files and directories are created, written, grown, cut,
// renamed and removed and the label set, first through the model, then
// through EFI_FILE_PROTOCOL (paths with "." and "..", directory reads,
// GetInfo and SetInfo). Nothing may crash, hang or leak, and the free count
// never exceeds the volume.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "emulator/fat/fat_file_protocol.h"

namespace {

using namespace emu::fat;
constexpr uint64_t kSector = 512;

struct SparseDisk {
  uint64_t Sectors = 0;
  std::map<uint64_t, std::vector<uint8_t>> Data;
  bool Io(uint64_t off, size_t n, uint8_t *buf, const uint8_t *in) {
    if (off > Sectors * kSector || n > Sectors * kSector - off) return false;
    while (n) {
      uint64_t s = off / kSector, within = off % kSector;
      size_t k = size_t(kSector - within) < n ? size_t(kSector - within) : n;
      auto it = Data.find(s);
      if (in) {
        if (it == Data.end()) it = Data.emplace(s, std::vector<uint8_t>(kSector, 0)).first;
        memcpy(it->second.data() + within, in, k);
        in += k;
      } else {
        if (it == Data.end()) memset(buf, 0, k);
        else memcpy(buf, it->second.data() + within, k);
        buf += k;
      }
      off += k;
      n -= k;
    }
    return true;
  }
};

EFI_TIME Now() {
  EFI_TIME t{};
  t.Year = 2026;
  t.Month = 1;
  t.Day = 1;
  return t;
}

void Walk(FileSystem &fs, Node *dir, int depth, size_t &budget) {
  std::vector<DirRecord> all;
  if (EFI_ERROR(fs.List(dir, all))) return;
  for (const DirRecord &r : all) {
    if (budget == 0) return;
    --budget;
    if (r.Short[0] == '.') continue;
    Node *n = nullptr;
    if (EFI_ERROR(fs.OpenEntry(dir, r, &n))) continue;
    if (r.IsDirectory()) {
      if (depth < 6) Walk(fs, n, depth + 1, budget);
    } else {
      std::vector<uint8_t> bytes(n->Rec.Size < (1u << 20) ? n->Rec.Size : (1u << 20));
      fs.Read(n, 0, bytes.size(), bytes.data());
    }
    DirRecord found;
    bool hit = false;
    fs.Find(dir, r.Name(), found, hit);
    fs.Release(n);
  }
}

void Change(FileSystem &fs, Node *root) {
  Node *dir = nullptr, *f = nullptr;
  if (!EFI_ERROR(fs.Create(root, u"A Long Directory Name", kAttrDirectory, &dir))) {
    if (!EFI_ERROR(fs.Create(dir, u"file with a long name.txt", 0, &f))) {
      std::vector<uint8_t> bytes(5000, 0x41);
      fs.Write(f, 0, bytes.size(), bytes.data());
      fs.Write(f, 9000, 10, bytes.data());
      fs.SetSize(f, 100);
      fs.Rename(f, root, u"RENAMED.TXT");
      fs.StampModified(f);
      fs.Remove(f);
      fs.Release(f);
    }
    fs.Remove(dir);
    fs.Release(dir);
  }
  for (int i = 0; i < 3; ++i)
    if (!EFI_ERROR(fs.Create(root, u"NEW" + std::u16string(1, char16_t(u'0' + i)), 0, &f))) fs.Release(f);
  fs.SetLabel(u"FUZZ");
  fs.Label();
}

void ThroughProtocol(SimpleFileSystem &sfs) {
  InitSimpleFileSystem(&sfs);
  EFI_FILE_PROTOCOL *root = nullptr, *f = nullptr;
  if (sfs.Protocol.OpenVolume(&sfs.Protocol, &root) != EFI_SUCCESS) return;
  alignas(8) uint8_t buf[1024];
  for (int i = 0; i < 300; ++i) {
    UINTN n = sizeof buf;
    if (root->Read(root, &n, buf) != EFI_SUCCESS || n == 0) break;
  }
  EFI_GUID infoId = EFI_FILE_INFO_ID, fsId = EFI_FILE_SYSTEM_INFO_ID;
  const UINT64 rwc = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;
  CHAR16 created[] = u"dir\\..\\.\\Protocol File Name.txt";
  if (root->Open(root, &f, created, rwc, 0) == EFI_SUCCESS) {
    UINTN n = 5;
    f->Write(f, &n, const_cast<char *>("12345"));
    n = sizeof buf;
    if (f->GetInfo(f, &infoId, &n, buf) == EFI_SUCCESS) {
      auto *info = reinterpret_cast<EFI_FILE_INFO *>(buf);
      const char16_t name[] = u"\\moved.txt";
      memcpy(info->FileName, name, sizeof name);
      info->Size = SIZE_OF_EFI_FILE_INFO + sizeof name;
      info->FileSize = 3;
      f->SetInfo(f, &infoId, UINTN(info->Size), info);
    }
    f->Delete(f);
  }
  UINTN n = sizeof buf;
  root->GetInfo(root, &fsId, &n, buf);
  CHAR16 up[] = u"..";
  if (root->Open(root, &f, up, EFI_FILE_MODE_READ, 0) == EFI_SUCCESS) f->Close(f);
  root->Close(root);
  CloseFatHandles(&sfs);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  SparseDisk disk;
  uint32_t sectors;
  memcpy(&sectors, data, 4);
  disk.Sectors = sectors % (80u * 2048u) + 1;
  for (size_t at = 4; at + 5 <= size;) {
    uint32_t first;
    memcpy(&first, data + at, 4);
    uint8_t count = data[at + 4];
    at += 5;
    for (uint32_t k = 0; k < count && uint64_t(first) + k < disk.Sectors; ++k) {
      std::vector<uint8_t> s(kSector, 0);
      size_t n = size - at < kSector ? size - at : kSector;
      memcpy(s.data(), data + at, n);
      at += n;
      disk.Data[uint64_t(first) + k] = std::move(s);
    }
    if (count == 0) break;
  }
  SimpleFileSystem sfs;
  FileSystem &fs = sfs.Fs;
  EFI_STATUS s = fs.Mount(
      disk.Sectors * kSector, [&](uint64_t off, size_t n, void *out) { return disk.Io(off, n, static_cast<uint8_t *>(out), nullptr); },
      [&](uint64_t off, size_t n, const void *in) { return disk.Io(off, n, nullptr, static_cast<const uint8_t *>(in)); },
      false, Now);
  if (EFI_ERROR(s)) return 0;
  Node *root = nullptr;
  if (EFI_ERROR(fs.OpenRoot(&root))) return 0;
  size_t budget = 2000;
  Walk(fs, root, 0, budget);
  Change(fs, root);
  if (fs.Vol().FreeClusters() > fs.Vol().Geo().ClusterCount) abort();
  fs.Release(root);
  ThroughProtocol(sfs);
  if (fs.Vol().FreeClusters() > fs.Vol().Geo().ClusterCount) abort();
  return 0;
}
