// A small firmware double for the shell's library code: counted pool, a
// recording console, a variable store with write-failure injection, an HII
// database/string pair that decodes the real package lists, and a shell
// protocol whose WriteFile captures standard output.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "firmware/hii.h"
#include "firmware/runtime/image.h"
#include "firmware/shell.h"
#include "firmware/shell_parameters.h"
#include "firmware/simple_text.h"
#include "firmware/system_table.h"
#include "shell/core/line_scratch.h"
#include "shell/core/shell_state.h"

namespace libtest {

// Stands in for UEFI firmware so that shell library code runs as an ordinary host test. World
// holds the recorded output and the data behind the services, and the Fake functions reach it
// through gWorld, because firmware table entries carry no context of their own. LibTest::SetUp
// fills the tables with these functions and points the rt globals and ShellState at them. The code
// under test then calls the fakes through the tables, and TearDown releases deferred blocks,
// checks the pool count and restores the globals.
struct VarKey {
  std::u16string Name;
  EFI_GUID Guid;
  bool operator<(const VarKey &o) const {
    int c = std::memcmp(&Guid, &o.Guid, sizeof Guid);
    return c != 0 ? c < 0 : Name < o.Name;
  }
};
struct VarValue {
  UINT32 Attributes;
  std::vector<UINT8> Data;
};

struct World {
  long LivePool = 0;
  // Blocks handed out and not yet freed, with the size requested for each.
  std::map<void *, size_t> Blocks;
  // Console
  std::u16string Console;          // everything OutputString got
  std::vector<UINTN> Attributes;   // every SetAttribute
  std::vector<std::pair<UINTN, UINTN>> CursorMoves;
  // The fakes keep this up to date, since code reads the current colour and cursor from the
  // protocol's Mode and not from the call records.
  SIMPLE_TEXT_OUTPUT_MODE Mode{};
  // Standard output through the shell protocol
  std::u16string StdOut;
  // An error set here makes FakeWriteFile return it and capture nothing.
  EFI_STATUS WriteStatus = EFI_SUCCESS;
  // Variables
  std::map<VarKey, VarValue> Vars;
  // Deletes pass through without using up a failure.
  int FailNextWrites = 0;  // SetVariable with data fails this many times
  // HII
  std::vector<std::vector<UINT8>> Lists;  // registered package lists
};
// Valid from SetUp to the end of TearDown and null outside that span, so a fake called too early
// or too late would dereference null.
inline World *gWorld;

inline std::u16string Str(const CHAR16 *s) { return s ? std::u16string(s) : std::u16string(u"<null>"); }

// ---- Boot services ----------------------------------------------------------
inline EFI_STATUS EFIAPI FakeAllocatePool(EFI_MEMORY_TYPE, UINTN Size, VOID **Buffer) {
  *Buffer = std::malloc(Size ? Size : 1);
  std::memset(*Buffer, 0xA5, Size);  // garbage, so reliance on zeroed pool shows
  gWorld->Blocks[*Buffer] = Size;
  ++gWorld->LivePool;
  return EFI_SUCCESS;
}
inline EFI_STATUS EFIAPI FakeFreePool(VOID *Buffer) {
  // erase returns 0 for a pointer that was not handed out or was already freed, which turns a
  // wrong free into a test failure.
  EXPECT_EQ(gWorld->Blocks.erase(Buffer), 1u) << "free of an unknown block";
  --gWorld->LivePool;
  std::free(Buffer);
  return EFI_SUCCESS;
}

// ---- Console ------------------------------------------------------------------
inline EFI_STATUS EFIAPI FakeOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *s) {
  gWorld->Console += s;
  return EFI_SUCCESS;
}
inline EFI_STATUS EFIAPI FakeSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN a) {
  gWorld->Attributes.push_back(a);
  // Recorded in the list and reflected in Mode, so code that saves and restores the colour reads
  // back what it set.
  gWorld->Mode.Attribute = (INT32)a;
  return EFI_SUCCESS;
}
inline EFI_STATUS EFIAPI FakeSetCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN c, UINTN r) {
  gWorld->CursorMoves.push_back({c, r});
  gWorld->Mode.CursorColumn = (INT32)c;
  gWorld->Mode.CursorRow = (INT32)r;
  return EFI_SUCCESS;
}

