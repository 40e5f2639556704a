// Secure Boot variables: the key databases PK, KEK, db and dbx, written only
// through time-based authenticated writes, and the mode variables
// (SetupMode, SecureBoot, AuditMode, DeployedMode, SignatureSupport) that
// reflect them. Setup mode (no PK) takes any well-formed write; user mode
// takes writes of PK and KEK signed by the PK, of db and dbx signed by a
// KEK.
#pragma once
#include <cstddef>
#include <vector>

#include "emulator/variables/variable_store.h"

namespace emu {

enum class KeyDatabase { None, Pk, Kek, Db, Dbx };

// Which database a variable is (PK and KEK under the global variable GUID,
// db and dbx under the image security database GUID).
KeyDatabase WhichKeyDatabase(const CHAR16 *name, size_t length, const EFI_GUID &guid);

class SecureBootVariables final : public VariableGuard {
 public:
  explicit SecureBootVariables(VariableStore &store) : store_(store) {}

  bool Governs(const CHAR16 *name, size_t length, const EFI_GUID &guid) const override;
  // SetVariable of a key database. EFI_SECURITY_VIOLATION for a write
  // without the time-based attribute, a descriptor that is not PKCS#7, a
  // time stamp not later than the stored one (a replacement), or a signature
  // that the signing database does not vouch for (user mode);
  // EFI_INVALID_PARAMETER for other attributes than NV, BS, RT and
  // time-based (append allowed), a truncated descriptor, a value that is not
  // a sequence of signature lists, or a PK that is not one X.509
  // certificate. An append adds the signatures not yet held and keeps the
  // later time stamp; an empty value replacing one deletes it (PK: back to
  // setup mode).
  EFI_STATUS Set(const CHAR16 *name, size_t length, const EFI_GUID &guid, UINT32 attributes,
                 UINTN dataSize, const uint8_t *data) override;

  // Enrolls a machine key (valid signature lists, time stamp zero) unless the
  // store holds that database.
  void Enroll(KeyDatabase which, const std::vector<uint8_t> &lists);
  // Sets the mode variables from the databases held.
  void Refresh();
  bool UserMode() const;  // a PK is enrolled

 private:
  VariableStore &store_;
};

} // namespace emu
