// PKCS#7 detached signatures over libcrypto.
#include "emulator/variables/pkcs7_signature.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <climits>
#include <memory>

#include "firmware/authenticated_variable.h"

namespace emu {
namespace {

struct Pkcs7Free {
  void operator()(PKCS7 *p) const { PKCS7_free(p); }
};
struct StoreFree {
  void operator()(X509_STORE *s) const { X509_STORE_free(s); }
};
struct StoreCtxFree {
  void operator()(X509_STORE_CTX *c) const { X509_STORE_CTX_free(c); }
};
struct BioFree {
  void operator()(BIO *b) const { BIO_free(b); }
};
struct X509Free {
  void operator()(X509 *x) const { X509_free(x); }
};
// Frees the stack but not the certificates in it, because PKCS7_get0_signers lends them from the
// PKCS7 object.
struct SignersFree {
  void operator()(STACK_OF(X509) *s) const { sk_X509_free(s); }
};

// Lengths below 0x80 take one byte. Longer ones take a count byte and then the digits, high byte
// first: 300 is 0x12C, collected as 2C, 01 and written as 82 01 2C.
void AppendDerLength(std::vector<uint8_t> &b, size_t n) {
  if (n < 0x80) {
    b.push_back(uint8_t(n));
    return;
  }
  uint8_t digits[sizeof n];
  size_t count = 0;
  for (; n; n >>= 8) digits[count++] = uint8_t(n);
  b.push_back(uint8_t(0x80 | count));
  while (count) b.push_back(digits[--count]);
}

// ContentInfo { signedData OID, [0] EXPLICIT SignedData } around bare SignedData.
std::vector<uint8_t> WrapSignedData(const uint8_t *signedData, size_t size) {
  static const uint8_t kSignedDataOid[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02};
  // Built from the inside out, because the outer length has to count the finished inner element,
  // including its own tag and length bytes.
  std::vector<uint8_t> tagged{0xa0};
  AppendDerLength(tagged, size);
  tagged.insert(tagged.end(), signedData, signedData + size);
  std::vector<uint8_t> out{0x30};
  AppendDerLength(out, sizeof kSignedDataOid + tagged.size());
  out.insert(out.end(), kSignedDataOid, kSignedDataOid + sizeof kSignedDataOid);
  out.insert(out.end(), tagged.begin(), tagged.end());
  return out;
}

// The whole of bytes as one PKCS#7 structure; null when it is not one.
std::unique_ptr<PKCS7, Pkcs7Free> DecodeWhole(const uint8_t *bytes, size_t size) {
  // The d2i functions take the length as a long, so a larger size could not be passed on
  // unchanged.
  if (size > LONG_MAX) return nullptr;
  const unsigned char *p = bytes;
  std::unique_ptr<PKCS7, Pkcs7Free> p7(d2i_PKCS7(nullptr, &p, long(size)));
  // d2i moves p past what it decoded. Bytes left over mean the input is not exactly one structure,
  // and it is refused.
  if (p7 && size_t(p - bytes) != size) p7.reset();
  return p7;
}

// Accepts both forms of signature: a complete ContentInfo, or bare SignedData, which is wrapped
// and decoded again when the first attempt fails. Another PKCS#7 content type gives null.
std::unique_ptr<PKCS7, Pkcs7Free> DecodeSignedData(const uint8_t *bytes, size_t size) {
  std::unique_ptr<PKCS7, Pkcs7Free> p7 = DecodeWhole(bytes, size);
  if (!p7) {
    std::vector<uint8_t> wrapped = WrapSignedData(bytes, size);
    p7 = DecodeWhole(wrapped.data(), wrapped.size());
  }
  if (p7 && !PKCS7_type_is_signed(p7.get())) p7.reset();
  return p7;
}

// Like DecodeWhole, refuses a certificate followed by extra bytes.
std::unique_ptr<X509, X509Free> DecodeCertificate(const uint8_t *bytes, size_t size) {
  if (size > LONG_MAX) return nullptr;
  const unsigned char *p = bytes;
  std::unique_ptr<X509, X509Free> cert(d2i_X509(nullptr, &p, long(size)));
  if (cert && size_t(p - bytes) != size) cert.reset();
  return cert;
}

// Each signer information's signature over data, by its signer (in the
// same order). PKCS7_verify would do this too, but leaks a buffer when the
// signed data is malformed.
bool SignaturesHold(PKCS7 *p7, STACK_OF(X509) *signers, const uint8_t *data, size_t size) {
  STACK_OF(PKCS7_SIGNER_INFO) *infos = PKCS7_get_signer_info(p7);
  // Signer informations and certificates are paired by index below, so their numbers must agree.
  // BIO_new_mem_buf takes an int length, hence the upper limit on size.
  if (!infos || sk_PKCS7_SIGNER_INFO_num(infos) != sk_X509_num(signers) || size > INT_MAX) return false;
  std::unique_ptr<BIO, BioFree> in(BIO_new_mem_buf(data, int(size)));
  if (!in) return false;
  BIO *chain = PKCS7_dataInit(p7, in.get());  // digest filters in front of in
  if (!chain) return false;
  char buffer[4096];
  // Reading to the end is what feeds the data through the digest filters; the bytes read are not
  // needed. Without this loop the signatures would be checked against digests of nothing.
  while (BIO_read(chain, buffer, sizeof buffer) > 0) {
  }
  bool ok = true;
  // Stops at the first signature that does not hold. The comparison with 1 matters because
  // libcrypto can also report an error with a negative value.
  for (int i = 0; ok && i < sk_PKCS7_SIGNER_INFO_num(infos); ++i)
    ok = PKCS7_signatureVerify(chain, p7, sk_PKCS7_SIGNER_INFO_value(infos, i), sk_X509_value(signers, i)) == 1;
  // Releases the filters that PKCS7_dataInit put in front, but stops at in, which its unique_ptr
  // frees.
  for (BIO *b = chain; b && b != in.get();) {
    BIO *next = BIO_pop(b);
    BIO_free(b);
    b = next;
  }
  return ok;
}

} // namespace

// True when the bytes are exactly one DER certificate. Neither its dates nor its issuer are looked
// at.
bool IsX509Certificate(const uint8_t *bytes, size_t size) { return DecodeCertificate(bytes, size) != nullptr; }

namespace {

// The signature of p7 over data holds, and each signer's certificate is one
// of the X.509 certificates among trusted or chains to one through the
// certificates p7 carries. signers, when given, receives p7's signers.
bool SignedByTrusted(PKCS7 *p7, const uint8_t *data, size_t size, const std::vector<SignatureEntry> &trusted,
                     std::unique_ptr<STACK_OF(X509), SignersFree> *signersOut = nullptr) {
  static const EFI_GUID x509 = EFI_CERT_X509_GUID;
  std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
  if (!store) return false;
  bool anyTrusted = false;
  for (const SignatureEntry &e : trusted) {
    // The lists may hold other kinds of entry, such as hashes; those cannot anchor a chain and are
    // passed over.
    if (!(e.Type == x509)) continue;
    std::unique_ptr<X509, X509Free> cert = DecodeCertificate(e.Data, e.Size);
    // The store takes its own reference, so cert can be released at the end of each round.
    if (cert && X509_STORE_add_cert(store.get(), cert.get()) == 1) anyTrusted = true;
  }
  // An empty list, or one without a usable certificate, trusts nobody.
  if (!anyTrusted) return false;
  // The signature itself (digest and signer key) first, then each signer's chain.
  std::unique_ptr<STACK_OF(X509), SignersFree> signers(PKCS7_get0_signers(p7, nullptr, 0));
  if (!signers || sk_X509_num(signers.get()) == 0 || !SignaturesHold(p7, signers.get(), data, size))
    return false;
  // Certificates carried by the signature serve as possible links in a chain. They are not trusted
  // in themselves; a chain must still end in the store.
  STACK_OF(X509) *carried = p7->d.sign->cert;
  for (int i = 0; i < sk_X509_num(signers.get()); ++i) {
    std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), sk_X509_value(signers.get(), i), carried) != 1)
      return false;
    // PARTIAL_CHAIN lets a trusted certificate end the chain even if it is not self-signed, so a
    // listed intermediate or signer certificate is enough. NO_CHECK_TIME leaves validity dates out
    // of the decision.
    X509_STORE_CTX_set_flags(ctx.get(), X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_NO_CHECK_TIME);
    X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_ANY);
    if (X509_verify_cert(ctx.get()) != 1) return false;
  }
  // The stack's certificates belong to p7, so the caller must keep p7 alive while using them.
  if (signersOut) *signersOut = std::move(signers);
  return true;
}

