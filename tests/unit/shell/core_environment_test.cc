// Environment variables and aliases over the variable store.
#include "lib_fixture.h"
#include "shell/core/environment.h"
#include "shell/services/guids.h"

namespace {

class Environment : public libtest::LibTest {
 protected:
  void TearDown() override {
    FreeEnvironment();
    FreeDefaultAliases();
    LibTest::TearDown();
  }
  const libtest::VarValue *Stored(const CHAR16 *name, const EFI_GUID &guid = gShellVariableGuid) {
    auto it = world.Vars.find({name, guid});
    return it == world.Vars.end() ? nullptr : &it->second;
  }
  std::u16string StoredText(const CHAR16 *name) {
    const libtest::VarValue *v = Stored(name);
    if (!v) return u"<absent>";
    return std::u16string(reinterpret_cast<const CHAR16 *>(v->Data.data()), v->Data.size() / 2);
  }
  void PutBehindTheShellsBack(const CHAR16 *name, const std::u16string &value) {
    auto *p = reinterpret_cast<const UINT8 *>(value.data());
    world.Vars[{name, gShellVariableGuid}] = {3, std::vector<UINT8>(p, p + value.size() * 2)};
  }
};

TEST_F(Environment, SetGetDeleteVolatileAndNonVolatile) {
  ASSERT_EQ(InitializeEnvironment(), EFI_SUCCESS);
  ASSERT_EQ(SetEnvVariable(u"path", u"fs0:\\", TRUE), EFI_SUCCESS);
  ASSERT_EQ(SetEnvVariable(u"Path", u"other", FALSE), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"path")->Attributes, 2u);
  EXPECT_EQ(Stored(u"Path")->Attributes, 3u);
  EXPECT_EQ(StoredText(u"path"), u"fs0:\\");  // no terminator stored
  UINT32 attributes = 0;
  EXPECT_EQ(libtest::Str(GetEnvEx(u"path", &attributes)), u"fs0:\\");
  EXPECT_EQ(attributes, 2u);
  EXPECT_EQ(libtest::Str(GetEnv(u"Path")), u"other");  // names are case-sensitive
  BOOLEAN isVolatile = FALSE;
  EXPECT_EQ(IsVolatileVariable(u"Path", &isVolatile), EFI_SUCCESS);
  EXPECT_FALSE(isVolatile);
  EXPECT_EQ(IsVolatileVariable(u"none", &isVolatile), EFI_SUCCESS);
  EXPECT_TRUE(isVolatile);
  // Volatile -> non-volatile changes the store's attributes.
  ASSERT_EQ(SetEnvVariable(u"path", u"again", FALSE), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"path")->Attributes, 3u);
  // The empty value deletes.
  ASSERT_EQ(SetEnvVariable(u"path", u"", TRUE), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"path"), nullptr);
  EXPECT_EQ(GetEnv(u"path"), nullptr);
  // All names as one multi-string.
  const CHAR16 *names = GetEnv(nullptr);
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(std::u16string(names), u"Path");
  EXPECT_EQ(names[5], 0);
}

