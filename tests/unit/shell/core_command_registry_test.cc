// The command registry: sorted insertion, refusals and the profile list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/core/command_registry.h"
#include "unit/common/pool_fixture.h"

namespace {

// Registers a handful of commands with one dummy handler, then checks the table order, the profile
// string and the lookups. Names walks the linked list in stored order without sorting, so the list
// it returns shows where each insertion landed. The registry outlives single calls, so the test
// frees it before it counts leaks.
SHELL_STATUS Handler(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return SHELL_SUCCESS; }

std::vector<std::u16string> Names() {
  std::vector<std::u16string> names;
  LIST_FOR_EACH(e, GetCommandTable()) names.push_back(LIST_RECORD(e, CommandRecord, Link)->Name);
  return names;
}

TEST(CoreCommandRegistry, KeepsCommandsSortedAndProfilesWhole) {
  pool_fixture::Scope pool;
  EXPECT_EQ(RegisterCommand(u"mv", Handler, nullptr, 2, nullptr, TRUE, nullptr, 0), EFI_SUCCESS);
  EXPECT_EQ(RegisterCommand(u"Cp", Handler, nullptr, 2, u"Debug1", TRUE, nullptr, 0), EFI_SUCCESS);
  EXPECT_EQ(RegisterCommand(u"zz", Handler, nullptr, 0, u"Debug", TRUE, nullptr, 0), EFI_SUCCESS);
  EXPECT_EQ(RegisterCommand(u"attrib", Handler, nullptr, 3, u"Debug1", FALSE, nullptr, 0), EFI_SUCCESS);
  // The fourth argument is accepted as 0, 2 and 3 above but refused as 4, so ls is absent from the
  // names below.
  EXPECT_EQ(RegisterCommand(u"ls", Handler, nullptr, 4, nullptr, TRUE, nullptr, 0), EFI_UNSUPPORTED);
  // Differs from mv in case only, so it counts as a duplicate and the first record stays.
  EXPECT_EQ(RegisterCommand(u"MV", Handler, nullptr, 1, nullptr, TRUE, nullptr, 0), EFI_ALREADY_STARTED);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"attrib", u"Cp", u"mv", u"zz"}));
  // "Debug" is a profile of its own although "Debug1" contains it.
  EXPECT_EQ(std::u16string(GetProfileNames()), u";Debug1;Debug;");
  const CommandRecord *record = FindCommandRecord(u"ATTRIB");
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(record->CanAffectLastError);
  EXPECT_TRUE(IsScriptControlCommand(u"EndFor"));
  EXPECT_FALSE(IsScriptControlCommand(u"exit"));
  FreeCommandRegistry();
  EXPECT_EQ(GetProfileNames(), nullptr);
  EXPECT_EQ(pool.Leaked(), 0);
}

}  // namespace
