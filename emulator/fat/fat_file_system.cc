// FAT files and directories.
#include "emulator/fat/fat_file_system.h"

#include <algorithm>
#include <cstring>

#include "emulator/fat/fat_names.h"

namespace emu::fat {
namespace {

// Values on disk are little-endian, so the helpers build them byte by byte: the bytes 34 12 read
// as 0x1234. This works for any host byte order and for entry offsets with no particular
// alignment.
uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t *p) { return uint32_t(Get16(p)) | uint32_t(Get16(p + 2)) << 16; }
void Put16(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t *p, uint32_t v) {
  Put16(p, uint16_t(v));
  Put16(p + 2, uint16_t(v >> 16));
}

// The low six attribute bits must equal 0x0F exactly. That value includes the volume-label bit, so
// IsLabel has to rule out long-name slots first, or each of them would pass for a label.
bool IsLongSlot(const uint8_t *e) { return (e[11] & 0x3F) == kAttrLongName; }
bool IsLabel(const uint8_t *e) { return !IsLongSlot(e) && (e[11] & kAttrVolumeId); }

// Byte offsets of the 13 UTF-16 units in a long-name slot. The gaps skip the attribute, type and
// checksum bytes at 11 to 13 and the cluster field at 26, which are not name text.
constexpr size_t kSlotOffsets[kLfnChars] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Builds the 32-byte entry from r. LongName, Offset and FirstSlot have no place in it, so
// PlaceEntry writes the long name separately. The high half of the cluster number is stored only
// on FAT32, and a directory's size is stored as 0.
void EncodeShort(const DirRecord &r, bool fat32, uint8_t *e) {
  memset(e, 0, kEntryBytes);
  memcpy(e, r.Short, 11);
  e[11] = r.Attr;
  e[12] = r.CaseFlags;
  e[13] = r.CreateTenths;
  Put16(e + 14, r.CreateTime);
  Put16(e + 16, r.CreateDate);
  Put16(e + 18, r.AccessDate);
  Put16(e + 20, fat32 ? uint16_t(r.FirstCluster >> 16) : 0);
  Put16(e + 22, r.WriteTime);
  Put16(e + 24, r.WriteDate);
  Put16(e + 26, uint16_t(r.FirstCluster));
  Put32(e + 28, r.IsDirectory() ? 0 : r.Size);
}

// Inverse of EncodeShort. It leaves LongName, Offset and FirstSlot for List to fill in, since they
// depend on where the entry was found. The high cluster word is ignored unless the volume is
// FAT32.
void DecodeShort(const uint8_t *e, bool fat32, DirRecord &r) {
  memcpy(r.Short, e, 11);
  r.Attr = e[11];
  r.CaseFlags = e[12];
  r.CreateTenths = e[13];
  r.CreateTime = Get16(e + 14);
  r.CreateDate = Get16(e + 16);
  r.AccessDate = Get16(e + 18);
  r.WriteTime = Get16(e + 22);
  r.WriteDate = Get16(e + 24);
  r.FirstCluster = (fat32 ? uint32_t(Get16(e + 20)) << 16 : 0) | Get16(e + 26);
  r.Size = r.IsDirectory() ? 0 : Get32(e + 28);
}

void Stamp(DirRecord &r, const EFI_TIME &now, bool create) {
  uint16_t date, time;
  uint8_t tenths;
  FatTimeFrom(now, date, time, &tenths);
  if (create) {
    r.CreateDate = date;
    r.CreateTime = time;
    r.CreateTenths = tenths;
  }
  r.WriteDate = date;
  r.WriteTime = time;
  r.AccessDate = date;
}

} // namespace

// The case flags matter only for an entry without a long name, where they can change the case of
// the short name's text.
std::u16string DirRecord::Name() const { return LongName.empty() ? ShortNameText(Short, CaseFlags) : LongName; }

// Packs the year since 1980, month and day into date, and hours, minutes and two-second units into
// time. For example, 2024-03-15 13:45:31 gives 0x586F and 0x6DAF. A date outside the accepted
// ranges becomes 1980-01-01 00:00.
void FatTimeFrom(const EFI_TIME &t, uint16_t &date, uint16_t &time, uint8_t *tenths) {
  if (t.Year < 1980 || t.Month < 1 || t.Month > 12 || t.Day < 1 || t.Day > 31) {
    date = uint16_t(1 << 5 | 1);  // 1980-01-01
    time = 0;
    if (tenths) *tenths = 0;
    return;
  }
  // The year field has seven bits, so 127 (2107) is its largest value and later years are held
  // there.
  unsigned year = t.Year > 2107 ? 127 : t.Year - 1980u;
  date = uint16_t(year << 9 | unsigned(t.Month) << 5 | t.Day);
  time = uint16_t(unsigned(t.Hour % 24) << 11 | unsigned(t.Minute % 60) << 5 | (t.Second % 60) / 2);
  // Counts hundredths of a second from 0 to 199. The odd second that the two-second field drops is
  // kept here as 100, so 31.25 s stores 15 in time and 125 here.
  if (tenths) *tenths = uint8_t((t.Second % 2) * 100 + t.Nanosecond / 10000000 % 100);
}

