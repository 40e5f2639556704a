// EFI_FILE_PROTOCOL over host files and directories.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstring>
#include <set>

#include "emulator/core/firmware.h"
#include "emulator/storage/file_info_records.h"
#include "emulator/storage/file_system.h"

namespace emu {
namespace {

// Serves firmware file calls with host system calls. OpenVolume and FileOpen open a host
// descriptor and wrap it in a FileHandle, whose protocol pointer the caller gets; the other calls
// turn that pointer back into the handle through one set of live handles, shared by all volumes.
// Sizes, modification and access times come from the host file, while attributes and creation
// times come from the volume's metadata, looked up by host path. A write marks its handle dirty,
// and the firmware clock's time is put on the file later, at the latest when the handle is freed.
constexpr uint64_t kValidModes[] = {EFI_FILE_MODE_READ, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE,
                                    EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE};
constexpr size_t kMaxPathChars = 4096;
// The directory bit is not among them because BuildFileInfo derives it from the host entry's type.
constexpr uint64_t kKeptAttributes = EFI_FILE_READ_ONLY | EFI_FILE_HIDDEN | EFI_FILE_SYSTEM |
                                     EFI_FILE_ARCHIVE;
const EFI_GUID kFileInfoId = EFI_FILE_INFO_ID;
const EFI_GUID kFsInfoId = EFI_FILE_SYSTEM_INFO_ID;
const EFI_GUID kLabelId = EFI_FILE_SYSTEM_VOLUME_LABEL_ID;

// One open file or directory. Protocol has to stay the first member, because FromThis casts the
// protocol pointer straight to the handle. The handle owns Fd, and FreeHandle closes it.
struct FileHandle {
  EFI_FILE_PROTOCOL Protocol;  // first
  FileSystem *Fs;
  HostPath Host;               // host names from the root; empty: the root
  bool IsDir;
  bool Writable;
  bool Dirty = false;          // written since the last time stamp
  int Fd;
  uint64_t Position = 0;       // files: byte offset; directories: entry index
  std::vector<std::string> Entries;  // directory snapshot taken at entry 0
};

// The set is allocated once and never freed, so it is still usable while static objects are
// destroyed at exit.
std::set<FileHandle *> &LiveHandles() {
  static std::set<FileHandle *> *live = new std::set<FileHandle *>;
  return *live;
}

// Looks the address up without reading through it, so a null pointer or a handle already closed
// gives null instead of a bad access.
FileHandle *FromThis(EFI_FILE_PROTOCOL *p) {
  FileHandle *h = reinterpret_cast<FileHandle *>(p);
  return p && LiveHandles().count(h) ? h : nullptr;
}

// Firmware spelling of a host path, which Normalize takes as the starting point for a caller's
// relative path.
std::vector<std::u16string> Names(const HostPath &p) {
  std::vector<std::u16string> out;
  for (auto &c : p) {
    std::u16string u;
    HostNameToUcs2(c, u);
    out.push_back(u);
  }
  return out;
}

// Callers that close a descriptor after the failing call must save errno first, since close can
// overwrite it.
EFI_STATUS StatusFromErrno(int e) {
  switch (e) {
    case ENOENT: case ENOTDIR: return EFI_NOT_FOUND;
    case EACCES: case EPERM: case EEXIST: case ENOTEMPTY: case EISDIR: case EBUSY: case ETXTBSY:
      return EFI_ACCESS_DENIED;
    case EROFS: return EFI_WRITE_PROTECTED;
    case ENOSPC: case EDQUOT: case EFBIG: return EFI_VOLUME_FULL;
    case ENAMETOOLONG: case EINVAL: case ELOOP: return EFI_INVALID_PARAMETER;
    case ENOMEM: case EMFILE: case ENFILE: return EFI_OUT_OF_RESOURCES;
    default: return EFI_DEVICE_ERROR;  // EIO and whatever else the host reports
  }
}

// 0, or the errno of the write that failed (ENOSPC for one that wrote nothing).
int WriteAllAt(int fd, const uint8_t *bytes, uint64_t len, uint64_t offset) {
  // pwrite may take fewer bytes than asked for. If 4 of 10 bytes go out, the next turn writes the
  // other 6 at offset + 4.
  for (uint64_t done = 0; done < len;) {
    ssize_t n = pwrite(fd, bytes + done, len - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += uint64_t(n);
  }
  return 0;
}

// Uses the firmware's GetTime when the firmware is up and the call succeeds, and the host's
// real-time clock otherwise, so callers need no error path.
EFI_TIME NowTime() {
  EFI_TIME t{};
  if (FirmwareIsUp() && RuntimeServices()->GetTime &&
      RuntimeServices()->GetTime(&t, nullptr) == EFI_SUCCESS)
    return t;
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return TimeFromHost(ts.tv_sec, ts.tv_nsec);
}

// Modification (and access) time from the firmware clock, as a FAT driver
// stamps a file it wrote; reads leave the access time alone (OpenEntry), so
// every time a listing shows is deterministic on the virtual clock.
void StampModified(int fd) {
  int64_t s;
  long ns;
  EFI_TIME now = NowTime();
  // A firmware time with no host equivalent leaves the file's times as they are.
  if (!TimeToHost(now, s, ns)) return;
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = time_t(s);
  times[0].tv_nsec = times[1].tv_nsec = ns;
  futimens(fd, times);
}

// A file written through a handle keeps the host's write time until the
// stamp at Flush or Close; whoever looks at it before then sees the stamp.
void StampPendingWrites(const FileSystem *fs, const HostPath &host) {
  // Several handles can be open on one file, so the match is by volume and path. Clearing Dirty
  // keeps a later close from stamping the same write again with a later time.
  for (FileHandle *o : LiveHandles())
    if (o->Dirty && o->Fs == fs && o->Host == host) {
      StampModified(o->Fd);
      o->Dirty = false;
    }
}

// Declared ahead because NewHandle fills in the function table, and FileOpen in turn calls
// NewHandle.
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

// Takes over fd, which must be open, and registers the handle; until it is in the live set,
// FromThis would reject its protocol pointer.
FileHandle *NewHandle(FileSystem *fs, const HostPath &host, bool isDir, bool writable, int fd) {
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
  h->Fs = fs;
  h->Host = host;
  h->IsDir = isDir;
  h->Writable = writable;
  h->Fd = fd;
  LiveHandles().insert(h);
  return h;
}

// The stamp goes through the descriptor, so it must come before close.
void FreeHandle(FileHandle *h) {
  if (h->Dirty && h->Fd >= 0) StampModified(h->Fd);
  if (h->Fd >= 0) close(h->Fd);
  LiveHandles().erase(h);
  delete h;
}

// EFI_FILE_INFO for an entry; name is the firmware name shown.
std::vector<uint8_t> BuildFileInfo(const HostVolume &vol, const HostPath &host, const struct stat &st,
                                   const std::u16string &name) {
  std::vector<uint8_t> b(SIZE_OF_EFI_FILE_INFO + (name.size() + 1) * 2, 0);
  EFI_FILE_INFO info{};
  bool dir = S_ISDIR(st.st_mode);
  FileMeta meta = vol.Meta(host, dir);
  info.Size = b.size();
  info.FileSize = dir ? 0 : uint64_t(st.st_size);
  // Rounds up to whole blocks: an empty file takes 0, a file of 1 byte takes one block, and a file
  // of exactly one block still takes one.
  info.PhysicalSize = dir ? 0 : (info.FileSize + kVolumeBlockSize - 1) / kVolumeBlockSize * kVolumeBlockSize;
  info.ModificationTime = TimeFromHost(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  info.LastAccessTime = TimeFromHost(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  // A zero year means that no creation time is recorded, and the modification time is shown
  // instead.
  info.CreateTime = meta.Create.Year ? meta.Create : info.ModificationTime;
  info.Attribute = (meta.Attributes & kKeptAttributes) | (dir ? EFI_FILE_DIRECTORY : 0);
  if (vol.ReadOnly()) info.Attribute |= EFI_FILE_READ_ONLY;
  memcpy(b.data(), &info, SIZE_OF_EFI_FILE_INFO);
  memcpy(b.data() + SIZE_OF_EFI_FILE_INFO, name.c_str(), (name.size() + 1) * 2);
  return b;
}

// Lookup reports how many leading components exist, and that count picks the path taken: all of
// them opens the entry, all but the last may create it, and fewer is not found.
EFI_STATUS EFIAPI FileOpen(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **newHandle, CHAR16 *fileName,
                           UINT64 openMode, UINT64 attributes) {
  FileHandle *h = FromThis(This);
  if (!h || !newHandle || !fileName) return EFI_INVALID_PARAMETER;
  bool modeOk = false;
  // The mode must equal one of the listed combinations, so write without read, or create without
  // write, is refused.
  for (uint64_t m : kValidModes) modeOk |= m == openMode;
  if (!modeOk) return EFI_INVALID_PARAMETER;
  bool create = openMode & EFI_FILE_MODE_CREATE;
  bool write = openMode & EFI_FILE_MODE_WRITE;
  if (create && (attributes & ~EFI_FILE_VALID_ATTR)) return EFI_INVALID_PARAMETER;
  HostVolume &vol = h->Fs->Volume;

  HostPath base = h->Host;
  // A path given to a file's handle starts from the directory that holds the file.
  if (!h->IsDir && !base.empty()) base.pop_back();
  std::vector<std::u16string> comps;
  EFI_STATUS s = vol.Normalize(Names(base), fileName, kMaxPathChars, comps);
  if (EFI_ERROR(s)) return s;
  HostPath host;
  size_t found;
  vol.Lookup(comps, host, found);

  // An entry that exists is opened even when create is asked for, and the attributes argument then
  // has no effect.
  if (found == comps.size()) {
    if (write && vol.ReadOnly()) return EFI_WRITE_PROTECTED;
    // The root has no name to look up in a parent, so it is opened directly.
    if (comps.empty()) {
      int fd = vol.OpenDir(host, 0);
      if (fd < 0) return EFI_DEVICE_ERROR;
      *newHandle = &NewHandle(h->Fs, host, true, write, fd)->Protocol;
      return EFI_SUCCESS;
    }
    int parent = vol.OpenDir(host, host.size() - 1);
    if (parent < 0) return EFI_NOT_FOUND;
    struct stat st;
    // Looks at the entry itself: a symbolic link is not followed, so a link to a directory does
    // not count as one here.
    if (fstatat(parent, host.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      close(parent);
      return EFI_NOT_FOUND;
    }
    bool dir = S_ISDIR(st.st_mode);
    if (write && !dir && (vol.Meta(host, false).Attributes & EFI_FILE_READ_ONLY)) {
      close(parent);
      return EFI_ACCESS_DENIED;
    }
    // The host refuses to open a directory for writing, so it is opened for reading and the
    // handle's Writable flag alone records the mode.
    int flags = dir ? O_RDONLY | O_DIRECTORY : write ? O_RDWR : O_RDONLY;
    int fd = OpenEntry(parent, host.back().c_str(), flags);
    int err = errno;
    close(parent);
    if (fd < 0) return StatusFromErrno(err);
    *newHandle = &NewHandle(h->Fs, host, dir, write, fd)->Protocol;
    return EFI_SUCCESS;
  }
  // With three components of which one exists, 1 + 1 is not 3 and the call fails; with two
  // existing, 2 + 1 is 3 and the last one can be created. Missing parent directories are not made.
  if (!create || found + 1 != comps.size()) return EFI_NOT_FOUND;
  if (vol.ReadOnly()) return EFI_WRITE_PROTECTED;
  int parent = vol.OpenDir(host, found);
  if (parent < 0) return EFI_NOT_FOUND;
  std::string name = Ucs2ToHostName(comps.back());
  bool dir = attributes & EFI_FILE_DIRECTORY;
  int fd, err = 0;
  {
    // The inner block ends the life of keep while parent is still open; close must stay after it.
    KeepDirectoryTimes keep(parent);
    if (dir) {
      if (mkdirat(parent, name.c_str(), 0755) != 0) {
        err = errno;
        fd = -1;
      } else {
        fd = OpenEntry(parent, name.c_str(), O_RDONLY | O_DIRECTORY);
        err = errno;
      }
    } else {
      // O_EXCL makes the call fail with EEXIST if the name has appeared since the lookup, instead
      // of opening a file that is not new.
      fd = OpenEntry(parent, name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
      err = errno;
    }
  }
  close(parent);
  if (fd < 0) return StatusFromErrno(err);
  host.push_back(name);
  FileMeta meta;
  // A new file starts with the archive bit set, a new directory without it.
  meta.Attributes = (attributes & kKeptAttributes) | (dir ? 0 : EFI_FILE_ARCHIVE);
  meta.Create = NowTime();
  vol.SetMeta(host, meta);
  StampModified(fd);
  *newHandle = &NewHandle(h->Fs, host, dir, true, fd)->Protocol;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileClose(EFI_FILE_PROTOCOL *This) {
  FileHandle *h = FromThis(This);
  if (!h) return EFI_INVALID_PARAMETER;
  FreeHandle(h);
  return EFI_SUCCESS;
}

// The handle is freed whether or not the entry can be removed, so what the removal needs is copied
// out first. Apart from an invalid handle, each refusal or failure returns the warning status.
EFI_STATUS EFIAPI FileDelete(EFI_FILE_PROTOCOL *This) {
  FileHandle *h = FromThis(This);
  if (!h) return EFI_INVALID_PARAMETER;
  HostVolume &vol = h->Fs->Volume;
  bool ok = !vol.ReadOnly() && h->Writable && !h->Host.empty() &&
            !(vol.Meta(h->Host, h->IsDir).Attributes & EFI_FILE_READ_ONLY);
  uint64_t size = 0;
  struct stat st;
  // The size must be read while the descriptor is open; it is given back to the volume after the
  // removal.
  if (ok && fstat(h->Fd, &st) == 0 && S_ISREG(st.st_mode)) size = uint64_t(st.st_size);
  HostPath host = h->Host;
  bool isDir = h->IsDir;
  close(h->Fd);
  // With no descriptor and no pending stamp, FreeHandle skips both the time stamp and a second
  // close.
  h->Fd = -1;
  h->Dirty = false;
  FreeHandle(h);
  if (!ok) return EFI_WARN_DELETE_FAILURE;
  int parent = vol.OpenDir(host, host.size() - 1);
  if (parent < 0) return EFI_WARN_DELETE_FAILURE;
  int r;
  {
    KeepDirectoryTimes keep(parent);
    // AT_REMOVEDIR removes an empty directory only; one with entries fails and ends in the
    // warning.
    r = unlinkat(parent, host.back().c_str(), isDir ? AT_REMOVEDIR : 0);
  }
  close(parent);
  if (r != 0) return EFI_WARN_DELETE_FAILURE;
  // Done only after the host removal succeeded, so a failed delete keeps the space accounting and
  // the metadata.
  vol.Release(size);
  vol.ForgetMeta(host);
  return EFI_SUCCESS;
}

// Returns one entry for each call, and size 0 with success at the end. Names come from a snapshot,
// so an entry created during the listing shows up only after the position goes back to 0.
EFI_STATUS ReadDirectory(FileHandle *h, UINTN *size, VOID *buffer) {
  HostVolume &vol = h->Fs->Volume;
  if (h->Position == 0 || h->Entries.empty()) {
    h->Entries.clear();
    // The root gets no dot entries, which also means that the pop_back for ".." below has a
    // component to remove.
    if (!h->Host.empty()) {
      h->Entries.push_back(".");
      h->Entries.push_back("..");
    }
    for (auto &n : vol.ListDir(h->Fd)) h->Entries.push_back(n);
  }
  while (h->Position < h->Entries.size()) {
    const std::string &name = h->Entries[h->Position];
    struct stat st;
    HostPath entry = h->Host;
    int r;
    if (name == "..") {
      entry.pop_back();
      int fd = vol.OpenDir(entry, entry.size());
      r = fd >= 0 ? fstat(fd, &st) : -1;
      if (fd >= 0) close(fd);
    } else if (name == ".") {
      r = fstat(h->Fd, &st);
    } else {
      entry.push_back(name);
      // Must come before fstatat, or the listing would show the host's write time.
      StampPendingWrites(h->Fs, entry);
      r = fstatat(h->Fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    }
    if (r != 0) {  // vanished since the snapshot
      ++h->Position;
      continue;
    }
    std::u16string shown;
    HostNameToUcs2(name, shown);
    std::vector<uint8_t> info = BuildFileInfo(vol, entry, st, shown);
    EFI_STATUS s = CopyInfoOut(info, size, buffer);
    // The position stays put when the buffer is too small, so the caller can retry with a larger
    // one and get the same entry.
    if (s == EFI_SUCCESS) ++h->Position;
    return s;
  }
  *size = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileRead(EFI_FILE_PROTOCOL *This, UINTN *bufferSize, VOID *buffer) {
  FileHandle *h = FromThis(This);
  if (!h || !bufferSize) return EFI_INVALID_PARAMETER;
  if (h->IsDir) return ReadDirectory(h, bufferSize, buffer);
  struct stat st;
  if (fstat(h->Fd, &st) != 0) return EFI_DEVICE_ERROR;
  uint64_t fileSize = uint64_t(st.st_size);
  // In a file of 10 bytes, position 10 reads 0 bytes with success, while position 11 is an error.
  if (h->Position > fileSize) return EFI_DEVICE_ERROR;
  uint64_t want = *bufferSize;
  // Cuts the request to what is left: at position 8 of 10, a request for 5 bytes becomes 2. The
  // check above keeps the subtraction from wrapping.
  if (want > fileSize - h->Position) want = fileSize - h->Position;
  if (want && !buffer) return EFI_INVALID_PARAMETER;
  uint64_t done = 0;
  while (done < want) {
    ssize_t n = pread(h->Fd, static_cast<uint8_t *>(buffer) + done, want - done, off_t(h->Position + done));
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 here means that the file shrank after fstat. The bytes already read still
    // count in the position and the size, but the call reports a device error.
    if (n <= 0) break;
    done += uint64_t(n);
  }
  h->Position += done;
  *bufferSize = done;
  return done == want ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

// A write counts in full or not at all: a failure reported by the volume or by a host write sets
// the size to 0 and leaves the position where it was.
EFI_STATUS EFIAPI FileWrite(EFI_FILE_PROTOCOL *This, UINTN *bufferSize, VOID *buffer) {
  FileHandle *h = FromThis(This);
  if (!h || !bufferSize) return EFI_INVALID_PARAMETER;
  HostVolume &vol = h->Fs->Volume;
  if (h->IsDir) return EFI_UNSUPPORTED;
  if (vol.ReadOnly()) return EFI_WRITE_PROTECTED;
  if (!h->Writable) return EFI_ACCESS_DENIED;
  if (*bufferSize && !buffer) return EFI_INVALID_PARAMETER;
  if (vol.FailWrites()) {
    *bufferSize = 0;
    return EFI_DEVICE_ERROR;
  }
  struct stat st;
  if (fstat(h->Fd, &st) != 0) return EFI_DEVICE_ERROR;
  uint64_t size = uint64_t(st.st_size), len = *bufferSize;
  // Written as a subtraction because Position + len could wrap.
  if (len > ~0ULL - h->Position) return EFI_INVALID_PARAMETER;
  uint64_t end = h->Position + len;
  // With size 10, position 8 and 5 bytes, end is 13 and growth is 3. From position 20, end is 25
  // and growth is 15, since the gap counts too. An empty write never grows the file.
  uint64_t growth = len && end > size ? end - size : 0;
  if (!vol.Reserve(growth)) {
    *bufferSize = 0;
    return EFI_VOLUME_FULL;
  }
  // The bytes past the end go first: when the host runs out of space there,
  // cutting the file back to its size undoes everything, and the bytes over
  // the file's own blocks, written last, need no new space.
  const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
  // Number of leading bytes that land inside the present file. With size 10, position 8 and 5
  // bytes it is 2: the last 3 bytes go to offset 10 first, then the first 2 to offset 8.
  uint64_t split = end <= size ? len : h->Position >= size ? 0 : size - h->Position;
  int err = WriteAllAt(h->Fd, bytes + split, len - split, h->Position + split);
  if (!err) err = WriteAllAt(h->Fd, bytes, split, h->Position);
  if (err) {
    // Nothing half-written is reported as success.
    if (growth) (void)!ftruncate(h->Fd, off_t(size));
    // Gives back what Reserve took, to match the file cut back to its old size.
    vol.Release(growth);
    *bufferSize = 0;
    return StatusFromErrno(err);
  }
  h->Position = end;
  h->Dirty = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *position) {
  FileHandle *h = FromThis(This);
  if (!h || !position) return EFI_INVALID_PARAMETER;
  if (h->IsDir) return EFI_UNSUPPORTED;
  *position = h->Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileSetPosition(EFI_FILE_PROTOCOL *This, UINT64 position) {
  FileHandle *h = FromThis(This);
  if (!h) return EFI_INVALID_PARAMETER;
  if (h->IsDir) {
    // A directory can only be rewound; the next read then takes a new snapshot.
    if (position != 0) return EFI_UNSUPPORTED;
    h->Position = 0;
    return EFI_SUCCESS;
  }
  // All ones means the end of the file. Other values are taken unchecked, even past the end, where
  // a read fails and a write extends the file.
  if (position == ~0ULL) {
    struct stat st;
    if (fstat(h->Fd, &st) != 0) return EFI_DEVICE_ERROR;
    position = uint64_t(st.st_size);
  }
  h->Position = position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileGetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *type, UINTN *bufferSize, VOID *buffer) {
  FileHandle *h = FromThis(This);
  if (!h || !type || !bufferSize) return EFI_INVALID_PARAMETER;
  HostVolume &vol = h->Fs->Volume;
  if (*type == kFileInfoId) {
    // Stamps first, so that the fstat below already sees the firmware's time.
    StampPendingWrites(h->Fs, h->Host);
    struct stat st;
    if (fstat(h->Fd, &st) != 0) return EFI_DEVICE_ERROR;
    std::u16string name;
    // The root has no host name and is reported with an empty one.
    if (!h->Host.empty()) HostNameToUcs2(h->Host.back(), name);
    return CopyInfoOut(BuildFileInfo(vol, h->Host, st, name), bufferSize, buffer);
  }
  const std::u16string &label = vol.Label();
  if (*type == kFsInfoId)
    return CopyInfoOut(FileSystemInfoBytes(label, vol.ReadOnly(), vol.VolumeSize(), vol.FreeSpace(), kVolumeBlockSize),
                       bufferSize, buffer);
  if (*type == kLabelId) return CopyInfoOut(VolumeLabelBytes(label), bufferSize, buffer);
  return EFI_UNSUPPORTED;
}

// Checks the record, the permissions, the times and the new name before it changes anything, then
// applies size, name, attributes and times in that order.
EFI_STATUS SetFileInfo(FileHandle *h, UINTN bufferSize, const uint8_t *buffer) {
  HostVolume &vol = h->Fs->Volume;
  EFI_FILE_INFO info;
  std::u16string newName;
  if (EFI_STATUS s = ReadFileInfoRecord(bufferSize, buffer, info, newName); EFI_ERROR(s)) return s;
  if (vol.ReadOnly()) return EFI_WRITE_PROTECTED;
  // The directory bit has to match the handle, since a file cannot be turned into a directory or
  // back.
  if (((info.Attribute & EFI_FILE_DIRECTORY) != 0) != h->IsDir) return EFI_ACCESS_DENIED;
  if (h->Host.empty()) return EFI_ACCESS_DENIED;  // the root's info cannot change

  struct stat st;
  if (fstat(h->Fd, &st) != 0) return EFI_DEVICE_ERROR;
  FileMeta meta = vol.Meta(h->Host, h->IsDir);
  std::u16string curName;
  HostNameToUcs2(h->Host.back(), curName);
  bool rename = newName != curName;
  bool resize = !h->IsDir && info.FileSize != uint64_t(st.st_size);
  // A read-only file accepts an attribute change only.
  if ((meta.Attributes & EFI_FILE_READ_ONLY) && (rename || resize)) return EFI_ACCESS_DENIED;
  // So does a handle opened for reading: the times, when given, must be the
  // ones it has.
  if (!h->Writable) {
    EFI_FILE_INFO current;
    // Built the way GetInfo builds it, so a caller that hands back the times it read passes the
    // byte comparison.
    memcpy(&current, BuildFileInfo(vol, h->Host, st, curName).data(), SIZE_OF_EFI_FILE_INFO);
    auto same = [](const EFI_TIME &given, const EFI_TIME &now) {
      return !TimeGiven(given) || memcmp(&given, &now, sizeof given) == 0;
    };
    if (rename || resize || !same(info.CreateTime, current.CreateTime) ||
        !same(info.ModificationTime, current.ModificationTime) ||
        !same(info.LastAccessTime, current.LastAccessTime))
      return EFI_ACCESS_DENIED;
  }
  int64_t secs;
  long ns;
  // These three lines only test that the times can be converted; secs and ns are overwritten
  // before their use further down. A bad time is thus refused before the size or name changes.
  if (TimeGiven(info.CreateTime) && !TimeToHost(info.CreateTime, secs, ns)) return EFI_INVALID_PARAMETER;
  if (TimeGiven(info.ModificationTime) && !TimeToHost(info.ModificationTime, secs, ns)) return EFI_INVALID_PARAMETER;
  if (TimeGiven(info.LastAccessTime) && !TimeToHost(info.LastAccessTime, secs, ns)) return EFI_INVALID_PARAMETER;

  HostPath target = h->Host;
  if (rename && vol.NoRename()) return EFI_ACCESS_DENIED;
  if (rename) {
    HostPath parent = h->Host;
    parent.pop_back();
    std::vector<std::u16string> comps;
    // The new name may be a path, resolved from the entry's own directory, so a rename can also
    // move the entry.
    EFI_STATUS s = vol.Normalize(Names(parent), newName.c_str(), newName.size() + 1, comps);
    if (EFI_ERROR(s)) return s;
    if (comps.empty()) return EFI_ACCESS_DENIED;
    HostPath found;
    size_t n;
    vol.Lookup(comps, found, n);
    if (n == comps.size()) {
      // Finding the entry itself is allowed, which lets a rename change just the spelling of its
      // name.
      if (found != h->Host) return EFI_ACCESS_DENIED;  // another entry has that name
    } else if (n + 1 != comps.size()) {
      return EFI_NOT_FOUND;
    }
    // Directories keep the host names that Lookup found, while the last component takes its
    // spelling from the request.
    target.assign(found.begin(), found.begin() + long(comps.size() - 1));
    target.push_back(Ucs2ToHostName(comps.back()));
    // Moving a directory below itself is refused.
    if (h->IsDir && target.size() > h->Host.size() &&
        std::equal(h->Host.begin(), h->Host.end(), target.begin()))
      return EFI_ACCESS_DENIED;
  }
  if (resize) {
    uint64_t cur = uint64_t(st.st_size);
    if (info.FileSize > cur && !vol.Reserve(info.FileSize - cur)) return EFI_VOLUME_FULL;
    // Growth takes real blocks where the host can (as FAT takes clusters), so
    // writes into it later do not run out of space half-way.
    int r = -1;
    if (info.FileSize > cur) r = fallocate(h->Fd, 0, off_t(cur), off_t(info.FileSize - cur));
    // Shrinking uses ftruncate, and so does growth where the host has no fallocate support.
    // Another fallocate error, such as a full disk, is reported and not retried this way.
    if (info.FileSize <= cur || (r != 0 && errno == EOPNOTSUPP)) r = ftruncate(h->Fd, off_t(info.FileSize));
    if (r != 0) {
      int err = errno;
      if (info.FileSize > cur) vol.Release(info.FileSize - cur);
      return StatusFromErrno(err);
    }
    // Shrinking from 100 to 40 bytes gives 60 back, and only once the host call has succeeded.
    if (info.FileSize < cur) vol.Release(cur - info.FileSize);
    h->Dirty = true;
  }
  if (rename && target != h->Host) {
    int from = vol.OpenDir(h->Host, h->Host.size() - 1);
    int to = vol.OpenDir(target, target.size() - 1);
    // ENOENT stands when either directory fails to open, so the caller gets not found.
    int r = -1, err = ENOENT;
    if (from >= 0 && to >= 0) {
      // Refuse to replace an entry (a case change of the same entry is fine).
      struct stat tst;
      // st describes the open handle, so an equal inode and device mean that the target name leads
      // to this same entry, as on a host that ignores case.
      bool clash = fstatat(to, target.back().c_str(), &tst, AT_SYMLINK_NOFOLLOW) == 0 &&
                   !(tst.st_ino == st.st_ino && tst.st_dev == st.st_dev);
      if (clash) err = EEXIST;
      else {
        KeepDirectoryTimes keepFrom(from), keepTo(to);
        r = renameat(from, h->Host.back().c_str(), to, target.back().c_str());
        err = errno;
      }
    }
    if (from >= 0) close(from);
    if (to >= 0) close(to);
    if (r != 0) return StatusFromErrno(err);
    // Metadata is looked up by path, so it has to move with the entry; the handle's own path
    // follows for later calls.
    vol.MoveMeta(h->Host, target);
    h->Host = target;
  }
  meta.Attributes = info.Attribute & kKeptAttributes;
  if (TimeGiven(info.CreateTime)) {
    meta.Create = info.CreateTime;
  }
  // Comes after the rename, so the attributes are stored under the new path.
  vol.SetMeta(h->Host, meta);
  if (h->Writable && (TimeGiven(info.ModificationTime) || TimeGiven(info.LastAccessTime))) {
    timespec times[2];
    // UTIME_OMIT tells futimens to leave a time alone, so giving one of the two does not disturb
    // the other.
    times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
    times[0].tv_sec = times[1].tv_sec = 0;
    if (TimeGiven(info.LastAccessTime) && TimeToHost(info.LastAccessTime, secs, ns)) {
      times[0].tv_sec = time_t(secs);
      times[0].tv_nsec = ns;
    }
    if (TimeGiven(info.ModificationTime) && TimeToHost(info.ModificationTime, secs, ns)) {
      times[1].tv_sec = time_t(secs);
      times[1].tv_nsec = ns;
      h->Dirty = false;  // an explicit time wins over the stamp at close
    }
    futimens(h->Fd, times);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileSetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *type, UINTN bufferSize, VOID *buffer) {
  FileHandle *h = FromThis(This);
  if (!h || !type || !buffer) return EFI_INVALID_PARAMETER;
  HostVolume &vol = h->Fs->Volume;
  const uint8_t *b = static_cast<const uint8_t *>(buffer);
  if (*type == kFileInfoId) return SetFileInfo(h, bufferSize, b);
  if (*type == kFsInfoId || *type == kLabelId) {
    // The file system record has its label after a fixed structure, the label record starts with
    // it. The 2 bytes added in the checks are room for a terminator.
    size_t offset = *type == kFsInfoId ? SIZE_OF_EFI_FILE_SYSTEM_INFO : 0;
    if (bufferSize < offset + 2) return EFI_BAD_BUFFER_SIZE;
    if (*type == kFsInfoId) {
      UINT64 size;
      memcpy(&size, b, 8);
      if (size < offset + 2 || size > bufferSize) return EFI_BAD_BUFFER_SIZE;
      // From here the record's own size is the limit, so bytes after it in a larger buffer are not
      // taken for part of the label.
      bufferSize = UINTN(size);
    }
    size_t maxChars = (bufferSize - offset) / 2;
    std::u16string label(maxChars, u'\0');
    memcpy(label.data(), b + offset, maxChars * 2);
    size_t len = Ucs2Len(label.c_str(), maxChars);
    if (len == SIZE_MAX) return EFI_INVALID_PARAMETER;
    label.resize(len);
    return vol.SetLabel(label);
  }
  return EFI_UNSUPPORTED;
}

// Writes go to the host file at once, so all that is left to do here is the time stamp.
EFI_STATUS EFIAPI FileFlush(EFI_FILE_PROTOCOL *This) {
  FileHandle *h = FromThis(This);
  if (!h) return EFI_INVALID_PARAMETER;
  if (h->IsDir) return EFI_SUCCESS;
  if (h->Fs->Volume.ReadOnly()) return EFI_WRITE_PROTECTED;
  if (!h->Writable) return EFI_ACCESS_DENIED;
  if (h->Dirty) {
    StampModified(h->Fd);
    h->Dirty = false;
  }
  return EFI_SUCCESS;
}

// Each call gives a new root handle with its own descriptor and listing position. The cast needs
// Protocol to stay at the start of FileSystem.
EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **root) {
  if (!This || !root) return EFI_INVALID_PARAMETER;
  FileSystem *fs = reinterpret_cast<FileSystem *>(This);
  int fd = fs->Volume.OpenDir({}, 0);
  if (fd < 0) return EFI_DEVICE_ERROR;
  *root = &NewHandle(fs, {}, true, !fs->Volume.ReadOnly(), fd)->Protocol;
  return EFI_SUCCESS;
}

} // namespace

void InitFileSystem(FileSystem *fs) {
  fs->Protocol.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
  fs->Protocol.OpenVolume = OpenVolume;
}

// Collects the handles first, because FreeHandle erases from the set and would invalidate the
// iterator of a loop over it. Pointers that callers still hold are rejected by FromThis
// afterwards.
void CloseFileHandles(FileSystem *fs) {
  std::vector<FileHandle *> mine;
  for (FileHandle *h : LiveHandles())
    if (h->Fs == fs) mine.push_back(h);
  for (FileHandle *h : mine) FreeHandle(h);
}

size_t OpenFileHandles(const FileSystem *fs) {
  size_t n = 0;
  for (FileHandle *h : LiveHandles()) n += h->Fs == fs;
  return n;
}

} // namespace emu