// ---- Variables --------------------------------------------------------------------
inline EFI_STATUS EFIAPI FakeGetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 *Attributes,
                                         UINTN *DataSize, VOID *Data) {
  auto it = gWorld->Vars.find({Name, *Guid});
  if (it == gWorld->Vars.end()) return EFI_NOT_FOUND;
  if (Attributes) *Attributes = it->second.Attributes;
  // Sizes are in bytes. A buffer that is too small gets the needed size back, so the caller can
  // allocate and call again; the attributes have been filled in by then.
  if (*DataSize < it->second.Data.size()) {
    *DataSize = it->second.Data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  *DataSize = it->second.Data.size();
  // An empty vector may give a null data pointer, which must not go to memcpy.
  if (!it->second.Data.empty()) std::memcpy(Data, it->second.Data.data(), *DataSize);
  return EFI_SUCCESS;
}
inline EFI_STATUS EFIAPI FakeSetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes,
                                         UINTN DataSize, VOID *Data) {
  VarKey key{Name, *Guid};
  auto it = gWorld->Vars.find(key);
  // No data or no attributes means delete. This is tested before the injected failure, so
  // FailNextWrites cannot stop a delete, and a missing name gives EFI_NOT_FOUND.
  if (DataSize == 0 || Attributes == 0) {
    if (it == gWorld->Vars.end()) return EFI_NOT_FOUND;
    gWorld->Vars.erase(it);
    return EFI_SUCCESS;
  }
  if (gWorld->FailNextWrites > 0) {
    --gWorld->FailNextWrites;
    return EFI_OUT_OF_RESOURCES;
  }
  // As the UEFI specification: an existing variable keeps its attributes.
  if (it != gWorld->Vars.end() && it->second.Attributes != Attributes) return EFI_INVALID_PARAMETER;
  auto *bytes = static_cast<UINT8 *>(Data);
  // The bytes are copied and replace the old value whole, so the caller may free its buffer
  // afterwards.
  gWorld->Vars[key] = {Attributes, std::vector<UINT8>(bytes, bytes + DataSize)};
  return EFI_SUCCESS;
}
// Steps through the map in key order: GUID bytes first, then name. An empty name starts the walk;
// otherwise Name and Guid must still identify a stored variable, so deleting the one just returned
// makes the next call fail.
inline EFI_STATUS EFIAPI FakeGetNextVariableName(UINTN *Size, CHAR16 *Name, EFI_GUID *Guid) {
  auto it = gWorld->Vars.begin();
  if (Name[0] != 0) {
    it = gWorld->Vars.find({Name, *Guid});
    if (it == gWorld->Vars.end()) return EFI_INVALID_PARAMETER;
    ++it;
  }
  if (it == gWorld->Vars.end()) return EFI_NOT_FOUND;
  // Bytes including the null: "path" needs (4 + 1) * 2 = 10.
  UINTN need = (it->first.Name.size() + 1) * 2;
  // On this return Name and Guid are untouched, so the caller can repeat the call with a larger
  // buffer that holds the same name.
  if (*Size < need) {
    *Size = need;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Name, it->first.Name.c_str(), need);
  *Guid = it->first.Guid;
  *Size = need;
  return EFI_SUCCESS;
}