// Unpacks what FatTimeFrom packs, clamping fields read from disk that are out of range, such as
// month 0 or second 62. A date of 0 means no time was recorded and yields an all-zero EFI_TIME.
EFI_TIME EfiTimeFrom(uint16_t date, uint16_t time, uint8_t tenths) {
  EFI_TIME t{};
  if (date == 0) return t;
  t.Year = uint16_t(1980 + (date >> 9));
  t.Month = uint8_t(std::clamp((date >> 5) & 15, 1, 12));
  t.Day = uint8_t(std::max(date & 31, 1));
  t.Hour = uint8_t(std::min(time >> 11, 23));
  t.Minute = uint8_t(std::min((time >> 5) & 63, 59));
  // With 15 in the seconds field and 125 in tenths, this gives 30 + 1 = 31 seconds, and the
  // remaining 25 hundredths become 250,000,000 ns. A tenths value of 200 or more is ignored.
  unsigned sec = (time & 31) * 2u + (tenths < 200 ? tenths / 100u : 0);
  t.Second = uint8_t(std::min(sec, 59u));
  t.Nanosecond = tenths < 200 ? (tenths % 100u) * 10000000u : 0;
  t.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  return t;
}

// Deletes nodes whatever their reference counts, so no Node pointer may be used once the file
// system is gone.
FileSystem::~FileSystem() {
  for (Node *n : nodes_) delete n;
}

EFI_STATUS FileSystem::Mount(uint64_t volumeBytes, ReadFn read, WriteFn write, bool readOnly, Clock now) {
  now_ = std::move(now);
  return vol_.Mount(volumeBytes, std::move(read), std::move(write), readOnly);
}

// The root is stored as 0 even on FAT32, where its record does hold a real first cluster.
uint32_t FileSystem::DirKey(const Node *dir) const { return dir->IsRoot ? 0 : dir->Rec.FirstCluster; }

EFI_STATUS FileSystem::OpenRoot(Node **out) {
  // There is one root node at a time. Sharing it lets a chain grown through one reference be seen
  // through the others.
  for (Node *n : nodes_)
    if (n->IsRoot) {
      ++n->Refs;
      *out = n;
      return EFI_SUCCESS;
    }
  Node *root = new Node{};
  root->IsRoot = true;
  root->Rec.Attr = kAttrDirectory;
  memset(root->Rec.Short, ' ', 11);
  // A FAT32 root is an ordinary cluster chain. On FAT12 and FAT16 it is a fixed region outside the
  // cluster area, so Chain stays empty and ReadDir and WriteDir address it by byte offset.
  if (vol_.Geo().Type == FatType::Fat32) {
    root->Rec.FirstCluster = vol_.Geo().RootCluster;
    EFI_STATUS s = vol_.Chain(root->Rec.FirstCluster, root->Chain);
    if (EFI_ERROR(s)) {
      delete root;
      return s;
    }
  }
  root->Refs = 1;
  nodes_.push_back(root);
  *out = root;
  return EFI_SUCCESS;
}

// Each node holds a reference to its parent, so freeing a node drops one reference there too, and
// the loop climbs until a count stays above zero. Closing the last handle on a\b.txt frees the
// file, then a, then the root if nothing else holds them. A null n is accepted.
void FileSystem::Release(Node *n) {
  while (n && --n->Refs == 0) {
    Node *parent = n->Parent;
    nodes_.erase(std::find(nodes_.begin(), nodes_.end(), n));
    delete n;
    n = parent;
  }
}

EFI_STATUS FileSystem::ReadDir(Node *dir, std::vector<uint8_t> &bytes) {
  const Geometry &g = vol_.Geo();
  if (dir->IsRoot && g.Type != FatType::Fat32) {
    bytes.assign(size_t(g.RootEntries) * kEntryBytes, 0);
    return vol_.ReadBytes(g.RootDirOffset, bytes.size(), bytes.data()) ? EFI_SUCCESS : EFI_DEVICE_ERROR;
  }
  // A directory is at most kMaxDirectoryBytes; clusters past that are not read.
  uint64_t size = std::min<uint64_t>(uint64_t(dir->Chain.size()) * g.ClusterBytes, kMaxDirectoryBytes);
  bytes.assign(size_t(size), 0);
  return vol_.ReadChain(dir->Chain, 0, bytes.size(), bytes.data());
}

