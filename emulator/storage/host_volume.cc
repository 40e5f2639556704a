// Host directory behind a firmware volume: names, lookup, side record, space.
#include "emulator/storage/host_volume.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "emulator/collation/case_map.h"
#include "firmware/simple_file_system.h"

namespace emu {
namespace {

// Maps firmware names and paths onto entries below one host directory, and keeps the attributes,
// creation times and label that the host cannot store in a journal at the root. Open sets the
// state the rest relies on: the root descriptor, the label, the metadata map replayed from the
// journal and, when sizes are configured, the space budget. A path goes through Normalize, which
// checks it without touching the host, then Lookup, which turns the components into real host
// names; those names form the keys of the metadata map. Metadata changes go to the map first and
// are then appended as journal lines. Close compacts an overgrown journal while the root is still
// open.
bool ValidNameChar(char16_t c) {
  if (c < 0x20 || c == 0x7F) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  switch (c) {
    case u'"': case u'*': case u'/': case u':': case u'<': case u'>': case u'?': case u'|':
    case u'\\':
      return false;
    default:
      return true;
  }
}

// Decides both what firmware may create and what it can see, since Normalize and Visible share it.
// The reserved test compares a prefix, so a longer name that merely starts with the side record's
// name is refused too.
bool ValidName(const std::u16string &n) {
  if (n.empty() || n.size() > kMaxNameChars) return false;
  for (char16_t c : n)
    if (!ValidNameChar(c)) return false;
  // Only dots (beyond "." and "..") or trailing spaces: FAT cannot hold it.
  if (n.find_first_not_of(u'.') == std::u16string::npos) return false;
  if (n.back() == u' ') return false;
  // The side record's name (and its temporary's) is reserved in any case:
  // on a case-insensitive host the two would be one file.
  static const std::u16string reserved(kSideRecordName, kSideRecordName + strlen(kSideRecordName));
  if (n.size() >= reserved.size() && NamesEqualNoCase(n.substr(0, reserved.size()), reserved)) return false;
  return true;
}

// Produces text such as 2024-03-09T07:05:02, which ParseTime reads back. Nanoseconds and the time
// zone are not kept.
std::string FormatTime(const EFI_TIME &t) {
  char buf[40];
  snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u", t.Year, t.Month, t.Day, t.Hour,
           t.Minute, t.Second);
  return buf;
}

bool ParseTime(const std::string &s, EFI_TIME &t) {
  unsigned y, mo, d, h, mi, se;
  // All six fields must be read before t is touched, so on failure the caller's value stays as it
  // was. LoadSideRecord relies on this: a damaged time leaves Year 0, meaning unknown.
  if (sscanf(s.c_str(), "%u-%u-%uT%u:%u:%u", &y, &mo, &d, &h, &mi, &se) != 6) return false;
  t = EFI_TIME{};
  t.Year = uint16_t(y);
  t.Month = uint8_t(mo);
  t.Day = uint8_t(d);
  t.Hour = uint8_t(h);
  t.Minute = uint8_t(mi);
  t.Second = uint8_t(se);
  t.TimeZone = 0x07FF;
  return true;
}

// Adds up the sizes of the regular files below dirFd, recursively. Symbolic links are neither
// followed nor counted, entries that cannot be examined are skipped, and levels deeper than 64
// count as zero.
uint64_t TreeBytes(int dirFd, int depth) {
  if (depth > 64) return 0;
  // closedir closes the descriptor it was given, so the stream gets a duplicate and dirFd stays
  // open for the caller.
  int fd = dup(dirFd);
  if (fd < 0) return 0;
  DIR *d = fdopendir(fd);
  if (!d) {
    // A failed fdopendir does not take over the descriptor, so it has to be closed here.
    close(fd);
    return 0;
  }
  rewinddir(d);  // the duplicate shares the directory offset
  uint64_t total = 0;
  while (dirent *e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    struct stat st;
    if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) total += uint64_t(st.st_size);
    else if (S_ISDIR(st.st_mode)) {
      int sub = OpenEntry(dirFd, e->d_name, O_RDONLY | O_DIRECTORY);
      if (sub >= 0) {
        total += TreeBytes(sub, depth + 1);
        close(sub);
      }
    }
  }
  closedir(d);
  return total;
}

} // namespace

