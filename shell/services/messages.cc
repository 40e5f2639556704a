// Message packages: the ten text tables built into HII package lists,
// registered with the HII database and read back by token. Texts fetched
// from the database are cached per package, so a print costs one lookup.
#include "shell/services/guids.h"
#include "shell/services/messages.h"

#include "firmware/global_variable.h"
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/services/format.h"
#include "shell/services/text_util.h"

namespace {

// Turns the compiled-in text tables into HII string packages and reads the texts back from the
// firmware by package and token. Registration builds a package list in memory, hands it to the HII
// database and keeps the returned handle; lookups need that handle, so they yield null before
// registration and after unregistration. A default-language lookup settles the package's language
// once and fills a cache slot by slot, while a lookup with an explicit language asks the database
// and returns a copy the caller owns. Handles, caches and the two protocol pointers are file-wide
// state that UnregisterMessagePackages resets together.
#define MSG(Name, Text) Text,
// Index 0 is no token.
const CHAR16 *const kShellCoreTexts[] = {nullptr,
#include "shell/messages/shell_core_messages.h"
};
// A text's index is its token: the first text of a list lands at 1, the next at 2, and
// BuildMessagePackageList emits them in that order. Inserting a line in the middle of a list
// therefore renumbers the texts behind it.
const CHAR16 *const kLevel1Texts[] = {nullptr,
#include "shell/messages/level1_messages.h"
};
const CHAR16 *const kLevel2Texts[] = {nullptr,
#include "shell/messages/level2_messages.h"
};
const CHAR16 *const kLevel3Texts[] = {nullptr,
#include "shell/messages/level3_messages.h"
};
const CHAR16 *const kDriver1Texts[] = {nullptr,
#include "shell/messages/driver1_messages.h"
};
const CHAR16 *const kDebug1Texts[] = {nullptr,
#include "shell/messages/debug1_messages.h"
};
const CHAR16 *const kNetwork1Texts[] = {nullptr,
#include "shell/messages/network1_messages.h"
};
const CHAR16 *const kTftpTexts[] = {nullptr,
#include "shell/messages/tftp_messages.h"
};
const CHAR16 *const kBcfgTexts[] = {nullptr,
#include "shell/messages/bcfg_messages.h"
};
const CHAR16 *const kProtocolInfoTexts[] = {nullptr,
#include "shell/messages/protocol_info_messages.h"
};
#undef MSG

struct PackageSource {
  EFI_GUID Guid;
  const CHAR16 *const *Texts;
  UINTN Count;  // entries of Texts, index 0 included
};

// The GUID comes in through the variadic part because braces do not shield commas from the
// preprocessor; __VA_ARGS__ puts the pieces together again. Table must be a real array, or the
// sizeof division would not give its length.
#define SOURCE(Table, ...) {__VA_ARGS__, Table, sizeof(Table) / sizeof(Table[0])}
// Indexed by the numeric value of MessagePackage, so the rows must stand in the order of the
// enumerators. A missing row would still compile, as a zeroed entry with null Texts and Count 0.
const PackageSource kSources[(UINTN)MessagePackage::Count] = {
    SOURCE(kShellCoreTexts, {0x7c04a583, 0x9e3e, 0x4f1c, {0xad, 0x65, 0xe0, 0x52, 0x68, 0xd0, 0xb4, 0xd1}}),
    SOURCE(kLevel1Texts, {0x62ca0c99, 0xe9ab, 0x4232, {0xbf, 0xf1, 0x48, 0x66, 0x15, 0xbf, 0xfb, 0x2a}}),
    SOURCE(kLevel2Texts, {0x500f8788, 0x501f, 0x40e3, {0xb9, 0x27, 0x0d, 0x6e, 0xac, 0x3b, 0xd4, 0x86}}),
    SOURCE(kLevel3Texts, {0xb7c69983, 0x0f93, 0x4e39, {0xa0, 0xdb, 0x14, 0x2f, 0x82, 0x68, 0x96, 0xed}}),
    SOURCE(kDriver1Texts, {0xf03697c4, 0x1246, 0x46a6, {0xbc, 0x33, 0xe5, 0xbc, 0x2d, 0xdd, 0xad, 0x7e}}),
    SOURCE(kDebug1Texts, {0x744c40bd, 0xc507, 0x48ab, {0x89, 0x03, 0x82, 0x7b, 0x6e, 0x67, 0x86, 0x7e}}),
    SOURCE(kNetwork1Texts, {0xb91af653, 0x23fb, 0x43ad, {0xb4, 0x7f, 0x14, 0x9e, 0xb1, 0xf2, 0x94, 0x1d}}),
    SOURCE(kTftpTexts, {0x10cded67, 0xa6f6, 0x4239, {0xa8, 0x4b, 0x70, 0x1d, 0xfa, 0xc6, 0x7e, 0x65}}),
    SOURCE(kBcfgTexts, {0x5f5f605d, 0x1583, 0x4a2d, {0xa6, 0xb2, 0xeb, 0x12, 0xda, 0xb4, 0xa2, 0xb6}}),
    SOURCE(kProtocolInfoTexts, {0x1f0c70b9, 0x7dd3, 0x4daf, {0xbd, 0x5e, 0x07, 0xdf, 0x6c, 0xea, 0x56, 0xf4}}),
};
#undef SOURCE

constexpr char kLanguage[] = "en-US";

// Per package: its HII handle and the texts read back (own copies).
struct PackageState {
  // Non-null only while the package is registered; this is the mark that registration and the
  // lookups test.
  EFI_HII_HANDLE Handle;
  CHAR16 **Cache;  // Count entries, allocated on first lookup
  CHAR8 Language[32];  // chosen for the default lookups; empty until chosen
};
PackageState gPackages[(UINTN)MessagePackage::Count];

EFI_HII_DATABASE_PROTOCOL *gDatabase;
EFI_HII_STRING_PROTOCOL *gStrings;

EFI_STATUS LocateHii() {
  if (gDatabase != nullptr && gStrings != nullptr) return EFI_SUCCESS;
  if (rt::gBS == nullptr) return EFI_NOT_FOUND;
  void *db = nullptr, *str = nullptr;
  if (EFI_ERROR(rt::gBS->LocateProtocol(&gHiiDatabaseGuid, nullptr, &db)) || db == nullptr ||
      EFI_ERROR(rt::gBS->LocateProtocol(&gHiiStringGuid, nullptr, &str)) || str == nullptr)
    return EFI_NOT_FOUND;
  gDatabase = static_cast<EFI_HII_DATABASE_PROTOCOL *>(db);
  gStrings = static_cast<EFI_HII_STRING_PROTOCOL *>(str);
  return EFI_SUCCESS;
}

// The unsigned comparison covers both ends: Count itself is rejected, and a negative value would
// turn into a huge one and be rejected too.
BOOLEAN ValidPackage(MessagePackage p) { return (UINTN)p < (UINTN)MessagePackage::Count; }

// Whether Candidate (Length characters) begins some ';'-separated tag of
// Supported that is at least as long; the tag is copied to Out.
BOOLEAN MatchLanguage(const CHAR8 *Supported, const CHAR8 *Candidate, UINTN Length, CHAR8 *Out,
                      UINTN OutSize) {
  const CHAR8 *tag = Supported;
  while (*tag != 0) {
    UINTN tagLen = 0;
    while (tag[tagLen] != 0 && tag[tagLen] != ';') ++tagLen;
    // The length test comes first so that the comparison stays inside this tag. With Supported
    // "fr-FR;en-US" and Candidate "en", the first tag fails and the second is copied whole, giving
    // "en-US". The comparison is case-sensitive, and a tag that does not fit Out with its null is
    // passed over.
    if (tagLen >= Length && Length > 0 && __builtin_memcmp(tag, Candidate, Length) == 0 &&
        tagLen < OutSize) {
      __builtin_memcpy(Out, tag, tagLen);
      Out[tagLen] = 0;
      return TRUE;
    }
    tag += tagLen;
    // Steps over the separator only; on the final null the pointer stays put and the outer loop
    // ends.
    if (*tag == ';') ++tag;
  }
  return FALSE;
}

// Tries Candidate, then its forms cut back at each last '-'.
BOOLEAN MatchWithFallback(const CHAR8 *Supported, const CHAR8 *Candidate, CHAR8 *Out,
                          UINTN OutSize) {
  if (Candidate == nullptr) return FALSE;
  // With Candidate "en-GB" and only "en-US" supported, length 5 fails, the cut goes back to "en-"
  // and then to "en", and that matches "en-US". A tag without '-', such as "fr", drops straight to
  // length 0 and gives FALSE.
  UINTN length = AsciiStrLen(Candidate);
  while (length > 0) {
    if (MatchLanguage(Supported, Candidate, length, Out, OutSize)) return TRUE;
    while (length > 0 && Candidate[length - 1] != '-') --length;
    if (length > 0) --length;  // drop the '-'
  }
  return FALSE;
}

// Chooses the language for a lookup: Language, PlatformLang, the package's
// first tag.
EFI_STATUS ChooseLanguage(EFI_HII_HANDLE Handle, const CHAR8 *Language, CHAR8 *Out,
                          UINTN OutSize) {
  // One byte is held back for the null set below. A language list that needs more than 255 bytes
  // makes GetLanguages fail, and that status ends the lookup.
  CHAR8 supported[256];
  UINTN size = sizeof supported - 1;
  EFI_STATUS status = gStrings->GetLanguages(gStrings, Handle, supported, &size);
  if (EFI_ERROR(status)) return status;
  supported[size < sizeof supported ? size : sizeof supported - 1] = 0;
  // A null Language simply does not match here, which is how default lookups fall through to
  // PlatformLang.
  if (MatchWithFallback(supported, Language, Out, OutSize)) return EFI_SUCCESS;
  CHAR8 platform[64];
  if (ReadPlatformLanguage(platform, sizeof platform) &&
      MatchWithFallback(supported, platform, Out, OutSize))
    return EFI_SUCCESS;
  UINTN first = 0;
  while (supported[first] != 0 && supported[first] != ';') ++first;
  // Out is written only on the paths that succeed. PeekMessageText relies on this: after a failure
  // its Language field is still empty and the choice is tried again.
  if (first == 0 || first >= OutSize) return EFI_NOT_FOUND;
  __builtin_memcpy(Out, supported, first);
  Out[first] = 0;
  return EFI_SUCCESS;
}

// New string read from the database (size query, then the read) or null.
CHAR16 *FetchString(EFI_HII_HANDLE Handle, const CHAR8 *Language, UINT16 Token) {
  UINTN size = 0;
  EFI_STATUS status = gStrings->GetString(gStrings, Language, Handle, Token, nullptr, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL || size < sizeof(CHAR16)) return nullptr;
  OwnedPool<CHAR16> text(static_cast<CHAR16 *>(rt::AllocateZero(size + sizeof(CHAR16))));
  if (!text) return nullptr;
  status = gStrings->GetString(gStrings, Language, Handle, Token, text.get(), &size, nullptr);
  return EFI_ERROR(status) ? nullptr : text.release();
}

}  // namespace

