/*
 * Generates RSA keys and certificates with libcrypto and packs them into the byte layouts Secure
 * Boot variables use. Constructing a TestKey makes the key, signs the certificate and keeps its
 * DER form, which SignatureList wraps and Sign embeds in a PKCS#7 signature. AuthenticatedData
 * obtains the covered bytes from SignedBytes, has a TestKey sign them, and joins descriptor,
 * signature and payload in that order. An issuer must be built before the keys it certifies, and
 * is needed only while they are constructed.
 */
#include "secure_boot_keys.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <stdexcept>

#include "emulator/variables/time_based_write.h"

namespace emu::test {

// Sole owner of both libcrypto objects; TestKey copies share one State, so they are freed once,
// with the last copy.
struct TestKey::State {
  EVP_PKEY *Key = nullptr;
  X509 *Cert = nullptr;
  std::vector<uint8_t> Der;
  ~State() {
    X509_free(Cert);
    EVP_PKEY_free(Key);
  }
};

TestKey::TestKey(const std::string &commonName, const TestKey *issuer) : state_(std::make_shared<State>()) {
  // PKCS#7 names a signer by issuer and serial number, so certificates from the same issuer need
  // different serials.
  static long serial = 1;
  state_->Key = EVP_RSA_gen(2048);
  X509 *x = X509_new();
  // The encoded value 2 means X.509 version 3, which extensions require.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 3650);
  X509_set_pubkey(x, state_->Key);
  X509_NAME *subject = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char *>(commonName.c_str()), -1, -1, 0);
  // The name is copied here, so a self-signed certificate needs its subject filled in first.
  X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer->state_->Cert) : subject);
  if (!issuer) {  // a certificate authority, as openssl req makes one
    X509_EXTENSION *ca = X509V3_EXT_conf_nid(nullptr, nullptr, NID_basic_constraints, "critical,CA:TRUE");
    X509_add_ext(x, ca, -1);
    X509_EXTENSION_free(ca);
  }
  // The signature covers every field set above; a later change to the certificate would invalidate
  // it.
  X509_sign(x, issuer ? issuer->state_->Key : state_->Key, EVP_sha256());
  state_->Cert = x;
  unsigned char *der = nullptr;
  int n = i2d_X509(x, &der);
  state_->Der.assign(der, der + n);
  OPENSSL_free(der);
}

const std::vector<uint8_t> &TestKey::CertificateDer() const { return state_->Der; }

std::vector<uint8_t> TestKey::SignatureList() const {
  const std::vector<uint8_t> &der = state_->Der;
  // For an 800-byte certificate the list is 28 + 16 + 800 = 844 bytes and its single entry, owner
  // GUID included, 816.
  EFI_SIGNATURE_LIST list{EFI_CERT_X509_GUID, uint32_t(sizeof list + 16 + der.size()), 0,
                          uint32_t(16 + der.size())};
  std::vector<uint8_t> out(reinterpret_cast<uint8_t *>(&list), reinterpret_cast<uint8_t *>(&list) + sizeof list);
  EFI_GUID owner = {0x77777777, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
  out.insert(out.end(), reinterpret_cast<uint8_t *>(&owner), reinterpret_cast<uint8_t *>(&owner) + 16);
  out.insert(out.end(), der.begin(), der.end());
  return out;
}

std::vector<uint8_t> TestKey::Sign(const std::vector<uint8_t> &data, bool contentInfo, const TestKey *extra) const {
  BIO *in = BIO_new_mem_buf(data.data(), int(data.size()));
  STACK_OF(X509) *chain = nullptr;
  if (extra) {
    chain = sk_X509_new_null();
    // The push takes no reference, and sk_X509_free below releases only the stack, so extra keeps
    // its certificate.
    sk_X509_push(chain, extra->state_->Cert);
  }
  PKCS7 *p7 = PKCS7_sign(state_->Cert, state_->Key, chain, in, PKCS7_BINARY | PKCS7_DETACHED | PKCS7_NOATTR);
  sk_X509_free(chain);
  BIO_free(in);
  if (!p7) throw std::runtime_error("PKCS7_sign failed");
  unsigned char *der = nullptr;
  // The full form wraps the SignedData in a ContentInfo with its type OID; the bare form encodes
  // just the inner structure.
  int n = contentInfo ? i2d_PKCS7(p7, &der) : i2d_PKCS7_SIGNED(p7->d.sign, &der);
  std::vector<uint8_t> out(der, der + n);
  OPENSSL_free(der);
  PKCS7_free(p7);
  return out;
}

EFI_TIME Stamp(unsigned year, unsigned month, unsigned day, unsigned hour) {
  EFI_TIME t{};
  t.Year = UINT16(year);
  t.Month = UINT8(month);
  t.Day = UINT8(day);
  t.Hour = UINT8(hour);
  return t;
}

std::vector<uint8_t> AuthenticatedData(const char16_t *name, const EFI_GUID &guid, UINT32 attributes,
                                       const EFI_TIME &stamp, const std::vector<uint8_t> &payload,
                                       const TestKey *signer, bool contentInfo) {
  std::vector<uint8_t> covered =
      SignedBytes(reinterpret_cast<const CHAR16 *>(name), std::char_traits<char16_t>::length(name), guid,
                  attributes, stamp, payload.data(), payload.size());
  std::vector<uint8_t> signature = signer ? signer->Sign(covered, contentInfo) : std::vector<uint8_t>{0x30, 0x00};
  EFI_VARIABLE_AUTHENTICATION_2 d{};
  d.TimeStamp = stamp;
  // The length spans the certificate header and signature, but not the time stamp before them or
  // the payload after.
  d.AuthInfo.Hdr.dwLength = UINT32(sizeof(WIN_CERTIFICATE_UEFI_GUID) + signature.size());
  d.AuthInfo.Hdr.wRevision = WIN_CERT_REVISION_2_0;
  d.AuthInfo.Hdr.wCertificateType = WIN_CERT_TYPE_EFI_GUID;
  d.AuthInfo.CertType = EFI_CERT_TYPE_PKCS7_GUID;
  std::vector<uint8_t> out(reinterpret_cast<uint8_t *>(&d), reinterpret_cast<uint8_t *>(&d) + sizeof d);
  out.insert(out.end(), signature.begin(), signature.end());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::vector<uint8_t> HashList(uint8_t fill) {
  EFI_SIGNATURE_LIST list{EFI_CERT_SHA256_GUID, uint32_t(sizeof list + 16 + 32), 0, 48};
  std::vector<uint8_t> out(reinterpret_cast<uint8_t *>(&list), reinterpret_cast<uint8_t *>(&list) + sizeof list);
  // The owner GUID bytes come first and the hash stays last, where tests overwrite it with a real
  // digest.
  out.resize(out.size() + 16, 0x11);
  out.resize(out.size() + 32, fill);
  return out;
}

} // namespace emu::test