EFI_STATUS FileSystem::WriteDir(Node *dir, uint32_t offset, const uint8_t *bytes, size_t size) {
  const Geometry &g = vol_.Geo();
  if (dir->IsRoot && g.Type != FatType::Fat32) {
    // The fixed root region cannot grow, and a write past its end would land in whatever follows
    // it on the volume.
    if (offset + size > uint64_t(g.RootEntries) * kEntryBytes) return EFI_VOLUME_CORRUPTED;
    return vol_.WriteBytes(g.RootDirOffset + offset, size, bytes) ? EFI_SUCCESS : EFI_DEVICE_ERROR;
  }
  return vol_.WriteChain(dir->Chain, offset, size, bytes);
}

// Walks the raw slots once, collecting long-name parts until the short entry they belong to turns
// up. The long name is used only if its parts are complete and its checksum fits; otherwise the
// entry is reported under its short name.
EFI_STATUS FileSystem::List(Node *dir, std::vector<DirRecord> &out) {
  out.clear();
  std::vector<uint8_t> bytes;
  EFI_STATUS s = ReadDir(dir, bytes);
  if (EFI_ERROR(s)) return s;
  bool fat32 = vol_.Geo().Type == FatType::Fat32;
  std::u16string parts;
  bool inLong = false;
  uint32_t expect = 0, longStart = 0;
  uint8_t sum = 0;
  for (uint32_t off = 0; off + kEntryBytes <= bytes.size(); off += kEntryBytes) {
    const uint8_t *e = &bytes[off];
    // A first byte of 0 marks the end of the directory; 0xE5 below marks a single erased slot and
    // breaks off any long name being collected.
    if (e[0] == 0) break;
    if (e[0] == 0xE5) {
      inLong = false;
      continue;
    }
    if (IsLongSlot(e)) {
      uint32_t ord = e[0] & 0x1F;
      // Bit 0x40 marks the first slot on disk, which holds the last part of the name. Its ordinal
      // gives the number of parts, so 0x42 starts a two-part name and reserves 26 characters.
      if (e[0] & 0x40) {
        inLong = ord >= 1 && ord <= 20;
        parts.assign(size_t(ord) * kLfnChars, u'\0');
        expect = ord;
        sum = e[13];
        longStart = off;
      } else if (!inLong || ord != expect - 1 || e[13] != sum) {
        inLong = false;
        continue;
      } else {
        expect = ord;
      }
      if (!inLong) continue;
      for (size_t i = 0; i < kLfnChars; ++i) parts[(expect - 1) * kLfnChars + i] = char16_t(Get16(e + kSlotOffsets[i]));
      continue;
    }
    // The parts count down to 1 directly before the short entry, so a long name is complete only
    // if 1 was the last ordinal seen.
    bool hadLong = inLong && expect == 1;
    inLong = false;
    if (IsLabel(e)) continue;
    DirRecord r;
    DecodeShort(e, fat32, r);
    r.Offset = r.FirstSlot = off;
    // The checksum ties the long name to this short entry. If it differs, FirstSlot stays equal to
    // Offset, so a later removal erases only the short entry and not slots that may belong to
    // something else.
    if (hadLong && ShortNameChecksum(e) == sum) {
      // A name whose length is a multiple of 13 fills its slots with no terminator. find then
      // returns npos and substr takes the whole text.
      size_t end = parts.find(u'\0');
      r.LongName = parts.substr(0, end);
      r.FirstSlot = longStart;
    }
    out.push_back(r);
  }
  return EFI_SUCCESS;
}

// A missing name is not an error: the status is EFI_SUCCESS and found is false. Status reports
// only failures to read the directory, so callers must check both.
EFI_STATUS FileSystem::Find(Node *dir, const std::u16string &name, DirRecord &out, bool &found) {
  found = false;
  std::vector<DirRecord> all;
  EFI_STATUS s = List(dir, all);
  if (EFI_ERROR(s)) return s;
  for (const DirRecord &r : all) {
    if (r.Short[0] == '.') continue;  // "." and ".." are resolved by paths
    if ((!r.LongName.empty() && NamesMatch(r.LongName, name)) || NamesMatch(ShortNameText(r.Short, 0), name)) {
      out = r;
      found = true;
      return EFI_SUCCESS;
    }
  }
  return EFI_SUCCESS;
}

