// The data of a SetVariable call with
// EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS: an
// EFI_VARIABLE_AUTHENTICATION_2 descriptor (time stamp, PKCS#7 signature),
// then the new value. Parsing, the bytes the signature covers, and the
// time-stamp order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "firmware/system_table.h"

namespace emu {

// Views into the caller's data.
struct TimeBasedWrite {
  EFI_TIME Timestamp;
  const uint8_t *Signature;  // DER PKCS#7 SignedData (the certificate's CertData)
  size_t SignatureSize;
  const uint8_t *Payload;    // the value after the descriptor
  size_t PayloadSize;
};

// EFI_SUCCESS with out filled; EFI_INVALID_PARAMETER when the data cannot
// hold the descriptor it announces (shorter than the descriptor, a
// certificate length that does not fit); EFI_SECURITY_VIOLATION when the
// certificate is not a revision 2.0 WIN_CERT_TYPE_EFI_GUID certificate of
// type PKCS#7, or the time stamp's Pad1, Nanosecond, TimeZone, Daylight and
// Pad2 are not all zero.
EFI_STATUS ParseTimeBasedWrite(const uint8_t *data, size_t size, TimeBasedWrite &out);

// What the signature covers: the name (UCS-2, without its terminator), the
// vendor GUID, the attributes (UINT32, the append bit as given), the time
// stamp and the payload.
std::vector<uint8_t> SignedBytes(const CHAR16 *name, size_t nameLength, const EFI_GUID &guid,
                                 UINT32 attributes, const EFI_TIME &timestamp, const uint8_t *payload,
                                 size_t payloadSize);

// True when a is later than b (year down to second).
bool TimestampLater(const EFI_TIME &a, const EFI_TIME &b);

} // namespace emu
