// Variable services: argument checks, size queries, deletion, attribute
// changes, enumeration, identity and order among many variables, a full
// store and its notice, persistence across boots and across a process killed
// while the store file is being replaced, failed store writes, store files
// that cannot be used, and the store file's mode.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "emulator/storage/crc32.h"
#include "emulator/variables/variable_store.h"
#include "firmware/device_path.h"
#include "firmware/global_variable.h"
#include "platform_fixture.h"

namespace emu::test {
namespace {

// All three bits, 1 + 2 + 4 = 7, make a variable that is written to the store file and outlives a
// restart.
constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                           EFI_VARIABLE_RUNTIME_ACCESS;
// Without the non-volatile bit a variable lives in memory only and is gone after the next Start.
constexpr UINT32 kBs = EFI_VARIABLE_BOOTSERVICE_ACCESS;
// Variables are found by name and vendor GUID together. Set uses this GUID throughout and Get
// falls back to it. It is not const because the runtime services take a plain pointer.
EFI_GUID gVendor = {0x1234abcd, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

class VariablesTest : public PlatformTest {
protected:
  Machine Base() {
    Machine m;
    m.VariableStoreFile = ScratchPath("store.vars");
    m.DefaultVariableSeeds = false;
    m.ConsoleDevicePath.clear();  // no console variables either: the store starts empty
    return m;
  }
  EFI_STATUS Set(const char16_t *name, UINT32 attrs, const std::string &data) {
    return rt->SetVariable(const_cast<CHAR16 *>(name), &gVendor, attrs, data.size(),
                           const_cast<char *>(data.data()));
  }
  // The value, or "<status>" when GetVariable fails.
  std::string Get(const char16_t *name, UINT32 *attrs = nullptr, EFI_GUID *guid = nullptr) {
    UINTN size = 0;
    EFI_STATUS s = rt->GetVariable(const_cast<CHAR16 *>(name), guid ? guid : &gVendor, attrs, &size, nullptr);
    if (s == EFI_SUCCESS) return "";
    if (s != EFI_BUFFER_TOO_SMALL) return "<" + std::to_string(s & 0xFF) + ">";
    std::string v(size, '\0');
    s = rt->GetVariable(const_cast<CHAR16 *>(name), guid ? guid : &gVendor, attrs, &size, v.data());
    return s == EFI_SUCCESS ? v : "<read failed>";
  }
  // Every name in enumeration order, each followed by its GUID when withGuid.
  std::vector<std::u16string> Names(std::vector<EFI_GUID> *guids = nullptr) {
    std::vector<std::u16string> out;
    std::vector<CHAR16> buf(1, 0);
    EFI_GUID g{};
    for (int guard = 0; guard < 100000; ++guard) {
      UINTN size = buf.size() * 2;
      EFI_STATUS s = rt->GetNextVariableName(&size, buf.data(), &g);
      if (s == EFI_BUFFER_TOO_SMALL) {
        buf.resize(size / 2);  // keeps the previous name at the front
        continue;
      }
      if (s == EFI_NOT_FOUND) break;
      EXPECT_EQ(s, EFI_SUCCESS);
      if (s != EFI_SUCCESS) break;
      out.emplace_back(buf.data());
      if (guids) guids->push_back(g);
    }
    return out;
  }
  UINT64 Remaining(UINT32 attrs) {
    UINT64 max = 0, remaining = 0, maxVar = 0;
    EXPECT_EQ(rt->QueryVariableInfo(attrs, &max, &remaining, &maxVar), EFI_SUCCESS);
    return remaining;
  }
};

TEST_F(VariablesTest, SetValidatesNamesAttributesAndSizes) {
  Start(Base());
  // The name does end, but only after kMaxVariableSize characters, which is further than any valid
  // name can reach.
  std::u16string unterminated(VariableStore::kMaxVariableSize, u'A');
  std::string big(VariableStore::kMaxVariableSize, 'x');
  struct Case {
    const CHAR16 *Name;
    UINT32 Attrs;
    UINTN Size;
    const void *Data;
    EFI_STATUS Want;
  } cases[] = {
      {nullptr, kBs, 1, "x", EFI_INVALID_PARAMETER},
      {u"", kBs, 1, "x", EFI_INVALID_PARAMETER},
      {unterminated.data(), kBs, 1, "x", EFI_INVALID_PARAMETER},
      {u"A", EFI_VARIABLE_RUNTIME_ACCESS, 1, "x", EFI_INVALID_PARAMETER},  // RT without BS
      {u"A", EFI_VARIABLE_NON_VOLATILE, 1, "x", EFI_INVALID_PARAMETER},    // no BS
      {u"A", kBs | 0x1000, 1, "x", EFI_INVALID_PARAMETER},                 // unknown bit
      {u"A", kBs | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, 1, "x", EFI_UNSUPPORTED},
      {u"A", kBs, 4, nullptr, EFI_INVALID_PARAMETER},
      {u"A", kBs, big.size(), big.data(), EFI_INVALID_PARAMETER},         // over the variable limit
      {u"A", kBs, 0, nullptr, EFI_NOT_FOUND},                             // deleting a missing one
      {u"A", kBs, 1, "x", EFI_SUCCESS},
  };
  // The cases share one firmware and the name A, so their order matters: deleting a missing
  // variable has to come before the last case, which creates it.
  for (const Case &c : cases) {
    EXPECT_EQ(rt->SetVariable(const_cast<CHAR16 *>(c.Name), &gVendor, c.Attrs, c.Size, const_cast<void *>(c.Data)),
              c.Want)
        << "case " << (&c - cases)
        << " attrs " << c.Attrs;
  }
  EXPECT_EQ(rt->SetVariable(const_cast<CHAR16 *>(u"B"), nullptr, kBs, 1, const_cast<char *>("x")), EFI_INVALID_PARAMETER);
}

TEST_F(VariablesTest, GetAnswersSizeQueriesAndChecksArguments) {
  Start(Base());
  ASSERT_EQ(Set(u"Var", kNvBsRt, "hello"), EFI_SUCCESS);
  UINTN size = 2;
  UINT32 attrs = 0;
  char buf[8] = {};
  // A buffer that is too small still gets answers: the full size and the attributes are filled in
  // although the call fails.
  EXPECT_EQ(rt->GetVariable(const_cast<CHAR16 *>(u"Var"), &gVendor, &attrs, &size, buf), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(attrs, kNvBsRt);
  // size still holds the 5 reported by the failed call, just enough for "hello".
  EXPECT_EQ(rt->GetVariable(const_cast<CHAR16 *>(u"Var"), &gVendor, nullptr, &size, buf), EFI_SUCCESS);
  EXPECT_EQ(std::string(buf, size), "hello");
  EXPECT_EQ(rt->GetVariable(const_cast<CHAR16 *>(u"Var"), &gVendor, nullptr, nullptr, buf), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rt->GetVariable(nullptr, &gVendor, nullptr, &size, buf), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rt->GetVariable(const_cast<CHAR16 *>(u"Var"), nullptr, nullptr, &size, buf), EFI_INVALID_PARAMETER);
  size = 8;
  // A null buffer is accepted only as a size query. Here the stated 8 bytes would hold the value,
  // so the missing buffer is an error.
  EXPECT_EQ(rt->GetVariable(const_cast<CHAR16 *>(u"Var"), &gVendor, nullptr, &size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Get(u"var"), "<14>");  // names are case-sensitive
  EFI_GUID other = gVendor;
  // Changes one bit of the GUID, which is enough to make it another vendor with no such variable.
  other.Data1 ^= 1;
  EXPECT_EQ(Get(u"Var", nullptr, &other), "<14>");
}

TEST_F(VariablesTest, DeleteAppendAndAttributeChange) {
  Start(Base());
  ASSERT_EQ(Set(u"V", kBs, "one"), EFI_SUCCESS);
  EXPECT_EQ(Set(u"V", kNvBsRt, "two"), EFI_INVALID_PARAMETER);  // attributes differ
  EXPECT_EQ(Get(u"V"), "one");
  // The append bit is a request and not a stored attribute, so it does not count as a difference
  // from kBs.
  EXPECT_EQ(Set(u"V", kBs | EFI_VARIABLE_APPEND_WRITE, "+"), EFI_SUCCESS);
  EXPECT_EQ(Get(u"V"), "one+");
  EXPECT_EQ(Set(u"V", kBs | EFI_VARIABLE_APPEND_WRITE, ""), EFI_SUCCESS);  // empty append: no change
  EXPECT_EQ(Get(u"V"), "one+");
  EXPECT_EQ(Set(u"V", kBs, ""), EFI_SUCCESS);  // size 0 deletes
  EXPECT_EQ(Get(u"V"), "<14>");
  ASSERT_EQ(Set(u"W", kNvBsRt, "x"), EFI_SUCCESS);
  // With attributes 0 the data is not looked at; the call deletes, and a second one finds nothing
  // left to delete.
  EXPECT_EQ(Set(u"W", 0, "ignored"), EFI_SUCCESS);  // attributes 0 delete
  EXPECT_EQ(Get(u"W"), "<14>");
  EXPECT_EQ(Set(u"W", 0, ""), EFI_NOT_FOUND);
}

TEST_F(VariablesTest, EnumerationIsStableAndEndsWithNotFound) {
  Start(Base());
  for (const char16_t *n : {u"Zeta", u"Alpha", u"Mid", u"A-long-name-for-the-buffer-growth-path"})
    ASSERT_EQ(Set(n, kBs, "v"), EFI_SUCCESS);
  // The order is that of creation, not of the alphabet.
  std::vector<std::u16string> want = {u"Zeta", u"Alpha", u"Mid", u"A-long-name-for-the-buffer-growth-path"};
  EXPECT_EQ(Names(), want);
  ASSERT_EQ(Set(u"Alpha", kBs, "changed"), EFI_SUCCESS);  // an update keeps the place
  EXPECT_EQ(Names(), want);

  // Four bytes are the two characters of small, whose empty name starts the enumeration.
  UINTN size = 4;
  CHAR16 small[2] = {0, 0};
  EFI_GUID g{};
  EXPECT_EQ(rt->GetNextVariableName(&size, small, &g), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 10u);  // "Zeta" and its terminator
  // The walk can only go on from a variable that exists, so an unknown previous name is an error
  // and not the end of the list.
  CHAR16 unknown[] = u"Nope";
  size = sizeof unknown;
  EXPECT_EQ(rt->GetNextVariableName(&size, unknown, &gVendor), EFI_INVALID_PARAMETER);
  // The six bytes hold no terminator; the service must not read past the stated size to look for
  // one.
  CHAR16 unterminated[3] = {u'Z', u'e', u't'};
  size = sizeof unterminated;
  EXPECT_EQ(rt->GetNextVariableName(&size, unterminated, &gVendor), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rt->GetNextVariableName(nullptr, small, &g), EFI_INVALID_PARAMETER);
}

// Identity is (GUID, exact name); the order is creation order however many
// variables there are, deletions and updates in between.
TEST_F(VariablesTest, ManyVariablesKeepTheirIdentityAndOrder) {
  Start(Base());
  EFI_GUID other = gVendor;
  other.Data4[7] ^= 0x80;
  constexpr int kCount = 10000;
  std::vector<std::u16string> names;
  for (int i = 0; i < kCount; ++i) {
    std::string a = "v" + std::to_string(i);
    names.emplace_back(a.begin(), a.end());
    ASSERT_EQ(Set(names.back().c_str(), kBs, "x"), EFI_SUCCESS) << i;
  }
  UINT64 full = Remaining(kBs);
  ASSERT_EQ(Set(u"V5", kBs, "upper"), EFI_SUCCESS);  // another name, not v5
  ASSERT_EQ(rt->SetVariable(const_cast<CHAR16 *>(u"v5"), &other, kBs, 5, const_cast<char *>("other")), EFI_SUCCESS);
  EXPECT_EQ(Get(u"v5"), "x");
  EXPECT_EQ(Get(u"V5"), "upper");
  EXPECT_EQ(Get(u"v5", nullptr, &other), "other");
  EXPECT_EQ(Set(u"v5", kNvBsRt, "y"), EFI_INVALID_PARAMETER);  // its attributes, not the other's

  std::vector<std::u16string> want;
  for (int i = 0; i < kCount; ++i) {
    if (i % 3 == 0) {
      ASSERT_EQ(Set(names[i].c_str(), kBs, ""), EFI_SUCCESS);
      continue;
    }
    if (i % 3 == 1) ASSERT_EQ(Set(names[i].c_str(), kBs, "longer value"), EFI_SUCCESS);
    want.push_back(names[i]);
  }
  ASSERT_EQ(Set(u"v0", kBs, "back"), EFI_SUCCESS);  // created again: now last
  want.push_back(u"V5");
  want.push_back(u"v5");
  want.push_back(u"v0");
  std::vector<EFI_GUID> guids;
  EXPECT_EQ(Names(&guids), want);
  ASSERT_EQ(guids.size(), want.size());
  EXPECT_TRUE(guids[want.size() - 2] == other);
  EXPECT_TRUE(guids[want.size() - 3] == gVendor);

  // The space charged follows every change: a third deleted, a third longer.
  auto cost = [](size_t nameChars, size_t dataBytes) {
    return VariableStore::kRecordOverhead + (nameChars + 1) * 2 + dataBytes;
  };
  UINT64 wantRemaining = full - cost(2, 5) - cost(2, 5) - cost(2, 4);  // V5, v5 of the other GUID, v0 again
  for (int i = 0; i < kCount; ++i) {
    if (i % 3 == 0) wantRemaining += cost(names[i].size(), 1);
    if (i % 3 == 1) wantRemaining -= 11;
  }
  EXPECT_EQ(Remaining(kBs), wantRemaining);

  // A deleted name cannot continue an enumeration.
  CHAR16 gone[] = u"v3";
  UINTN size = sizeof gone;
  EFI_GUID g = gVendor;
  EXPECT_EQ(rt->GetNextVariableName(&size, gone, &g), EFI_INVALID_PARAMETER);
}

// A store file that cannot be replaced leaves every variable as it was, in
// its place, and the space charged as it was.
TEST_F(VariablesTest, AFailedStoreWriteChangesNothing) {
  Start(Base());
  for (const char16_t *n : {u"A", u"B", u"C"}) ASSERT_EQ(Set(n, kNvBsRt, "old"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Vol", kBs, "v"), EFI_SUCCESS);
  UINT64 before = Remaining(kNvBsRt);
  std::string blocker = ScratchPath("store.vars.tmp." + std::to_string(getpid()));
  ASSERT_EQ(mkdir(blocker.c_str(), 0755), 0);  // the temporary file cannot be created
  EXPECT_EQ(Set(u"B", kNvBsRt, ""), EFI_DEVICE_ERROR);
  EXPECT_EQ(Set(u"A", kNvBsRt, "new value"), EFI_DEVICE_ERROR);
  EXPECT_EQ(Set(u"C", kNvBsRt | EFI_VARIABLE_APPEND_WRITE, "+"), EFI_DEVICE_ERROR);
  EXPECT_EQ(Set(u"D", kNvBsRt, "new"), EFI_DEVICE_ERROR);
  EXPECT_EQ(Set(u"Vol", kBs, "w"), EFI_SUCCESS);  // volatile changes write no file
  std::vector<std::u16string> want = {u"A", u"B", u"C", u"Vol"};
  EXPECT_EQ(Names(), want);
  EXPECT_EQ(Get(u"A"), "old");
  EXPECT_EQ(Get(u"C"), "old");
  EXPECT_EQ(Get(u"D"), "<14>");
  EXPECT_EQ(Remaining(kNvBsRt), before);
  ASSERT_EQ(rmdir(blocker.c_str()), 0);
  EXPECT_EQ(Set(u"B", kNvBsRt, ""), EFI_SUCCESS);
  EXPECT_EQ(Set(u"D", kNvBsRt, "new"), EFI_SUCCESS);
  Stop();
  Start(Base());
  want = {u"A", u"C", u"D"};
  EXPECT_EQ(Names(), want);
}

TEST_F(VariablesTest, FullStoreAnswersOutOfResources) {
  Machine m = Base();
  // Small enough that one record with 100 bytes of data fits and a second does not.
  m.VariableStoreSize = 200;
  Start(m);
  UINT64 max = 0, remaining = 0, maxVar = 0;
  ASSERT_EQ(rt->QueryVariableInfo(kNvBsRt, &max, &remaining, &maxVar), EFI_SUCCESS);
  EXPECT_EQ(max, 200u);
  EXPECT_EQ(remaining, 200u);
  std::string data(100, 'd');
  ASSERT_EQ(Set(u"First", kNvBsRt, data), EFI_SUCCESS);
  // First leaves at most 88 bytes, and Second needs 14 for its name and 100 for its data before
  // any overhead. The refused write must not leave a partial variable behind.
  EXPECT_EQ(Set(u"Second", kNvBsRt, data), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Get(u"Second"), "<14>");
  ASSERT_EQ(rt->QueryVariableInfo(kNvBsRt, &max, &remaining, &maxVar), EFI_SUCCESS);
  // Names count in bytes with their terminator: "First" is 6 characters of 2 bytes, which gives
  // the 12.
  EXPECT_EQ(remaining, 200u - (VariableStore::kRecordOverhead + 12 + 100));
  EXPECT_EQ(Set(u"Second", kBs, data), EFI_SUCCESS);  // volatile space is separate
  EXPECT_EQ(rt->QueryVariableInfo(EFI_VARIABLE_RUNTIME_ACCESS, &max, &remaining, &maxVar), EFI_INVALID_PARAMETER);
}

TEST_F(VariablesTest, NonVolatileVariablesSurviveARestart) {
  Start(Base());
  ASSERT_EQ(Set(u"Kept", kNvBsRt, "nv"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Lost", kBs, "vol"), EFI_SUCCESS);
  Stop();
  Start(Base());
  UINT32 attrs = 0;
  EXPECT_EQ(Get(u"Kept", &attrs), "nv");
  EXPECT_EQ(attrs, kNvBsRt);
  EXPECT_EQ(Get(u"Lost"), "<14>");
  // A deletion has to reach the store file too, or the variable would come back at the next start.
  ASSERT_EQ(Set(u"Kept", kNvBsRt, ""), EFI_SUCCESS);
  Stop();
  Start(Base());
  EXPECT_EQ(Get(u"Kept"), "<14>");
}

// The firmware is run in a child process, since the kill takes the whole process down. The parent
// then looks at the files left behind and boots from them.
TEST_F(VariablesTest, KillDuringStoreWriteLeavesTheOldStore) {
  Start(Base());
  ASSERT_EQ(Set(u"Before", kNvBsRt, "old"), EFI_SUCCESS);
  Stop();
  // Flushed before the fork, or the child would get a copy of any pending output and could print
  // it again.
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Machine m = Base();
    // Base seeds nothing, so the two SetVariable calls below are the first and the second store
    // write. Any write during start-up would shift the count.
    m.KillInVariableWrite = 2;  // the second store write dies before its rename
    m.VirtualClock = true;
    FirmwareOptions o;
    o.FrontEnd = ConsoleFrontEnd::Silent;
    // The child leaves through _exit, so it does not run the test framework's clean-up. A failed
    // start ends with code 3, which the parent sees as an exit without a signal.
    if (InitFirmware(m, o) != EFI_SUCCESS || StartPlatformServices(m) != EFI_SUCCESS) _exit(3);
    EFI_RUNTIME_SERVICES *r = RuntimeServices();
    r->SetVariable(const_cast<CHAR16 *>(u"Before"), &gVendor, kNvBsRt, 3, const_cast<char *>("new"));
    r->SetVariable(const_cast<CHAR16 *>(u"After"), &gVendor, kNvBsRt, 3, const_cast<char *>("xxx"));
    _exit(0);  // not reached: SIGKILL in the second write
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  // The temporary file carries the process id of its writer. Its presence shows that the kill came
  // after writing had begun and before the rename.
  EXPECT_TRUE(HostExists(ScratchPath("store.vars.tmp." + std::to_string(child))));
  Start(Base());
  EXPECT_FALSE(HostExists(ScratchPath("store.vars.tmp." + std::to_string(child))));  // cleaned up
  EXPECT_EQ(Get(u"Before"), "new");   // the first write completed
  EXPECT_EQ(Get(u"After"), "<14>");   // the killed one left the previous store
}

TEST_F(VariablesTest, CorruptStoreIsSetAsideAndSeedsApply) {
  WriteHostFile(ScratchPath("store.vars"), "EMUVARS1 garbage that fails the checksum");
  Machine m = Base();
  m.DefaultVariableSeeds = true;
  VariableSeed seed;
  seed.Name = u"Custom";
  EFI_GUID g = gVendor;
  // The seed keeps the GUID as 16 raw bytes, so it is copied in memory layout.
  memcpy(seed.Guid, &g, 16);
  seed.Attributes = kBs;
  seed.Data = {1, 2, 3};
  m.VariableSeeds.push_back(seed);
  Start(m);
  EXPECT_TRUE(HostExists(ScratchPath("store.vars.corrupt")));
  EFI_GUID global = EFI_GLOBAL_VARIABLE;
  // Language values include their terminating zero, so "en-US" is 6 bytes and the list of two
  // codes 12; the explicit length keeps that zero in the expected string.
  EXPECT_EQ(Get(u"PlatformLang", nullptr, &global), std::string("en-US", 6));
  EXPECT_EQ(Get(u"PlatformLangCodes", nullptr, &global), std::string("en-US;fr-FR", 12));
  EXPECT_EQ(Get(u"Custom"), std::string("\1\2\3", 3));
  // Firmware-only globals can be neither changed nor deleted by callers.
  EXPECT_EQ(rt->SetVariable(const_cast<CHAR16 *>(u"PlatformLangCodes"), &global, kBs | EFI_VARIABLE_RUNTIME_ACCESS,
                            0, nullptr),
            EFI_WRITE_PROTECTED);
  EXPECT_EQ(rt->SetVariable(const_cast<CHAR16 *>(u"BootCurrent"), &global, kNvBsRt, 2, const_cast<char *>("\1")),
            EFI_WRITE_PROTECTED);
  EXPECT_EQ(Get(u"PlatformLangCodes", nullptr, &global), std::string("en-US;fr-FR", 12));
  // A seed does not replace what the store holds.
  UINT32 nv = kNvBsRt;
  // The attributes must match those of the seeded variable, since a change of attributes is
  // refused.
  ASSERT_EQ(rt->SetVariable(const_cast<CHAR16 *>(u"PlatformLang"), &global, nv, 6, const_cast<char *>("fr-FR")),
            EFI_SUCCESS);
  Stop();
  // Boots with the same seeds as before; the stored fr-FR has to win over the seeded en-US.
  Start(m);
  EXPECT_EQ(Get(u"PlatformLang", nullptr, &global), std::string("fr-FR", 6));
}

// What cannot be read as a store stops the machine and stays as it is: a
// store replaced by the defaults would lose every saved variable.
TEST_F(VariablesTest, AStoreThatCannotBeReadIsRefusedAndLeftAlone) {
  Start(Base());
  ASSERT_EQ(Set(u"Saved", kNvBsRt, "precious"), EFI_SUCCESS);
  Stop();
  const std::string saved = ReadHostFile(ScratchPath("store.vars"));
  ASSERT_FALSE(saved.empty());
  mkdir(ScratchPath("store-dir").c_str(), 0755);
  WriteHostFile(ScratchPath("plain"), "x");
  WriteHostFile(ScratchPath("locked.vars"), saved);
  chmod(ScratchPath("locked.vars").c_str(), 0);
  struct Case {
    const char *What;
    std::string File;
    bool FailRead;
    bool RootReads;  // permission bits do not stop root
    const char *Reason;
  } cases[] = {
      {"read error", ScratchPath("store.vars"), true, false, "cannot be read: Input/output error"},
      {"a directory", ScratchPath("store-dir"), false, false, "not a regular file"},
      {"below a file", ScratchPath("plain/store.vars"), false, false, "cannot be read: Not a directory"},
      {"no permission", ScratchPath("locked.vars"), false, true, "cannot be read: Permission denied"},
  };
  for (const Case &c : cases) {
    if (c.RootReads && geteuid() == 0) continue;
    VariableStore store;
    VariableStoreLimits limits;
    limits.FailRead = c.FailRead;
    std::string message;
    EXPECT_FALSE(store.Open(c.File, limits, message)) << c.What;
    EXPECT_NE(message.find("variable store " + c.File + ": " + c.Reason), std::string::npos)
        << c.What << ": " << message;
    EXPECT_FALSE(HostExists(c.File + ".corrupt")) << c.What;
  }
  struct stat st;
  EXPECT_TRUE(stat(ScratchPath("store-dir").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  EXPECT_EQ(ReadHostFile(ScratchPath("plain")), "x");

  // Through the platform: a machine error, and the store survives the attempt.
  setenv("UEFI_EMU_FAIL_VARIABLE_READ", "1", 1);
  Machine m = Base();
  m.DefaultVariableSeeds = true;
  m.VirtualClock = true;
  FirmwareOptions o;
  o.FrontEnd = ConsoleFrontEnd::Silent;
  ASSERT_EQ(InitFirmware(m, o), EFI_SUCCESS);
  bool deviceFault = false;
  EXPECT_EQ(StartPlatformServices(m, &deviceFault), EFI_DEVICE_ERROR);
  EXPECT_TRUE(deviceFault);
  StopPlatformServices();
  ShutdownFirmware();
  unsetenv("UEFI_EMU_FAIL_VARIABLE_READ");
  EXPECT_EQ(ReadHostFile(ScratchPath("store.vars")), saved);
  Start(Base());
  EXPECT_EQ(Get(u"Saved"), "precious");
}

// A store file in the layout the store writes, records given as they are.
std::string StoreFile(const std::vector<std::pair<std::u16string, std::string>> &records) {
  std::string b = "EMUVARS1";
  auto put32 = [&b](uint32_t v) { b.append(reinterpret_cast<const char *>(&v), 4); };
  put32(uint32_t(records.size()));
  for (auto &[name, data] : records) {
    put32(kNvBsRt);
    b.append(reinterpret_cast<const char *>(&gVendor), 16);
    put32(uint32_t((name.size() + 1) * 2));
    put32(uint32_t(data.size()));
    b.append(reinterpret_cast<const char *>(name.c_str()), (name.size() + 1) * 2);
    b += data;
  }
  put32(Crc32(b.data(), b.size()));
  return b;
}

// A variable held twice by an intact file (not one this store wrote) is not
// guessed at: the store is refused like an unreadable one, named, and kept.
TEST_F(VariablesTest, AStoreHoldingAVariableTwiceIsRefused) {
  const std::string file = ScratchPath("store.vars");
  const std::string bytes = StoreFile({{u"One", "1"}, {u"Twice", "a"}, {u"Two", "2"}, {u"Twice", "b"}});
  WriteHostFile(file, bytes);
  VariableStore store;
  std::string message;
  EXPECT_FALSE(store.Open(file, VariableStoreLimits{}, message));
  EXPECT_EQ(message, "variable store " + file +
                         ": holds variable Twice (1234ABCD-1111-2222-0102-030405060708) twice; the file is "
                         "left as it is");
  // Whatever was taken in, an enumeration ends.
  std::vector<CHAR16> name(64, 0);
  EFI_GUID g{};
  int steps = 0;
  for (UINTN size = name.size() * 2; store.GetNextName(&size, name.data(), &g) == EFI_SUCCESS && steps < 100;
       size = name.size() * 2)
    ++steps;
  EXPECT_LT(steps, 100);
  EXPECT_EQ(ReadHostFile(file), bytes);
  EXPECT_FALSE(HostExists(file + ".corrupt"));
  // The same records without the second copy load.
  WriteHostFile(file, StoreFile({{u"One", "1"}, {u"Twice", "a"}, {u"Two", "2"}}));
  Start(Base());
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"One", u"Twice", u"Two"}));
}

// Replacing the store file keeps the mode it was given; a new one is 0644
// less the umask.
TEST_F(VariablesTest, StoreFileKeepsItsMode) {
  const std::string file = ScratchPath("store.vars");
  mode_t mask = umask(022);
  Start(Base());
  ASSERT_EQ(Set(u"A", kNvBsRt, "1"), EFI_SUCCESS);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0444)}) {
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
    ASSERT_EQ(Set(u"A", kNvBsRt, std::to_string(mode)), EFI_SUCCESS);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
  umask(mask);
  Stop();
  Start(Base());
  EXPECT_EQ(Get(u"A"), std::to_string(0444));
}

// The console device's path is named by the console variables, as firmware
// sets them: the *Dev ones volatile and always, ConIn/ConOut/ErrOut
// non-volatile with the default seeds; none without a console path.
TEST_F(VariablesTest, ConsoleVariablesNameTheConsoleDevice) {
  EFI_GUID global = EFI_GLOBAL_VARIABLE;
  EFI_GUID dpGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
  // One boot with default seeds, one without them and one without a console path.
  struct {
    bool DefaultSeeds;
    const char *Path;
  } machines[] = {{true, kDefaultConsoleDevicePath}, {false, kDefaultConsoleDevicePath}, {true, ""}};
  int boot = 0;
  for (auto &c : machines) {
    Machine m = Base();
    m.VariableStoreFile = ScratchPath("store" + std::to_string(++boot) + ".vars");  // a fresh store each
    m.DefaultVariableSeeds = c.DefaultSeeds;
    m.ConsoleDevicePath = c.Path;
    Start(m);
    EFI_DEVICE_PATH_PROTOCOL *dp = nullptr;
    // The console handle carries the device path protocol only if the machine has a console path.
    EFI_STATUS s = bs->HandleProtocol(emu::SystemTable()->ConsoleOutHandle, &dpGuid, reinterpret_cast<void **>(&dp));
    if (!*c.Path) {
      EXPECT_EQ(s, EFI_UNSUPPORTED);
      for (const char16_t *name : {u"ConInDev", u"ConOutDev", u"ErrOutDev", u"ConIn", u"ConOut", u"ErrOut"})
        EXPECT_EQ(Get(name, nullptr, &global), "<14>");
      Stop();
      continue;
    }
    ASSERT_EQ(s, EFI_SUCCESS);
    // The variables hold the same bytes as the protocol, including the end node: 20 + 19 + 20 + 4
    // = 63, where the last 4 are that end node.
    std::string path(reinterpret_cast<const char *>(dp), DevicePathSize(dp));
    EXPECT_EQ(path.size(), 20u + 19u + 20u + 4u);
    UINT32 attrs = 0;
    for (const char16_t *name : {u"ConInDev", u"ConOutDev", u"ErrOutDev"}) {
      EXPECT_EQ(Get(name, &attrs, &global), path);
      EXPECT_EQ(attrs, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS);
    }
    for (const char16_t *name : {u"ConIn", u"ConOut", u"ErrOut"}) {
      if (!c.DefaultSeeds) {
        EXPECT_EQ(Get(name, nullptr, &global), "<14>");
        continue;
      }
      EXPECT_EQ(Get(name, &attrs, &global), path);
      EXPECT_EQ(attrs, kNvBsRt);
    }
    // The devices present are the firmware's to say.
    EXPECT_EQ(rt->SetVariable(const_cast<CHAR16 *>(u"ConOutDev"), &global,
                              EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, 4,
                              const_cast<char *>("abcd")),
              EFI_WRITE_PROTECTED);
    Stop();
  }
}

} // namespace
} // namespace emu::test
