// Secure Boot key databases and mode variables.
#include "emulator/variables/secure_boot.h"

#include <cstring>
#include <string>

#include "emulator/variables/pkcs7_signature.h"
#include "emulator/variables/signature_list.h"
#include "emulator/variables/time_based_write.h"
#include "firmware/authenticated_variable.h"
#include "firmware/global_variable.h"

namespace emu {
namespace {

// Decides who may change the Secure Boot key databases and publishes the mode variables that
// follow from them. A write enters through Set, which checks attributes, descriptor, time stamp
// and value format in that order, then the signature if a PK is held, and only then stores the
// result. No mode is cached: UserMode looks for PK in the store on each call, so storing or
// deleting PK switches the rules for the next write. Enroll stores directly without those checks,
// and its caller has to run Refresh afterwards.
constexpr UINT32 kKeyAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                  EFI_VARIABLE_RUNTIME_ACCESS |
                                  EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
// Without the non-volatile bit the mode variables do not outlive the run, so Refresh has to create
// them again at each start.
constexpr UINT32 kModeAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
const EFI_GUID kGlobal = EFI_GLOBAL_VARIABLE;
const EFI_GUID kImageSecurity = EFI_IMAGE_SECURITY_DATABASE_GUID;

// Lengths are in CHAR16 units and name needs no terminator. Comparing lengths first keeps memcmp
// inside name and tells "db" (2) from "dbx" (3).
bool NameIs(const CHAR16 *name, size_t length, const char16_t *want) {
  size_t n = std::char_traits<char16_t>::length(want);
  return n == length && memcmp(name, want, n * 2) == 0;
}

const char16_t *DatabaseName(KeyDatabase which) {
  switch (which) {
  case KeyDatabase::Pk: return u"PK";
  case KeyDatabase::Kek: return u"KEK";
  case KeyDatabase::Db: return u"db";
  case KeyDatabase::Dbx: return u"dbx";
  case KeyDatabase::None: break;
  }
  return u"";
}

const EFI_GUID &DatabaseGuid(KeyDatabase which) {
  return which == KeyDatabase::Db || which == KeyDatabase::Dbx ? kImageSecurity : kGlobal;
}

void PutMode(VariableStore &store, const char16_t *name, std::vector<uint8_t> value) {
  store.Put(reinterpret_cast<const CHAR16 *>(name), std::char_traits<char16_t>::length(name), kGlobal,
            kModeAttributes, value, EFI_TIME{});
}

} // namespace

// The GUID is tested before the name, so a variable called "db" under the global GUID is an
// ordinary variable and yields None.
KeyDatabase WhichKeyDatabase(const CHAR16 *name, size_t length, const EFI_GUID &guid) {
  if (guid == kGlobal) {
    if (NameIs(name, length, u"PK")) return KeyDatabase::Pk;
    if (NameIs(name, length, u"KEK")) return KeyDatabase::Kek;
  } else if (guid == kImageSecurity) {
    if (NameIs(name, length, u"db")) return KeyDatabase::Db;
    if (NameIs(name, length, u"dbx")) return KeyDatabase::Dbx;
  }
  return KeyDatabase::None;
}

bool SecureBootVariables::Governs(const CHAR16 *name, size_t length, const EFI_GUID &guid) const {
  return WhichKeyDatabase(name, length, guid) != KeyDatabase::None;
}

bool SecureBootVariables::UserMode() const {
  VariableStore::View pk;
  // The 2 is the length of "PK" without its terminator. Only the presence of the variable counts
  // here, not its contents.
  return store_.Peek(reinterpret_cast<const CHAR16 *>(u"PK"), 2, kGlobal, pk);
}

EFI_STATUS SecureBootVariables::Set(const CHAR16 *name, size_t length, const EFI_GUID &guid,
                                    UINT32 attributes, UINTN dataSize, const uint8_t *data) {
  KeyDatabase which = WhichKeyDatabase(name, length, guid);
  if (!(attributes & EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS)) return EFI_SECURITY_VIOLATION;
  bool append = attributes & EFI_VARIABLE_APPEND_WRITE;
  // The append bit is masked out before the comparison, so the remaining bits must equal
  // kKeyAttributes exactly: a missing runtime bit fails just as an extra bit does.
  if ((attributes & ~UINT32(EFI_VARIABLE_APPEND_WRITE)) != kKeyAttributes) return EFI_INVALID_PARAMETER;
  TimeBasedWrite w;
  if (EFI_STATUS s = ParseTimeBasedWrite(data, dataSize, w); s != EFI_SUCCESS) return s;
  VariableStore::View held;
  bool exists = store_.Peek(name, length, guid, held);
  // A replacement must be strictly newer, so replaying the same signed write fails on its equal
  // time stamp. Appends skip this test, since they can only add signatures.
  if (exists && !append && !TimestampLater(w.Timestamp, held.Timestamp)) return EFI_SECURITY_VIOLATION;
  std::vector<SignatureEntry> added;
  if (!ParseSignatureLists(w.Payload, w.PayloadSize, added)) return EFI_INVALID_PARAMETER;
  static const EFI_GUID x509 = EFI_CERT_X509_GUID;
  // An empty PK payload passes because it is the request to delete PK. The count is tested first,
  // so added[0] is read only when it exists.
  if (which == KeyDatabase::Pk && w.PayloadSize &&
      (added.size() != 1 || !(added[0].Type == x509) || !IsX509Certificate(added[0].Data, added[0].Size)))
    return EFI_INVALID_PARAMETER;

  if (UserMode()) {
    // Each database is vouched for by the one above it: db and dbx by KEK, KEK and PK by PK. A new
    // PK must therefore be signed by the PK it replaces.
    KeyDatabase signer = which == KeyDatabase::Db || which == KeyDatabase::Dbx ? KeyDatabase::Kek
                                                                                : KeyDatabase::Pk;
    const char16_t *signerName = DatabaseName(signer);
    VariableStore::View keys;
    std::vector<SignatureEntry> trusted;
    // With a PK but no KEK held, writes to db and dbx end here, because nothing can vouch for
    // them.
    if (!store_.Peek(reinterpret_cast<const CHAR16 *>(signerName), std::char_traits<char16_t>::length(signerName),
                     DatabaseGuid(signer), keys) ||
        !ParseSignatureLists(keys.Data->data(), keys.Data->size(), trusted))
      return EFI_SECURITY_VIOLATION;
    // The attributes go in as the caller gave them, append bit included. Using kKeyAttributes
    // instead would break the signature of every append write.
    std::vector<uint8_t> covered = SignedBytes(name, length, guid, attributes, w.Timestamp, w.Payload,
                                               w.PayloadSize);
    if (!VerifyDetachedSignature(w.Signature, w.SignatureSize, covered, trusted)) return EFI_SECURITY_VIOLATION;
  }

  std::vector<uint8_t> value;
  EFI_TIME stamp = w.Timestamp;
  if (append) {
    value = MergeSignatureLists(exists ? *held.Data : std::vector<uint8_t>{}, w.Payload, w.PayloadSize);
    // The stored stamp never moves back: appending a write stamped 2020 to a database stamped 2022
    // adds the signatures but keeps 2022, so replacements dated 2021 stay refused.
    if (exists && !TimestampLater(w.Timestamp, held.Timestamp)) stamp = held.Timestamp;
    if (value.empty()) return EFI_SUCCESS;  // nothing held, nothing added
  } else {
    value.assign(w.Payload, w.Payload + w.PayloadSize);
    // Deleting needs something to delete. With the variable held, the empty value goes on to Put.
    if (value.empty() && !exists) return EFI_NOT_FOUND;
  }
  // kKeyAttributes is stored rather than attributes, so the append bit, which describes the write
  // and not the variable, is not kept.
  EFI_STATUS s = store_.Put(name, length, guid, kKeyAttributes, value, stamp);
  // Only PK decides the mode, so writes of the other databases leave the mode variables as they
  // are.
  if (s == EFI_SUCCESS && which == KeyDatabase::Pk) Refresh();
  return s;
}

void SecureBootVariables::Enroll(KeyDatabase which, const std::vector<uint8_t> &lists) {
  const char16_t *name = DatabaseName(which);
  size_t length = std::char_traits<char16_t>::length(name);
  VariableStore::View held;
  // A database already in the store wins over the machine key, so changes made by earlier signed
  // writes survive a restart.
  if (lists.empty() || store_.Peek(reinterpret_cast<const CHAR16 *>(name), length, DatabaseGuid(which), held))
    return;
  store_.Put(reinterpret_cast<const CHAR16 *>(name), length, DatabaseGuid(which), kKeyAttributes, lists,
             EFI_TIME{});
}

void SecureBootVariables::Refresh() {
  bool user = UserMode();
  // SetupMode and SecureBoot are opposites here: with a PK they read 0 and 1, without one 1 and 0.
  PutMode(store_, u"SetupMode", {uint8_t(user ? 0 : 1)});
  PutMode(store_, u"SecureBoot", {uint8_t(user ? 1 : 0)});
  PutMode(store_, u"AuditMode", {0});
  PutMode(store_, u"DeployedMode", {0});
  static const EFI_GUID supported[] = {EFI_CERT_SHA256_GUID, EFI_CERT_X509_GUID};
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(supported);
  // The value is the two GUIDs back to back, 32 bytes, with no count or terminator.
  PutMode(store_, u"SignatureSupport", std::vector<uint8_t>(bytes, bytes + sizeof supported));
}

} // namespace emu