// Loads the whole cluster chain and checks it against the record before the node is registered, so
// a corrupt entry leaves no node behind. A directory needs at least one cluster; a file may have
// none if its size is 0. The new node takes a reference on parent.
EFI_STATUS FileSystem::NewNode(Node *parent, const DirRecord &rec, Node **out) {
  Node *n = new Node{};
  n->Rec = rec;
  EFI_STATUS s = vol_.Chain(rec.FirstCluster, n->Chain);
  uint64_t bytes = uint64_t(n->Chain.size()) * vol_.Geo().ClusterBytes;
  if (!EFI_ERROR(s) && (rec.IsDirectory() ? n->Chain.empty() : rec.Size > bytes)) s = EFI_VOLUME_CORRUPTED;
  if (EFI_ERROR(s)) {
    delete n;
    return s;
  }
  n->Parent = parent;
  ++parent->Refs;
  n->Refs = 1;
  nodes_.push_back(n);
  *out = n;
  return EFI_SUCCESS;
}

EFI_STATUS FileSystem::OpenEntry(Node *dir, const DirRecord &rec, Node **out) {
  for (Node *n : nodes_)
    if (n->Parent == dir && !n->Deleted && n->Rec.Offset == rec.Offset) {
      ++n->Refs;
      *out = n;
      return EFI_SUCCESS;
    }
  return NewNode(dir, rec, out);
}

// Looks for count adjacent free slots, where a slot is free if erased or at or past the end mark.
// Nothing is marked as taken, so the caller must write the slots before searching again.
EFI_STATUS FileSystem::FindSlots(Node *dir, std::vector<uint8_t> &bytes, size_t count, uint32_t &first) {
  size_t slots = bytes.size() / kEntryBytes, run = 0;
  bool ended = false;
  for (size_t i = 0; i < slots; ++i) {
    uint8_t b = bytes[i * kEntryBytes];
    ended |= b == 0;
    if (ended || b == 0xE5) {
      if (++run == count) {
        first = uint32_t((i + 1 - count) * kEntryBytes);
        return EFI_SUCCESS;
      }
    } else {
      run = 0;
    }
  }
  const Geometry &g = vol_.Geo();
  if (dir->IsRoot && g.Type != FatType::Fat32) return EFI_VOLUME_FULL;
  // Free slots at the end of the directory count towards the run. With 128 slots, the last 2 free
  // and 3 wanted, 32 bytes are missing, so one 4096-byte cluster is added and first becomes 126 *
  // 32 = 4032.
  uint64_t missing = (count - run) * kEntryBytes;
  uint32_t clusters = uint32_t((missing + g.ClusterBytes - 1) / g.ClusterBytes);
  if (bytes.size() + uint64_t(clusters) * g.ClusterBytes > kMaxDirectoryBytes) return EFI_VOLUME_FULL;
  EFI_STATUS s = vol_.Extend(dir->Chain, clusters, true);
  if (EFI_ERROR(s)) return s;
  first = uint32_t((slots - run) * kEntryBytes);
  bytes.resize(bytes.size() + size_t(clusters) * g.ClusterBytes, 0);
  return EFI_SUCCESS;
}