// ---- HII: decodes the string packages of a registered list ----------------------
inline EFI_STATUS EFIAPI FakeNewPackageList(const EFI_HII_DATABASE_PROTOCOL *,
                                            const EFI_HII_PACKAGE_LIST_HEADER *List, EFI_HANDLE,
                                            EFI_HII_HANDLE *Handle) {
  auto *bytes = reinterpret_cast<const UINT8 *>(List);
  // The whole list is copied by its own PackageLength. The handle is the new element count, so the
  // first list gets 1 and a handle is never null.
  gWorld->Lists.emplace_back(bytes, bytes + List->PackageLength);
  *Handle = reinterpret_cast<EFI_HII_HANDLE>(gWorld->Lists.size());
  return EFI_SUCCESS;
}
inline EFI_STATUS EFIAPI FakeRemovePackageList(const EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE h) {
  auto i = reinterpret_cast<UINTN>(h);
  // Handles count from 1, and an empty entry is a list already removed, so removing it twice gives
  // EFI_NOT_FOUND.
  if (i == 0 || i > gWorld->Lists.size() || gWorld->Lists[i - 1].empty()) return EFI_NOT_FOUND;
  // The entry is emptied and not erased, because erasing would shift the later lists and make
  // their handles point to the wrong ones.
  gWorld->Lists[i - 1].clear();
  return EFI_SUCCESS;
}
// The string package of list h: language and texts by token (1-based).
inline bool DecodeStrings(EFI_HII_HANDLE h, std::string *Language, std::vector<std::u16string> *Texts) {
  auto i = reinterpret_cast<UINTN>(h);
  if (i == 0 || i > gWorld->Lists.size() || gWorld->Lists[i - 1].empty()) return false;
  const std::vector<UINT8> &l = gWorld->Lists[i - 1];
  size_t at = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  // A package header is four bytes, so the walk stops when fewer remain.
  while (at + 4 <= l.size()) {
    EFI_HII_PACKAGE_HEADER ph;
    std::memcpy(&ph, &l[at], 4);
    UINT32 len = HiiPackageLength(ph);
    // A length under four would stall the walk or restart it inside a header, and one past the end
    // would read outside the list.
    if (len < 4 || at + len > l.size()) return false;
    // The end package came before a string package, so the list has no texts.
    if (ph.Type == EFI_HII_PACKAGE_END) return false;
    if (ph.Type == EFI_HII_PACKAGE_STRINGS) {
      EFI_HII_STRING_PACKAGE_HDR sh;
      std::memcpy(&sh, &l[at], sizeof sh);
      *Language = reinterpret_cast<const char *>(&l[at + sizeof sh]);
      // The offset counts from the start of the package, not from the end of its header.
      size_t b = at + sh.StringInfoOffset;
      Texts->clear();
      while (b < at + len && l[b] != EFI_HII_SIBT_END) {
        // Only plain UCS-2 blocks are decoded. Another block type fails the whole decode, since
        // its length is not known here and token numbers after it would be wrong.
        if (l[b] != EFI_HII_SIBT_STRING_UCS2) return false;
        ++b;
        std::u16string s;
        for (;; b += 2) {
          CHAR16 c;
          // The one-byte block type puts the characters at odd offsets, so they are copied out and
          // not read through a CHAR16 pointer.
          std::memcpy(&c, &l[b], 2);
          if (c == 0) break;
          s += c;
        }
        // Steps over the null that ended the text, on to the next block type.
        b += 2;
        // Position gives the token: the first text has id 1 and sits at index 0.
        Texts->push_back(s);
      }
      return true;
    }
    at += len;
  }
  return false;
}
inline EFI_STATUS EFIAPI FakeGetString(const EFI_HII_STRING_PROTOCOL *, const CHAR8 *Language,
                                       EFI_HII_HANDLE h, EFI_STRING_ID Id, EFI_STRING String,
                                       UINTN *Size, EFI_FONT_INFO **) {
  std::string lang;
  std::vector<std::u16string> texts;
  if (!DecodeStrings(h, &lang, &texts)) return EFI_NOT_FOUND;
  // The language must match the package's tag exactly: a package tagged en-US does not answer to
  // "en", so the caller has to pick a tag that FakeGetLanguages reports.
  if (Language == nullptr || lang != Language) return EFI_INVALID_LANGUAGE;
  // Token 0 is not a string, and the highest valid token equals the number of texts.
  if (Id == 0 || Id > texts.size()) return EFI_NOT_FOUND;
  const std::u16string &t = texts[Id - 1];
  UINTN need = (t.size() + 1) * 2;
  // A null String is a size query. The size is in bytes and includes the null.
  if (*Size < need || String == nullptr) {
    *Size = need;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(String, t.c_str(), need);
  *Size = need;
  return EFI_SUCCESS;
}
inline EFI_STATUS EFIAPI FakeGetLanguages(const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE h,
                                          CHAR8 *Languages, UINTN *Size) {
  std::string lang;
  std::vector<std::u16string> texts;
  if (!DecodeStrings(h, &lang, &texts)) return EFI_NOT_FOUND;
  // The tag is in one-byte characters, so "en-US" needs 6 bytes with its null.
  if (*Size < lang.size() + 1) {
    *Size = lang.size() + 1;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Languages, lang.c_str(), lang.size() + 1);
  *Size = lang.size() + 1;
  return EFI_SUCCESS;
}

// SetUp fills in the functions that have a fake; the other members stay null, so using one would
// crash the test.
inline EFI_HII_DATABASE_PROTOCOL gDatabase;
inline EFI_HII_STRING_PROTOCOL gStrings;
inline EFI_STATUS EFIAPI FakeLocateProtocol(EFI_GUID *Guid, VOID *, VOID **Interface) {
  EFI_GUID db = EFI_HII_DATABASE_PROTOCOL_GUID, str = EFI_HII_STRING_PROTOCOL_GUID;
  // GUIDs are compared as raw bytes, and a protocol other than these two is reported as not found.
  if (std::memcmp(Guid, &db, sizeof db) == 0) *Interface = &gDatabase;
  else if (std::memcmp(Guid, &str, sizeof str) == 0) *Interface = &gStrings;
  else return EFI_NOT_FOUND;
  return EFI_SUCCESS;
}

// ---- Shell protocol: WriteFile captures standard output ---------------------------
inline EFI_STATUS EFIAPI FakeWriteFile(SHELL_FILE_HANDLE, UINTN *Size, VOID *Buffer) {
  // A failing status returns before the append, so StdOut holds only the writes that succeeded.
  if (EFI_ERROR(gWorld->WriteStatus)) return gWorld->WriteStatus;
  // Size counts bytes, so half of it is the character count. It is left unchanged, which reports a
  // complete write.
  gWorld->StdOut.append(static_cast<CHAR16 *>(Buffer), *Size / 2);
  return EFI_SUCCESS;
}

// Installs the double as rt::gST/gBS/gRT and ShellState's protocol and
// parameters; checks at the end that every pool block was freed.
class LibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set first, because the fakes installed below work on this World.
    gWorld = &world;
    bs.AllocatePool = FakeAllocatePool;
    bs.FreePool = FakeFreePool;
    bs.LocateProtocol = FakeLocateProtocol;
    rts.GetVariable = FakeGetVariable;
    rts.SetVariable = FakeSetVariable;
    rts.GetNextVariableName = FakeGetNextVariableName;
    conOut.OutputString = FakeOutputString;
    conOut.SetAttribute = FakeSetAttribute;
    conOut.SetCursorPosition = FakeSetCursor;
    world.Mode.Attribute = 0x17;  // white on blue: background 0x10
    conOut.Mode = &world.Mode;
    st.ConOut = &conOut;
    st.BootServices = &bs;
    st.RuntimeServices = &rts;
    gDatabase.NewPackageList = FakeNewPackageList;
    gDatabase.RemovePackageList = FakeRemovePackageList;
    gStrings.GetString = FakeGetString;
    gStrings.GetLanguages = FakeGetLanguages;
    shell.WriteFile = FakeWriteFile;
    // Only a non-null handle is needed. FakeWriteFile ignores its value, so the address of params
    // serves and is not used as a file.
    params.StdOut = reinterpret_cast<SHELL_FILE_HANDLE>(&params);
    // Saved before the reset, so that TearDown can give back the state as it was before the test.
    savedState = ShellState;
    ShellState = ShellStateRecord{};
    ShellState.ShellProtocol = &shell;
    ShellState.ShellParameters = &params;
    // The old pointers must be read before the next three lines overwrite them.
    saved = {rt::gST, rt::gBS, rt::gRT};
    rt::gST = &st;
    rt::gBS = &bs;
    rt::gRT = &rts;
  }
  // The order matters: deferred blocks and the line scratch are freed while rt::gBS still leads to
  // FakeFreePool, then the live count is checked, and gWorld is cleared last. A derived fixture
  // frees its own blocks before calling this.
  void TearDown() override {
    // A test that deferred nothing may have left the list as the reset made it, so it is
    // initialised before the release walks it.
    InitListOnce(&ShellState.FreeLaterList);
    FreeLaterRelease(&ShellState.FreeLaterList);
    FreeLineScratch();
    EXPECT_EQ(world.LivePool, 0) << "pool blocks leaked";
    rt::gST = saved.st;
    rt::gBS = saved.bs;
    rt::gRT = saved.rt;
    ShellState = savedState;
    gWorld = nullptr;
  }
  World world;
  // Zeroed like the tables below, so a service without a fake is a null pointer and calling it
  // stops the test instead of passing unnoticed.
  EFI_BOOT_SERVICES bs{};
  EFI_RUNTIME_SERVICES rts{};
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL conOut{};
  EFI_SYSTEM_TABLE st{};
  EFI_SHELL_PROTOCOL shell{};
  EFI_SHELL_PARAMETERS_PROTOCOL params{};
  ShellStateRecord savedState{};
  struct {
    EFI_SYSTEM_TABLE *st;
    EFI_BOOT_SERVICES *bs;
    EFI_RUNTIME_SERVICES *rt;
  } saved{};
};

}  // namespace libtest