// Takes the snapshot that the destructor writes back. Declare the object before the first change
// to the directory; if fstat fails, valid_ stays false and nothing is restored.
KeepDirectoryTimes::KeepDirectoryTimes(int dirFd) : fd_(dirFd) {
  struct stat st;
  if (fd_ >= 0 && fstat(fd_, &st) == 0) {
    times_[0] = st.st_atim;
    times_[1] = st.st_mtim;
    valid_ = true;
  }
}

KeepDirectoryTimes::~KeepDirectoryTimes() {
  if (valid_) futimens(fd_, times_);
}

int OpenEntry(int dirFd, const char *name, int flags, unsigned mode) {
  flags |= O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(dirFd, name, flags | O_NOATIME, mode);
  // Linux refuses O_NOATIME with EPERM when the caller does not own the file, so the open is tried
  // again without it. Other errors are returned as they are, with errno set by the failed call.
  if (fd < 0 && errno == EPERM) fd = openat(dirFd, name, flags, mode);  // not the file's owner
  return fd;
}

// Decodes UTF-8 sequences of one to three bytes, which is all that one UCS-2 unit can hold; a
// four-byte lead byte is refused. For example C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9. On
// failure out may hold the characters decoded so far.
bool HostNameToUcs2(const std::string &s, std::u16string &out) {
  out.clear();
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t len;
    if (c < 0x80) cp = c, len = 1;
    else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, len = 2;
    else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, len = 3;
    else return false;
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms would give one character two spellings: C1 81 would also decode to 0x41, 'A'.
    // Refusing them and the surrogates ensures that Ucs2ToHostName gives back the same bytes.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    out.push_back(char16_t(cp));
    i += len;
  }
  return true;
}

