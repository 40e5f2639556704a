// Files and directories of a FAT volume: directory entries with their long
// names, lookups, creation (short names with ~N tails, long-name slots,
// directories grown by a cluster), removal, renames and moves, file data
// with growth and truncation, time stamps and the volume label.
//
// An open file or directory is a Node, shared by every handle open on the
// same entry and reference counted; a node holds its parent, so a path can
// climb through "..". The file system owns every node.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "emulator/fat/fat_volume.h"
#include "firmware/system_table.h"

namespace emu::fat {

inline constexpr uint8_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04, kAttrVolumeId = 0x08,
                         kAttrDirectory = 0x10, kAttrArchive = 0x20, kAttrLongName = 0x0F;
inline constexpr size_t kEntryBytes = 32;
inline constexpr uint32_t kMaxDirectoryBytes = 65536 * 32;

// One directory entry as found: the short entry and the long name before it.
struct DirRecord {
  std::u16string LongName;  // empty: none
  uint8_t Short[11];
  uint8_t Attr = 0;
  uint8_t CaseFlags = 0;
  uint8_t CreateTenths = 0;
  uint16_t CreateTime = 0, CreateDate = 0, AccessDate = 0, WriteTime = 0, WriteDate = 0;
  uint32_t FirstCluster = 0;
  uint32_t Size = 0;
  uint32_t Offset = 0;     // byte offset of the short entry in its directory
  uint32_t FirstSlot = 0;  // of its first long-name slot (Offset without one)
  std::u16string Name() const;
  bool IsDirectory() const { return Attr & kAttrDirectory; }
};

struct Node {
  Node *Parent = nullptr;   // a reference held; null for the root
  DirRecord Rec;            // the root: a directory record of its own
  std::vector<uint32_t> Chain;
  bool IsRoot = false;
  bool Deleted = false;
  bool Modified = false;    // written since the last time stamp
  uint32_t Refs = 0;
};

// EFI_TIME <-> FAT date and time.
void FatTimeFrom(const EFI_TIME &t, uint16_t &date, uint16_t &time, uint8_t *tenths);
EFI_TIME EfiTimeFrom(uint16_t date, uint16_t time, uint8_t tenths);

class FileSystem {
 public:
  using Clock = std::function<EFI_TIME()>;
  ~FileSystem();
  // Mounts the volume (see Volume::Mount); now gives the time stamps.
  EFI_STATUS Mount(uint64_t volumeBytes, ReadFn read, WriteFn write, bool readOnly, Clock now);
  Volume &Vol() { return vol_; }

  // A new reference to the root (EFI_VOLUME_CORRUPTED when its chain is bad).
  EFI_STATUS OpenRoot(Node **out);
  // Drops a reference (and the node with the last one).
  void Release(Node *n);

  // The entries of a directory, "." and ".." included, label entries left out.
  EFI_STATUS List(Node *dir, std::vector<DirRecord> &out);
  // The entry named name (long or short, either case) in dir.
  EFI_STATUS Find(Node *dir, const std::u16string &name, DirRecord &out, bool &found);
  // A reference to the node of an entry of dir. EFI_VOLUME_CORRUPTED when
  // its chain is bad or shorter than its size.
  EFI_STATUS OpenEntry(Node *dir, const DirRecord &rec, Node **out);
  // Creates name (checked by CleanLongName) in dir and returns a reference.
  EFI_STATUS Create(Node *dir, const std::u16string &name, uint8_t attr, Node **out);
  // Removes the entry of n and frees its clusters; a directory must be empty
  // (EFI_ACCESS_DENIED otherwise).
  EFI_STATUS Remove(Node *n);
  // Gives n the name name in directory to (its own or another).
  EFI_STATUS Rename(Node *n, Node *to, const std::u16string &name);

  EFI_STATUS Read(Node *n, uint64_t pos, size_t size, void *out);
  EFI_STATUS Write(Node *n, uint64_t pos, size_t size, const void *in);
  EFI_STATUS SetSize(Node *n, uint64_t size);
  // Rewrites n's short entry from n->Rec.
  EFI_STATUS SaveEntry(Node *n);
  // Stamps a written file with the modification time (at close and flush).
  EFI_STATUS StampModified(Node *n);
  EFI_TIME Now() const { return now_(); }

  std::u16string Label();
  EFI_STATUS SetLabel(const std::u16string &label);

 private:
  EFI_STATUS ReadDir(Node *dir, std::vector<uint8_t> &bytes);
  EFI_STATUS WriteDir(Node *dir, uint32_t offset, const uint8_t *bytes, size_t size);
  // Slots [first, first + count) free in dir for count entries, the
  // directory grown when needed.
  EFI_STATUS FindSlots(Node *dir, std::vector<uint8_t> &bytes, size_t count, uint32_t &first);
  // Writes rec under name into dir (a new short name unless name is one);
  // rec's offsets are set.
  EFI_STATUS PlaceEntry(Node *dir, const std::u16string &name, DirRecord &rec, const Node *self);
  EFI_STATUS EraseSlots(Node *dir, uint32_t first, uint32_t last);
  EFI_STATUS NewNode(Node *parent, const DirRecord &rec, Node **out);
  uint32_t DirKey(const Node *dir) const;  // the cluster ".." entries store

  Volume vol_;
  Clock now_;
  std::vector<Node *> nodes_;  // every live node
};

} // namespace emu::fat
