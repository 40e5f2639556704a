// Variable store: lookups, validation, space accounting and the store file.
//
// File format (little-endian): "EMUVARS1", u32 record count, records of
// { u32 attributes, 16-byte GUID, u32 name bytes (with terminator), u32 data
// bytes, name (UCS-2), data, and for a time-based authenticated variable its
// 16-byte EFI_TIME time stamp }, then the CRC32 of everything before it.
#include "emulator/variables/variable_store.h"
#include "emulator/core/firmware.h"
#include "emulator/storage/crc32.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "firmware/system_table.h"

namespace emu {
namespace {

constexpr char kMagic[8] = {'E', 'M', 'U', 'V', 'A', 'R', 'S', '1'};
// Attribute bits a caller may pass. Set and Query answer EFI_INVALID_PARAMETER for any bit outside
// this mask, so a newly supported attribute has to be added here first.
constexpr UINT32 kKnownAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS |
    EFI_VARIABLE_HARDWARE_ERROR_RECORD | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
    EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS | EFI_VARIABLE_APPEND_WRITE |
    EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS;
constexpr UINT32 kAuthAttributes = EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                                   EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS |
                                   EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS;

// Copies the value's bytes as they lie in memory, so the result is little-endian on a
// little-endian host. Load reads the fields back with memcpy in the same way, so both sides must
// keep the same field widths.
template <typename T> void AppendLe(std::vector<uint8_t> &b, T v) {
  uint8_t raw[sizeof(T)];
  memcpy(raw, &v, sizeof(T));
  b.insert(b.end(), raw, raw + sizeof(T));
}

// Length of a null-terminated name read at most limit characters; SIZE_MAX
// when no terminator comes within the limit.
size_t NameLength(const CHAR16 *name, size_t limit) {
  for (size_t i = 0; i < limit; ++i)
    if (name[i] == 0) return i;
  return SIZE_MAX;
}

// 32768 / 2 = 16384 characters including the terminator, so the longest name that NameLength
// accepts under this limit has 16383 characters.
constexpr size_t kMaxNameChars = VariableStore::kMaxVariableSize / 2;

// Global variables that only the firmware sets: callers get EFI_WRITE_PROTECTED.
bool ReadOnlyGlobal(const CHAR16 *name, size_t len, const EFI_GUID &guid) {
  static const EFI_GUID global = {0x8be4df61, 0x93ca, 0x11d2, {0xaa, 0x0d, 0x00, 0xe0, 0x98, 0x03, 0x2b, 0x8c}};
  if (!(guid == global)) return false;
  static const char16_t *const names[] = {
      u"LangCodes",  u"PlatformLangCodes", u"BootCurrent", u"BootOptionSupport", u"ConInDev",
      u"ConOutDev",  u"ErrOutDev",         u"OsIndicationsSupported", u"SecureBoot", u"SetupMode",
      u"AuditMode",  u"DeployedMode",      u"SignatureSupport", u"VendorKeys", u"PKDefault",
      u"KEKDefault", u"dbDefault",         u"dbxDefault", u"dbtDefault", u"dbrDefault"};
  // The match is exact and case-sensitive. The lengths are compared first so that memcmp stays
  // within the caller's name.
  for (const char16_t *n : names)
    if (std::char_traits<char16_t>::length(n) == len && memcmp(n, name, len * 2) == 0) return true;
  return false;
}

// write may accept only part of the buffer or be interrupted by a signal, so the loop advances by
// what was taken and retries on EINTR. A return of 0 counts as failure, which keeps the loop from
// spinning.
bool WriteAll(int fd, const uint8_t *p, size_t n) {
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

std::string GuidText(const EFI_GUID &g) {
  // The text takes 36 characters (32 hex digits and 4 hyphens) plus the terminator, which fits in
  // 40.
  char buf[40];
  snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
           g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

// Creates each directory level in turn: for "a/b/vars" it makes "a", then "a/b". Starting at
// position 1 skips the root slash of an absolute path. Errors are ignored because the directories
// usually exist already; a real failure shows when Save opens its temporary file.
void MakeParentDirs(const std::string &file) {
  for (size_t pos = 1; (pos = file.find('/', pos)) != std::string::npos; ++pos)
    mkdir(file.substr(0, pos).c_str(), 0755);
}

} // namespace

// FNV-1a over the GUID's two words and the name's characters: names are
// short, and this costs a fraction of the library's byte hashes.
size_t VariableStore::KeyHash::operator()(const Key &k) const {
  constexpr uint64_t kPrime = 0x100000001b3ULL;
  // The GUID is 16 bytes and is copied into two 64-bit words. KeyEqual compares the same GUID and
  // characters that are hashed here, so equal keys get equal hashes; a change to one operator must
  // be matched in the other.
  uint64_t words[2];
  memcpy(words, &k.Guid, sizeof words);
  uint64_t h = (0xcbf29ce484222325ULL ^ words[0]) * kPrime;
  h = (h ^ words[1]) * kPrime;
  for (size_t i = 0; i < k.Length; ++i) h = (h ^ k.Name[i]) * kPrime;
  // Multiplication carries changes upward only, so the high bits are folded into the low ones,
  // which the hash table may use to pick a bucket.
  return size_t(h ^ (h >> 29));
}

bool VariableStore::KeyEqual::operator()(const Key &a, const Key &b) const {
  // The length test must come first: it bounds the memcmp for both names, which need not be
  // terminated at the same place.
  return a.Length == b.Length && a.Guid == b.Guid && memcmp(a.Name, b.Name, a.Length * 2) == 0;
}

VariableStore::VarList::iterator VariableStore::Find(const CHAR16 *name, size_t len, const EFI_GUID &guid) {
  auto at = index_.find(Key{name, len, guid});
  return at == index_.end() ? vars_.end() : at->second;
}

VariableStore::VarList::const_iterator VariableStore::Find(const CHAR16 *name, size_t len,
                                                           const EFI_GUID &guid) const {
  auto at = index_.find(Key{name, len, guid});
  return at == index_.end() ? vars_.cend() : VarList::const_iterator(at->second);
}

// Bytes charged against the capacity. A name of 8 characters with 4 bytes of data costs 32 + 18 +
// 4 = 54. Every change to used_ must go through this formula, or the counters drift from the
// list's contents.
uint64_t VariableStore::Cost(size_t nameChars, size_t dataBytes) {
  return kRecordOverhead + (nameChars + 1) * 2 + dataBytes;
}

void VariableStore::Append(Var v) {
  // The Var goes into the list first and the key is built from the stored node, because moving a
  // short string can change where its characters live. List nodes do not move, so the key's
  // pointer and the iterator hold until the node is erased. No capacity check is made here.
  auto it = vars_.insert(vars_.end(), std::move(v));
  index_.emplace(Key{it->Name.c_str(), it->Name.size(), it->Guid}, it);
  Used(it->Attributes & EFI_VARIABLE_NON_VOLATILE) += Cost(it->Name.size(), it->Data.size());
}

void VariableStore::Clear() {
  // The index goes first because its keys point into the names owned by the list.
  index_.clear();
  vars_.clear();
  used_[0] = used_[1] = 0;
}

std::string VariableStore::TakeFullNotice() { return std::move(notice_); }

bool VariableStore::Open(const std::string &file, const VariableStoreLimits &limits,
                         std::string &message) {
  Clear();
  fullNoticed_[0] = fullNoticed_[1] = false;
  notice_.clear();
  file_ = file;
  limits_ = limits;
  // Restarted with each Open, so KillInWrite counts file writes from this opening, including those
  // made by seeds.
  writes_ = 0;
  if (file_.empty()) return true;
  struct stat st;
  // lstat does not follow links, so a symbolic link is refused here as well. A missing file makes
  // lstat fail and passes on to Load, which treats it as an empty store.
  if (lstat(file_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // Never set aside or replace what is not a store file (a directory, a device).
    message = "variable store " + file_ + ": not a regular file";
    // With no file name, Save returns true without touching the disk, so the refused path cannot
    // be overwritten later.
    file_.clear();
    return false;
  }
  RemoveStaleTemporaries();
  std::string problem;
  switch (Load(problem)) {
  case LoadResult::Loaded:
    return true;
  case LoadResult::Corrupt: {
    // Load appends records as it parses, so those read before the bad one are still in the list
    // and must be dropped to start empty.
    Clear();
    std::string aside = file_ + ".corrupt";
    rename(file_.c_str(), aside.c_str());
    message = "variable store " + file_ + " is corrupt (" + problem + "); moved to " + aside +
              ", starting empty";
    return true;
  }
  case LoadResult::Unusable:
    break;
  }
  Clear();
  message = "variable store " + file_ + ": " + problem + "; the file is left as it is";
  file_.clear();
  return false;
}

// Temporary files of writers killed before their rename.
void VariableStore::RemoveStaleTemporaries() {
  size_t slash = file_.rfind('/');
  // The directory part has three cases: "vars" gives ".", "/vars" gives "/", and "a/vars" gives
  // "a". Save uses the same rule for its directory sync.
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : file_.substr(0, slash);
  // Must match the name Save builds: for a store "a/vars" the prefix is "vars.tmp.", which matches
  // "vars.tmp.1234" whatever the process id.
  std::string prefix = (slash == std::string::npos ? file_ : file_.substr(slash + 1)) + ".tmp.";
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  while (dirent *e = readdir(d))
    if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) unlinkat(dirfd(d), e->d_name, 0);
  closedir(d);
}

VariableStore::LoadResult VariableStore::Load(std::string &problem) {
  int fd = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return LoadResult::Loaded;  // no store yet
  if (fd < 0) return problem = std::string("cannot be read: ") + strerror(errno), LoadResult::Unusable;
  std::vector<uint8_t> b;
  uint8_t chunk[65536];
  int readError = 0;
  for (;;) {
    // The injected failure sets errno to EIO and yields -1, so it takes the same path as a real
    // read error.
    ssize_t n = limits_.FailRead ? (errno = EIO, -1) : read(fd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) readError = errno;
    if (n <= 0) break;
    b.insert(b.end(), chunk, chunk + n);
    if (b.size() > (64U << 20)) break;
  }
  close(fd);
  // A read error is Unusable, not Corrupt: the contents on disk may be intact, so Open must not
  // rename the file.
  if (readError) return problem = std::string("cannot be read: ") + strerror(readError), LoadResult::Unusable;
  auto corrupt = [&problem](const char *why) {
    problem = why;
    return LoadResult::Corrupt;
  };
  // The smallest valid file is 16 bytes: 8 of magic, 4 of count and 4 of checksum. This also keeps
  // the size - 4 below from wrapping.
  if (b.size() < 16 || memcmp(b.data(), kMagic, 8) != 0) return corrupt("bad header");
  uint32_t crc;
  memcpy(&crc, b.data() + b.size() - 4, 4);
  if (Crc32(b.data(), b.size() - 4) != crc) return corrupt("checksum mismatch");
  // end marks where the checksum starts and pos the first record, after the magic and count. pos
  // never passes end, so end - pos is always a valid count of the bytes left.
  size_t end = b.size() - 4, pos = 12;
  uint32_t count;
  memcpy(&count, b.data() + 8, 4);
  for (uint32_t i = 0; i < count; ++i) {
    // The fixed part of a record is 4 + 16 + 4 + 4 = 28 bytes.
    if (end - pos < 28) return corrupt("truncated record");
    Var v;
    uint32_t nameBytes, dataBytes;
    memcpy(&v.Attributes, b.data() + pos, 4);
    memcpy(&v.Guid, b.data() + pos + 4, 16);
    memcpy(&nameBytes, b.data() + pos + 20, 4);
    memcpy(&dataBytes, b.data() + pos + 24, 4);
    pos += 28;
    // A name needs at least one character and its terminator, hence 4 bytes, and an even length.
    // The tests subtract instead of adding so that huge lengths cannot wrap: with 100 bytes left
    // and a 20-byte name, data may take at most 80. The name test must precede the data test,
    // which relies on it.
    if (nameBytes < 4 || nameBytes % 2 || nameBytes > end - pos || dataBytes > end - pos - nameBytes)
      return corrupt("bad record length");
    v.Name.resize(nameBytes / 2 - 1);
    memcpy(v.Name.data(), b.data() + pos, nameBytes - 2);
    // A zero inside the name would make the scan stop early. Such a variable could never be found,
    // since callers' names end at their first zero.
    if (NameLength(v.Name.c_str(), v.Name.size() + 1) != v.Name.size()) return corrupt("bad name");
    pos += nameBytes;
    v.Data.assign(b.data() + pos, b.data() + pos + dataBytes);
    pos += dataBytes;
    if (v.Attributes & EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS) {
      if (end - pos < sizeof v.Timestamp) return corrupt("truncated record");
      memcpy(&v.Timestamp, b.data() + pos, sizeof v.Timestamp);
      pos += sizeof v.Timestamp;
    }
    // Save writes only non-volatile variables, and a variable without data does not exist in this
    // store, so neither can appear in a valid file.
    if (!(v.Attributes & EFI_VARIABLE_NON_VOLATILE) || v.Data.empty()) return corrupt("bad record");
    // Intact but not written by this store: which copy holds the value is
    // not for the firmware to guess.
    if (Find(v.Name.c_str(), v.Name.size(), v.Guid) != vars_.end()) {
      problem = "holds variable " + Ucs2ToUtf8(v.Name.c_str(), v.Name.size()) + " (" + GuidText(v.Guid) +
                ") twice";
      return LoadResult::Unusable;
    }
    Append(std::move(v));
  }
  if (pos != end) return corrupt("trailing bytes");
  return LoadResult::Loaded;
}

// Writes the whole non-volatile set anew from vars_, so callers change the list first and undo
// that change when this returns false.
bool VariableStore::Save() {
  if (file_.empty()) return true;
  std::vector<uint8_t> b(kMagic, kMagic + 8);
  uint32_t count = 0;
  // A placeholder: the count is known only after the loop and is patched in at offset 8, before
  // the checksum is taken over it.
  AppendLe(b, count);
  for (const Var &v : vars_) {
    if (!(v.Attributes & EFI_VARIABLE_NON_VOLATILE)) continue;
    ++count;
    AppendLe(b, v.Attributes);
    const uint8_t *g = reinterpret_cast<const uint8_t *>(&v.Guid);
    b.insert(b.end(), g, g + 16);
    AppendLe(b, uint32_t((v.Name.size() + 1) * 2));
    AppendLe(b, uint32_t(v.Data.size()));
    const uint8_t *n = reinterpret_cast<const uint8_t *>(v.Name.c_str());
    b.insert(b.end(), n, n + (v.Name.size() + 1) * 2);
    b.insert(b.end(), v.Data.begin(), v.Data.end());
    if (v.Attributes & EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS) {
      const uint8_t *t = reinterpret_cast<const uint8_t *>(&v.Timestamp);
      b.insert(b.end(), t, t + sizeof v.Timestamp);
    }
  }
  memcpy(b.data() + 8, &count, 4);
  AppendLe(b, Crc32(b.data(), b.size()));

  MakeParentDirs(file_);
  // The temporary file sits beside the store because rename replaces a file atomically only within
  // one filesystem.
  std::string tmp = file_ + ".tmp." + std::to_string(getpid());
  // The replacement takes the store's mode (and, where permitted, owner)
  // before it holds anything; a new store is 0644 less the umask.
  struct stat st;
  bool replacing = stat(file_.c_str(), &st) == 0;
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, replacing ? 0600 : 0644);
  if (fd < 0) return false;
  bool ok = true;
  if (replacing) {
    // Failing to change the owner is tolerated, since an unprivileged process often may not;
    // failing to restore the mode below abandons the write.
    if (st.st_uid != geteuid() || st.st_gid != getegid()) (void)!fchown(fd, st.st_uid, st.st_gid);
    ok = fchmod(fd, st.st_mode & 07777) == 0;
  }
  // The data must reach the disk before the rename. Otherwise a crash could leave the store's name
  // on a file whose contents were never written.
  ok = ok && WriteAll(fd, b.data(), b.size()) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  ++writes_;
  // The kill falls between the finished temporary file and the rename: the old store stays in
  // place, and the leftover is removed by the next Open.
  if (limits_.KillInWrite && writes_ == limits_.KillInWrite) raise(SIGKILL);
  if (rename(tmp.c_str(), file_.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  size_t slash = file_.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : file_.substr(0, slash);
  // Syncing the directory makes the rename itself durable. Its result is not reported, because by
  // now the new store is already in place and callers would wrongly undo their change in memory.
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

EFI_STATUS VariableStore::Get(const CHAR16 *name, const EFI_GUID *guid, UINT32 *attributes,
                              UINTN *dataSize, void *data) const {
  if (!name || !guid || !dataSize) return EFI_INVALID_PARAMETER;
  size_t len = NameLength(name, kMaxNameChars);
  if (len == SIZE_MAX || len == 0) return len == 0 ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
  auto it = Find(name, len, *guid);
  if (it == vars_.end()) return EFI_NOT_FOUND;
  const Var &v = *it;
  if (attributes) *attributes = v.Attributes;
  // Attributes are already set at this point, so a caller can probe with size 0 and a null buffer.
  // Stored data is never empty, so that probe gets EFI_BUFFER_TOO_SMALL and the needed size.
  if (*dataSize < v.Data.size()) {
    *dataSize = v.Data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!data) return EFI_INVALID_PARAMETER;
  memcpy(data, v.Data.data(), v.Data.size());
  *dataSize = v.Data.size();
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::GetNextName(UINTN *nameSize, CHAR16 *name, EFI_GUID *guid) const {
  if (!nameSize || !name || !guid) return EFI_INVALID_PARAMETER;
  // The name passed in must be terminated within the buffer it came in.
  size_t len = NameLength(name, *nameSize / 2);
  if (len == SIZE_MAX) return EFI_INVALID_PARAMETER;
  auto next = vars_.begin();
  // An empty name starts the enumeration and the GUID is then ignored. Otherwise name and GUID
  // must identify an existing variable; if it was deleted since the last call, the caller gets
  // EFI_INVALID_PARAMETER and has to start again.
  if (len) {
    next = Find(name, len, *guid);
    if (next == vars_.end()) return EFI_INVALID_PARAMETER;
    ++next;
  }
  if (next == vars_.end()) return EFI_NOT_FOUND;
  const Var &v = *next;
  UINTN need = (v.Name.size() + 1) * 2;
  if (*nameSize < need) {
    *nameSize = need;
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy(name, v.Name.c_str(), need);
  *guid = v.Guid;
  *nameSize = need;
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::Set(const CHAR16 *name, const EFI_GUID *guid, UINT32 attributes,
                              UINTN dataSize, const void *data) {
  if (!name || !guid) return EFI_INVALID_PARAMETER;
  size_t len = NameLength(name, kMaxNameChars);
  if (len == 0 || len == SIZE_MAX) return EFI_INVALID_PARAMETER;
  if (attributes & ~kKnownAttributes) return EFI_INVALID_PARAMETER;
  if (dataSize && !data) return EFI_INVALID_PARAMETER;
  // The guard is asked before authenticated attributes are refused, since its variables may carry
  // them. Its size limit is larger, 32 + 16 = 48 KiB, to leave room for the descriptor, and it
  // receives the attributes with the append bit still in place.
  if (guard_ && guard_->Governs(name, len, *guid)) {
    if (dataSize > kMaxVariableSize + kMaxAuthenticationBytes) return EFI_INVALID_PARAMETER;
    return guard_->Set(name, len, *guid, attributes, dataSize, static_cast<const uint8_t *>(data));
  }
  if (attributes & kAuthAttributes) return EFI_UNSUPPORTED;
  bool append = attributes & EFI_VARIABLE_APPEND_WRITE;
  // Append is a request, not a property of the variable. It is removed so that the stored
  // attributes, and the comparison with them in Write, do not contain it.
  UINT32 attrs = attributes & ~UINT32(EFI_VARIABLE_APPEND_WRITE);
  // Attributes of 0 ask for deletion, so the rules on combinations do not apply.
  if (attrs) {
    if (!(attrs & EFI_VARIABLE_BOOTSERVICE_ACCESS)) return EFI_INVALID_PARAMETER;
    // A hardware error record must also be non-volatile and have boot and runtime access: 1 + 2 +
    // 4 = 7.
    if ((attrs & EFI_VARIABLE_HARDWARE_ERROR_RECORD) &&
        (attrs & 7U) != 7U)
      return EFI_INVALID_PARAMETER;
  }
  // The second test catches a dataSize so large that the sum in the first one wraps round to a
  // small number.
  if ((len + 1) * 2 + dataSize > kMaxVariableSize || dataSize > kMaxVariableSize)
    return EFI_INVALID_PARAMETER;
  if (ReadOnlyGlobal(name, len, *guid)) return EFI_WRITE_PROTECTED;
  return Write(name, len, *guid, attrs, append, static_cast<const uint8_t *>(data), dataSize, nullptr);
}

bool VariableStore::Peek(const CHAR16 *name, size_t length, const EFI_GUID &guid, View &out) const {
  auto it = Find(name, length, guid);
  if (it == vars_.end()) return false;
  out = View{it->Attributes, &it->Data, it->Timestamp};
  return true;
}

EFI_STATUS VariableStore::Put(const CHAR16 *name, size_t length, const EFI_GUID &guid, UINT32 attributes,
                              const std::vector<uint8_t> &data, const EFI_TIME &timestamp) {
  auto it = Find(name, length, guid);
  if (it != vars_.end() && it->Attributes != attributes) {
    // Attributes of 0 make Write delete without comparing attributes, so empty data removes the
    // variable even when the caller's attributes differ from the stored ones.
    if (data.empty()) return Write(name, length, guid, 0, false, nullptr, 0, nullptr);
    return EFI_INVALID_PARAMETER;
  }
  // Deleting what does not exist succeeds here, whereas Write would answer EFI_NOT_FOUND.
  if (it == vars_.end() && data.empty()) return EFI_SUCCESS;
  return Write(name, length, guid, attributes, false, data.data(), data.size(), &timestamp);
}

EFI_STATUS VariableStore::Write(const CHAR16 *name, size_t len, const EFI_GUID &guid, UINT32 attrs,
                                bool append, const uint8_t *bytes, size_t dataSize,
                                const EFI_TIME *timestamp) {
  auto at = index_.find(Key{name, len, guid});
  bool found = at != index_.end();
  VarList::iterator it = found ? at->second : vars_.end();
  bool deleting = attrs == 0 || (dataSize == 0 && !append);
  // An existing variable keeps its attributes: one stored with 7 cannot be written with 3. This
  // also means an update never moves a variable between the volatile and non-volatile counters.
  if (found && attrs && it->Attributes != attrs) return EFI_INVALID_PARAMETER;
  if (deleting) {
    if (!found) return EFI_NOT_FOUND;
    if (append && attrs == 0) return EFI_INVALID_PARAMETER;
    bool nv = it->Attributes & EFI_VARIABLE_NON_VOLATILE;
    if (nv && limits_.NonVolatileReadOnly) return EFI_WRITE_PROTECTED;
    // Held apart while the file is written, so a failed write puts it back
    // in its place (the index keeps pointing at the same node).
    VarList held;
    auto after = std::next(it);
    // splice moves the node without copying it, so it, the index entry and the key's name pointer
    // stay valid, while Save, which walks vars_, no longer sees the variable.
    held.splice(held.begin(), vars_, it);
    if (nv && !Save()) {
      vars_.splice(after, held, held.begin());
      return EFI_DEVICE_ERROR;
    }
    // Erased while held still owns the node, because the index key points into its name. The cost
    // below is read from the same node.
    index_.erase(at);
    Used(nv) -= Cost(it->Name.size(), it->Data.size());
    fullNoticed_[nv] = false;
    return EFI_SUCCESS;
  }
  if (append && dataSize == 0) return found ? EFI_SUCCESS : EFI_NOT_FOUND;

  bool nv = attrs & EFI_VARIABLE_NON_VOLATILE;
  if (nv && limits_.NonVolatileReadOnly) return EFI_WRITE_PROTECTED;
  size_t oldSize = found ? it->Data.size() : 0;
  // Appending 100 bytes to 200 gives 300; replacing gives 100. Set checked only the bytes passed
  // in, so the combined size is checked again below.
  size_t newSize = (append ? oldSize : 0) + dataSize;
  if ((len + 1) * 2 + newSize > kMaxVariableSize) return EFI_OUT_OF_RESOURCES;

  uint64_t oldCost = found ? Cost(len, oldSize) : 0;
  uint64_t newCost = Cost(len, newSize);
  uint64_t capacity = nv ? limits_.NonVolatileBytes : limits_.VolatileBytes;
  // The old cost is given back before the new one is added, so a replacement needs room only for
  // its growth. With 65536 bytes of capacity and 65500 used, growing data from 20 to 40 bytes
  // gives 65520 and fits.
  if (Used(nv) - oldCost + newCost > capacity) {
    // One notice per store until a deletion succeeds there, so a guest that keeps retrying does
    // not repeat it. The status is returned each time.
    if (!fullNoticed_[nv]) {
      fullNoticed_[nv] = true;
      uint64_t left = Used(nv) >= capacity ? 0 : capacity - Used(nv);
      notice_ = std::string(nv ? "non-volatile" : "volatile") + " variable store full (" +
                std::to_string(capacity) + " bytes, [variables] " + (nv ? "size" : "volatile-size") +
                "): " + Ucs2ToUtf8(name, len) + " needs " + std::to_string(newCost - oldCost) + " bytes, " +
                std::to_string(left) + " are left; SetVariable returns EFI_OUT_OF_RESOURCES";
    }
    return EFI_OUT_OF_RESOURCES;
  }

  if (found) {
    std::vector<uint8_t> previous;
    EFI_TIME previousTime = it->Timestamp;
    // The copy is made only for non-volatile variables, since a volatile update has no file write
    // that could fail.
    if (nv) previous = it->Data;  // put back if the file cannot be written
    if (append) it->Data.insert(it->Data.end(), bytes, bytes + dataSize);
    else it->Data.assign(bytes, bytes + dataSize);
    if (timestamp) it->Timestamp = *timestamp;
    if (nv && !Save()) {
      it->Data = std::move(previous);
      it->Timestamp = previousTime;
      return EFI_DEVICE_ERROR;
    }
    // Counted only after the file is written, so the failure path above has no counter to restore.
    Used(nv) = Used(nv) - oldCost + newCost;
    return EFI_SUCCESS;
  }
  Append(Var{std::u16string(name, len), guid, attrs, std::vector<uint8_t>(bytes, bytes + dataSize),
             timestamp ? *timestamp : EFI_TIME{}});
  // Append has already listed, indexed and charged the variable, because Save writes what is in
  // the list. A failure undoes all three; the index entry goes before the node, whose name its key
  // uses.
  if (nv && !Save()) {
    auto last = std::prev(vars_.end());
    index_.erase(Key{last->Name.c_str(), last->Name.size(), last->Guid});
    Used(nv) -= newCost;
    vars_.pop_back();
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::Query(UINT32 attributes, UINT64 *maxStorage, UINT64 *remaining,
                                UINT64 *maxVariable) const {
  if (!maxStorage || !remaining || !maxVariable) return EFI_INVALID_PARAMETER;
  if (attributes & ~kKnownAttributes) return EFI_INVALID_PARAMETER;
  if (!(attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS)) return EFI_INVALID_PARAMETER;
  // Without a guard all authenticated attributes are unsupported; with one, only the time-based
  // kind is allowed through.
  UINT32 supported = guard_ ? UINT32(EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS) : 0;
  if (attributes & kAuthAttributes & ~supported) return EFI_UNSUPPORTED;
  bool nv = attributes & EFI_VARIABLE_NON_VOLATILE;
  uint64_t capacity = nv ? limits_.NonVolatileBytes : limits_.VolatileBytes;
  // Records loaded from the file and seeds are added without a capacity check, so used can exceed
  // capacity. The remaining space is then reported as 0 instead of wrapping.
  uint64_t used = used_[nv];
  *maxStorage = capacity;
  *remaining = used >= capacity ? 0 : capacity - used;
  *maxVariable = kMaxVariableSize < capacity ? kMaxVariableSize : capacity;
  return EFI_SUCCESS;
}

void VariableStore::Seed(const std::u16string &name, const EFI_GUID &guid, UINT32 attributes,
                         const std::vector<uint8_t> &data) {
  // A variable already loaded from the file wins over its seed, so a value changed by the guest
  // survives a restart.
  if (name.empty() || data.empty() || Find(name.c_str(), name.size(), guid) != vars_.end()) return;
  Append(Var{name, guid, attributes, data, EFI_TIME{}});
  // With a read-only non-volatile store the seed is visible to the guest but is not written to the
  // file.
  if ((attributes & EFI_VARIABLE_NON_VOLATILE) && !limits_.NonVolatileReadOnly) Save();
}

} // namespace emu