TEST_F(Environment, FailedWriteKeepsTheOldValue) {
  ASSERT_EQ(SetEnvVariable(u"keep", u"old", TRUE), EFI_SUCCESS);
  world.FailNextWrites = 1;
  EXPECT_EQ(SetEnvVariable(u"keep", u"new", TRUE), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(StoredText(u"keep"), u"old");
  EXPECT_EQ(libtest::Str(GetEnv(u"keep")), u"old");
  // Also when the attributes change (delete, failed write, rewrite).
  world.FailNextWrites = 1;
  EXPECT_EQ(SetEnvVariable(u"keep", u"new", FALSE), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(StoredText(u"keep"), u"old");
  EXPECT_EQ(Stored(u"keep")->Attributes, 2u);
  // A failed first write leaves no variable behind.
  world.FailNextWrites = 1;
  EXPECT_EQ(SetEnvVariable(u"fresh", u"x", TRUE), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(GetEnv(u"fresh"), nullptr);
}

TEST_F(Environment, ReadOnlyNamesThroughTheProtocol) {
  for (const CHAR16 *name : {u"cwd", u"lasterror", u"LASTERROR", u"profiles", u"uefishellsupport",
                             u"uefishellversion", u"uefiversion", u"nonesting", u""})
    EXPECT_EQ(SetEnv(name, u"x", TRUE), EFI_INVALID_PARAMETER) << libtest::Str(name).size();
  ShellState.StartupFlags.NestingOff = TRUE;
  EXPECT_EQ(SetEnv(u"nonesting", u"False", TRUE), EFI_SUCCESS);
  EXPECT_EQ(SetEnv(u"mine", u"x", TRUE), EFI_SUCCESS);
}

TEST_F(Environment, StoreWrittenBehindTheShellsBackIsFound) {
  ASSERT_EQ(InitializeEnvironment(), EFI_SUCCESS);
  PutBehindTheShellsBack(u"ext", u"value");
  PutBehindTheShellsBack(u"other", u"v2");
  EXPECT_EQ(libtest::Str(GetEnv(u"ext")), u"value");
  // The whole mirror was refreshed.
  bool sawOther = false;
  LIST_FOR_EACH(link, GetEnvironmentCache()) {
    if (std::u16string(LIST_RECORD(link, EnvironmentEntry, Link)->Name) == u"other") sawOther = true;
  }
  EXPECT_TRUE(sawOther);
}

TEST_F(Environment, LastErrorAndTemporaryEnvironment) {
  ASSERT_EQ(RecordLastError(EFI_NOT_FOUND), EFI_SUCCESS);
  EXPECT_EQ(StoredText(u"lasterror"), u"0xE");
  ASSERT_EQ(SetEnvVariable(u"a", u"1", FALSE), EFI_SUCCESS);
  ListEntry saved;
  InitList(&saved);
  ASSERT_EQ(LoadEnvironment(&saved), EFI_SUCCESS);
  CHAR16 *pairs[] = {const_cast<CHAR16 *>(u"b=2=3"), nullptr};
  ASSERT_EQ(ReplaceEnvironment(pairs), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"a"), nullptr);
  EXPECT_EQ(StoredText(u"b"), u"2=3");
  ASSERT_EQ(RestoreEnvironment(&saved), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"b"), nullptr);
  EXPECT_EQ(StoredText(u"a"), u"1");
  EXPECT_EQ(Stored(u"a")->Attributes, 3u);
}

TEST_F(Environment, ManyVariablesGrowTheNameBuffer) {
  std::u16string longName(200, u'n');
  ASSERT_EQ(SetEnvVariable(longName.c_str(), u"v", TRUE), EFI_SUCCESS);
  for (int i = 0; i < 300; ++i) {
    std::u16string name = u"v" + std::u16string(1, (CHAR16)(u'A' + i % 26)) + std::u16string(i / 26 + 1, u'x');
    ASSERT_EQ(SetEnvVariable(name.c_str(), u"1", TRUE), EFI_SUCCESS);
  }
  ListEntry all;
  InitList(&all);
  ASSERT_EQ(LoadEnvironment(&all), EFI_SUCCESS);
  UINTN count = 0;
  LIST_FOR_EACH(link, &all) ++count;
  EXPECT_EQ(count, 301u);
  FreeEnvironmentList(&all);
}

TEST_F(Environment, Aliases) {
  ASSERT_EQ(AddStandardDefaultAliases(), EFI_SUCCESS);
  ASSERT_EQ(DefineDefaultAliases(), EFI_SUCCESS);
  BOOLEAN isVolatile = FALSE;
  EXPECT_EQ(libtest::Str(GetAlias(u"DIR", &isVolatile)), u"ls");
  EXPECT_TRUE(isVolatile);
  EXPECT_EQ(libtest::Str(GetAlias(u"cd..", nullptr)), u"cd ..");
  // The stored value keeps its terminator.
  EXPECT_EQ(Stored(u"dir", gShellAliasGuid)->Data.size(), 6u);
  for (auto [command, alias] : {std::pair{u"x", u"dir"}, std::pair{u"x", u"ls"}, std::pair{u"x", u"cd.."},
                                std::pair{u"del", (const CHAR16 *)nullptr}})
    EXPECT_EQ(SetAlias(command, alias, TRUE, TRUE), EFI_ACCESS_DENIED);
  ASSERT_EQ(SetAlias(u"echo hi", u"LL", FALSE, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"ll", gShellAliasGuid)->Attributes, 3u);
  EXPECT_EQ(libtest::Str(GetAlias(u"ll", nullptr)), u"echo hi");
  EXPECT_EQ(SetAlias(u"other", u"ll", FALSE, FALSE), EFI_ACCESS_DENIED);
  EXPECT_EQ(SetAlias(u"other", u"ll", TRUE, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"ll", gShellAliasGuid)->Attributes, 2u);
  EXPECT_EQ(SetAlias(u"", u"zz", TRUE, TRUE), EFI_INVALID_PARAMETER);
  const CHAR16 *all = GetAlias(nullptr, nullptr);
  ASSERT_NE(all, nullptr);
  EXPECT_NE(std::u16string(all).find(u"ll;"), std::u16string::npos);
  EXPECT_EQ(SetAlias(u"ll", nullptr, TRUE, TRUE), EFI_SUCCESS);  // delete
  EXPECT_EQ(GetAlias(u"ll", nullptr), nullptr);
}
}  // namespace
