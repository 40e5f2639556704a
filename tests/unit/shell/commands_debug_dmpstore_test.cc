// dmpstore and setvar under the firmware double: a save record built is
// the record read back, every allocation failure of a load is reported and
// leaks nothing, -d deletes a variable it could not read without the
// attributes that failed read left behind, and every command form survives
// each of its allocations failing in turn.
#include <string>
#include <vector>

#include "lib_fixture.h"
#include "shell/commands/debug/dmpstore_save_file.h"
#include "shell/core/command_handlers.h"
#include "shell/core/line_scratch.h"
#include "shell/services/messages.h"

namespace {

const EFI_GUID kVendor = {0x11111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}};

// The reflected CRC-32 of IEEE 802.3, as CalculateCrc32.
EFI_STATUS EFIAPI Crc32(VOID *Data, UINTN Size, UINT32 *Crc) {
  UINT32 crc = 0xFFFFFFFF;
  for (UINTN i = 0; i < Size; ++i) {
    crc ^= static_cast<UINT8 *>(Data)[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  *Crc = ~crc;
  return EFI_SUCCESS;
}

int gAllocationsLeft = -1;  // -1: never fail; else this many succeed, then all fail
long gAllocations = 0;      // allocations made
long gFailOnly = -1;        // the allocation of this number fails alone
EFI_STATUS EFIAPI CountedAllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  if (gAllocationsLeft == 0 || gAllocations++ == gFailOnly) return EFI_OUT_OF_RESOURCES;
  if (gAllocationsLeft > 0) --gAllocationsLeft;
  return libtest::FakeAllocatePool(Type, Size, Buffer);
}

class DmpstoreTest : public libtest::LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    bs.CalculateCrc32 = Crc32;
    bs.AllocatePool = CountedAllocatePool;
    gAllocationsLeft = -1;
    gFailOnly = -1;
  }
  void TearDown() override {
    gAllocationsLeft = -1;
    gFailOnly = -1;
    UnregisterMessagePackages();
    LibTest::TearDown();
  }
  std::vector<UINT8> Record(const CHAR16 *Name, UINT32 Attributes, std::vector<UINT8> Data) {
    UINTN size = 0;
    UINT8 *r = BuildSaveRecord(Name, &kVendor, Attributes, Data.data(), Data.size(), &size);
    EXPECT_NE(r, nullptr);
    std::vector<UINT8> bytes(r, r + size);
    rt::Free(r);
    return bytes;
  }
};

TEST_F(DmpstoreTest, RecordsReadBackAsBuilt) {
  std::vector<UINT8> file = Record(u"Alpha", 7, {1, 2, 3});
  std::vector<UINT8> second = Record(u"Be", 3, {9});  // odd data: the next name is unaligned
  file.insert(file.end(), second.begin(), second.end());
  file.insert(file.end(), second.begin(), second.end());
  ASSERT_EQ(file.size(), (12 + 3 + 32) + 2 * (6 + 1 + 32));
  ListEntry entries;
  InitList(&entries);
  ASSERT_EQ(ParseSaveFile(file.data(), file.size(), &entries), EFI_SUCCESS);
  ASSERT_EQ(ListLength(&entries), 3u);
  SavedVariable *first = LIST_RECORD(entries.Next, SavedVariable, Link);
  SavedVariable *last = LIST_RECORD(entries.Prev, SavedVariable, Link);
  EXPECT_EQ(std::u16string(first->Name), u"Alpha");
  EXPECT_EQ(first->Attributes, 7u);
  EXPECT_EQ(std::vector<UINT8>(first->Data, first->Data + first->DataSize), (std::vector<UINT8>{1, 2, 3}));
  EXPECT_EQ(std::u16string(last->Name), u"Be");
  EXPECT_EQ(reinterpret_cast<UINTN>(last->Name) % 2, 0u);
  EXPECT_EQ(std::memcmp(&last->Guid, &kVendor, sizeof kVendor), 0);
  FreeSavedVariables(&entries);
  EXPECT_TRUE(IsListEmpty(&entries));
}

TEST_F(DmpstoreTest, EveryFailedAllocationOfALoadIsReportedAndFreed) {
  std::vector<UINT8> file = Record(u"Alpha", 7, {1, 2, 3});
  std::vector<UINT8> second = Record(u"Beta", 3, {4});
  file.insert(file.end(), second.begin(), second.end());
  for (int fail = 0; fail < 2; ++fail) {
    gAllocationsLeft = fail;
    ListEntry entries;
    InitList(&entries);
    EXPECT_EQ(ParseSaveFile(file.data(), file.size(), &entries), EFI_OUT_OF_RESOURCES) << fail;
    EXPECT_EQ(ListLength(&entries), (UINTN)fail);
    FreeSavedVariables(&entries);
    EXPECT_EQ(world.LivePool, 0) << fail;
  }
  gAllocationsLeft = -1;
}

