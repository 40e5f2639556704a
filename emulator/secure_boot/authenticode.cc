// Authenticode digests and certificate tables of PE/COFF files.
#include "emulator/secure_boot/authenticode.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace emu {
namespace {

constexpr uint16_t kPe32 = 0x10b, kPe32Plus = 0x20b;
constexpr uint16_t kWinCertRevision2 = 0x0200, kWinCertPkcsSignedData = 0x0002;
constexpr size_t kCertificateDirectory = 4;

uint16_t U16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
// Each byte is widened before its shift, since p[3] << 24 as an int could reach the sign bit.
uint32_t U32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

struct MdFree {
  void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

struct Range {
  uint64_t Start, Size;
};

} // namespace

bool ReadAuthenticodeImage(const uint8_t *file, size_t size, AuthenticodeImage &out) {
  if (size < 0x40) return false;
  uint64_t pe = U32(file + 0x3c);
  // The 24 bytes are the 4-byte signature and the 20-byte COFF header, so opt below is at most
  // size and size - opt cannot wrap.
  if (pe > size || size - pe < 24 || memcmp(file + pe, "PE\0\0", 4) != 0) return false;
  uint16_t sections = U16(file + pe + 6);
  uint64_t optionalSize = U16(file + pe + 20);
  uint64_t opt = pe + 24;
  if (optionalSize > size - opt || optionalSize < 2) return false;
  uint16_t magic = U16(file + opt);
  // The directory count sits 16 bytes later in PE32+ than in PE32; 0 marks any other magic, which
  // is refused.
  uint64_t countAt = magic == kPe32Plus ? 108 : magic == kPe32 ? 92 : 0;
  if (!countAt || optionalSize < countAt + 4) return false;
  uint64_t checksum = opt + 64;
  uint64_t headers = U32(file + opt + 60);
  uint32_t directories = U32(file + opt + countAt);
  uint64_t directory = opt + countAt + 4;
  if (uint64_t(directories) * 8 > optionalSize - countAt - 4) return false;
  uint64_t certEntry = 0, certAt = 0, certSize = 0;
  if (directories > kCertificateDirectory) {
    certEntry = directory + kCertificateDirectory * 8;
    certAt = U32(file + certEntry);
    certSize = U32(file + certEntry + 4);
    // Unlike the other directories, this one holds a file offset and not an RVA, so it is compared
    // with size directly.
    if (certSize && (certAt > size || certSize > size - certAt || certAt < headers)) return false;
  }
  uint64_t table = opt + optionalSize;
  // Together with the directory check above, this puts the checksum and the certificate entry
  // inside the headers, so the subtractions that size the ranges below cannot wrap.
  if (uint64_t(sections) * 40 > size - table || table + uint64_t(sections) * 40 > headers || headers > size)
    return false;

  // Headers without the checksum and the certificate entry, then the
  // sections in file order, then what follows them but the certificates.
  std::vector<Range> ranges;
  if (certEntry) {
    ranges.push_back({0, checksum});
    ranges.push_back({checksum + 4, certEntry - checksum - 4});
    ranges.push_back({certEntry + 8, headers - certEntry - 8});
  } else {
    ranges.push_back({0, checksum});
    ranges.push_back({checksum + 4, headers - checksum - 4});
  }
  std::vector<Range> raw;
  for (uint16_t i = 0; i < sections; ++i) {
    const uint8_t *s = file + table + uint64_t(i) * 40;
    Range r{U32(s + 20), U32(s + 16)};
    // A section without raw data adds nothing to the digest, and its file offset is not checked.
    if (!r.Size) continue;
    if (r.Start > size || r.Size > size - r.Start) return false;
    raw.push_back(r);
  }
  std::sort(raw.begin(), raw.end(), [](const Range &a, const Range &b) { return a.Start < b.Start; });
  // Counts the bytes hashed so far and then serves as the start of the tail. With headers of
  // 0x400, sections totalling 0x1000, a file of 0x1600 and certSize 0x100, the tail is 0x100 bytes
  // at 0x1400.
  uint64_t hashed = headers;
  for (const Range &r : raw) {
    ranges.push_back(r);
    hashed += r.Size;
  }
  if (hashed < size && size - hashed > certSize) ranges.push_back({hashed, size - hashed - certSize});

  std::unique_ptr<EVP_MD_CTX, MdFree> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) return false;
  for (const Range &r : ranges)
    if (EVP_DigestUpdate(md.get(), file + r.Start, r.Size) != 1) return false;
  unsigned n = 0;
  if (EVP_DigestFinal_ex(md.get(), out.Sha256, &n) != 1 || n != 32) return false;

  // The entries point into file, so its bytes must outlive the use of out.
  out.Signatures.clear();
  for (uint64_t pos = certAt; certSize && pos < certAt + certSize;) {
    uint64_t left = certAt + certSize - pos;
    if (left < 8) return false;
    uint32_t length = U32(file + pos);
    // length includes the entry's own 8-byte header; a minimum of 8 also makes pos advance on each
    // pass.
    if (length < 8 || length > left) return false;
    if (U16(file + pos + 4) == kWinCertRevision2 && U16(file + pos + 6) == kWinCertPkcsSignedData)
      out.Signatures.push_back({file + pos + 8, length - 8});
    // Entries are padded to 8 bytes: a length of 13 advances by 16. The 64-bit sum keeps a length
    // near 2^32 from wrapping to 0.
    pos += (uint64_t(length) + 7) & ~uint64_t(7);
  }
  return true;
}

} // namespace emu