// One DER element at p (before end): its tag and value; p moves past it.
bool DerElement(const uint8_t *&p, const uint8_t *end, uint8_t &tag, const uint8_t *&value, size_t &length) {
  if (end - p < 2) return false;
  tag = p[0];
  size_t n = p[1];
  p += 2;
  // In the long form the low seven bits count the length bytes that follow: 82 01 2C gives two
  // digits and n = 0x12C = 300. A count of 0, DER's excluded indefinite form, is refused, as are
  // more than four digits.
  if (n & 0x80) {
    size_t digits = n & 0x7f;
    if (digits == 0 || digits > 4 || size_t(end - p) < digits) return false;
    n = 0;
    for (size_t i = 0; i < digits; ++i) n = n << 8 | *p++;
  }
  // Compares with the bytes remaining instead of computing p + n, which could point beyond the
  // buffer.
  if (size_t(end - p) < n) return false;
  value = p;
  length = n;
  p += n;
  return true;
}

// The SHA-256 digest an Authenticode SpcIndirectDataContent (its value, the
// bytes the signature covers) names; false for another digest algorithm.
bool IndirectDataDigest(const uint8_t *content, size_t size, const uint8_t *&digest) {
  static const uint8_t kSha256Oid[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
  const uint8_t *p = content, *end = content + size, *v;
  uint8_t tag;
  size_t n;
  // The first element is checked for its tag and stepped over; the digest is in the second.
  if (!DerElement(p, end, tag, v, n) || tag != 0x30) return false;  // SpcAttributeTypeAndOptionalValue
  if (!DerElement(p, end, tag, v, n) || tag != 0x30) return false;  // DigestInfo
  const uint8_t *q = v, *qend = v + n, *alg, *oid, *octets;
  size_t algSize, oidSize, octetsSize;
  if (!DerElement(q, qend, tag, alg, algSize) || tag != 0x30) return false;
  const uint8_t *a = alg;
  // Parsing stops after the algorithm identifier's OID, so parameters that follow it are not
  // examined.
  if (!DerElement(a, alg + algSize, tag, oid, oidSize) || tag != 0x06 || oidSize != sizeof kSha256Oid ||
      memcmp(oid, kSha256Oid, oidSize) != 0)
    return false;
  // The fixed length of 32 is what allows VerifyImage to compare 32 bytes. digest points into
  // content and is valid as long as content is.
  if (!DerElement(q, qend, tag, octets, octetsSize) || tag != 0x04 || octetsSize != 32) return false;
  digest = octets;
  return true;
}

bool Verify(const uint8_t *signature, size_t signatureSize, const std::vector<uint8_t> &data,
            const std::vector<SignatureEntry> &trusted) {
  std::unique_ptr<PKCS7, Pkcs7Free> p7 = DecodeSignedData(signature, signatureSize);
  // The signature must not carry content of its own, so that what is verified is the data the
  // caller passed.
  if (!p7 || !PKCS7_get_detached(p7.get())) return false;
  return SignedByTrusted(p7.get(), data.data(), data.size(), trusted);
}

bool VerifyImage(const uint8_t *signature, size_t signatureSize, const uint8_t imageDigest[32],
                 const std::vector<SignatureEntry> &allowed, const std::vector<SignatureEntry> &forbidden) {
  static const EFI_GUID x509 = EFI_CERT_X509_GUID;
  // Here the complete ContentInfo is required; bare SignedData is not wrapped as it is in Verify.
  std::unique_ptr<PKCS7, Pkcs7Free> p7 = DecodeWhole(signature, signatureSize);
  if (!p7 || !PKCS7_type_is_signed(p7.get()) || !p7->d.sign->contents) return false;
  PKCS7 *inner = p7->d.sign->contents;
  static const uint8_t kIndirectDataOid[] = {0x2b, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x01, 0x04};
  const ASN1_OBJECT *type = inner->type;
  // The type has to match before d.other is read, because d is a union whose valid member depends
  // on it.
  if (!type || OBJ_length(type) != sizeof kIndirectDataOid ||
      memcmp(OBJ_get0_data(type), kIndirectDataOid, sizeof kIndirectDataOid) != 0 || !inner->d.other ||
      inner->d.other->type != V_ASN1_SEQUENCE)
    return false;
  const ASN1_STRING *sequence = inner->d.other->value.sequence;
  const uint8_t *p = ASN1_STRING_get0_data(sequence), *value, *digest;
  uint8_t tag;
  size_t length;
  // Ties the signature to this image: the digest named in the signed content must equal
  // imageDigest, and that same content is then verified as signed.
  if (!DerElement(p, p + ASN1_STRING_length(sequence), tag, value, length) || tag != 0x30 ||
      !IndirectDataDigest(value, length, digest) || memcmp(digest, imageDigest, 32) != 0)
    return false;
  // What is signed is the content's value, without its tag and length.
  std::unique_ptr<STACK_OF(X509), SignersFree> signers;
  if (!SignedByTrusted(p7.get(), value, length, allowed, &signers)) return false;
  // A signer is refused when its DER encoding equals a forbidden X.509 entry byte for byte, and
  // one such signer refuses the image even if the others are allowed.
  for (int i = 0; i < sk_X509_num(signers.get()); ++i) {
    unsigned char *der = nullptr;
    int n = i2d_X509(sk_X509_value(signers.get(), i), &der);
    bool revoked = false;
    for (const SignatureEntry &e : forbidden)
      revoked = revoked || (e.Type == x509 && n > 0 && e.Size == size_t(n) && memcmp(e.Data, der, e.Size) == 0);
    // i2d_X509 allocated the buffer, so it is freed before the possible return below.
    OPENSSL_free(der);
    if (revoked) return false;
  }
  return true;
}

} // namespace

bool VerifyDetachedSignature(const uint8_t *signature, size_t signatureSize,
                             const std::vector<uint8_t> &data,
                             const std::vector<SignatureEntry> &trusted) {
  // The result is stored first so that the queue is cleared whichever way Verify returns.
  bool ok = Verify(signature, signatureSize, data, trusted);
  ERR_clear_error();  // a refusal leaves nothing queued for the next check
  return ok;
}

bool VerifyImageSignature(const uint8_t *signature, size_t signatureSize, const uint8_t imageDigest[32],
                          const std::vector<SignatureEntry> &allowed, const std::vector<SignatureEntry> &forbidden) {
  bool ok = VerifyImage(signature, signatureSize, imageDigest, allowed, forbidden);
  ERR_clear_error();
  return ok;
}

} // namespace emu
