// The variable store: volatile variables in memory, non-volatile ones also
// in a store file that is replaced atomically (temporary file, fsync,
// rename) after every change, so a kill at any instant leaves the old or the
// new store. Member semantics are those of the UEFI runtime services of the
// same names; callers pass the raw firmware arguments. The global variables
// that only firmware sets (LangCodes, PlatformLangCodes, BootCurrent,
// ConInDev, OsIndicationsSupported, SecureBoot, ...) are EFI_WRITE_PROTECTED
// to SetVariable; seeds create them, and the Secure Boot code through Put. A variable is found through an index
// of (GUID, exact name), so Get, Set and GetNextName cost the same at 10
// variables or 10,000 (a non-volatile change still rewrites the file).
// Enumeration follows creation order, which an update does not change.
#pragma once
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "firmware/system_table.h"

namespace emu {

// A party that takes over the writes of some variables (the Secure Boot key
// databases): SetVariable of such a variable, once its name, attributes and
// sizes pass the store's checks, is the guard's, which writes through Put.
class VariableGuard {
 public:
  virtual ~VariableGuard() = default;
  virtual bool Governs(const CHAR16 *name, size_t length, const EFI_GUID &guid) const = 0;
  virtual EFI_STATUS Set(const CHAR16 *name, size_t length, const EFI_GUID &guid, UINT32 attributes,
                         UINTN dataSize, const uint8_t *data) = 0;
};

struct VariableStoreLimits {
  uint64_t NonVolatileBytes = 64 * 1024;  // capacity of the store file's payload
  uint64_t VolatileBytes = 4 * 1024 * 1024;
  bool NonVolatileReadOnly = false;       // non-volatile changes: EFI_WRITE_PROTECTED
  unsigned KillInWrite = 0;               // fault injection: SIGKILL in the Nth file write
  bool FailRead = false;                  // fault injection: reading the store file fails (EIO)
};

class VariableStore {
 public:
  VariableStore() = default;
  VariableStore(const VariableStore &) = delete;  // the index points into this store's list
  VariableStore &operator=(const VariableStore &) = delete;

  // Largest name (with its terminator) plus data of one variable.
  static constexpr uint64_t kMaxVariableSize = 32 * 1024;
  // Largest authentication descriptor a guarded write may carry before its data.
  static constexpr uint64_t kMaxAuthenticationBytes = 16 * 1024;
  // Bytes each variable costs beyond its name and data.
  static constexpr uint64_t kRecordOverhead = 32;

  // Reads the store file (a missing file is an empty store). A corrupt file
  // (bad checksum or layout) is renamed to FILE.corrupt and the store starts
  // empty; message says so. false when the file cannot be used: it is not a
  // regular file, cannot be read, or holds a variable twice; message says
  // why, the file is left as it is and the store must not be used. An empty
  // file name keeps every variable in memory only.
  bool Open(const std::string &file, const VariableStoreLimits &limits, std::string &message);

  EFI_STATUS Get(const CHAR16 *name, const EFI_GUID *guid, UINT32 *attributes, UINTN *dataSize,
                 void *data) const;
  EFI_STATUS GetNextName(UINTN *nameSize, CHAR16 *name, EFI_GUID *guid) const;
  EFI_STATUS Set(const CHAR16 *name, const EFI_GUID *guid, UINT32 attributes, UINTN dataSize,
                 const void *data);
  EFI_STATUS Query(UINT32 attributes, UINT64 *maxStorage, UINT64 *remaining,
                   UINT64 *maxVariable) const;

  // What the firmware reads of a variable: false when there is none. The
  // data stays valid until the next change of the store.
  struct View {
    UINT32 Attributes;
    const std::vector<uint8_t> *Data;
    EFI_TIME Timestamp;  // of a time-based authenticated variable, else zero
  };
  bool Peek(const CHAR16 *name, size_t length, const EFI_GUID &guid, View &out) const;
  // A firmware write, past the checks of SetVariable (read-only globals,
  // authenticated attributes): creates the variable, replaces its value and
  // time stamp (keeping its place), or with empty data deletes it. Space,
  // read-only stores and failed file writes answer as for Set.
  EFI_STATUS Put(const CHAR16 *name, size_t length, const EFI_GUID &guid, UINT32 attributes,
                 const std::vector<uint8_t> &data, const EFI_TIME &timestamp);
  // The guard of some variables (not owned; null: none). With a guard,
  // QueryVariableInfo also answers for time-based authenticated variables.
  void SetGuard(VariableGuard *guard) { guard_ = guard; }

  // Creates a variable unless one of that name exists (seeds).
  void Seed(const std::u16string &name, const EFI_GUID &guid, UINT32 attributes,
            const std::vector<uint8_t> &data);

  size_t Count() const { return vars_.size(); }
  const std::string &File() const { return file_; }

  // After a Set refused for want of space: a sentence naming the store, its
  // size and what is left, once until a deletion frees space in that store;
  // empty otherwise.
  std::string TakeFullNotice();

 private:
  struct Var {
    std::u16string Name;
    EFI_GUID Guid;
    UINT32 Attributes;
    std::vector<uint8_t> Data;
    EFI_TIME Timestamp{};  // time-based authenticated variables only
  };
  using VarList = std::list<Var>;
  // A variable's identity: its GUID and exact name. Names point into the
  // caller's buffer for a lookup, into the Var's own Name in the index.
  struct Key {
    const CHAR16 *Name;
    size_t Length;
    EFI_GUID Guid;
  };
  struct KeyHash {
    size_t operator()(const Key &k) const;
  };
  struct KeyEqual {
    bool operator()(const Key &a, const Key &b) const;
  };
  enum class LoadResult { Loaded, Corrupt, Unusable };

  VarList::iterator Find(const CHAR16 *name, size_t len, const EFI_GUID &guid);
  VarList::const_iterator Find(const CHAR16 *name, size_t len, const EFI_GUID &guid) const;
  void Append(Var v);                   // at the end of the order, indexed and counted
  // Creates, replaces, appends to or deletes (attributes 0, or no data
  // without append) after the caller's checks; timestamp, when given, is
  // stored with the value.
  EFI_STATUS Write(const CHAR16 *name, size_t len, const EFI_GUID &guid, UINT32 attrs, bool append,
                   const uint8_t *bytes, size_t dataSize, const EFI_TIME *timestamp);
  void Clear();
  static uint64_t Cost(size_t nameChars, size_t dataBytes);
  uint64_t &Used(bool nonVolatile) { return used_[nonVolatile]; }
  bool Save();                          // false: the file could not be replaced
  LoadResult Load(std::string &problem);  // problem says why when not Loaded
  void RemoveStaleTemporaries();

  VarList vars_;                        // creation order = enumeration order = file order
  std::unordered_map<Key, VarList::iterator, KeyHash, KeyEqual> index_;
  uint64_t used_[2] = {};               // bytes charged: [0] volatile, [1] non-volatile
  bool fullNoticed_[2] = {};            // a refusal was noticed; cleared when a deletion frees space
  std::string notice_;                  // the notice not yet taken
  std::string file_;
  VariableStoreLimits limits_;
  unsigned writes_ = 0;
  VariableGuard *guard_ = nullptr;
};

} // namespace emu
