// Image verification: the Authenticode view of PE files with every offset
// checked (truncated files, headers, sections and certificate tables that
// point outside), and the db/dbx decision for unsigned images by digest.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "core_fixture.h"
#include "emulator/secure_boot/authenticode.h"
#include "emulator/secure_boot/image_policy.h"
#include "firmware/authenticated_variable.h"
#include "secure_boot_keys.h"

namespace emu::test {
namespace {

// A file that cannot be opened yields an empty vector, not an error. Callers therefore assert the
// size before handing the bytes to LayoutOf, which reads header offsets without checking them.
std::vector<uint8_t> ProbeImage() {
  std::ifstream f(TestImagePath("app_probe.efi"), std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Copied with memcpy because PE fields may sit at unaligned offsets. There is no bounds check: at
// + 4 must lie within b.
uint32_t Get32(const std::vector<uint8_t> &b, size_t at) {
  uint32_t v;
  memcpy(&v, b.data() + at, 4);
  return v;
}
void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }

// File offsets of the PE32+ fields the cases change.
struct Layout {
  size_t Pe, CertEntry, FirstSection;
};
// The optional header follows the 4-byte signature and the 20-byte COFF header, whose size field
// at pe + 20 tells where the section table starts. In PE32+ the data directories begin 112 bytes
// in, 8 bytes each, and the certificate table is index 4. With pe = 0x80 and an optional header of
// 240 bytes, CertEntry is 0x128 and FirstSection 0x188.
Layout LayoutOf(const std::vector<uint8_t> &b) {
  size_t pe = Get32(b, 0x3c);
  size_t opt = pe + 24;
  uint16_t optionalSize;
  memcpy(&optionalSize, b.data() + pe + 20, 2);
  return {pe, opt + 112 + 4 * 8, opt + optionalSize};
}

TEST(AuthenticodeImage, OffsetsOutsideTheFileAreRefused) {
  std::vector<uint8_t> image = ProbeImage();
  ASSERT_GT(image.size(), 4096u) << "app_probe.efi not found";
  AuthenticodeImage view;
  ASSERT_TRUE(ReadAuthenticodeImage(image.data(), image.size(), view));
  EXPECT_TRUE(view.Signatures.empty());
  Layout at = LayoutOf(image);
  // A certificate table after the image: its bytes are no part of the digest.
  std::vector<uint8_t> withTable = image;
  // Certificate tables start on an 8-byte boundary, so 4099 bytes grow to 4104. The zero padding
  // is hashed as file content, which is why the digests are compared below only when none was
  // added.
  withTable.resize((withTable.size() + 7) & ~size_t(7));
  size_t tableAt = withTable.size();
  // One WIN_CERTIFICATE: length 16 including its 8-byte header, revision 0x0200, type 2 (PKCS
  // signed data), then the payload 1 to 8. The view must expose just the payload.
  std::vector<uint8_t> entry = {16, 0, 0, 0, 0x00, 0x02, 0x02, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
  withTable.insert(withTable.end(), entry.begin(), entry.end());
  // Unlike the other data directories, this one holds a file offset, not an RVA. Authenticode
  // leaves the entry out of the digest, so filling it in does not change the hash.
  Put32(withTable, at.CertEntry, uint32_t(tableAt));
  Put32(withTable, at.CertEntry + 4, 16);
  AuthenticodeImage signedView;
  ASSERT_TRUE(ReadAuthenticodeImage(withTable.data(), withTable.size(), signedView));
  ASSERT_EQ(signedView.Signatures.size(), 1u);
  EXPECT_EQ(signedView.Signatures[0].Size, 8u);
  EXPECT_EQ(signedView.Signatures[0].Data[0], 1);
  if (tableAt == image.size()) EXPECT_EQ(memcmp(view.Sha256, signedView.Sha256, 32), 0);

  auto with = [&](size_t offset, uint32_t value) {
    std::vector<uint8_t> b = withTable;
    Put32(b, offset, value);
    return b;
  };
  // Each case damages one field of the valid signed file, so a refusal can only come from that
  // field. A section size of 0xfffffff0 also catches 32-bit sums: added to an offset of 0x400 it
  // wraps to 0x3f0, which looks in range. A table size of 24 ends 8 bytes after the file.
  struct Case {
    const char *What;
    std::vector<uint8_t> Bytes;
  } cases[] = {
      {"PE header past the end", with(0x3c, uint32_t(withTable.size() - 8))},
      {"no PE signature", with(at.Pe, 0x00004550 + 1)},
      {"a section past the end", with(at.FirstSection + 20, uint32_t(withTable.size()))},
      {"a section longer than the file", with(at.FirstSection + 16, 0xfffffff0)},
      {"certificates past the end", with(at.CertEntry + 4, 24)},
      {"certificates at the end of the file", with(at.CertEntry, uint32_t(withTable.size()))},
      {"a certificate longer than the table", with(tableAt, 24)},
      {"a certificate shorter than its header", with(tableAt, 7)},
      {"headers larger than the file", with(at.Pe + 24 + 60, 0x7fffffff)},
  };
  for (const Case &c : cases) {
    AuthenticodeImage v;
    EXPECT_FALSE(ReadAuthenticodeImage(c.Bytes.data(), c.Bytes.size(), v)) << c.What;
  }
  // Every prefix of the file is read within its bytes (the sanitizer build
  // would see a stray read), and only the whole file is an image.
  for (size_t n = 0; n < withTable.size(); n += n < 1024 ? 1 : 61) {
    // A separate copy puts the end of the allocation at the cut; a pointer into withTable would
    // leave the later bytes readable.
    std::vector<uint8_t> prefix(withTable.begin(), withTable.begin() + n);
    AuthenticodeImage v;
    EXPECT_FALSE(ReadAuthenticodeImage(prefix.data(), prefix.size(), v)) << n;
  }
}

TEST(ImagePolicy, UnsignedImagesByDigest) {
  std::vector<uint8_t> image = ProbeImage();
  ASSERT_GT(image.size(), 4096u) << "app_probe.efi not found";
  AuthenticodeImage view;
  ASSERT_TRUE(ReadAuthenticodeImage(image.data(), image.size(), view));
  // HashList ends with its 32 hash bytes, so the image's digest goes over the tail. A flip of 0
  // keeps it, 1 changes one bit and makes it another image's digest.
  auto digestList = [&](uint8_t flip) {
    std::vector<uint8_t> list = HashList(0);
    memcpy(list.data() + list.size() - 32, view.Sha256, 32);
    list.back() ^= flip;
    return list;
  };
  const EFI_GUID imageDb = EFI_IMAGE_SECURITY_DATABASE_GUID;
  const UINT32 attrs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS |
                       EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
  struct Case {
    const char *What;
    std::vector<uint8_t> Db, Dbx;
    EFI_STATUS Want;
  } cases[] = {
      {"no databases", {}, {}, EFI_SECURITY_VIOLATION},
      {"its digest in db", digestList(0), {}, EFI_SUCCESS},
      {"another digest in db", digestList(1), {}, EFI_SECURITY_VIOLATION},
      {"a certificate in db", TestKey("db").SignatureList(), {}, EFI_SECURITY_VIOLATION},
      {"its digest in db and dbx", digestList(0), digestList(0), EFI_SECURITY_VIOLATION},
      {"its digest in db, another in dbx", digestList(0), digestList(1), EFI_SUCCESS},
  };
  for (const Case &c : cases) {
    // A new store for each case keeps one case's db or dbx from deciding the next.
    VariableStore store;
    std::string message;
    ASSERT_TRUE(store.Open("", VariableStoreLimits{}, message));
    // The name length counts characters without the terminator. An empty list means the variable
    // is not created at all, rather than created empty.
    if (!c.Db.empty()) store.Put(reinterpret_cast<const CHAR16 *>(u"db"), 2, imageDb, attrs, c.Db, EFI_TIME{});
    if (!c.Dbx.empty()) store.Put(reinterpret_cast<const CHAR16 *>(u"dbx"), 3, imageDb, attrs, c.Dbx, EFI_TIME{});
    EXPECT_EQ(AuthorizeImage(store, image.data(), image.size()), c.Want) << c.What;
  }
  VariableStore store;
  std::string message;
  ASSERT_TRUE(store.Open("", VariableStoreLimits{}, message));
  EXPECT_EQ(AuthorizeImage(store, image.data(), 100), EFI_SECURITY_VIOLATION);  // not an image
}

} // namespace
} // namespace emu::test
