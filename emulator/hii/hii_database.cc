// HII database and string protocols over decoded package lists.
#include "emulator/hii/hii_database.h"

#include <cstring>
#include <memory>
#include <vector>

#include "emulator/core/firmware.h"
#include "emulator/hii/config_routing.h"
#include "emulator/hii/form_browser.h"
#include "emulator/hii/hii_packages.h"

namespace emu {
namespace {

// Keeps the registered package lists in memory and serves them through the database and string
// protocol tables near the end of the file. Each list is one heap record whose address is the
// EFI_HII_HANDLE that callers hold, and FindList turns a handle back into a record by searching
// gLists. Incoming lists are decoded when registered and encoded again for export and for notify
// callbacks. The string functions work on the decoded tables and pick one through FindLanguage.
// StartHii has to run before a list can be registered, and StopHii removes what was installed and
// drops the lists.
struct ListRecord {
  HiiPackageList List;
  // May be null. With the list's GUID it identifies a registration, since NewPackageList refuses
  // the same pair twice.
  EFI_HANDLE DriverHandle;
};

// One registered callback. Its address is the notify handle given out, so records are held by
// pointer: growing gNotifies moves the pointers and leaves the records in place.
struct NotifyRecord {
  uint8_t Type;
  EFI_GUID Guid;
  EFI_HII_DATABASE_NOTIFY Fn;
  // A bit mask tested against the event, so one registration can cover several kinds of event.
  EFI_HII_DATABASE_NOTIFY_TYPE When;
};

// Registration order is the order ListPackageLists and Export report.
std::vector<std::unique_ptr<ListRecord>> *gLists = nullptr;
std::vector<std::unique_ptr<NotifyRecord>> *gNotifies = nullptr;

// Compares the handle with the records' addresses and never reads through it, so a value that
// matches no record gives null.
ListRecord *FindList(EFI_HII_HANDLE h) {
  if (!gLists || !h) return nullptr;
  for (auto &r : *gLists)
    if (r.get() == h) return r.get();
  return nullptr;
}

// Calls each callback whose type and event mask match p; for a GUID package the GUID has to match
// too. The record's address goes out as the list handle, the same value NewPackageList returns.
void Notify(ListRecord *rec, const HiiPackage &p, EFI_HII_DATABASE_NOTIFY_TYPE when) {
  if (!gNotifies) return;
  std::vector<uint8_t> bytes;
  for (auto &n : *gNotifies) {
    if (!(n->When & when) || n->Type != p.Type) continue;
    if (p.Type == EFI_HII_PACKAGE_TYPE_GUID && !(n->Guid == p.Guid)) continue;
    // The package is encoded only once a callback wants it, and the same bytes then serve the
    // remaining callbacks.
    if (bytes.empty()) bytes = EncodeHiiPackage(p);
    n->Fn(p.Type, p.Type == EFI_HII_PACKAGE_TYPE_GUID ? &p.Guid : nullptr,
          reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(bytes.data()), rec, when);
  }
}

EFI_STATUS DecodeFromFirmware(const EFI_HII_PACKAGE_LIST_HEADER *list, HiiPackageList &out) {
  const uint8_t *d = reinterpret_cast<const uint8_t *>(list);
  uint32_t total;
  // The list header is a 16-byte GUID followed by a 32-bit total length. Copying the length out
  // byte by byte puts no alignment requirement on the caller's buffer.
  memcpy(&total, d + 16, 4);
  return DecodeHiiPackageList(d, total, out);
}

// A list registered for a handle with a device path carries that path in a
// device-path package (added when the list has none), so that the list can
// be found from the device.
void AddDevicePathPackage(HiiPackageList &list, EFI_HANDLE driver) {
  if (!driver) return;
  for (const HiiPackage &p : list.Packages)
    if (p.Type == EFI_HII_PACKAGE_DEVICE_PATH) return;
  EFI_GUID dpGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
  void *dp = nullptr;
  // A driver handle without a device path is normal: the list is then registered unchanged.
  if (BootServices()->HandleProtocol(driver, &dpGuid, &dp) != EFI_SUCCESS || !dp) return;
  size_t n = DevicePathSize(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(dp));
  if (!n) return;
  HiiPackage p;
  p.Type = EFI_HII_PACKAGE_DEVICE_PATH;
  // A package's length counts its own 4-byte header, so a 20-byte device path makes a 24-byte
  // package.
  p.Bytes.resize(4 + n);
  EFI_HII_PACKAGE_HEADER h;
  HiiSetPackageLength(h, uint32_t(4 + n));
  h.Type = EFI_HII_PACKAGE_DEVICE_PATH;
  memcpy(p.Bytes.data(), &h, 4);
  memcpy(p.Bytes.data() + 4, dp, n);
  list.Packages.push_back(std::move(p));
}

// ---- Database protocol ----------------------------------------------------------

EFI_STATUS EFIAPI NewPackageList(CONST EFI_HII_DATABASE_PROTOCOL *, CONST EFI_HII_PACKAGE_LIST_HEADER *list,
                                 EFI_HANDLE driver, EFI_HII_HANDLE *handle) {
  if (!list || !handle || !gLists) return EFI_INVALID_PARAMETER;
  auto rec = std::make_unique<ListRecord>();
  // Decoding into a record that is not yet in gLists means that a malformed list leaves the
  // database untouched.
  EFI_STATUS s = DecodeFromFirmware(list, rec->List);
  if (EFI_ERROR(s)) return s;
  for (auto &r : *gLists)
    if (r->List.Guid == rec->List.Guid && r->DriverHandle == driver) return EFI_INVALID_PARAMETER;
  rec->DriverHandle = driver;
  AddDevicePathPackage(rec->List, driver);
  // The move passes on only the ownership of the record, so this pointer stays good as the handle.
  ListRecord *raw = rec.get();
  gLists->push_back(std::move(rec));
  // The record is already in gLists here, so a callback can look up the handle it is given. The
  // caller's own handle is written after the callbacks have run.
  for (const HiiPackage &p : raw->List.Packages) Notify(raw, p, EFI_DATABASE_NOTIFY_NEW_PACK);
  *handle = raw;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RemovePackageList(CONST EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE handle) {
  ListRecord *rec = FindList(handle);
  if (!rec) return EFI_NOT_FOUND;
  // Callbacks run before the record is erased, so the handle they receive can still be looked up.
  // After the erase it is unknown to FindList.
  for (const HiiPackage &p : rec->List.Packages) Notify(rec, p, EFI_DATABASE_NOTIFY_REMOVE_PACK);
  for (auto it = gLists->begin(); it != gLists->end(); ++it)
    if (it->get() == rec) {
      gLists->erase(it);
      break;
    }
  return EFI_SUCCESS;
}

// Replaces by package type and keeps the handle. A list holding forms F1 and strings S1 and S2,
// updated with strings S3, ends as F1, S3: S1 and S2 are reported as removed, then S3 as added.
// The update is decoded completely first, so a malformed one changes nothing.
EFI_STATUS EFIAPI UpdatePackageList(CONST EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE handle,
                                    CONST EFI_HII_PACKAGE_LIST_HEADER *list) {
  if (!list) return EFI_INVALID_PARAMETER;
  ListRecord *rec = FindList(handle);
  if (!rec) return EFI_NOT_FOUND;
  HiiPackageList update;
  EFI_STATUS s = DecodeFromFirmware(list, update);
  if (EFI_ERROR(s)) return s;
  // Packages of each type the update carries replace those of that type.
  bool replaced[256] = {};
  for (const HiiPackage &p : update.Packages) replaced[p.Type] = true;
  std::vector<HiiPackage> kept;
  for (HiiPackage &p : rec->List.Packages) {
    if (replaced[p.Type]) Notify(rec, p, EFI_DATABASE_NOTIFY_REMOVE_PACK);
    else kept.push_back(std::move(p));
  }
  rec->List.Packages = std::move(kept);
  for (HiiPackage &p : update.Packages) {
    rec->List.Packages.push_back(std::move(p));
    Notify(rec, rec->List.Packages.back(), EFI_DATABASE_NOTIFY_ADD_PACK);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ListPackageLists(CONST EFI_HII_DATABASE_PROTOCOL *, UINT8 type, CONST EFI_GUID *guid,
                                   UINTN *length, EFI_HII_HANDLE *handles) {
  if (!length || !gLists) return EFI_INVALID_PARAMETER;
  // A GUID is required for GUID packages and refused for every other type, including the "all"
  // type.
  if (type == EFI_HII_PACKAGE_TYPE_GUID ? !guid : guid != nullptr) return EFI_INVALID_PARAMETER;
  std::vector<EFI_HII_HANDLE> found;
  for (auto &r : *gLists) {
    // Asking for all types matches each list at once, even one without packages.
    bool match = type == EFI_HII_PACKAGE_TYPE_ALL;
    for (const HiiPackage &p : r->List.Packages)
      if (p.Type == type && (type != EFI_HII_PACKAGE_TYPE_GUID || p.Guid == *guid)) match = true;
    if (match) found.push_back(r.get());
  }
  if (found.empty()) return EFI_NOT_FOUND;
  UINTN need = found.size() * sizeof(EFI_HII_HANDLE);
  // The size is checked before the pointer, so a caller can pass a zero length with a null buffer
  // to learn the size. Three matching lists need three handles' worth of bytes.
  if (*length < need) {
    *length = need;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!handles) return EFI_INVALID_PARAMETER;
  memcpy(handles, found.data(), need);
  *length = need;
  return EFI_SUCCESS;
}

// With a handle, exports that list; with null, exports every list one after another in
// registration order, each closed by its own end package.
EFI_STATUS EFIAPI ExportPackageLists(CONST EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE handle,
                                     UINTN *size, EFI_HII_PACKAGE_LIST_HEADER *buffer) {
  if (!size || !gLists) return EFI_INVALID_PARAMETER;
  std::vector<uint8_t> out;
  if (handle) {
    ListRecord *rec = FindList(handle);
    if (!rec) return EFI_NOT_FOUND;
    out = EncodeHiiPackageList(rec->List);
  } else {
    for (auto &r : *gLists) {
      std::vector<uint8_t> e = EncodeHiiPackageList(r->List);
      out.insert(out.end(), e.begin(), e.end());
    }
  }
  if (*size < out.size()) {
    *size = out.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  // With no lists registered the export is empty, and a null buffer is then accepted and the size
  // set to zero.
  if (!buffer && !out.empty()) return EFI_INVALID_PARAMETER;
  if (!out.empty()) memcpy(buffer, out.data(), out.size());
  *size = out.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RegisterPackageNotify(CONST EFI_HII_DATABASE_PROTOCOL *, UINT8 type, CONST EFI_GUID *guid,
                                        EFI_HII_DATABASE_NOTIFY fn, EFI_HII_DATABASE_NOTIFY_TYPE when,
                                        EFI_HANDLE *notifyHandle) {
  // Only later events are reported: lists already registered do not trigger the new callback.
  if (!fn || !notifyHandle || !gNotifies) return EFI_INVALID_PARAMETER;
  if (type == EFI_HII_PACKAGE_TYPE_GUID ? !guid : guid != nullptr) return EFI_INVALID_PARAMETER;
  auto n = std::make_unique<NotifyRecord>(NotifyRecord{type, guid ? *guid : EFI_GUID{}, fn, when});
  *notifyHandle = n.get();
  gNotifies->push_back(std::move(n));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UnregisterPackageNotify(CONST EFI_HII_DATABASE_PROTOCOL *, EFI_HANDLE notifyHandle) {
  if (!gNotifies) return EFI_NOT_FOUND;
  for (auto it = gNotifies->begin(); it != gNotifies->end(); ++it)
    if (it->get() == notifyHandle) {
      gNotifies->erase(it);
      return EFI_SUCCESS;
    }
  return EFI_NOT_FOUND;
}

// The database holds no keyboard layouts, so this and the next two functions check their required
// pointer and then report that nothing was found. The length is left as it was.
EFI_STATUS EFIAPI FindKeyboardLayouts(EFI_HII_DATABASE_PROTOCOL *, UINT16 *length, EFI_GUID *) {
  if (!length) return EFI_INVALID_PARAMETER;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI GetKeyboardLayout(EFI_HII_DATABASE_PROTOCOL *, CONST EFI_GUID *, UINT16 *length,
                                    EFI_HII_KEYBOARD_LAYOUT *) {
  if (!length) return EFI_INVALID_PARAMETER;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI SetKeyboardLayout(EFI_HII_DATABASE_PROTOCOL *, CONST EFI_GUID *guid) {
  if (!guid) return EFI_INVALID_PARAMETER;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI GetPackageListHandle(EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE handle,
                                       EFI_HANDLE *driver) {
  if (!driver) return EFI_INVALID_PARAMETER;
  ListRecord *rec = FindList(handle);
  // An unknown handle is an invalid parameter here, while the other functions that take a list
  // handle answer EFI_NOT_FOUND.
  if (!rec) return EFI_INVALID_PARAMETER;
  *driver = rec->DriverHandle;
  return EFI_SUCCESS;
}

// ---- String protocol --------------------------------------------------------------

size_t AsciiLen(const CHAR8 *s, size_t max) {
  // Reads at most max characters. SIZE_MAX means no terminator was found among them, so with max
  // 256 the longest accepted text has 255 characters.
  for (size_t i = 0; i < max; ++i)
    if (!s[i]) return i;
  return SIZE_MAX;
}

size_t Ucs2Len(const CHAR16 *s, size_t max) {
  for (size_t i = 0; i < max; ++i)
    if (!s[i]) return i;
  return SIZE_MAX;
}

constexpr size_t kMaxLanguage = 256;
constexpr size_t kMaxStringChars = 1U << 20;

// The string package of list for language: an exact (case-insensitive)
// match of its primary language, else one whose primary language extends
// the requested tag ("en" finds "en-US").
HiiStringPackage *FindLanguage(ListRecord *rec, std::string_view lang, bool allowPrefix) {
  for (HiiPackage &p : rec->List.Packages)
    if (p.Strings && SameLanguage(p.Strings->Primary(), lang)) return &*p.Strings;
  if (!allowPrefix) return nullptr;
  // A second pass, so that an exact match in a later package wins over an extended tag in an
  // earlier one. The '-' test keeps to whole subtags: "en" matches "en-US" because the character
  // at index 2 is '-', but "e" does not, as index 1 is 'n'.
  for (HiiPackage &p : rec->List.Packages) {
    if (!p.Strings) continue;
    std::string_view pri = p.Strings->Primary();
    if (pri.size() > lang.size() && pri[lang.size()] == '-' && SameLanguage(pri.substr(0, lang.size()), lang))
      return &*p.Strings;
  }
  return nullptr;
}

// The highest id in use in any language, reserved ids included; 0 when the list has no strings.
size_t MaxStringId(ListRecord *rec) {
  size_t n = 0;
  for (HiiPackage &p : rec->List.Packages)
    if (p.Strings && p.Strings->Strings.size() > n) n = p.Strings->Strings.size();
  return n;
}

EFI_STATUS EFIAPI NewString(CONST EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE list, EFI_STRING_ID *id,
                            CONST CHAR8 *language, CONST CHAR16 *languageName, CONST EFI_STRING string,
                            CONST EFI_FONT_INFO *) {
  if (!id || !language || !string) return EFI_INVALID_PARAMETER;
  ListRecord *rec = FindList(list);
  if (!rec) return EFI_NOT_FOUND;
  size_t langLen = AsciiLen(language, kMaxLanguage), strLen = Ucs2Len(string, kMaxStringChars);
  if (langLen == SIZE_MAX || langLen == 0 || strLen == SIZE_MAX) return EFI_INVALID_PARAMETER;
  std::string lang(language, langLen);
  // Ids are shared by all languages of a list. If English has 10 entries and French 8, the new id
  // is 11 and both tables grow to 11, with French ids 9 to 11 left absent. An id has 16 bits,
  // hence the limit that follows.
  size_t newId = MaxStringId(rec) + 1;
  if (newId > 0xFFFF) return EFI_OUT_OF_RESOURCES;
  // Only an exact match will do when writing: a new "en" string gets its own package and does not
  // land in "en-US".
  HiiStringPackage *pkg = FindLanguage(rec, lang, false);
  if (!pkg) {
    HiiPackage p;
    p.Type = EFI_HII_PACKAGE_STRINGS;
    p.Strings = HiiStringPackage{};
    p.Strings->Languages = lang;
    if (languageName) {
      // The window holds 16 characters. A longer name is cut there without a terminator, and a
      // shorter one is followed by the zeros already in place.
      size_t n = Ucs2Len(languageName, 16);
      memcpy(p.Strings->LanguageWindow, languageName, (n == SIZE_MAX ? 16 : n) * 2);
    }
    rec->List.Packages.push_back(std::move(p));
    // Taken after the push, because growing Packages can move its elements and make earlier
    // pointers into it invalid.
    pkg = &*rec->List.Packages.back().Strings;
  }
  // The id is reserved in every language of the list.
  for (HiiPackage &p : rec->List.Packages)
    if (p.Strings && p.Strings->Strings.size() < newId) p.Strings->Strings.resize(newId);
  pkg->Strings[newId - 1] = std::u16string(string, strLen);
  *id = EFI_STRING_ID(newId);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetString(CONST EFI_HII_STRING_PROTOCOL *, CONST CHAR8 *language, EFI_HII_HANDLE list,
                            EFI_STRING_ID id, EFI_STRING string, UINTN *size, EFI_FONT_INFO **fontInfo) {
  if (!language || !size || id == 0) return EFI_INVALID_PARAMETER;
  // A null buffer is allowed only with size 0. Such a call always ends in EFI_BUFFER_TOO_SMALL,
  // since even an empty string needs 2 bytes, so the copy below never sees a null buffer.
  if (!string && *size > 0) return EFI_INVALID_PARAMETER;
  ListRecord *rec = FindList(list);
  if (!rec) return EFI_NOT_FOUND;
  size_t langLen = AsciiLen(language, kMaxLanguage);
  if (langLen == SIZE_MAX) return EFI_INVALID_PARAMETER;
  if (fontInfo) *fontInfo = nullptr;
  HiiStringPackage *pkg = FindLanguage(rec, std::string_view(language, langLen), true);
  if (!pkg) {
    // Present in another language only: the language is what is missing.
    for (HiiPackage &p : rec->List.Packages)
      if (p.Strings && id <= p.Strings->Strings.size() && p.Strings->Strings[id - 1])
        return EFI_INVALID_LANGUAGE;
    return EFI_NOT_FOUND;
  }
  if (id > pkg->Strings.size() || !pkg->Strings[id - 1]) return EFI_NOT_FOUND;
  const std::u16string &s = *pkg->Strings[id - 1];
  // Sizes are in bytes and include the terminator: a string of 4 characters needs 10.
  UINTN need = (s.size() + 1) * 2;
  if (*size < need) {
    *size = need;
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy(string, s.c_str(), need);
  *size = need;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetString(CONST EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE list, EFI_STRING_ID id,
                            CONST CHAR8 *language, CONST EFI_STRING string, CONST EFI_FONT_INFO *) {
  if (!language || !string || id == 0) return EFI_INVALID_PARAMETER;
  ListRecord *rec = FindList(list);
  if (!rec) return EFI_NOT_FOUND;
  size_t langLen = AsciiLen(language, kMaxLanguage), strLen = Ucs2Len(string, kMaxStringChars);
  if (langLen == SIZE_MAX || strLen == SIZE_MAX) return EFI_INVALID_PARAMETER;
  HiiStringPackage *pkg = FindLanguage(rec, std::string(language, langLen), false);
  // Changes existing ids only, but the id may exist in just one of the list's languages. With 11
  // English entries and 8 French ones, setting French id 10 grows the French table to 10.
  if (!pkg || id > MaxStringId(rec)) return EFI_NOT_FOUND;
  if (pkg->Strings.size() < id) pkg->Strings.resize(id);
  pkg->Strings[id - 1] = std::u16string(string, strLen);
  return EFI_SUCCESS;
}

// Shared ending of the two language queries. need counts the terminator, so even an empty text
// takes 1 byte and a size of 0 always reports the size needed.
EFI_STATUS CopyLanguages(const std::string &text, CHAR8 *out, UINTN *size) {
  UINTN need = text.size() + 1;
  if (*size < need) {
    *size = need;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!out) return EFI_INVALID_PARAMETER;
  memcpy(out, text.c_str(), need);
  *size = need;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetLanguages(CONST EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE list, CHAR8 *languages,
                               UINTN *size) {
  if (!size) return EFI_INVALID_PARAMETER;
  if (!languages && *size > 0) return EFI_INVALID_PARAMETER;
  ListRecord *rec = FindList(list);
  if (!rec) return EFI_NOT_FOUND;
  std::string text;
  // Only primary tags are joined, as in "en-US;fr-FR". A list without string packages gives an
  // empty text, not an error.
  for (HiiPackage &p : rec->List.Packages)
    if (p.Strings) {
      if (!text.empty()) text += ';';
      text += p.Strings->Primary();
    }
  return CopyLanguages(text, languages, size);
}

EFI_STATUS EFIAPI GetSecondaryLanguages(CONST EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE list,
                                        CONST CHAR8 *primary, CHAR8 *secondary, UINTN *size) {
  if (!primary || !size) return EFI_INVALID_PARAMETER;
  if (!secondary && *size > 0) return EFI_INVALID_PARAMETER;
  ListRecord *rec = FindList(list);
  if (!rec) return EFI_NOT_FOUND;
  size_t len = AsciiLen(primary, kMaxLanguage);
  if (len == SIZE_MAX) return EFI_INVALID_PARAMETER;
  // The primary tag has to match in full, without the "en" to "en-US" step that GetString allows.
  // A package without secondary languages gives an empty text.
  HiiStringPackage *pkg = FindLanguage(rec, std::string(primary, len), false);
  if (!pkg) return EFI_INVALID_LANGUAGE;
  return CopyLanguages(std::string(pkg->Secondary()), secondary, size);
}

// Filled by position, so the functions must stay in the order of the protocol structure's members.
EFI_HII_DATABASE_PROTOCOL gDatabase = {NewPackageList,       RemovePackageList,     UpdatePackageList,
                                       ListPackageLists,     ExportPackageLists,    RegisterPackageNotify,
                                       UnregisterPackageNotify, FindKeyboardLayouts, GetKeyboardLayout,
                                       SetKeyboardLayout,    GetPackageListHandle};
EFI_HII_STRING_PROTOCOL gString = {NewString, GetString, SetString, GetLanguages, GetSecondaryLanguages};
EFI_GUID gDatabaseGuid = EFI_HII_DATABASE_PROTOCOL_GUID;
EFI_GUID gStringGuid = EFI_HII_STRING_PROTOCOL_GUID;
// Null until the first install creates the handle; the second protocol is then added to that same
// handle.
EFI_HANDLE gHandle = nullptr;
// Set only after a successful install, so that StopHii uninstalls exactly what is there.
bool gHasDatabase = false, gHasString = false;

} // namespace

EFI_HII_DATABASE_PROTOCOL *HiiDatabaseInstance() { return &gDatabase; }

const HiiPackageList *HiiFindPackageList(EFI_HII_HANDLE handle, EFI_HANDLE *driver) {
  ListRecord *rec = FindList(handle);
  if (!rec) return nullptr;
  if (driver) *driver = rec->DriverHandle;
  return &rec->List;
}

std::vector<EFI_HII_HANDLE> HiiPackageListHandles() {
  std::vector<EFI_HII_HANDLE> v;
  if (gLists)
    for (auto &r : *gLists) v.push_back(r.get());
  return v;
}

std::u16string HiiListString(EFI_HII_HANDLE handle, EFI_STRING_ID id, const char *language) {
  ListRecord *rec = FindList(handle);
  if (!rec || id == 0) return {};
  // Falls back to the first string package only when the language has no package at all. If the
  // language is found but lacks this id, the result is empty.
  HiiStringPackage *pkg = language ? FindLanguage(rec, language, true) : nullptr;
  if (!pkg)
    for (HiiPackage &p : rec->List.Packages)
      if (p.Strings) {
        pkg = &*p.Strings;
        break;
      }
  if (!pkg || id > pkg->Strings.size() || !pkg->Strings[id - 1]) return {};
  return *pkg->Strings[id - 1];
}
EFI_HII_STRING_PROTOCOL *HiiStringInstance() { return &gString; }

EFI_STATUS StartHii(const Machine &m) {
  // Clears an earlier start, so starting twice begins with an empty database.
  StopHii();
  // The tables are created before the protocols are installed, because the protocol functions
  // refuse or find nothing while these pointers are null.
  gLists = new std::vector<std::unique_ptr<ListRecord>>;
  gNotifies = new std::vector<std::unique_ptr<NotifyRecord>>;
  EFI_BOOT_SERVICES *bs = BootServices();
  if (m.HasHiiDatabase) {
    EFI_STATUS s = bs->InstallProtocolInterface(&gHandle, &gDatabaseGuid, EFI_NATIVE_INTERFACE, &gDatabase);
    if (EFI_ERROR(s)) return s;
    gHasDatabase = true;
  }
  if (m.HasHiiString) {
    EFI_STATUS s = bs->InstallProtocolInterface(&gHandle, &gStringGuid, EFI_NATIVE_INTERFACE, &gString);
    if (EFI_ERROR(s)) return s;
    gHasString = true;
  }
  EFI_STATUS s = StartHiiConfigRouting(m);
  return EFI_ERROR(s) ? s : StartFormBrowser(m);
}

void StopHii() {
  // The browser and the configuration routing read the lists kept here, so they stop before the
  // lists are deleted.
  StopFormBrowser();
  StopHiiConfigRouting();
  // Boot services are used only while the firmware is up; the records are freed either way,
  // without calling the remove callbacks.
  if (FirmwareIsUp()) {
    if (gHasString) BootServices()->UninstallProtocolInterface(gHandle, &gStringGuid, &gString);
    if (gHasDatabase) BootServices()->UninstallProtocolInterface(gHandle, &gDatabaseGuid, &gDatabase);
  }
  gHasString = gHasDatabase = false;
  gHandle = nullptr;
  delete gLists;
  gLists = nullptr;
  delete gNotifies;
  gNotifies = nullptr;
}

} // namespace emu