const EFI_GUID *MessagePackageGuid(MessagePackage Package) {
  return ValidPackage(Package) ? &kSources[(UINTN)Package].Guid : nullptr;
}

void *BuildMessagePackageList(MessagePackage Package, UINTN *Size) {
  if (!ValidPackage(Package) || Size == nullptr) return nullptr;
  const PackageSource &src = kSources[(UINTN)Package];
  const UINTN langSize = sizeof kLanguage;  // with its null
  // The language name, 6 bytes for "en-US" with its null, follows the fixed header directly and
  // counts as part of it.
  const UINTN hdrSize = sizeof(EFI_HII_STRING_PACKAGE_HDR) + langSize;
  UINTN blocks = 0;
  // Each text costs one block type byte plus its characters and null: u"Hi" takes 1 + 6 = 7 bytes.
  // This sum must agree with the writing loop below, which does no bounds check of its own.
  for (UINTN t = 1; t < src.Count; ++t) blocks += 1 + StrSize(src.Texts[t]);
  blocks += 1;  // SIBT_END
  const UINTN stringPackage = hdrSize + blocks;
  const UINTN total = sizeof(EFI_HII_PACKAGE_LIST_HEADER) + stringPackage + sizeof(EFI_HII_PACKAGE_HEADER);
  // Passing this test also means that the casts of total and hdrSize to UINT32 below lose nothing.
  if (stringPackage > 0xFFFFFF) return nullptr;  // 24-bit package length
  auto *buffer = static_cast<UINT8 *>(rt::AllocateZero(total));
  if (buffer == nullptr) return nullptr;

  EFI_HII_PACKAGE_LIST_HEADER list{src.Guid, (UINT32)total};
  __builtin_memcpy(buffer, &list, sizeof list);
  UINT8 *pkg = buffer + sizeof list;
  EFI_HII_STRING_PACKAGE_HDR hdr{};
  HiiSetPackageLength(hdr.Header, (UINT32)stringPackage);
  hdr.Header.Type = EFI_HII_PACKAGE_STRINGS;
  // HdrSize and StringInfoOffset are equal because the string blocks start right behind the
  // language name.
  hdr.HdrSize = (UINT32)hdrSize;
  hdr.StringInfoOffset = (UINT32)hdrSize;
  hdr.LanguageName = 1;  // token 1 holds the language's name
  __builtin_memcpy(pkg, &hdr, sizeof hdr);
  __builtin_memcpy(pkg + sizeof hdr, kLanguage, langSize);
  UINT8 *block = pkg + hdrSize;
  // The blocks carry no token; the database numbers them from 1 in the order they appear, so this
  // loop has to start at 1 and skip nothing. The copies go through memcpy because a text behind a
  // single type byte may lie at an odd address.
  for (UINTN t = 1; t < src.Count; ++t) {
    *block++ = EFI_HII_SIBT_STRING_UCS2;
    UINTN bytes = StrSize(src.Texts[t]);
    __builtin_memcpy(block, src.Texts[t], bytes);
    block += bytes;
  }
  *block++ = EFI_HII_SIBT_END;
  EFI_HII_PACKAGE_HEADER end{};
  HiiSetPackageLength(end, sizeof end);
  end.Type = EFI_HII_PACKAGE_END;
  __builtin_memcpy(block, &end, sizeof end);
  *Size = total;
  return buffer;
}