// Inverse of HostNameToUcs2. For example 0x20AC takes the last branch and becomes E2 82 AC.
std::string Ucs2ToHostName(const std::u16string &n) {
  std::string out;
  for (char16_t c : n) {
    if (c < 0x80) out += char(c);
    else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Compares unit by unit after upper-casing, so names of different length are never equal.
bool NamesEqualNoCase(const std::u16string &a, const std::u16string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ToUpperChar(a[i]) != ToUpperChar(b[i])) return false;
  return true;
}

EFI_TIME TimeFromHost(int64_t seconds, long nanoseconds) {
  time_t s = time_t(seconds);
  struct tm tm;
  gmtime_r(&s, &tm);
  EFI_TIME t{};
  t.Year = uint16_t(tm.tm_year + 1900);
  t.Month = uint8_t(tm.tm_mon + 1);
  t.Day = uint8_t(tm.tm_mday);
  t.Hour = uint8_t(tm.tm_hour);
  t.Minute = uint8_t(tm.tm_min);
  t.Second = uint8_t(tm.tm_sec);
  t.Nanosecond = uint32_t(nanoseconds);
  t.TimeZone = 0x07FF;
  return t;
}

bool TimeToHost(const EFI_TIME &t, int64_t &seconds, long &nanoseconds) {
  // struct tm counts years from 1900 and months from 0, hence the lower bound here and the
  // subtractions below. The outputs are not written when the time is refused.
  if (t.Year < 1900 || t.Year > 9999 || t.Month < 1 || t.Month > 12 || t.Day < 1 || t.Day > 31 ||
      t.Hour > 23 || t.Minute > 59 || t.Second > 59 || t.Nanosecond > 999999999)
    return false;
  struct tm tm {};
  tm.tm_year = t.Year - 1900;
  tm.tm_mon = t.Month - 1;
  tm.tm_mday = t.Day;
  tm.tm_hour = t.Hour;
  tm.tm_min = t.Minute;
  tm.tm_sec = t.Second;
  seconds = int64_t(timegm(&tm));
  nanoseconds = long(t.Nanosecond);
  return true;
}

bool HostVolume::Open(const VolumeDesc &desc, const std::string &defaultLabel, std::string &error) {
  // Lets an open volume be opened again: the old descriptor and metadata go before the new ones
  // are set.
  Close();
  hostDir_ = desc.HostDir;
  rootFd_ = open(desc.HostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd_ < 0) {
    error = "volume " + desc.HostDir + ": " + strerror(errno);
    return false;
  }
  // Has to be set before LoadSideRecord, which may rewrite the journal unless the volume is
  // read-only.
  readOnly_ = desc.ReadOnly;
  failWrites_ = desc.FailWrites;
  noRename_ = desc.NoRename;
  std::string label = desc.Label.empty() ? defaultLabel : desc.Label;
  if (!HostNameToUcs2(label, label_)) label_ = u"NO NAME";
  // Runs after the configured label is in place, so a label in the journal replaces it.
  LoadSideRecord();
  // SizeBytes 0 means the host's size, and FreeBytes with all bits set means no cap. With neither
  // configured, space is not counted and the host's figures are reported.
  budgeted_ = desc.SizeBytes != 0 || desc.FreeBytes != ~0ULL;
  if (budgeted_) {
    uint64_t used = TreeBytes(rootFd_, 0);
    struct statvfs vfs;
    uint64_t hostSize = 0, hostFree = 0;
    if (fstatvfs(rootFd_, &vfs) == 0) {
      hostSize = uint64_t(vfs.f_blocks) * vfs.f_frsize;
      hostFree = uint64_t(vfs.f_bavail) * vfs.f_frsize;
    }
    size_ = desc.SizeBytes ? desc.SizeBytes : hostSize;
    // With a configured size, the files already present use up part of it: size 100 and 30 in use
    // leave 70, and FreeBytes 10 then lowers that to 10. A tree larger than the size gives 0
    // rather than wrapping round.
    free_ = desc.SizeBytes ? (used < size_ ? size_ - used : 0) : hostFree;
    if (desc.FreeBytes < free_) free_ = desc.FreeBytes;
  }
  return true;
}

void HostVolume::Close() {
  // Compaction needs the descriptor and the map, so it comes before both are dropped. With 10
  // entries the journal is rewritten once it exceeds 2 * 10 + 64 = 84 lines.
  if (rootFd_ >= 0 && !readOnly_ && journalLines_ > 2 * meta_.size() + 64) SaveSideRecord();
  if (rootFd_ >= 0) close(rootFd_);
  // Makes a second Close harmless, as happens when the destructor runs after an explicit call.
  rootFd_ = -1;
  meta_.clear();
}

EFI_STATUS HostVolume::Normalize(const std::vector<std::u16string> &base, const CHAR16 *path,
                                 size_t maxChars, std::vector<std::u16string> &out) const {
  out.clear();
  size_t i = 0;
  // A leading backslash drops base and starts from the root; otherwise the components are added to
  // a copy of base.
  if (path[0] == u'\\') {
    i = 1;
  } else {
    out = base;
  }
  std::u16string comp;
  for (;; ++i) {
    // The terminating null must lie within maxChars; a path that reaches the limit without one is
    // refused, not cut short.
    if (i >= maxChars) return EFI_INVALID_PARAMETER;
    CHAR16 c = path[i];
    if (c == u'\\' || c == 0) {
      // With base {EFI}, "..\boot\.\x.efi" empties out, adds boot, ignores "." and adds x.efi,
      // giving {boot, x.efi}. Empty components from doubled or trailing backslashes are ignored as
      // well.
      if (comp == u"..") {
        if (out.empty()) return EFI_NOT_FOUND;
        out.pop_back();
      } else if (!comp.empty() && comp != u".") {
        if (!ValidName(comp)) return EFI_INVALID_PARAMETER;
        out.push_back(comp);
      }
      comp.clear();
      if (c == 0) break;
      continue;
    }
    // Bounds comp while it is being read: it can reach 256 characters, one too many, which
    // ValidName then refuses.
    if (comp.size() >= kMaxNameChars + 1) return EFI_INVALID_PARAMETER;
    comp.push_back(c);
  }
  if (out.size() > 64) return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

bool HostVolume::Visible(int dirFd, const std::string &name) const {
  if (name == "." || name == "..") return false;
  // ValidName hides the side record (and its temporary) in every directory
  // and every case, so a file of that name can never be created or reached.
  std::u16string u;
  if (!HostNameToUcs2(name, u) || !ValidName(u)) return false;
  struct stat st;
  // Examines the entry itself and not a link's target, so a symbolic link fails the type test
  // below.
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

// Sorts on pairs of upper-cased name and host name. When a case-sensitive host holds both "A" and
// "a", the host name breaks the tie, so the order does not depend on readdir. A directory that
// cannot be read gives an empty list.
std::vector<std::string> HostVolume::ListDir(int dirFd) const {
  std::vector<std::pair<std::u16string, std::string>> names;
  int fd = dup(dirFd);
  if (fd < 0) return {};
  DIR *d = fdopendir(fd);
  if (!d) {
    close(fd);
    return {};
  }
  rewinddir(d);  // the duplicate shares the directory offset
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (!Visible(dirFd, n)) continue;
    std::u16string u, up;
    HostNameToUcs2(n, u);
    for (char16_t c : u) up.push_back(ToUpperChar(c));
    names.emplace_back(up, n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  std::vector<std::string> out;
  for (auto &p : names) out.push_back(p.second);
  return out;
}

// Walks down one component at a time, closing each parent once its child has been tried. A failed
// step leaves -1, which ends the loop and is returned. n must not exceed hostPath.size(); 0 gives
// a duplicate of the root descriptor.
int HostVolume::OpenDir(const HostPath &hostPath, size_t n) const {
  int fd = dup(rootFd_);
  for (size_t i = 0; i < n && fd >= 0; ++i) {
    int next = OpenEntry(fd, hostPath[i].c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  return fd;
}

void HostVolume::Lookup(const std::vector<std::u16string> &components, HostPath &hostPath,
                        size_t &found) const {
  hostPath.clear();
  found = 0;
  int dirFd = dup(rootFd_);
  for (size_t i = 0; i < components.size() && dirFd >= 0; ++i) {
    std::string exact = Ucs2ToHostName(components[i]);
    std::string match;
    // An exact spelling wins over the scan, so on a case-sensitive host each of two names
    // differing in case stays reachable. Otherwise the first match in ListDir's sorted order is
    // taken.
    if (Visible(dirFd, exact)) {
      match = exact;
    } else {
      for (const std::string &n : ListDir(dirFd)) {
        std::u16string u;
        HostNameToUcs2(n, u);
        if (NamesEqualNoCase(u, components[i])) {
          match = n;
          break;
        }
      }
    }
    if (match.empty()) break;
    hostPath.push_back(match);
    ++found;
    // The last component is not opened, so it may be a file. A file in the middle fails the
    // directory open, which makes dirFd -1 and ends the loop with that file already counted in
    // found.
    if (i + 1 < components.size()) {
      int next = OpenEntry(dirFd, match.c_str(), O_RDONLY | O_DIRECTORY);
      close(dirFd);
      dirFd = next;
    }
  }
  if (dirFd >= 0) close(dirFd);
}

// {"EFI", "BOOT"} becomes "EFI/BOOT" and the root becomes the empty string. Host names cannot
// contain '/', so two paths cannot share a key.
std::string HostVolume::Key(const HostPath &p) {
  std::string k;
  for (auto &c : p) k += (k.empty() ? "" : "/") + c;
  return k;
}

FileMeta HostVolume::Meta(const HostPath &path, bool isDir) const {
  auto it = meta_.find(Key(path));
  if (it != meta_.end()) return it->second;
  FileMeta m;
  // Without a record, a file shows the archive attribute and a directory none, and Create keeps
  // Year 0 for unknown.
  m.Attributes = isDir ? 0 : EFI_FILE_ARCHIVE;
  return m;
}

// The map is updated even when the journal cannot be written, so the change then lasts until
// Close.
void HostVolume::SetMeta(const HostPath &path, const FileMeta &meta) {
  std::string k = Key(path);
  meta_[k] = meta;
  AppendSideRecord(FileLine(k, meta));
}

// Erases key and every key below it; true when something was erased.
static bool ErasePrefix(std::map<std::string, FileMeta> &m, const std::string &k,
                        std::map<std::string, FileMeta> *taken) {
  bool any = false;
  auto it = m.find(k);
  if (it != m.end()) {
    if (taken) (*taken)[""] = it->second;
    m.erase(it);
    any = true;
  }
  // The slash keeps siblings out: erasing "boot" must not take "boot2". The key itself is looked
  // up separately because "boot-x" sorts between "boot" and "boot/", so the two are not always
  // neighbours in the map.
  std::string below = k + "/";
  for (it = m.lower_bound(below); it != m.end() && it->first.compare(0, below.size(), below) == 0;) {
    // Stores what follows the moved key: for k "EFI", "EFI/a" is kept under "/a", and the entry
    // itself under the empty suffix.
    if (taken) (*taken)[it->first.substr(k.size())] = it->second;
    it = m.erase(it);
    any = true;
  }
  return any;
}

void HostVolume::ForgetMeta(const HostPath &path) {
  std::string k = Key(path);
  // Nothing is journaled when no record existed, so deleting plain files does not make the journal
  // grow.
  if (ErasePrefix(meta_, k, nullptr)) AppendSideRecord("forget\t" + k);
}

void HostVolume::MoveMeta(const HostPath &from, const HostPath &to) {
  std::string f = Key(from), t = Key(to);
  std::map<std::string, FileMeta> moved;  // suffix after the moved key -> meta
  if (!ErasePrefix(meta_, f, &moved)) return;
  // Puts the new key in front of each suffix: moving "old" to "new" turns "old/a.efi" into
  // "new/a.efi". One journal line covers the whole subtree, as replay repeats the same steps.
  for (auto &p : moved) meta_[t + p.first] = p.second;
  AppendSideRecord("move\t" + f + "\t" + t);
}

EFI_STATUS HostVolume::SetLabel(const std::u16string &label) {
  if (readOnly_) return EFI_WRITE_PROTECTED;
  if (label.size() > 32) return EFI_INVALID_PARAMETER;
  // Besides being unfit for a label, a tab or newline would split the journal line written below.
  for (char16_t c : label)
    if (c < 0x20) return EFI_INVALID_PARAMETER;
  label_ = label;
  AppendSideRecord("label\t" + Ucs2ToHostName(label_));
  return EFI_SUCCESS;
}

std::string HostVolume::FileLine(const std::string &key, const FileMeta &m) {
  char attr[24];
  snprintf(attr, sizeof attr, "%llx", static_cast<unsigned long long>(m.Attributes));
  return std::string("file\t") + attr + "\t" + (m.Create.Year ? FormatTime(m.Create) : "-") + "\t" + key;
}

// The side record is a journal of lines, replayed in order: "label\tLABEL",
// "file\tATTR-HEX\tCREATED\tPATH", "forget\tPATH" (and everything below it),
// "move\tFROM\tTO". Changes are appended; the journal is rewritten compactly
// when it has grown well beyond the state it describes.
void HostVolume::LoadSideRecord() {
  journalLines_ = 0;
  int fd = openat(rootFd_, kSideRecordName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // A volume without a side record keeps the configured label and default metadata.
  if (fd < 0) return;
  std::string text;
  char buf[8192];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0 && text.size() < (64U << 20)) text.append(buf, size_t(n));
  close(fd);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) break;  // a torn last line is ignored
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    // Lines that match no known form count too, since the number measures how long the file is,
    // not how much of it was used.
    ++journalLines_;
    std::vector<std::string> f;
    size_t s = 0;
    for (;;) {
      size_t tab = line.find('\t', s);
      f.push_back(line.substr(s, tab == std::string::npos ? std::string::npos : tab - s));
      if (tab == std::string::npos) break;
      s = tab + 1;
    }
    if (f.size() == 2 && f[0] == "label") {
      std::u16string l;
      if (HostNameToUcs2(f[1], l)) label_ = l;
    } else if (f.size() == 4 && f[0] == "file" && !f[3].empty()) {
      FileMeta m;
      // Keeps the four attributes that can be stored and drops other bits a line may contain.
      m.Attributes = strtoull(f[1].c_str(), nullptr, 16) &
                     (EFI_FILE_READ_ONLY | EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_ARCHIVE);
      if (f[2] != "-") ParseTime(f[2], m.Create);
      meta_[f[3]] = m;
    } else if (f.size() == 2 && f[0] == "forget" && !f[1].empty()) {
      ErasePrefix(meta_, f[1], nullptr);
    } else if (f.size() == 3 && f[0] == "move" && !f[1].empty() && !f[2].empty()) {
      std::map<std::string, FileMeta> moved;
      if (ErasePrefix(meta_, f[1], &moved))
        for (auto &p : moved) meta_[f[2] + p.first] = p.second;
    }
  }
  if (!readOnly_ && journalLines_ > 2 * meta_.size() + 64) SaveSideRecord();
}

void HostVolume::AppendSideRecord(const std::string &line) {
  if (readOnly_ || rootFd_ < 0) return;
  KeepDirectoryTimes keep(rootFd_);
  int fd = openat(rootFd_, kSideRecordName, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string l = line + "\n";
  // The count goes up only after a complete write. Errors are not reported to the caller, whose
  // change to the map stands.
  if (write(fd, l.data(), l.size()) == ssize_t(l.size())) ++journalLines_;
  close(fd);
}

void HostVolume::SaveSideRecord() {
  if (readOnly_ || rootFd_ < 0) return;
  KeepDirectoryTimes keep(rootFd_);
  std::string text = "label\t" + Ucs2ToHostName(label_) + "\n";
  for (auto &p : meta_) text += FileLine(p.first, p.second) + "\n";
  // The new text goes to a temporary file that then replaces the journal by rename, so a failed
  // write leaves the old journal in place.
  std::string tmp = std::string(kSideRecordName) + ".tmp";
  int fd = openat(rootFd_, tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
  // Closes the descriptor even after a failed write, and counts an error reported by close as a
  // failure.
  ok = close(fd) == 0 && ok;
  // One label line plus one line per entry is what was just written.
  if (ok && renameat(rootFd_, tmp.c_str(), rootFd_, kSideRecordName) == 0) journalLines_ = meta_.size() + 1;
  else unlinkat(rootFd_, tmp.c_str(), 0);
}

uint64_t HostVolume::VolumeSize() const {
  // size_ can be 0 in a budgeted volume when the host's size could not be read in Open; the host
  // is then asked again.
  if (budgeted_ && size_) return size_;
  struct statvfs vfs;
  if (fstatvfs(rootFd_, &vfs) != 0) return 0;
  return uint64_t(vfs.f_blocks) * vfs.f_frsize;
}

uint64_t HostVolume::FreeSpace() const {
  // Nothing can be written to a read-only volume, so it reports no free space whatever the host
  // has.
  if (readOnly_) return 0;
  if (budgeted_) return free_;
  struct statvfs vfs;
  if (fstatvfs(rootFd_, &vfs) != 0) return 0;
  return uint64_t(vfs.f_bavail) * vfs.f_frsize;
}

// Without a budget this succeeds and takes nothing, leaving the host to run out of space by
// itself.
bool HostVolume::Reserve(uint64_t bytes) {
  if (!budgeted_) return true;
  if (bytes > free_) return false;
  free_ -= bytes;
  return true;
}

void HostVolume::Release(uint64_t bytes) {
  if (!budgeted_) return;
  // Saturates instead of wrapping, then stays within the volume: with size 100 and 90 free,
  // releasing 20 gives 100.
  free_ = bytes > ~0ULL - free_ ? ~0ULL : free_ + bytes;
  if (size_ && free_ > size_) free_ = size_;
}

} // namespace emu
