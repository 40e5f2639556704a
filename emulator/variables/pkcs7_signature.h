// Checks PKCS#7 signatures: of authenticated variable writes and of
// Authenticode-signed images (OpenSSL's libcrypto; the emulator only).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emulator/variables/signature_list.h"

namespace emu {

// True when signature (DER PKCS#7 SignedData, with or without its
// ContentInfo) is a valid detached signature of data whose signer's
// certificate is, or chains through the certificates the signature carries
// to, one of the X.509 certificates among trusted (other entries are
// ignored). Certificate validity dates and key purposes are not checked: a
// firmware has no trusted clock, and the key databases say what is trusted.
bool VerifyDetachedSignature(const uint8_t *signature, size_t signatureSize,
                             const std::vector<uint8_t> &data,
                             const std::vector<SignatureEntry> &trusted);

// True when signature (DER PKCS#7 ContentInfo of an Authenticode
// signature) names imageDigest as the image's SHA-256 digest, its signature
// over that content holds, its signer chains to a certificate of allowed
// as above, and no signer's certificate is an X.509 entry of forbidden.
bool VerifyImageSignature(const uint8_t *signature, size_t signatureSize, const uint8_t imageDigest[32],
                          const std::vector<SignatureEntry> &allowed, const std::vector<SignatureEntry> &forbidden);

// True when bytes are one DER X.509 certificate, nothing after it.
bool IsX509Certificate(const uint8_t *bytes, size_t size);

} // namespace emu
