// Runtime-services glue for the variable store, and the default seeds.
#include "emulator/variables/variable_services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emulator/core/firmware.h"
#include "emulator/secure_boot/image_policy.h"
#include "emulator/variables/secure_boot.h"
#include "firmware/global_variable.h"

namespace emu {
namespace {

// Puts the variable store behind the four variable entries of the runtime services table.
// StartVariableServices opens and seeds the store, enrolls the machine keys if Secure Boot is
// enabled, and only then swaps the table entries, so firmware callers never see a half-prepared
// store. The replacement functions forward to gStore, and StopVariableServices puts the saved
// entries back before deleting it. A non-null gStore is the sign that the services are running.
VariableStore *gStore = nullptr;
SecureBootVariables *gSecureBoot = nullptr;  // with [secure-boot]: the guard of the key databases
EFI_GET_VARIABLE gPrevGet = nullptr;
EFI_GET_NEXT_VARIABLE_NAME gPrevNext = nullptr;
EFI_SET_VARIABLE gPrevSet = nullptr;
EFI_QUERY_VARIABLE_INFO gPrevQuery = nullptr;

EFI_STATUS EFIAPI GetVariableImpl(CHAR16 *name, EFI_GUID *guid, UINT32 *attributes,
                                  UINTN *dataSize, VOID *data) {
  if (!gStore) return EFI_DEVICE_ERROR;
  return gStore->Get(name, guid, attributes, dataSize, data);
}

EFI_STATUS EFIAPI GetNextVariableNameImpl(UINTN *nameSize, CHAR16 *name, EFI_GUID *guid) {
  if (!gStore) return EFI_DEVICE_ERROR;
  return gStore->GetNextName(nameSize, name, guid);
}

EFI_STATUS EFIAPI SetVariableImpl(CHAR16 *name, EFI_GUID *guid, UINT32 attributes, UINTN dataSize,
                                  VOID *data) {
  if (!gStore) return EFI_DEVICE_ERROR;
  EFI_STATUS s = gStore->Set(name, guid, attributes, dataSize, data);
  // The notice goes to stderr only when the store has one to give. The caller gets the same status
  // either way.
  if (s == EFI_OUT_OF_RESOURCES) {
    std::string notice = gStore->TakeFullNotice();
    if (!notice.empty()) {
      FlushConsole();
      fprintf(stderr, "uefi-emu: %s\n", notice.c_str());
    }
  }
  return s;
}

EFI_STATUS EFIAPI QueryVariableInfoImpl(UINT32 attributes, UINT64 *maxStorage, UINT64 *remaining,
                                        UINT64 *maxVariable) {
  if (!gStore) return EFI_DEVICE_ERROR;
  return gStore->Query(attributes, maxStorage, remaining, maxVariable);
}

// The terminator is part of the value: "eng" becomes 4 bytes.
std::vector<uint8_t> AsciiData(const char *s) { return std::vector<uint8_t>(s, s + strlen(s) + 1); }

void ApplyDefaultSeeds(VariableStore &store) {
  const EFI_GUID global = EFI_GLOBAL_VARIABLE;
  const UINT32 nv = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                    EFI_VARIABLE_RUNTIME_ACCESS;
  const UINT32 vol = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  // The two lists differ in form: PlatformLangCodes separates its codes with semicolons, while
  // LangCodes runs three-letter codes together.
  store.Seed(u"PlatformLangCodes", global, vol, AsciiData("en-US;fr-FR"));
  store.Seed(u"LangCodes", global, vol, AsciiData("engfra"));
  store.Seed(u"PlatformLang", global, nv, AsciiData("en-US"));
  store.Seed(u"Lang", global, nv, AsciiData("eng"));
  // A little-endian UINT16: 5 seconds.
  store.Seed(u"Timeout", global, nv, std::vector<uint8_t>{5, 0});
  store.Seed(u"OsIndicationsSupported", global, vol, std::vector<uint8_t>(8, 0));
}

} // namespace

EFI_STATUS StartVariableServices(const Machine &m, std::string &message) {
  // Lets a second start begin cleanly. Without it the old store would leak and the replacement
  // functions would be saved as the previous ones, so they would end up calling themselves' place
  // in the table back in on stop.
  StopVariableServices();
  VariableStoreLimits limits;
  limits.NonVolatileBytes = m.VariableStoreSize;
  limits.VolatileBytes = m.VolatileStoreSize;
  limits.NonVolatileReadOnly = m.VariableStoreReadOnly;
  limits.KillInWrite = m.KillInVariableWrite;
  // The environment overrides the machine description. Text that is not a number gives 0.
  if (const char *kill = getenv("UEFI_EMU_KILL_IN_VARIABLE_WRITE"))
    limits.KillInWrite = unsigned(strtoul(kill, nullptr, 10));
  // Unset, empty and "0" leave FailRead alone; any other text, even "no", turns it on.
  if (const char *fail = getenv("UEFI_EMU_FAIL_VARIABLE_READ")) limits.FailRead = *fail && strcmp(fail, "0") != 0;
  gStore = new VariableStore;
  if (!gStore->Open(m.VariableStoreFile, limits, message)) {
    delete gStore;
    // With gStore null again, a later StopVariableServices returns at once and does not write
    // entries into the table that were never saved.
    gStore = nullptr;
    return EFI_DEVICE_ERROR;
  }
  if (m.DefaultVariableSeeds) ApplyDefaultSeeds(*gStore);
  for (const VariableSeed &s : m.VariableSeeds) {
    EFI_GUID g;
    memcpy(&g, s.Guid, 16);
    gStore->Seed(s.Name, g, s.Attributes, s.Data);
  }
  if (m.SecureBoot.Enabled) {
    gSecureBoot = new SecureBootVariables(*gStore);
    gStore->SetGuard(gSecureBoot);
    gSecureBoot->Enroll(KeyDatabase::Kek, m.SecureBoot.Kek);
    gSecureBoot->Enroll(KeyDatabase::Db, m.SecureBoot.Db);
    gSecureBoot->Enroll(KeyDatabase::Dbx, m.SecureBoot.Dbx);
    gSecureBoot->Enroll(KeyDatabase::Pk, m.SecureBoot.Pk);
    // Has to follow the enrolment of PK, because SetupMode and SecureBoot are derived from whether
    // it is held.
    gSecureBoot->Refresh();
    if (m.SecureBoot.VerifyImages)
      SetImageAuthorization([](const std::vector<uint8_t> &file) {
        // The mode is read at each image load, not when the callback is set, so enrolling or
        // deleting PK at run time takes effect on the next image. In setup mode every image is let
        // through.
        if (!gStore || !gSecureBoot || !gSecureBoot->UserMode()) return EFI_STATUS(EFI_SUCCESS);
        return AuthorizeImage(*gStore, file.data(), file.size());
      });
  }
  EFI_RUNTIME_SERVICES *rt = RuntimeServices();
  gPrevGet = rt->GetVariable;
  gPrevNext = rt->GetNextVariableName;
  gPrevSet = rt->SetVariable;
  gPrevQuery = rt->QueryVariableInfo;
  rt->GetVariable = GetVariableImpl;
  rt->GetNextVariableName = GetNextVariableNameImpl;
  rt->SetVariable = SetVariableImpl;
  rt->QueryVariableInfo = QueryVariableInfoImpl;
  // The table header carries a CRC over the table, so changing its entries calls for a new one,
  // here and when they are restored.
  UpdateTableCrc(&rt->Hdr);
  return EFI_SUCCESS;
}

void StopVariableServices() {
  if (!gStore) return;
  SetImageAuthorization(nullptr);
  // The table is touched only while the firmware is up; the store and the guard are deleted in
  // either case.
  if (FirmwareIsUp()) {
    EFI_RUNTIME_SERVICES *rt = RuntimeServices();
    rt->GetVariable = gPrevGet;
    rt->GetNextVariableName = gPrevNext;
    rt->SetVariable = gPrevSet;
    rt->QueryVariableInfo = gPrevQuery;
    UpdateTableCrc(&rt->Hdr);
  }
  delete gStore;
  gStore = nullptr;
  delete gSecureBoot;
  gSecureBoot = nullptr;
}

VariableStore *ActiveVariableStore() { return gStore; }

} // namespace emu