// Chooses a short name that no other entry in dir uses, then writes the long-name slots and the
// short entry in one piece. The caller's rec receives the names and offsets. Any old entry is left
// in place, so Rename erases it afterwards.
EFI_STATUS FileSystem::PlaceEntry(Node *dir, const std::u16string &name, DirRecord &rec, const Node *self) {
  std::vector<DirRecord> all;
  EFI_STATUS s = List(dir, all);
  if (EFI_ERROR(s)) return s;
  auto taken = [&](const uint8_t *shortName) {
    for (const DirRecord &r : all)
      if ((!self || r.Offset != self->Rec.Offset) && memcmp(r.Short, shortName, 11) == 0) return true;
    return false;
  };
  uint8_t shortName[11];
  bool needLong = !ExactShortName(name, shortName) || taken(shortName);
  if (needLong) {
    std::u16string upper;
    for (char16_t c : name) upper.push_back(FoldChar(c));
    // A name that fits 8.3 apart from its case uses its folded form as the short name. Only if
    // that fails or is taken are numbered tails tried, from 1 up to 999999.
    if (!ExactShortName(upper, shortName) || taken(shortName)) {
      uint8_t basis[11];
      ShortNameBasis(name, basis);
      uint32_t n = 1;
      for (; n <= 999999; ++n) {
        ApplyNumericTail(basis, n, shortName);
        if (!taken(shortName)) break;
      }
      if (n > 999999) return EFI_ACCESS_DENIED;
    }
  }
  memcpy(rec.Short, shortName, 11);
  rec.CaseFlags = 0;
  rec.LongName = needLong ? name : u"";
  // Rounds up to whole slots of 13 characters: a 20-character name needs 2 long slots, plus one
  // for the short entry.
  size_t longSlots = needLong ? (name.size() + kLfnChars - 1) / kLfnChars : 0;
  std::vector<uint8_t> bytes;
  if (EFI_ERROR(s = ReadDir(dir, bytes))) return s;
  uint32_t first;
  if (EFI_ERROR(s = FindSlots(dir, bytes, longSlots + 1, first))) return s;
  std::vector<uint8_t> slots((longSlots + 1) * kEntryBytes, 0);
  uint8_t sum = ShortNameChecksum(shortName);
  for (size_t k = 0; k < longSlots; ++k) {
    uint8_t *e = &slots[k * kEntryBytes];
    size_t ord = longSlots - k;  // the first slot holds the last part
    e[0] = uint8_t(ord | (k == 0 ? 0x40 : 0));
    e[11] = kAttrLongName;
    e[13] = sum;
    for (size_t i = 0; i < kLfnChars; ++i) {
      size_t at = (ord - 1) * kLfnChars + i;
      // The text is followed by one 0 and then 0xFFFF filler. A 20-character name puts characters
      // 13 to 19, the 0 and five fillers into its first slot; a name that exactly fills its slots
      // gets neither.
      uint16_t c = at < name.size() ? name[at] : at == name.size() ? 0 : 0xFFFF;
      Put16(e + kSlotOffsets[i], c);
    }
  }
  EncodeShort(rec, vol_.Geo().Type == FatType::Fat32, &slots[longSlots * kEntryBytes]);
  rec.FirstSlot = first;
  rec.Offset = uint32_t(first + longSlots * kEntryBytes);
  return WriteDir(dir, first, slots.data(), slots.size());
}

// Erases from the first long-name slot to the short entry, both included. If a write fails midway,
// List ignores the long parts left without their starting slot and still finds the entry by its
// short name.
EFI_STATUS FileSystem::EraseSlots(Node *dir, uint32_t first, uint32_t last) {
  for (uint32_t off = first; off <= last; off += kEntryBytes) {
    uint8_t mark = 0xE5;
    EFI_STATUS s = WriteDir(dir, off, &mark, 1);
    if (EFI_ERROR(s)) return s;
  }
  return EFI_SUCCESS;
}

// Writes the entry and, for a directory, a first cluster holding "." and "..". The name is not
// looked up here, so a caller that needs it to be unique must call Find first.
EFI_STATUS FileSystem::Create(Node *dir, const std::u16string &name, uint8_t attr, Node **out) {
  std::u16string clean;
  if (!CleanLongName(name, clean)) return EFI_INVALID_PARAMETER;
  EFI_STATUS s = vol_.BeginUpdate();
  if (EFI_ERROR(s)) return s;
  DirRecord rec;
  bool isDir = attr & kAttrDirectory;
  rec.Attr = uint8_t((attr & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive)) |
                     (isDir ? kAttrDirectory : kAttrArchive));
  Stamp(rec, now_(), true);
  // Stays empty for a file, which gets its first cluster when data is written.
  std::vector<uint32_t> chain;
  // The directory's contents are written before PlaceEntry links it into dir, so the new entry
  // never points to a cluster that lacks its dot entries.
  if (isDir) {
    s = vol_.Extend(chain, 1, true);
    if (!EFI_ERROR(s)) {
      rec.FirstCluster = chain[0];
      uint8_t dots[2 * kEntryBytes];
      DirRecord dot = rec;
      memset(dot.Short, ' ', 11);
      dot.Short[0] = '.';
      EncodeShort(dot, vol_.Geo().Type == FatType::Fat32, dots);
      dot.Short[1] = '.';
      dot.FirstCluster = DirKey(dir);
      EncodeShort(dot, vol_.Geo().Type == FatType::Fat32, dots + kEntryBytes);
      s = vol_.WriteChain(chain, 0, sizeof dots, dots);
    }
  }
  if (!EFI_ERROR(s)) s = PlaceEntry(dir, clean, rec, nullptr);
  // Nothing refers to the new directory's cluster if a step failed, so it is given back. For a
  // file the chain is empty.
  if (EFI_ERROR(s)) vol_.Truncate(chain, 0);
  // Once BeginUpdate has succeeded, EndUpdate must run on failure paths too, and the earlier error
  // takes precedence over its own. The other updating methods follow the same pattern.
  EFI_STATUS e = vol_.EndUpdate();
  if (EFI_ERROR(s)) return s;
  if (EFI_ERROR(e)) return e;
  return NewNode(dir, rec, out);
}

