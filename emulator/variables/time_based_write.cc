// The time-based authentication descriptor of a variable write.
#include "emulator/variables/time_based_write.h"

#include <cstring>

#include "firmware/authenticated_variable.h"

namespace emu {

// Splits an authenticated write into time stamp, signature and new value, and rebuilds the byte
// string that the signature was made over. ParseTimeBasedWrite copies only the time stamp; its
// other results point into the caller's data, which has to outlive them. SignedBytes then takes
// the parsed stamp and payload together with the variable's name, GUID and attributes, and
// TimestampLater orders the stamp against a stored one.
EFI_STATUS ParseTimeBasedWrite(const uint8_t *data, size_t size, TimeBasedWrite &out) {
  constexpr size_t kCertStart = offsetof(EFI_VARIABLE_AUTHENTICATION_2, AuthInfo);
  constexpr size_t kCertHeader = sizeof(WIN_CERTIFICATE_UEFI_GUID);
  if (!data || size < sizeof(EFI_VARIABLE_AUTHENTICATION_2)) return EFI_INVALID_PARAMETER;
  EFI_VARIABLE_AUTHENTICATION_2 d;
  memcpy(&d, data, sizeof d);
  // Bounds dwLength on both sides before it is used, so none of the subtractions below can wrap.
  // The size test above already guarantees that size exceeds kCertStart.
  if (d.AuthInfo.Hdr.dwLength < kCertHeader || d.AuthInfo.Hdr.dwLength > size - kCertStart)
    return EFI_INVALID_PARAMETER;
  static const EFI_GUID pkcs7 = EFI_CERT_TYPE_PKCS7_GUID;
  if (d.AuthInfo.Hdr.wRevision != WIN_CERT_REVISION_2_0 ||
      d.AuthInfo.Hdr.wCertificateType != WIN_CERT_TYPE_EFI_GUID || !(d.AuthInfo.CertType == pkcs7))
    return EFI_SECURITY_VIOLATION;
  const EFI_TIME &t = d.TimeStamp;
  if (t.Pad1 || t.Nanosecond || t.TimeZone || t.Daylight || t.Pad2) return EFI_SECURITY_VIOLATION;
  out.Timestamp = t;
  out.Signature = data + kCertStart + kCertHeader;
  out.SignatureSize = d.AuthInfo.Hdr.dwLength - kCertHeader;
  out.Payload = data + kCertStart + d.AuthInfo.Hdr.dwLength;
  // Whatever follows the certificate is the value. It may be zero bytes long, which is how a
  // deletion arrives.
  out.PayloadSize = size - kCertStart - d.AuthInfo.Hdr.dwLength;
  return EFI_SUCCESS;
}

std::vector<uint8_t> SignedBytes(const CHAR16 *name, size_t nameLength, const EFI_GUID &guid,
                                 UINT32 attributes, const EFI_TIME &timestamp, const uint8_t *payload,
                                 size_t payloadSize) {
  std::vector<uint8_t> b;
  b.reserve(nameLength * 2 + 16 + 4 + 16 + payloadSize);
  auto add = [&b](const void *p, size_t n) {
    const uint8_t *bytes = static_cast<const uint8_t *>(p);
    b.insert(b.end(), bytes, bytes + n);
  };
  // The fields are joined without separators or lengths, and their order is part of what was
  // signed: any change here makes valid signatures fail.
  add(name, nameLength * 2);
  add(&guid, sizeof guid);
  add(&attributes, sizeof attributes);
  add(&timestamp, sizeof timestamp);
  if (payloadSize) add(payload, payloadSize);
  return b;
}

bool TimestampLater(const EFI_TIME &a, const EFI_TIME &b) {
  const unsigned x[] = {a.Year, a.Month, a.Day, a.Hour, a.Minute, a.Second};
  const unsigned y[] = {b.Year, b.Month, b.Day, b.Hour, b.Minute, b.Second};
  // The first differing field decides: 2024-01-31 is later than 2023-12-31 by its year alone.
  // Equal stamps give false.
  for (size_t i = 0; i < 6; ++i)
    if (x[i] != y[i]) return x[i] > y[i];
  return false;
}

} // namespace emu
