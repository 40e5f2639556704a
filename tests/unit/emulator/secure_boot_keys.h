// Keys, certificates and signed variable writes made at test time with
// libcrypto, for the Secure Boot tests.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "firmware/authenticated_variable.h"

namespace emu::test {

// An RSA-2048 key and a certificate for it: self-signed, or issued by
// issuer. Copies share the key.
class TestKey {
 public:
  explicit TestKey(const std::string &commonName, const TestKey *issuer = nullptr);
  const std::vector<uint8_t> &CertificateDer() const;
  // One EFI_CERT_X509_GUID list holding the certificate.
  std::vector<uint8_t> SignatureList() const;
  // A detached PKCS#7 SignedData of data (SHA-256, no signed attributes);
  // bare SignedData as sign-efi-sig-list writes it, or with its ContentInfo.
  // extra, when given, travels in the signature as a chain certificate.
  std::vector<uint8_t> Sign(const std::vector<uint8_t> &data, bool contentInfo = false,
                            const TestKey *extra = nullptr) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

EFI_TIME Stamp(unsigned year, unsigned month = 1, unsigned day = 1, unsigned hour = 0);

// The data of a time-based authenticated SetVariable call: descriptor with
// the stamp and the signature of signer (none: an empty PKCS#7 blob) over
// name, guid, attributes, stamp and payload, then the payload.
std::vector<uint8_t> AuthenticatedData(const char16_t *name, const EFI_GUID &guid, UINT32 attributes,
                                       const EFI_TIME &stamp, const std::vector<uint8_t> &payload,
                                       const TestKey *signer, bool contentInfo = false);

// A signature list of one SHA-256 hash (the 32 bytes all fill).
std::vector<uint8_t> HashList(uint8_t fill);

} // namespace emu::test