EFI_STATUS FileSystem::Remove(Node *n) {
  if (n->IsRoot || n->Deleted) return EFI_ACCESS_DENIED;
  if (n->Rec.IsDirectory()) {
    std::vector<DirRecord> all;
    EFI_STATUS s = List(n, all);
    if (EFI_ERROR(s)) return s;
    for (const DirRecord &r : all)
      if (r.Short[0] != '.') return EFI_ACCESS_DENIED;
  }
  EFI_STATUS s = vol_.BeginUpdate();
  if (EFI_ERROR(s)) return s;
  // The entry goes first and the clusters are freed only if that worked, so a failed erase does
  // not leave an entry pointing to freed clusters.
  s = EraseSlots(n->Parent, n->Rec.FirstSlot, n->Rec.Offset);
  if (!EFI_ERROR(s)) {
    vol_.Truncate(n->Chain, 0);
    n->Rec.FirstCluster = 0;
    // The node lives on while handles refer to it. The flag makes later writes fail and keeps
    // SaveEntry from writing into a slot that may now belong to another entry.
    n->Deleted = true;
  }
  EFI_STATUS e = vol_.EndUpdate();
  return EFI_ERROR(s) ? s : e;
}

EFI_STATUS FileSystem::Rename(Node *n, Node *to, const std::u16string &name) {
  std::u16string clean;
  if (!CleanLongName(name, clean)) return EFI_INVALID_PARAMETER;
  if (n->IsRoot || n->Deleted) return EFI_ACCESS_DENIED;
  for (Node *up = to; up; up = up->Parent)
    if (up == n) return EFI_ACCESS_DENIED;  // into itself
  DirRecord other;
  bool found;
  EFI_STATUS s = Find(to, clean, other, found);
  if (EFI_ERROR(s)) return s;
  // The name may match the very entry being renamed, as when Readme.txt becomes README.TXT. That
  // is allowed, while a match with a different entry is refused.
  bool self = found && to == n->Parent && other.Offset == n->Rec.Offset;
  if (found && !self) return EFI_ACCESS_DENIED;
  if (self && other.Name() == clean) return EFI_SUCCESS;
  if (EFI_ERROR(s = vol_.BeginUpdate())) return s;
  DirRecord rec = n->Rec;
  // The new entry is written before the old one is erased, so a failure in between leaves the item
  // listed twice rather than not at all.
  s = PlaceEntry(to, clean, rec, to == n->Parent ? n : nullptr);
  if (!EFI_ERROR(s)) s = EraseSlots(n->Parent, n->Rec.FirstSlot, n->Rec.Offset);
  // A directory that moves must have its ".." entry, the second slot of its first cluster, point
  // to the new parent. The entry is changed only if it really is "..".
  if (!EFI_ERROR(s) && to != n->Parent && rec.IsDirectory()) {
    uint8_t dotdot[kEntryBytes];
    s = vol_.ReadChain(n->Chain, kEntryBytes, kEntryBytes, dotdot);
    if (!EFI_ERROR(s) && dotdot[0] == '.' && dotdot[1] == '.') {
      uint32_t key = DirKey(to);
      Put16(dotdot + 20, vol_.Geo().Type == FatType::Fat32 ? uint16_t(key >> 16) : 0);
      Put16(dotdot + 26, uint16_t(key));
      s = vol_.WriteChain(n->Chain, kEntryBytes, kEntryBytes, dotdot);
    }
  }
  if (!EFI_ERROR(s)) {
    n->Rec = rec;
    if (to != n->Parent) {
      // The new parent's reference is taken before the old one is dropped. Release can climb from
      // old through its ancestors, and to may be one of them.
      ++to->Refs;
      Node *old = n->Parent;
      n->Parent = to;
      Release(old);
    }
  }
  EFI_STATUS e = vol_.EndUpdate();
  return EFI_ERROR(s) ? s : e;
}

// Reads along the cluster chain without consulting Rec.Size, so the caller must limit pos and size
// to the end of the file.
EFI_STATUS FileSystem::Read(Node *n, uint64_t pos, size_t size, void *out) {
  return vol_.ReadChain(n->Chain, pos, size, out);
}

// Rewrites only the 32-byte short entry at Rec.Offset; a changed name needs PlaceEntry. The root
// has no entry of its own, and a deleted node's slot is no longer its own, so both return success
// without writing.
EFI_STATUS FileSystem::SaveEntry(Node *n) {
  if (n->IsRoot || n->Deleted) return EFI_SUCCESS;
  uint8_t e[kEntryBytes];
  EncodeShort(n->Rec, vol_.Geo().Type == FatType::Fat32, e);
  return WriteDir(n->Parent, n->Rec.Offset, e, sizeof e);
}

