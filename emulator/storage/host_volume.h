// A FAT-like volume over a host directory: case-insensitive name lookup that
// keeps case, names checked against FAT rules, no way out of the directory
// (every step is an openat with O_NOFOLLOW; symbolic links, devices and
// names FAT cannot hold are invisible), attributes, creation times and the
// label kept in a side record at the root (kSideRecordName, never shown),
// and a free-space budget that can be capped to provoke a full volume.
#pragma once
#include <cstdint>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "emulator/machine/machine.h"
#include "firmware/system_table.h"

namespace emu {

inline constexpr const char *kSideRecordName = ".uefi-emu-volume";
inline constexpr uint32_t kVolumeBlockSize = 4096;
inline constexpr size_t kMaxNameChars = 255;

// Host components from the root (actual host names, UTF-8).
using HostPath = std::vector<std::string>;

struct FileMeta {
  uint64_t Attributes = 0;  // READ_ONLY | HIDDEN | SYSTEM | ARCHIVE
  EFI_TIME Create{};        // Year 0: unknown (the modification time is shown)
};

class HostVolume {
 public:
  // Opens the directory; false and a message when it is not a directory.
  bool Open(const VolumeDesc &desc, const std::string &defaultLabel, std::string &error);
  void Close();
  ~HostVolume() { Close(); }

  bool ReadOnly() const { return readOnly_; }
  bool FailWrites() const { return failWrites_; }
  bool NoRename() const { return noRename_; }
  int RootFd() const { return rootFd_; }
  const std::string &HostDir() const { return hostDir_; }

  // Splits a firmware path (UCS-2, '\' separators) into checked components
  // relative to base (an absolute path starts from the root), resolving "."
  // and "..". EFI_NOT_FOUND for ".." above the root, EFI_INVALID_PARAMETER
  // for a name FAT cannot hold or an over-long name.
  EFI_STATUS Normalize(const std::vector<std::u16string> &base, const CHAR16 *path, size_t maxChars,
                       std::vector<std::u16string> &out) const;
  // Finds the host entries of components, case-insensitively. found is the
  // number of leading components that exist (host names in hostPath); a
  // component that exists as a file in the middle stops the walk.
  void Lookup(const std::vector<std::u16string> &components, HostPath &hostPath, size_t &found) const;
  // An O_DIRECTORY descriptor of the directory at hostPath[0..n) (-1 on
  // failure); the caller closes it.
  int OpenDir(const HostPath &hostPath, size_t n) const;
  // The visible entries of an open directory, sorted case-insensitively.
  std::vector<std::string> ListDir(int dirFd) const;
  // Whether a host entry name is shown to the firmware.
  bool Visible(int dirFd, const std::string &name) const;

  // Side record.
  FileMeta Meta(const HostPath &path, bool isDir) const;
  void SetMeta(const HostPath &path, const FileMeta &meta);
  void ForgetMeta(const HostPath &path);                        // entry and descendants
  void MoveMeta(const HostPath &from, const HostPath &to);      // entry and descendants
  const std::u16string &Label() const { return label_; }
  EFI_STATUS SetLabel(const std::u16string &label);

  // Space.
  uint64_t VolumeSize() const;
  uint64_t FreeSpace() const;
  // Takes bytes from the budget; false (nothing taken) when it would overflow.
  bool Reserve(uint64_t bytes);
  void Release(uint64_t bytes);

 private:
  void LoadSideRecord();
  void SaveSideRecord();                       // compact rewrite
  void AppendSideRecord(const std::string &line);
  static std::string FileLine(const std::string &key, const FileMeta &m);
  static std::string Key(const HostPath &p);

  std::string hostDir_;
  int rootFd_ = -1;
  bool readOnly_ = false;
  bool failWrites_ = false;
  bool noRename_ = false;
  std::u16string label_;
  std::map<std::string, FileMeta> meta_;  // key: host path joined with '/'
  size_t journalLines_ = 0;               // lines in the side record file
  bool budgeted_ = false;                 // size or free space set: count bytes
  uint64_t size_ = 0;
  uint64_t free_ = 0;
};

// openat that never follows a symbolic link and leaves the host's access
// time alone where the host allows it (listings and reads stay
// deterministic); O_NOFOLLOW | O_CLOEXEC are added to flags.
int OpenEntry(int dirFd, const char *name, int flags, unsigned mode = 0);

// Keeps a directory's host times across a change of its entries (a FAT
// directory's own times do not move when files are added or removed, and
// listings stay deterministic). dirFd stays owned by the caller and must
// outlive this object.
class KeepDirectoryTimes {
 public:
  explicit KeepDirectoryTimes(int dirFd);
  ~KeepDirectoryTimes();
  KeepDirectoryTimes(const KeepDirectoryTimes &) = delete;
  KeepDirectoryTimes &operator=(const KeepDirectoryTimes &) = delete;

 private:
  int fd_;
  bool valid_ = false;
  struct timespec times_[2];
};

// Conversions between host names (UTF-8) and firmware names (UCS-2). A
// host name that does not convert exactly yields false.
bool HostNameToUcs2(const std::string &name, std::u16string &out);
std::string Ucs2ToHostName(const std::u16string &name);
// Case-insensitive equality of firmware names.
bool NamesEqualNoCase(const std::u16string &a, const std::u16string &b);
// EFI_TIME from host seconds/nanoseconds and back (the broken-down time is
// taken as UTC; the time zone stays unspecified).
EFI_TIME TimeFromHost(int64_t seconds, long nanoseconds);
bool TimeToHost(const EFI_TIME &t, int64_t &seconds, long &nanoseconds);

} // namespace emu
