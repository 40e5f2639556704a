// The Authenticode view of a PE/COFF image file: the SHA-256 digest that
// a signature covers (the file without its checksum, its certificate-table
// entry and the certificate table) and the PKCS#7 signatures the
// certificate table holds. Every offset is checked against the file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace emu {

struct AuthenticodeImage {
  uint8_t Sha256[32];
  struct Signature {
    const uint8_t *Data;  // DER PKCS#7 ContentInfo, inside the file's bytes
    size_t Size;
  };
  std::vector<Signature> Signatures;  // WIN_CERT_TYPE_PKCS_SIGNED_DATA entries
};

// false when the file is not a PE32 or PE32+ image whose headers, sections
// and certificate table lie within it.
bool ReadAuthenticodeImage(const uint8_t *file, size_t size, AuthenticodeImage &out);

} // namespace emu