// Overwrites or extends a file and saves its entry. SetSize opens another update inside this one,
// so BeginUpdate and EndUpdate have to nest.
EFI_STATUS FileSystem::Write(Node *n, uint64_t pos, size_t size, const void *in) {
  if (n->Deleted) return EFI_ACCESS_DENIED;
  if (pos > 0xFFFFFFFFull || size > 0xFFFFFFFFull - pos) return EFI_VOLUME_FULL;  // past FAT's 4 GiB
  uint64_t end = pos + size;
  EFI_STATUS s = vol_.BeginUpdate();
  if (EFI_ERROR(s)) return s;
  if (end > n->Rec.Size) {
    // With 4096-byte clusters, writing 200 bytes at 5000 to a 100-byte file first grows it to
    // 5000, zeroing 100 to 4999, and then sets the size to 5200. With no gap, the current size is
    // passed and no zeros are written.
    s = SetSize(n, pos > n->Rec.Size ? pos : n->Rec.Size);  // the gap reads as zeros
    uint64_t cb = vol_.Geo().ClusterBytes;
    uint64_t need = (end + cb - 1) / cb;
    if (!EFI_ERROR(s) && need > n->Chain.size()) {
      s = vol_.Extend(n->Chain, uint32_t(need - n->Chain.size()), false);
      if (!EFI_ERROR(s)) n->Rec.FirstCluster = n->Chain[0];
    }
  }
  if (!EFI_ERROR(s)) s = vol_.WriteChain(n->Chain, pos, size, in);
  if (!EFI_ERROR(s)) {
    if (end > n->Rec.Size) n->Rec.Size = uint32_t(end);
    n->Modified = true;
    s = SaveEntry(n);
  }
  EFI_STATUS e = vol_.EndUpdate();
  return EFI_ERROR(s) ? s : e;
}

// Grows or shrinks a file to size bytes. A directory is refused because its length is given by its
// chain, not by its entry.
EFI_STATUS FileSystem::SetSize(Node *n, uint64_t size) {
  if (n->Deleted || n->Rec.IsDirectory()) return EFI_ACCESS_DENIED;
  if (size > 0xFFFFFFFFull) return EFI_VOLUME_FULL;
  EFI_STATUS s = vol_.BeginUpdate();
  if (EFI_ERROR(s)) return s;
  uint64_t cb = vol_.Geo().ClusterBytes, old = n->Rec.Size;
  // Clusters needed, rounded up: with 4096-byte clusters, 4097 bytes need 2 and 0 bytes need none.
  uint64_t need = (size + cb - 1) / cb;
  if (need > n->Chain.size()) s = vol_.Extend(n->Chain, uint32_t(need - n->Chain.size()), false);
  if (!EFI_ERROR(s) && size > old) {
    // Zeroing starts at the old size, not at a cluster boundary, because the rest of the old last
    // cluster may hold stale bytes. It goes in pieces of at most 1 MiB to bound the buffer.
    std::vector<uint8_t> zeros(size_t(std::min<uint64_t>(size - old, 1 << 20)), 0);
    for (uint64_t at = old; !EFI_ERROR(s) && at < size; at += zeros.size())
      s = vol_.WriteChain(n->Chain, at, size_t(std::min<uint64_t>(zeros.size(), size - at)), zeros.data());
  }
  if (!EFI_ERROR(s)) {
    vol_.Truncate(n->Chain, size_t(need));
    n->Rec.FirstCluster = n->Chain.empty() ? 0 : n->Chain[0];
    n->Rec.Size = uint32_t(size);
    n->Modified = true;
    s = SaveEntry(n);
  }
  EFI_STATUS e = vol_.EndUpdate();
  return EFI_ERROR(s) ? s : e;
}

// Does nothing unless data or size changed since the last stamp, so closing a file that was only
// read leaves its times alone. Otherwise the write time and access date are renewed and the
// archive bit is set.
EFI_STATUS FileSystem::StampModified(Node *n) {
  if (!n->Modified || n->IsRoot || n->Deleted || vol_.ReadOnly()) return EFI_SUCCESS;
  EFI_STATUS s = vol_.BeginUpdate();
  if (EFI_ERROR(s)) return s;
  Stamp(n->Rec, now_(), false);
  n->Rec.Attr |= kAttrArchive;
  n->Modified = false;
  s = SaveEntry(n);
  EFI_STATUS e = vol_.EndUpdate();
  return EFI_ERROR(s) ? s : e;
}