EFI_STATUS RegisterMessagePackage(MessagePackage Package) {
  if (!ValidPackage(Package)) return EFI_INVALID_PARAMETER;
  PackageState &state = gPackages[(UINTN)Package];
  if (state.Handle != nullptr) return EFI_SUCCESS;
  EFI_STATUS status = LocateHii();
  if (EFI_ERROR(status)) return status;
  UINTN size = 0;
  void *list = BuildMessagePackageList(Package, &size);
  if (list == nullptr) return EFI_OUT_OF_RESOURCES;
  status = gDatabase->NewPackageList(gDatabase, static_cast<EFI_HII_PACKAGE_LIST_HEADER *>(list),
                                     rt::gImageHandle, &state.Handle);
  // The database keeps its own copy of the list, so the buffer is released whether or not the call
  // succeeded.
  rt::Free(list);
  // A leftover handle would make the next call report success without registering anything.
  if (EFI_ERROR(status)) state.Handle = nullptr;
  return status;
}

EFI_STATUS RegisterAllMessagePackages() {
  EFI_STATUS first = EFI_SUCCESS;
  for (UINTN p = 0; p < (UINTN)MessagePackage::Count; ++p) {
    EFI_STATUS status = RegisterMessagePackage((MessagePackage)p);
    // Later packages are still tried after a failure; only the first error is kept for the result.
    if (EFI_ERROR(status) && !EFI_ERROR(first)) first = status;
  }
  return first;
}

