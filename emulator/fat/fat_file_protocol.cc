// EFI_FILE_PROTOCOL over FAT nodes.
#include "emulator/fat/fat_file_protocol.h"

#include <cstring>
#include <set>

#include "emulator/fat/fat_names.h"
#include "emulator/storage/file_info_records.h"

namespace emu::fat {
namespace {

// Implements the EFI file protocol on top of reference-counted FAT nodes. OpenVolume and FileOpen
// wrap a node in a FileHandle, and the other protocol calls get back to it through FromThis, which
// accepts just the addresses in LiveHandles. A handle owns one node reference, given back in
// FreeHandle, where FileClose, FileDelete and CloseFatHandles all end. Paths are resolved by Walk,
// which stops short of the last component so that opening, creating and renaming can share it.
constexpr uint64_t kValidModes[] = {EFI_FILE_MODE_READ, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE,
                                    EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE};
constexpr size_t kMaxPathChars = 4096;
// Attributes a caller may change through SetInfo. The directory bit is left out because it must
// keep matching the node.
constexpr uint8_t kKeptAttributes = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
const EFI_GUID kFileInfoId = EFI_FILE_INFO_ID;
const EFI_GUID kFsInfoId = EFI_FILE_SYSTEM_INFO_ID;
const EFI_GUID kLabelId = EFI_FILE_SYSTEM_VOLUME_LABEL_ID;

// Protocol has to stay the first member, since FromThis casts the protocol pointer straight to a
// FileHandle.
struct FileHandle {
  EFI_FILE_PROTOCOL Protocol;  // first
  SimpleFileSystem *Sfs;
  Node *N;                     // a reference held
  bool Writable;
  uint64_t Position = 0;       // files: byte offset; directories: entry offset
};

// The set is not deleted, so it stays usable while other static objects are being destroyed.
std::set<FileHandle *> &LiveHandles() {
  static std::set<FileHandle *> *live = new std::set<FileHandle *>;
  return *live;
}

// Looks the address up before anything is read through it, so a null or already closed handle
// yields null rather than an access to freed memory.
FileHandle *FromThis(EFI_FILE_PROTOCOL *p) {
  FileHandle *h = reinterpret_cast<FileHandle *>(p);
  return p && LiveHandles().count(h) ? h : nullptr;
}

// Declared ahead because NewHandle fills the protocol table with them.
EFI_STATUS EFIAPI FileOpen(EFI_FILE_PROTOCOL *, EFI_FILE_PROTOCOL **, CHAR16 *, UINT64, UINT64);
EFI_STATUS EFIAPI FileClose(EFI_FILE_PROTOCOL *);
EFI_STATUS EFIAPI FileDelete(EFI_FILE_PROTOCOL *);
EFI_STATUS EFIAPI FileRead(EFI_FILE_PROTOCOL *, UINTN *, VOID *);
EFI_STATUS EFIAPI FileWrite(EFI_FILE_PROTOCOL *, UINTN *, VOID *);
EFI_STATUS EFIAPI FileGetPosition(EFI_FILE_PROTOCOL *, UINT64 *);
EFI_STATUS EFIAPI FileSetPosition(EFI_FILE_PROTOCOL *, UINT64);
EFI_STATUS EFIAPI FileGetInfo(EFI_FILE_PROTOCOL *, EFI_GUID *, UINTN *, VOID *);
EFI_STATUS EFIAPI FileSetInfo(EFI_FILE_PROTOCOL *, EFI_GUID *, UINTN, VOID *);
EFI_STATUS EFIAPI FileFlush(EFI_FILE_PROTOCOL *);

// Takes over the reference to n.
FileHandle *NewHandle(SimpleFileSystem *sfs, Node *n, bool writable) {
  FileHandle *h = new FileHandle{};
  h->Protocol.Revision = EFI_FILE_PROTOCOL_REVISION;
  h->Protocol.Open = FileOpen;
  h->Protocol.Close = FileClose;
  h->Protocol.Delete = FileDelete;
  h->Protocol.Read = FileRead;
  h->Protocol.Write = FileWrite;
  h->Protocol.GetPosition = FileGetPosition;
  h->Protocol.SetPosition = FileSetPosition;
  h->Protocol.GetInfo = FileGetInfo;
  h->Protocol.SetInfo = FileSetInfo;
  h->Protocol.Flush = FileFlush;
  h->Sfs = sfs;
  h->N = n;
  h->Writable = writable;
  LiveHandles().insert(h);
  return h;
}

// Stamping and releasing need the file system, so they precede the delete. The stamp's status is
// dropped, so FileClose cannot report it. FileDelete also comes here after Remove, so
// StampModified has to accept a deleted node.
void FreeHandle(FileHandle *h) {
  if (h->Writable) h->Sfs->Fs.StampModified(h->N);
  h->Sfs->Fs.Release(h->N);
  LiveHandles().erase(h);
  delete h;
}

// The root is tested separately because it has no directory entry of its own that would carry the
// directory bit.
bool IsDir(const Node *n) { return n->IsRoot || n->Rec.IsDirectory(); }

std::vector<uint8_t> BuildFileInfo(FileSystem &fs, const DirRecord &r, bool root, uint64_t physical) {
  std::u16string name = root ? u"" : r.Name();
  // The fixed header is followed by the name and its terminator: "A.TXT" adds (5 + 1) * 2 = 12
  // bytes, the root's empty name 2.
  std::vector<uint8_t> b(SIZE_OF_EFI_FILE_INFO + (name.size() + 1) * 2, 0);
  EFI_FILE_INFO info{};
  info.Size = b.size();
  info.FileSize = r.IsDirectory() ? 0 : r.Size;
  info.PhysicalSize = physical;
  info.CreateTime = EfiTimeFrom(r.CreateDate, r.CreateTime, r.CreateTenths);
  // FAT keeps just a date for the last access, so its time of day is reported as zero.
  info.LastAccessTime = EfiTimeFrom(r.AccessDate, 0, 0);
  info.ModificationTime = EfiTimeFrom(r.WriteDate, r.WriteTime, 0);
  // The FAT attribute bits have the same values as the EFI ones and can be copied directly. The
  // root gets its directory bit added by hand.
  info.Attribute = (r.Attr & (kKeptAttributes | kAttrDirectory)) | (root ? EFI_FILE_DIRECTORY : 0);
  if (fs.Vol().ReadOnly()) info.Attribute |= EFI_FILE_READ_ONLY;
  memcpy(b.data(), &info, SIZE_OF_EFI_FILE_INFO);
  memcpy(b.data() + SIZE_OF_EFI_FILE_INFO, name.c_str(), (name.size() + 1) * 2);
  return b;
}

// Resolves path from the directory start (a reference held by the caller).
// On success *dir is a new reference to the directory that holds (or would
// hold) the last component and last is that component (empty when the path
// names *dir itself).
EFI_STATUS Walk(FileSystem &fs, Node *start, const std::u16string &path, Node **dir, std::u16string &last) {
  // Throughout the walk cur carries one reference owned by this function, taken by OpenRoot or by
  // the increment below.
  Node *cur = start;
  size_t i = 0;
  if (!path.empty() && path[0] == u'\\') {
    EFI_STATUS s = fs.OpenRoot(&cur);
    if (EFI_ERROR(s)) return s;
    i = 1;
  } else {
    ++cur->Refs;
  }
  std::vector<std::u16string> parts;
  // Running j up to path.size() flushes the last component, and empty ones are dropped: "\a\\b"
  // gives "a" and "b".
  for (size_t j = i; j <= path.size(); ++j)
    if (j == path.size() || path[j] == u'\\') {
      if (j > i) parts.push_back(path.substr(i, j - i));
      i = j + 1;
    }
  last.clear();
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::u16string &p = parts[k];
    Node *next = nullptr;
    EFI_STATUS s = EFI_SUCCESS;
    if (p == u".") {
      next = cur;
      ++next->Refs;
    } else if (p == u"..") {
      // A node without a parent is the top, so ".." cannot climb above it.
      if (!cur->Parent) s = EFI_NOT_FOUND;
      else {
        next = cur->Parent;
        ++next->Refs;
      }
    } else {
      std::u16string clean;
      if (!CleanLongName(p, clean)) s = EFI_INVALID_PARAMETER;
      else if (k + 1 == parts.size()) {
        // The last component is cleaned but not looked up, since it may not exist yet. The
        // reference in cur passes to the caller.
        last = clean;
        *dir = cur;
        return EFI_SUCCESS;
      } else {
        DirRecord r;
        bool found;
        s = fs.Find(cur, clean, r, found);
        // A component in the middle of the path has to exist and be a directory.
        if (!EFI_ERROR(s) && (!found || !r.IsDirectory())) s = EFI_NOT_FOUND;
        if (!EFI_ERROR(s)) s = fs.OpenEntry(cur, r, &next);
      }
    }
    // Released after next has its own reference, so "." keeps the node alive and ".." reads Parent
    // before cur can go away.
    fs.Release(cur);
    if (EFI_ERROR(s)) return s;
    cur = next;
  }
  *dir = cur;
  // Reached when the path is empty, holds just separators, or ends in "." or "..", so last is
  // empty.
  return EFI_SUCCESS;
}

// A relative path opened from a file handle starts in the file's directory: "g" from \a\f means
// \a\g.
Node *DirOf(FileHandle *h) { return IsDir(h->N) ? h->N : h->N->Parent; }

EFI_STATUS EFIAPI FileOpen(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **newHandle, CHAR16 *fileName,
                           UINT64 openMode, UINT64 attributes) {
  FileHandle *h = FromThis(This);
  if (!h || !newHandle || !fileName) return EFI_INVALID_PARAMETER;
  bool modeOk = false;
  // The mode must equal one of the three combinations; write without read, or create without
  // write, is refused.
  for (uint64_t m : kValidModes) modeOk |= m == openMode;
  if (!modeOk) return EFI_INVALID_PARAMETER;
  bool create = openMode & EFI_FILE_MODE_CREATE;
  bool write = openMode & EFI_FILE_MODE_WRITE;
  if (create && (attributes & ~EFI_FILE_VALID_ATTR)) return EFI_INVALID_PARAMETER;
  // Scanning one character beyond the limit lets a path of exactly 4096 characters pass while
  // longer ones are refused.
  size_t len = Ucs2Len(fileName, kMaxPathChars + 1);
  if (len > kMaxPathChars) return EFI_INVALID_PARAMETER;
  FileSystem &fs = h->Sfs->Fs;
  if (write && fs.Vol().ReadOnly()) return EFI_WRITE_PROTECTED;
  if (h->N->Deleted) return EFI_NOT_FOUND;
  Node *dir = nullptr;
  std::u16string last;
  EFI_STATUS s = Walk(fs, DirOf(h), std::u16string(fileName, len), &dir, last);
  if (EFI_ERROR(s)) return s;
  Node *target = nullptr;
  if (last.empty()) {
    // The handle takes over the reference from Walk, so dir is not released on this branch.
    target = dir;
  } else {
    DirRecord r;
    bool found;
    s = fs.Find(dir, last, r, found);
    if (!EFI_ERROR(s) && found) {
      // The read-only attribute blocks writable opens of files but not of directories. With
      // create, an existing entry is simply opened and the attributes argument has no effect.
      if (write && (r.Attr & kAttrReadOnly) && !r.IsDirectory()) s = EFI_ACCESS_DENIED;
      else s = fs.OpenEntry(dir, r, &target);
    } else if (!EFI_ERROR(s)) {
      s = create ? fs.Create(dir, last, uint8_t(attributes), &target) : EFI_NOT_FOUND;
    }
    fs.Release(dir);
  }
  if (EFI_ERROR(s)) return s;
  *newHandle = &NewHandle(h->Sfs, target, write)->Protocol;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileClose(EFI_FILE_PROTOCOL *This) {
  FileHandle *h = FromThis(This);
  if (!h) return EFI_INVALID_PARAMETER;
  FreeHandle(h);
  return EFI_SUCCESS;
}

// The handle is freed whether or not the removal works, as UEFI requires. Failure is therefore a
// warning code, which EFI_ERROR does not treat as an error.
EFI_STATUS EFIAPI FileDelete(EFI_FILE_PROTOCOL *This) {
  FileHandle *h = FromThis(This);
  if (!h) return EFI_INVALID_PARAMETER;
  FileSystem &fs = h->Sfs->Fs;
  bool ok = h->Writable && !fs.Vol().ReadOnly() && !h->N->IsRoot && !(h->N->Rec.Attr & kAttrReadOnly);
  if (ok) ok = !EFI_ERROR(fs.Remove(h->N));
  FreeHandle(h);
  return ok ? EFI_SUCCESS : EFI_WARN_DELETE_FAILURE;
}

// Returns one entry per call. The directory is listed afresh each time and Position, a byte
// offset, selects the first entry not yet returned.
EFI_STATUS ReadDirectory(FileHandle *h, UINTN *size, VOID *buffer) {
  FileSystem &fs = h->Sfs->Fs;
  std::vector<DirRecord> all;
  EFI_STATUS s = fs.List(h->N, all);
  if (EFI_ERROR(s)) return s;
  for (const DirRecord &r : all) {
    if (r.Offset < h->Position) continue;
    uint64_t physical = 0;
    if (!r.IsDirectory()) {
      uint64_t cb = fs.Vol().Geo().ClusterBytes;
      // Rounds up to whole clusters: 5000 bytes with 4096-byte clusters give 9095 / 4096 = 2
      // clusters, 8192 bytes. An empty file gives 0.
      physical = (uint64_t(r.Size) + cb - 1) / cb * cb;
    }
    s = CopyInfoOut(BuildFileInfo(fs, r, false, physical), size, buffer);
    // The position moves just on success, so a caller whose buffer was too small can retry and get
    // the same entry.
    if (s == EFI_SUCCESS) h->Position = uint64_t(r.Offset) + kEntryBytes;
    return s;
  }
  *size = 0;
  // Success with size 0 marks the end of the directory.
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileRead(EFI_FILE_PROTOCOL *This, UINTN *bufferSize, VOID *buffer) {
  FileHandle *h = FromThis(This);
  if (!h || !bufferSize) return EFI_INVALID_PARAMETER;
  if (h->N->Deleted) return EFI_DEVICE_ERROR;
  if (IsDir(h->N)) return ReadDirectory(h, bufferSize, buffer);
  uint64_t size = h->N->Rec.Size;
  // A position exactly at the end is allowed and reads 0 bytes. This check also keeps the
  // subtraction below from wrapping.
  if (h->Position > size) return EFI_DEVICE_ERROR;
  uint64_t want = *bufferSize;
  // Cuts the request at the end of the file: size 100, position 90 and a request for 50 leave 10.
  if (want > size - h->Position) want = size - h->Position;
  // Tested after the cut, so a null buffer is accepted when nothing is left to read.
  if (want && !buffer) return EFI_INVALID_PARAMETER;
  EFI_STATUS s = h->Sfs->Fs.Read(h->N, h->Position, size_t(want), buffer);
  if (EFI_ERROR(s)) {
    *bufferSize = 0;
    return s;
  }
  h->Position += want;
  *bufferSize = UINTN(want);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileWrite(EFI_FILE_PROTOCOL *This, UINTN *bufferSize, VOID *buffer) {
  FileHandle *h = FromThis(This);
  if (!h || !bufferSize) return EFI_INVALID_PARAMETER;
  FileSystem &fs = h->Sfs->Fs;
  if (IsDir(h->N)) return EFI_UNSUPPORTED;
  if (fs.Vol().ReadOnly()) return EFI_WRITE_PROTECTED;
  if (!h->Writable) return EFI_ACCESS_DENIED;
  if (*bufferSize && !buffer) return EFI_INVALID_PARAMETER;
  // An empty write ends here and touches neither the file nor the position.
  if (*bufferSize == 0) return EFI_SUCCESS;
  // The position may lie beyond the end, since FileSetPosition does not limit it. On failure it
  // stays put and the caller sees 0 bytes written.
  EFI_STATUS s = fs.Write(h->N, h->Position, *bufferSize, buffer);
  if (EFI_ERROR(s)) {
    *bufferSize = 0;
    return s;
  }
  h->Position += *bufferSize;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *position) {
  FileHandle *h = FromThis(This);
  if (!h || !position) return EFI_INVALID_PARAMETER;
  if (IsDir(h->N)) return EFI_UNSUPPORTED;
  *position = h->Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileSetPosition(EFI_FILE_PROTOCOL *This, UINT64 position) {
  FileHandle *h = FromThis(This);
  if (!h) return EFI_INVALID_PARAMETER;
  if (IsDir(h->N)) {
    // A directory can just be rewound, which restarts its listing.
    if (position != 0) return EFI_UNSUPPORTED;
    h->Position = 0;
    return EFI_SUCCESS;
  }
  // All ones means the end of the file; other values are taken as they are, even beyond it.
  h->Position = position == ~0ULL ? h->N->Rec.Size : position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileGetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *type, UINTN *bufferSize, VOID *buffer) {
  FileHandle *h = FromThis(This);
  if (!h || !type || !bufferSize) return EFI_INVALID_PARAMETER;
  FileSystem &fs = h->Sfs->Fs;
  if (*type == kFileInfoId) {
    // Counts the clusters in the node's chain, whereas ReadDirectory derives the figure from the
    // file size.
    uint64_t physical = IsDir(h->N) ? 0 : uint64_t(h->N->Chain.size()) * fs.Vol().Geo().ClusterBytes;
    return CopyInfoOut(BuildFileInfo(fs, h->N->Rec, h->N->IsRoot, physical), bufferSize, buffer);
  }
  std::u16string label = fs.Label();
  if (*type == kFsInfoId) {
    const Geometry &g = fs.Vol().Geo();
    // Cluster counts are widened before multiplying so that the byte totals are computed in 64
    // bits.
    return CopyInfoOut(FileSystemInfoBytes(label, fs.Vol().ReadOnly(), uint64_t(g.ClusterCount) * g.ClusterBytes,
                                           uint64_t(fs.Vol().FreeClusters()) * g.ClusterBytes, g.ClusterBytes),
                       bufferSize, buffer);
  }
  if (*type == kLabelId) return CopyInfoOut(VolumeLabelBytes(label), bufferSize, buffer);
  return EFI_UNSUPPORTED;
}

// Applies a whole EFI_FILE_INFO in a fixed order: checks first, then rename, resize, and finally
// attributes and times saved in one entry update.
EFI_STATUS SetFileInfo(FileHandle *h, UINTN bufferSize, const uint8_t *buffer) {
  FileSystem &fs = h->Sfs->Fs;
  Node *n = h->N;
  EFI_FILE_INFO info;
  std::u16string newName;
  if (EFI_STATUS s = ReadFileInfoRecord(bufferSize, buffer, info, newName); EFI_ERROR(s)) return s;
  if (fs.Vol().ReadOnly()) return EFI_WRITE_PROTECTED;
  if (!h->Writable) return EFI_ACCESS_DENIED;
  // The directory bit must agree with the node; a file cannot be turned into a directory or back.
  if (((info.Attribute & EFI_FILE_DIRECTORY) != 0) != IsDir(n)) return EFI_ACCESS_DENIED;
  if (n->IsRoot || n->Deleted) return EFI_ACCESS_DENIED;  // the root's info cannot change
  // The comparison is exact, so a change of letter case alone counts as a rename.
  bool rename = newName != n->Rec.Name();
  bool resize = !IsDir(n) && info.FileSize != n->Rec.Size;
  // Tests the current attribute, not the requested one: clearing read-only and renaming take two
  // calls.
  if ((n->Rec.Attr & kAttrReadOnly) && (rename || resize)) return EFI_ACCESS_DENIED;
  // FAT stores the year as seven bits from 1980, so 1980 + 127 = 2107 is the last. Checking before
  // the rename means a bad time leaves the file unchanged.
  for (const EFI_TIME *t : {&info.CreateTime, &info.ModificationTime, &info.LastAccessTime})
    if (TimeGiven(*t) && (t->Year < 1980 || t->Year > 2107 || t->Month < 1 || t->Month > 12 || t->Day < 1 ||
                          t->Day > 31 || t->Hour > 23 || t->Minute > 59 || t->Second > 59))
      return EFI_INVALID_PARAMETER;
  EFI_STATUS s;
  if (rename) {
    Node *dir = nullptr;
    std::u16string last;
    // The new name is resolved from the parent directory, so it may be a path: "..\b" moves the
    // file one level up, and a leading backslash starts at the root.
    if (EFI_ERROR(s = Walk(fs, n->Parent, newName, &dir, last))) return s;
    // An empty last component means the name denotes a directory itself, such as "..", and leaves
    // no name to give.
    if (last.empty()) s = EFI_ACCESS_DENIED;
    else s = fs.Rename(n, dir, last);
    fs.Release(dir);
    if (EFI_ERROR(s)) return s;
  }
  if (resize && EFI_ERROR(s = fs.SetSize(n, info.FileSize))) return s;
  // The directory bit comes from the stored entry and the other attributes from the caller.
  n->Rec.Attr = uint8_t((n->Rec.Attr & kAttrDirectory) | (info.Attribute & kKeptAttributes));
  if (TimeGiven(info.CreateTime)) FatTimeFrom(info.CreateTime, n->Rec.CreateDate, n->Rec.CreateTime, &n->Rec.CreateTenths);
  if (TimeGiven(info.ModificationTime)) {
    FatTimeFrom(info.ModificationTime, n->Rec.WriteDate, n->Rec.WriteTime, nullptr);
    n->Modified = false;  // an explicit time wins over the stamp at close
  }
  // FatTimeFrom also yields a time of day, which has no field for the last access.
  uint16_t ignored;
  if (TimeGiven(info.LastAccessTime)) FatTimeFrom(info.LastAccessTime, n->Rec.AccessDate, ignored, nullptr);
  if (EFI_ERROR(s = fs.Vol().BeginUpdate())) return s;
  s = fs.SaveEntry(n);
  // Runs even when SaveEntry failed, so that each BeginUpdate that succeeded is paired.
  // SaveEntry's error takes precedence.
  EFI_STATUS e = fs.Vol().EndUpdate();
  return EFI_ERROR(s) ? s : e;
}

EFI_STATUS EFIAPI FileSetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *type, UINTN bufferSize, VOID *buffer) {
  FileHandle *h = FromThis(This);
  if (!h || !type || !buffer) return EFI_INVALID_PARAMETER;
  const uint8_t *b = static_cast<const uint8_t *>(buffer);
  if (*type == kFileInfoId) return SetFileInfo(h, bufferSize, b);
  if (*type == kFsInfoId || *type == kLabelId) {
    // The label follows the fixed header in the file-system info, while the label type starts with
    // it. The two extra bytes demand room for at least a terminator.
    size_t offset = *type == kFsInfoId ? SIZE_OF_EFI_FILE_SYSTEM_INFO : 0;
    if (bufferSize < offset + 2) return EFI_BAD_BUFFER_SIZE;
    if (*type == kFsInfoId) {
      UINT64 size;
      // Size is the first field; memcpy avoids relying on the buffer's alignment. A smaller Size
      // than the buffer then limits how far the label is read.
      memcpy(&size, b, 8);
      if (size < offset + 2 || size > bufferSize) return EFI_BAD_BUFFER_SIZE;
      bufferSize = UINTN(size);
    }
    // An odd trailing byte is dropped. Ten bytes at offset 0 give maxChars 5, enough for "BOOT"
    // with its terminator.
    size_t maxChars = (bufferSize - offset) / 2;
    std::u16string label(maxChars, u'\0');
    memcpy(label.data(), b + offset, maxChars * 2);
    size_t len = Ucs2Len(label.c_str(), maxChars);
    // No terminator was found within maxChars, so the label is refused rather than cut.
    if (len == SIZE_MAX) return EFI_INVALID_PARAMETER;
    label.resize(len);
    if (h->Sfs->Fs.Vol().ReadOnly()) return EFI_WRITE_PROTECTED;
    return h->Sfs->Fs.SetLabel(label);
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FileFlush(EFI_FILE_PROTOCOL *This) {
  FileHandle *h = FromThis(This);
  if (!h) return EFI_INVALID_PARAMETER;
  if (IsDir(h->N)) return EFI_SUCCESS;
  if (h->Sfs->Fs.Vol().ReadOnly()) return EFI_WRITE_PROTECTED;
  if (!h->Writable) return EFI_ACCESS_DENIED;
  // Data is not written here; flushing comes down to stamping the modification.
  return h->Sfs->Fs.StampModified(h->N);
}

EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **root) {
  if (!This || !root) return EFI_INVALID_PARAMETER;
  // Valid because the protocol member's address is also that of the SimpleFileSystem. The
  // reference from OpenRoot passes to the new handle, which is writable unless the volume is
  // read-only.
  SimpleFileSystem *sfs = reinterpret_cast<SimpleFileSystem *>(This);
  Node *n = nullptr;
  EFI_STATUS s = sfs->Fs.OpenRoot(&n);
  if (EFI_ERROR(s)) return s;
  *root = &NewHandle(sfs, n, !sfs->Fs.Vol().ReadOnly())->Protocol;
  return EFI_SUCCESS;
}

} // namespace

void InitSimpleFileSystem(SimpleFileSystem *sfs) {
  sfs->Protocol.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
  sfs->Protocol.OpenVolume = OpenVolume;
}

void CloseFatHandles(SimpleFileSystem *sfs) {
  // The handles are collected first because FreeHandle erases from LiveHandles, which would
  // invalidate the iterator of a direct loop.
  std::vector<FileHandle *> mine;
  for (FileHandle *h : LiveHandles())
    if (h->Sfs == sfs) mine.push_back(h);
  for (FileHandle *h : mine) FreeHandle(h);
}

} // namespace emu::fat