// A firmware whose GetVariable fails for one variable after writing an
// attribute mask; SetVariable records what it was asked.
struct SetCall {
  std::u16string Name;
  UINT32 Attributes;
  UINTN Size;
};
std::vector<SetCall> *gSetCalls;
EFI_STATUS EFIAPI FailingGetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 *Attributes, UINTN *Size, VOID *Data) {
  if (std::u16string(Name) == u"Broken") {
    if (Attributes) *Attributes = 0x27;
    return EFI_DEVICE_ERROR;
  }
  return libtest::FakeGetVariable(Name, Guid, Attributes, Size, Data);
}
EFI_STATUS EFIAPI RecordingSetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, UINTN Size, VOID *Data) {
  gSetCalls->push_back({Name, Attributes, Size});
  return libtest::FakeSetVariable(Name, Guid, Attributes, Size, Data);
}

TEST_F(DmpstoreTest, DeleteOfAnUnreadableVariableUsesNoAttributes) {
  ASSERT_EQ(RegisterMessagePackage(MessagePackage::Debug1), EFI_SUCCESS);
  world.Vars[{u"Broken", kVendor}] = {7, {1}};
  world.Vars[{u"Fine", kVendor}] = {3, {2}};
  std::vector<SetCall> calls;
  gSetCalls = &calls;
  rts.GetVariable = FailingGetVariable;
  rts.SetVariable = RecordingSetVariable;
  CHAR16 *argv[] = {const_cast<CHAR16 *>(u"dmpstore"), const_cast<CHAR16 *>(u"-all"),
                    const_cast<CHAR16 *>(u"-d")};
  params.Argv = argv;
  params.Argc = 3;
  // The unreadable variable's failure is the walk's status.
  EXPECT_EQ(ShellCommandRunDmpstore(nullptr, &st), (SHELL_STATUS)SHELL_DEVICE_ERROR);
  ASSERT_EQ(calls.size(), 2u);
  // Acted on from the last enumerated to the first.
  EXPECT_EQ(calls[0].Name, u"Fine");
  EXPECT_EQ(calls[0].Attributes, 3u);
  EXPECT_EQ(calls[1].Name, u"Broken");
  EXPECT_EQ(calls[1].Attributes, 0u);
  EXPECT_EQ(calls[1].Size, 0u);
  EXPECT_TRUE(world.Vars.empty());
  EXPECT_NE(world.StdOut.find(u"Delete variable '11111111-2222-3333-4455-66778899AABB:Broken': Success"),
            std::u16string::npos);
  params.Argv = nullptr;
  params.Argc = 0;
}

TEST_F(DmpstoreTest, EveryCommandFormSurvivesEachFailedAllocation) {
  const std::vector<std::vector<const char16_t *>> commands = {
      {u"dmpstore", u"-all"},
      {u"dmpstore", u"-all", u"-sfo"},
      {u"dmpstore", u"V*", u"-guid", u"11111111-2222-3333-4455-66778899AABB", u"-d"},
      {u"setvar", u"V1", u"-guid", u"11111111-2222-3333-4455-66778899AABB"},
      {u"setvar", u"New", u"=0A0B"},
      {u"setvar", u"New", u"=\"ab\""},
      {u"setvar", u"New", u"=L\"ab\""},
      {u"setvar", u"New", u"=--PciRoot(0)/Pci(1,0)"},
  };
  for (size_t c = 0; c < commands.size(); ++c) {
    const auto &words = commands[c];
    std::vector<CHAR16 *> argv;
    for (const char16_t *w : words) argv.push_back(const_cast<CHAR16 *>(w));
    params.Argv = argv.data();
    params.Argc = argv.size();
    auto run = words[0] == std::u16string(u"dmpstore") ? ShellCommandRunDmpstore : ShellCommandRunSetvar;
    for (long fail = 0;; ++fail) {
      world.Vars.clear();
      world.Vars[{u"V1", kVendor}] = {3, {1, 2}};
      world.Vars[{u"V2", kVendor}] = {2, {3}};
      world.StdOut.clear();
      long live = world.LivePool;
      // Registered afresh each time and dropped after: the texts the
      // messages cache go with the package.
      ASSERT_EQ(RegisterMessagePackage(MessagePackage::Debug1), EFI_SUCCESS);
      gAllocations = 0;
      gFailOnly = fail;
      SHELL_STATUS status = run(nullptr, &st);
      gFailOnly = -1;
      FreeLineScratch();
      UnregisterMessagePackages();
      EXPECT_EQ(world.LivePool, live) << "command " << c << ", allocation " << fail;
      // Past the last allocation nothing failed: the command's own result.
      if (fail >= gAllocations) {
        EXPECT_EQ(status, (SHELL_STATUS)SHELL_SUCCESS) << "command " << c;
        break;
      }
    }
  }
  params.Argv = nullptr;
  params.Argc = 0;
}

}  // namespace