void UnregisterMessagePackages() {
  for (UINTN p = 0; p < (UINTN)MessagePackage::Count; ++p) {
    PackageState &state = gPackages[p];
    if (state.Cache != nullptr) {
      // The bound is the same Count that PeekMessageText allocated the array with; slots never
      // fetched are still null.
      for (UINTN t = 0; t < kSources[p].Count; ++t) rt::Free(state.Cache[t]);
      rt::Free(state.Cache);
    }
    if (state.Handle != nullptr && gDatabase != nullptr)
      gDatabase->RemovePackageList(gDatabase, state.Handle);
    state = PackageState{};
  }
  // Cleared so that a later registration looks the protocols up afresh through LocateHii.
  gDatabase = nullptr;
  gStrings = nullptr;
}

EFI_HII_HANDLE GetMessagePackageHandle(MessagePackage Package) {
  return ValidPackage(Package) ? gPackages[(UINTN)Package].Handle : nullptr;
}

CHAR16 *GetMessageText(MessagePackage Package, UINT16 Token, const CHAR8 *Language) {
  if (!ValidPackage(Package)) return nullptr;
  // The default language is served from the cache, and the copy lets the caller free the result
  // without touching the cached text.
  if (Language == nullptr) return StrDup(PeekMessageText(Package, Token));
  PackageState &state = gPackages[(UINTN)Package];
  if (state.Handle == nullptr || gStrings == nullptr) return nullptr;
  CHAR8 chosen[32];
  if (EFI_ERROR(ChooseLanguage(state.Handle, Language, chosen, sizeof chosen))) return nullptr;
  return FetchString(state.Handle, chosen, Token);
}

CHAR16 *GetHiiStringText(EFI_HII_HANDLE Handle, UINT16 Id) {
  if (Handle == nullptr || Id == 0 || EFI_ERROR(LocateHii())) return nullptr;
  CHAR8 chosen[32];
  if (EFI_ERROR(ChooseLanguage(Handle, nullptr, chosen, sizeof chosen))) return nullptr;
  return FetchString(Handle, chosen, Id);
}