// Prefers the label entry in the root directory and falls back to the boot sector's label field.
// An empty string means no label or one that could not be read.
std::u16string FileSystem::Label() {
  Node *root = nullptr;
  std::vector<uint8_t> bytes;
  uint8_t raw[11];
  bool have = false;
  if (!EFI_ERROR(OpenRoot(&root)) && !EFI_ERROR(ReadDir(root, bytes))) {
    for (size_t off = 0; off + kEntryBytes <= bytes.size() && bytes[off]; off += kEntryBytes)
      if (bytes[off] != 0xE5 && IsLabel(&bytes[off])) {
        memcpy(raw, &bytes[off], 11);
        have = true;
        break;
      }
  }
  if (root) Release(root);
  if (!have) {
    uint8_t boot[512];
    size_t at = vol_.Geo().LabelOffset;
    // The signature 0x29, five bytes before the label, shows that the label field is present. "NO
    // NAME" is the conventional filler for an unlabelled volume, so it counts as no label.
    if (!vol_.ReadBytes(0, sizeof boot, boot) || boot[at - 5] != 0x29 || memcmp(boot + at, "NO NAME    ", 11) == 0)
      return u"";
    memcpy(raw, boot + at, 11);
  }
  std::u16string label;
  for (uint8_t c : raw) label.push_back(char16_t(c));
  while (!label.empty() && label.back() == u' ') label.pop_back();
  return label;
}

// Keeps the root directory's label entry and the boot sector in step, since Label may read either.
// An empty label erases the entry and puts "NO NAME" in the boot sector.
EFI_STATUS FileSystem::SetLabel(const std::u16string &label) {
  if (label.size() > 11) return EFI_INVALID_PARAMETER;
  uint8_t raw[11];
  memset(raw, ' ', 11);
  for (size_t i = 0; i < label.size(); ++i) {
    char16_t c = FoldChar(label[i]);
    uint8_t probe[11];
    std::u16string one(1, c);
    // Each character is tested alone as a one-letter short name, which applies the short-name
    // character rules without the 8.3 shape. Spaces are let through separately.
    if (c != u' ' && !ExactShortName(one, probe)) return EFI_INVALID_PARAMETER;
    raw[i] = uint8_t(c);
  }
  Node *root = nullptr;
  EFI_STATUS s = OpenRoot(&root);
  if (EFI_ERROR(s)) return s;
  if (EFI_ERROR(s = vol_.BeginUpdate())) {
    Release(root);
    return s;
  }
  std::vector<uint8_t> bytes;
  s = ReadDir(root, bytes);
  uint32_t at = UINT32_MAX;
  for (uint32_t off = 0; !EFI_ERROR(s) && off + kEntryBytes <= bytes.size() && bytes[off]; off += kEntryBytes)
    if (bytes[off] != 0xE5 && IsLabel(&bytes[off])) {
      at = off;
      break;
    }
  if (!EFI_ERROR(s)) {
    if (label.empty() && at != UINT32_MAX) {
      s = EraseSlots(root, at, at);
    } else if (!label.empty()) {
      // An existing label entry is overwritten in place, which avoids a second one; a free slot is
      // sought only if there is none.
      if (at == UINT32_MAX) s = FindSlots(root, bytes, 1, at);
      if (!EFI_ERROR(s)) {
        DirRecord rec;
        memcpy(rec.Short, raw, 11);
        rec.Attr = kAttrVolumeId;
        Stamp(rec, now_(), true);
        uint8_t e[kEntryBytes];
        EncodeShort(rec, vol_.Geo().Type == FatType::Fat32, e);
        s = WriteDir(root, at, e, sizeof e);
      }
    }
  }
  uint8_t boot[512];
  size_t lo = vol_.Geo().LabelOffset;
  if (!EFI_ERROR(s) && vol_.ReadBytes(0, sizeof boot, boot) && boot[lo - 5] == 0x29) {
    memcpy(boot + lo, label.empty() ? reinterpret_cast<const uint8_t *>("NO NAME    ") : raw, 11);
    if (!vol_.WriteBytes(0, sizeof boot, boot)) s = EFI_DEVICE_ERROR;
    // FAT32 keeps a copy of the boot sector; it gets the same label.
    uint64_t copy = uint64_t(vol_.Geo().BackupBoot) * vol_.Geo().BytesPerSector;
    uint8_t backup[512];
    // A copy offset of 0 means there is no backup sector; without this test the main boot sector
    // would be processed again.
    if (copy && vol_.ReadBytes(copy, sizeof backup, backup) && backup[lo - 5] == 0x29) {
      memcpy(backup + lo, boot + lo, 11);
      if (!vol_.WriteBytes(copy, sizeof backup, backup)) s = EFI_DEVICE_ERROR;
    }
  }
  EFI_STATUS e = vol_.EndUpdate();
  Release(root);
  return EFI_ERROR(s) ? s : e;
}

} // namespace emu::fat
