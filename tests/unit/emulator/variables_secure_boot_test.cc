// Secure Boot variables: setup and user mode, the key databases PK, KEK, db
// and dbx through time-based authenticated writes (signers, time stamps,
// descriptors, values, appends, deletion), the mode variables, the time
// stamps kept across boots, machine keys, and the signature-list parser.
#include <cstring>

#include "emulator/machine/machine_file.h"
#include "emulator/variables/signature_list.h"
#include "firmware/authenticated_variable.h"
#include "firmware/global_variable.h"
#include "platform_fixture.h"
#include "secure_boot_keys.h"

namespace emu::test {
namespace {

constexpr UINT32 kKeyAttrs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                             EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
constexpr UINT32 kAppend = kKeyAttrs | EFI_VARIABLE_APPEND_WRITE;
EFI_GUID gGlobal = EFI_GLOBAL_VARIABLE;
EFI_GUID gImageDb = EFI_IMAGE_SECURITY_DATABASE_GUID;

// Keys are slow to make: one set for every test.
struct Keys {
  TestKey Pk{"test PK"}, Kek{"test KEK"}, Db{"test db"}, Other{"someone else"};
  TestKey OtherKek{"second KEK"};
  TestKey Root{"KEK root"};
  TestKey Leaf{"KEK leaf", &Root};
};
const Keys &K() {
  static Keys keys;
  return keys;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class SecureBootTest : public PlatformTest {
protected:
  Machine Base() {
    Machine m;
    m.VariableStoreFile = ScratchPath("store.vars");
    m.DefaultVariableSeeds = false;
    m.ConsoleDevicePath.clear();
    m.SecureBoot.Enabled = true;
    return m;
  }
  static EFI_GUID &GuidOf(const char16_t *name) {
    return name[0] == u'd' ? gImageDb : gGlobal;
  }
  EFI_STATUS SetRaw(const char16_t *name, UINT32 attrs, const std::vector<uint8_t> &data) {
    return rt->SetVariable(const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(name)), &GuidOf(name), attrs,
                           data.size(), const_cast<uint8_t *>(data.data()));
  }
  EFI_STATUS Write(const char16_t *name, const EFI_TIME &stamp, const std::vector<uint8_t> &payload,
                   const TestKey *signer, UINT32 attrs = kKeyAttrs) {
    return SetRaw(name, attrs, AuthenticatedData(name, GuidOf(name), attrs, stamp, payload, signer));
  }
  // The value, or empty when there is none.
  std::vector<uint8_t> Value(const char16_t *name, UINT32 *attrs = nullptr) {
    UINTN size = 0;
    CHAR16 *n = const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(name));
    if (rt->GetVariable(n, &GuidOf(name), attrs, &size, nullptr) != EFI_BUFFER_TOO_SMALL) return {};
    std::vector<uint8_t> v(size);
    EXPECT_EQ(rt->GetVariable(n, &GuidOf(name), attrs, &size, v.data()), EFI_SUCCESS);
    return v;
  }
  std::string Modes() {
    std::string out;
    for (const char16_t *name : {u"SetupMode", u"SecureBoot", u"AuditMode", u"DeployedMode"}) {
      std::vector<uint8_t> v = Value(name);
      out += v.size() == 1 ? char('0' + v[0]) : '?';
    }
    return out;
  }
  // Setup mode to user mode: KEK and db first, then PK.
  void Enroll() {
    ASSERT_EQ(Write(u"KEK", Stamp(2020), K().Kek.SignatureList(), nullptr), EFI_SUCCESS);
    ASSERT_EQ(Write(u"db", Stamp(2020), K().Db.SignatureList(), nullptr), EFI_SUCCESS);
    ASSERT_EQ(Write(u"PK", Stamp(2020), K().Pk.SignatureList(), &K().Pk), EFI_SUCCESS);
  }
};

TEST_F(SecureBootTest, SetupModeTakesWellFormedWritesAndAPkEndsIt) {
  Start(Base());
  EXPECT_EQ(Modes(), "1000");
  std::vector<uint8_t> support = Value(u"SignatureSupport");
  ASSERT_EQ(support.size(), 32u);
  EFI_GUID sha256 = EFI_CERT_SHA256_GUID, x509 = EFI_CERT_X509_GUID;
  EXPECT_EQ(memcmp(support.data(), &sha256, 16), 0);
  EXPECT_EQ(memcmp(support.data() + 16, &x509, 16), 0);
  // Unsigned (empty PKCS#7) writes are taken while there is no PK.
  ASSERT_EQ(Write(u"db", Stamp(2020), K().Db.SignatureList(), nullptr), EFI_SUCCESS);
  UINT32 attrs = 0;
  EXPECT_EQ(Value(u"db", &attrs), K().Db.SignatureList());  // the value without the descriptor
  EXPECT_EQ(attrs, kKeyAttrs);
  ASSERT_EQ(Write(u"PK", Stamp(2020), K().Pk.SignatureList(), nullptr), EFI_SUCCESS);
  EXPECT_EQ(Modes(), "0100");
  // The mode variables are the firmware's.
  EXPECT_EQ(SetRaw(u"SetupMode", 7, {1}), EFI_WRITE_PROTECTED);
  EXPECT_EQ(SetRaw(u"SecureBoot", 6, {0}), EFI_WRITE_PROTECTED);
}

TEST_F(SecureBootTest, UserModeChecksTheSigner) {
  Start(Base());
  Enroll();
  struct Case {
    const char *What;
    const char16_t *Name;
    const TestKey *Signer;
    EFI_STATUS Want;
  } cases[] = {
      {"KEK signed by someone else", u"KEK", &K().Other, EFI_SECURITY_VIOLATION},
      {"KEK unsigned", u"KEK", nullptr, EFI_SECURITY_VIOLATION},
      {"KEK signed by the KEK", u"KEK", &K().Kek, EFI_SECURITY_VIOLATION},
      {"db signed by the PK", u"db", &K().Pk, EFI_SECURITY_VIOLATION},
      {"dbx signed by someone else", u"dbx", &K().Other, EFI_SECURITY_VIOLATION},
      {"PK signed by the KEK", u"PK", &K().Kek, EFI_SECURITY_VIOLATION},
      {"db signed by the KEK", u"db", &K().Kek, EFI_SUCCESS},
      {"dbx signed by the KEK", u"dbx", &K().Kek, EFI_SUCCESS},
      {"KEK signed by the PK", u"KEK", &K().Pk, EFI_SUCCESS},
      {"PK signed by the PK", u"PK", &K().Pk, EFI_SUCCESS},
  };
  unsigned year = 2021;
  for (const Case &c : cases) {
    std::vector<uint8_t> value = c.Name[0] == u'P' ? K().Pk.SignatureList() : HashList(uint8_t(year));
    EXPECT_EQ(Write(c.Name, Stamp(year++), value, c.Signer), c.Want) << c.What;
    if (c.Want == EFI_SUCCESS) EXPECT_EQ(Value(c.Name), value) << c.What;
  }
  EXPECT_EQ(Modes(), "0100");
}

TEST_F(SecureBootTest, SignaturesMustCoverWhatIsWritten) {
  Start(Base());
  Enroll();
  std::vector<uint8_t> value = HashList(7);
  std::vector<uint8_t> good = AuthenticatedData(u"db", gImageDb, kKeyAttrs, Stamp(2022), value, &K().Kek);
  // Another payload, attributes (append), name or stamp than the signed ones.
  std::vector<uint8_t> otherPayload = good;
  otherPayload.back() ^= 1;
  EXPECT_EQ(SetRaw(u"db", kKeyAttrs, otherPayload), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(SetRaw(u"db", kAppend, good), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(SetRaw(u"dbx", kKeyAttrs, good), EFI_SECURITY_VIOLATION);
  std::vector<uint8_t> otherStamp = good;
  otherStamp[0] ^= 1;  // the year, still later than the stored one
  EXPECT_EQ(SetRaw(u"db", kKeyAttrs, otherStamp), EFI_SECURITY_VIOLATION);
  std::vector<uint8_t> badSignature = good;
  badSignature[sizeof(EFI_VARIABLE_AUTHENTICATION_2) + 200] ^= 0xff;
  EXPECT_EQ(SetRaw(u"db", kKeyAttrs, badSignature), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(Value(u"db"), K().Db.SignatureList());
  EXPECT_EQ(SetRaw(u"db", kKeyAttrs, good), EFI_SUCCESS);
  EXPECT_EQ(Value(u"db"), value);
  // With its ContentInfo around the SignedData too.
  EXPECT_EQ(SetRaw(u"db", kKeyAttrs,
                   AuthenticatedData(u"db", gImageDb, kKeyAttrs, Stamp(2023), HashList(8), &K().Kek, true)),
            EFI_SUCCESS);
  EXPECT_EQ(Value(u"db"), HashList(8));
}

TEST_F(SecureBootTest, ASignerChainsToAnEnrolledCertificate) {
  Start(Base());
  ASSERT_EQ(Write(u"KEK", Stamp(2020), K().Root.SignatureList(), nullptr), EFI_SUCCESS);
  ASSERT_EQ(Write(u"PK", Stamp(2020), K().Pk.SignatureList(), nullptr), EFI_SUCCESS);
  // Leaf is issued by Root, the KEK: it may sign db.
  EXPECT_EQ(Write(u"db", Stamp(2021), HashList(1), &K().Leaf), EFI_SUCCESS);
  // A certificate the signature carries is no trust anchor of its own.
  EXPECT_EQ(SetRaw(u"db", kKeyAttrs,
                   AuthenticatedData(u"db", gImageDb, kKeyAttrs, Stamp(2022), HashList(2), &K().Other)),
            EFI_SECURITY_VIOLATION);
}

TEST_F(SecureBootTest, TimeStampsOfReplacementsOnlyGoForward) {
  Start(Base());
  Enroll();
  EXPECT_EQ(Write(u"KEK", Stamp(2020), K().Kek.SignatureList(), &K().Pk), EFI_SECURITY_VIOLATION);  // same
  EXPECT_EQ(Write(u"KEK", Stamp(2019, 12, 31, 23), K().Kek.SignatureList(), &K().Pk), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(Write(u"KEK", Stamp(2020, 1, 1, 1), K().Kek.SignatureList(), &K().Pk), EFI_SUCCESS);
  EXPECT_EQ(Write(u"KEK", Stamp(2020, 1, 1, 1), K().Kek.SignatureList(), &K().Pk), EFI_SECURITY_VIOLATION);
  // The stored stamp survives a restart.
  Stop();
  Start(Base());
  EXPECT_EQ(Modes(), "0100");
  EXPECT_EQ(Write(u"KEK", Stamp(2020, 1, 1, 1), K().Kek.SignatureList(), &K().Pk), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(Write(u"KEK", Stamp(2020, 2), K().Kek.SignatureList(), &K().Pk), EFI_SUCCESS);
}

TEST_F(SecureBootTest, AppendsAddWhatIsNotHeldAndKeepTheLaterStamp) {
  Start(Base());
  Enroll();
  // An older stamp is fine for an append; the stored one stays.
  ASSERT_EQ(Write(u"db", Stamp(2010), HashList(1), &K().Kek, kAppend), EFI_SUCCESS);
  std::vector<uint8_t> both = Concat(K().Db.SignatureList(), HashList(1));
  EXPECT_EQ(Value(u"db"), both);
  EXPECT_EQ(Write(u"db", Stamp(2020), HashList(9), &K().Kek), EFI_SECURITY_VIOLATION);
  // Held signatures are not added twice; a list left empty is dropped.
  ASSERT_EQ(Write(u"db", Stamp(2030), Concat(HashList(1), K().Db.SignatureList()), &K().Kek, kAppend), EFI_SUCCESS);
  EXPECT_EQ(Value(u"db"), both);
  EXPECT_EQ(Write(u"db", Stamp(2025), HashList(9), &K().Kek), EFI_SECURITY_VIOLATION);  // 2030 is held
  // An append creates a database that is not there.
  ASSERT_EQ(Write(u"dbx", Stamp(2001), HashList(3), &K().Kek, kAppend), EFI_SUCCESS);
  EXPECT_EQ(Value(u"dbx"), HashList(3));
  // A second KEK appended by the PK signs db too.
  ASSERT_EQ(Write(u"KEK", Stamp(2021), K().OtherKek.SignatureList(), &K().Pk, kAppend), EFI_SUCCESS);
  EXPECT_EQ(Write(u"db", Stamp(2031), HashList(4), &K().OtherKek), EFI_SUCCESS);
}

TEST_F(SecureBootTest, DescriptorsAndValuesAreChecked) {
  Start(Base());
  Enroll();
  std::vector<uint8_t> good = AuthenticatedData(u"db", gImageDb, kKeyAttrs, Stamp(2022), HashList(5), &K().Kek);
  auto at = [&](size_t offset, uint8_t x) {
    std::vector<uint8_t> d = good;
    d[offset] ^= x;
    return d;
  };
  constexpr size_t kLen = offsetof(EFI_VARIABLE_AUTHENTICATION_2, AuthInfo);
  struct Case {
    const char *What;
    std::vector<uint8_t> Data;
    UINT32 Attrs;
    EFI_STATUS Want;
  } cases[] = {
      {"empty", {}, kKeyAttrs, EFI_INVALID_PARAMETER},
      {"shorter than a descriptor", std::vector<uint8_t>(good.begin(), good.begin() + 39), kKeyAttrs,
       EFI_INVALID_PARAMETER},
      {"certificate longer than the data", at(kLen + 2, 0x40), kKeyAttrs, EFI_INVALID_PARAMETER},
      {"certificate shorter than its header", at(kLen, 0xff), kKeyAttrs, EFI_INVALID_PARAMETER},
      {"not PKCS#7", at(kLen + 8, 1), kKeyAttrs, EFI_SECURITY_VIOLATION},
      {"not a GUID certificate", at(kLen + 6, 1), kKeyAttrs, EFI_SECURITY_VIOLATION},
      {"revision 1.0", at(kLen + 5, 0x03), kKeyAttrs, EFI_SECURITY_VIOLATION},
      {"nanoseconds", at(8, 1), kKeyAttrs, EFI_SECURITY_VIOLATION},
      {"time zone", at(12, 1), kKeyAttrs, EFI_SECURITY_VIOLATION},
      {"daylight", at(14, 1), kKeyAttrs, EFI_SECURITY_VIOLATION},
      {"a truncated signature list", std::vector<uint8_t>(good.begin(), good.end() - 1), kKeyAttrs,
       EFI_INVALID_PARAMETER},
      {"without the time-based attribute", good, 7, EFI_SECURITY_VIOLATION},
      {"deleted with attributes 0", {}, 0, EFI_SECURITY_VIOLATION},
      {"volatile", good, kKeyAttrs & ~1U, EFI_INVALID_PARAMETER},
      {"count-based too", good, kKeyAttrs | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS, EFI_INVALID_PARAMETER},
  };
  for (const Case &c : cases) EXPECT_EQ(SetRaw(u"db", c.Attrs, c.Data), c.Want) << c.What;
  EXPECT_EQ(Value(u"db"), K().Db.SignatureList());
  // A PK is one X.509 certificate.
  EXPECT_EQ(Write(u"PK", Stamp(2023), Concat(K().Pk.SignatureList(), K().Kek.SignatureList()), &K().Pk),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Write(u"PK", Stamp(2023), HashList(1), &K().Pk), EFI_INVALID_PARAMETER);
  EXPECT_EQ(SetRaw(u"PK", kKeyAttrs, {}), EFI_INVALID_PARAMETER);
}

TEST_F(SecureBootTest, DeletingThePkReturnsToSetupMode) {
  Start(Base());
  Enroll();
  EXPECT_EQ(Write(u"PK", Stamp(2021), {}, &K().Kek), EFI_SECURITY_VIOLATION);
  ASSERT_EQ(Write(u"PK", Stamp(2021), {}, &K().Pk), EFI_SUCCESS);
  EXPECT_TRUE(Value(u"PK").empty());
  EXPECT_EQ(Modes(), "1000");
  EXPECT_EQ(Value(u"KEK"), K().Kek.SignatureList());  // the other databases stay
  EXPECT_EQ(Write(u"db", Stamp(2022), {}, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(Value(u"db").empty());
  EXPECT_EQ(Write(u"db", Stamp(2023), {}, nullptr), EFI_NOT_FOUND);
  Stop();
  Start(Base());
  EXPECT_EQ(Modes(), "1000");
}

TEST_F(SecureBootTest, MachineKeysAreEnrolledOnceAtStart) {
  Machine m = Base();
  m.SecureBoot.Pk = K().Pk.SignatureList();
  m.SecureBoot.Kek = K().Kek.SignatureList();
  m.SecureBoot.Db = HashList(1);
  Start(m);
  EXPECT_EQ(Modes(), "0100");
  EXPECT_EQ(Value(u"KEK"), K().Kek.SignatureList());
  // Enrolled with stamp zero: any signed update is later.
  ASSERT_EQ(Write(u"db", Stamp(1900), HashList(2), &K().Kek), EFI_SUCCESS);
  Stop();
  Start(m);  // the store's db is kept
  EXPECT_EQ(Value(u"db"), HashList(2));
}

TEST_F(SecureBootTest, WithoutSecureBootKeyNamesArePlainVariables) {
  Machine m = Base();
  m.SecureBoot.Enabled = false;
  Start(m);
  EXPECT_TRUE(Value(u"SetupMode").empty());
  EXPECT_EQ(Write(u"PK", Stamp(2020), K().Pk.SignatureList(), &K().Pk), EFI_UNSUPPORTED);
  EXPECT_EQ(SetRaw(u"PK", 7, {1}), EFI_SUCCESS);
}

TEST(SecureBootMachine, KeyFilesAreListsOrCertificates) {
  char dir[] = "/tmp/secure-boot-machine.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string d = dir;
  WriteHostFile(d + "/pk.der", std::string(K().Pk.CertificateDer().begin(), K().Pk.CertificateDer().end()));
  std::vector<uint8_t> kek = Concat(K().Kek.SignatureList(), HashList(1));
  WriteHostFile(d + "/kek.esl", std::string(kek.begin(), kek.end()));
  WriteHostFile(d + "/junk", "not a key");
  struct Case {
    const char *Text;
    bool Ok;
  } cases[] = {
      {"[secure-boot]\npk = pk.der\nkek = kek.esl\n", true},
      {"[secure-boot]\nenabled = yes\n", true},
      {"[secure-boot]\npk = kek.esl\n", false},  // two signatures
      {"[secure-boot]\ndb = junk\n", false},
      {"[secure-boot]\ndb = missing\n", false},
      {"[secure-boot]\nenabled = maybe\n", false},
      {"[secure-boot]\nkeys = pk.der\n", false},
  };
  for (const Case &c : cases) {
    Machine m;
    std::string error;
    EXPECT_EQ(ParseMachineText(c.Text, d, "test.ini", m, error), c.Ok) << c.Text << error;
    if (c.Ok) EXPECT_TRUE(m.SecureBoot.Enabled);
    if (c.Ok && !m.SecureBoot.Pk.empty()) {
      EXPECT_EQ(m.SecureBoot.Kek, kek);
      std::vector<SignatureEntry> entries;
      ASSERT_TRUE(ParseSignatureLists(m.SecureBoot.Pk.data(), m.SecureBoot.Pk.size(), entries));
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(std::vector<uint8_t>(entries[0].Data, entries[0].Data + entries[0].Size), K().Pk.CertificateDer());
    }
  }
  std::string cleanup = "rm -rf " + d;
  ASSERT_EQ(system(cleanup.c_str()), 0);
}

TEST(SignatureLists, SizesAreCheckedAgainstTheBytes) {
  std::vector<uint8_t> good = HashList(1);
  auto with = [&](size_t offset, uint32_t value) {
    std::vector<uint8_t> d = good;
    memcpy(d.data() + offset, &value, 4);
    return d;
  };
  struct Case {
    const char *What;
    std::vector<uint8_t> Data;
    bool Ok;
  } cases[] = {
      {"one list", good, true},
      {"two lists", Concat(good, HashList(2)), true},
      {"nothing", {}, true},
      {"a short header", std::vector<uint8_t>(good.begin(), good.begin() + 27), false},
      {"list size below its header", with(16, 27), false},
      {"list size past the data", with(16, 77), false},
      {"list size cutting a signature", with(16, 70), false},
      {"header size past the list", with(20, 100), false},
      {"a header on a hash list", Concat(with(20, 1), {0}), false},
      {"signature size 16", with(24, 16), false},
      {"signature size 0", with(24, 0), false},
      {"a SHA-256 of 31 bytes", with(24, 47), false},
      {"no signatures", with(16, 28), false},
      {"trailing bytes", Concat(good, {0, 0, 0}), false},
  };
  for (const Case &c : cases) {
    std::vector<SignatureEntry> entries;
    EXPECT_EQ(ParseSignatureLists(c.Data.data(), c.Data.size(), entries), c.Ok) << c.What;
  }
  // A list of an unknown type may carry a header and any signature size.
  std::vector<uint8_t> other = with(20, 4);
  other[0] ^= 0xff;
  other.insert(other.begin() + 28, {1, 2, 3, 4});
  uint32_t size = uint32_t(other.size());
  memcpy(other.data() + 16, &size, 4);
  std::vector<SignatureEntry> entries;
  ASSERT_TRUE(ParseSignatureLists(other.data(), other.size(), entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Size, 32u);
  EXPECT_EQ(entries[0].Data[0], 1);
}

} // namespace
} // namespace emu::test