const CHAR16 *PeekMessageText(MessagePackage Package, UINT16 Token) {
  if (!ValidPackage(Package)) return nullptr;
  PackageState &state = gPackages[(UINTN)Package];
  const UINTN count = kSources[(UINTN)Package].Count;
  if (state.Handle == nullptr || gStrings == nullptr || Token == 0 || Token >= count) return nullptr;
  if (state.Cache != nullptr && state.Cache[Token] != nullptr) return state.Cache[Token];
  // The language is settled once per package. A PlatformLang changed afterwards has no effect on
  // these lookups until the package is unregistered, which empties the field.
  if (state.Language[0] == 0 &&
      EFI_ERROR(ChooseLanguage(state.Handle, nullptr, state.Language, sizeof state.Language)))
    return nullptr;
  if (state.Cache == nullptr) {
    state.Cache = static_cast<CHAR16 **>(rt::AllocateZero(count * sizeof(CHAR16 *)));
    if (state.Cache == nullptr) return nullptr;
  }
  // A failed fetch leaves the slot null, so the next lookup of this token asks the database again.
  state.Cache[Token] = FetchString(state.Handle, state.Language, Token);
  return state.Cache[Token];
}

CHAR16 *GetPackageString(MessagePackage Package, EFI_STRING_ID Id, const CHAR8 *Language) {
  if (!ValidPackage(Package) || Id == 0) return nullptr;
  PackageState &state = gPackages[(UINTN)Package];
  if (state.Handle == nullptr || gStrings == nullptr) return nullptr;
  CHAR8 chosen[32];
  if (EFI_ERROR(ChooseLanguage(state.Handle, Language, chosen, sizeof chosen))) return nullptr;
  return FetchString(state.Handle, chosen, Id);
}

EFI_STATUS AddPackageString(MessagePackage Package, const CHAR16 *Text, EFI_STRING_ID *Id) {
  if (!ValidPackage(Package) || Text == nullptr || Id == nullptr) return EFI_INVALID_PARAMETER;
  PackageState &state = gPackages[(UINTN)Package];
  if (state.Handle == nullptr || gStrings == nullptr) return EFI_NOT_FOUND;
  CHAR8 languages[256];
  UINTN size = sizeof languages - 1;
  EFI_STATUS status = gStrings->GetLanguages(gStrings, state.Handle, languages, &size);
  if (EFI_ERROR(status)) return status;
  languages[size < sizeof languages ? size : sizeof languages - 1] = 0;
  EFI_STRING_ID id = 0;
  BOOLEAN added = FALSE;
  for (CHAR8 *tag = languages; *tag != 0;) {
    CHAR8 *end = tag;
    while (*end != 0 && *end != ';') ++end;
    const BOOLEAN last = *end == 0;
    *end = 0;
    const BOOLEAN uefiTag = end - tag >= 6 && __builtin_memcmp(tag, "x-UEFI", 6) == 0;
    if (!uefiTag) {
      // The first language makes the string; the others give its texts.
      status = added ? gStrings->SetString(gStrings, state.Handle, id, tag, const_cast<CHAR16 *>(Text), nullptr)
                     : gStrings->NewString(gStrings, state.Handle, &id, tag, nullptr,
                                           const_cast<CHAR16 *>(Text), nullptr);
      if (EFI_ERROR(status)) return status;
      added = TRUE;
    }
    if (last) break;
    tag = end + 1;
  }
  if (!added) return EFI_NOT_FOUND;
  *Id = id;
  return EFI_SUCCESS;
}

EFI_STATUS PrintMessageAt(INTN Column, INTN Row, const CHAR8 *Language, UINT16 Token,
                          MessagePackage Package, ...) {
  // Set only for an explicit language, where the text is a private copy to free after printing.
  // Text from PeekMessageText belongs to the cache and must not be freed here.
  CHAR16 *owned = nullptr;
  const CHAR16 *text;
  if (Language == nullptr) {
    text = PeekMessageText(Package, Token);
  } else {
    owned = GetMessageText(Package, Token, Language);
    text = owned;
  }
  if (text == nullptr) return EFI_DEVICE_ERROR;
  va_list ap;
  va_start(ap, Package);
  EFI_STATUS status = PrintFormatAtV(Column, Row, text, ap);
  va_end(ap);
  rt::Free(owned);
  return status;
}

BOOLEAN ReadPlatformLanguage(CHAR8 *Out, UINTN OutSize) {
  if (Out == nullptr || OutSize == 0) return FALSE;
  Out[0] = 0;
  if (rt::gRT == nullptr) return FALSE;
  UINTN size = OutSize - 1;
  if (EFI_ERROR(
          rt::gRT->GetVariable(const_cast<CHAR16 *>(u"PlatformLang"), &gGlobalVariableGuid, nullptr, &size, Out))) {
    Out[0] = 0;
    return FALSE;
  }
  Out[size < OutSize ? size : OutSize - 1] = 0;
  return TRUE;
}
