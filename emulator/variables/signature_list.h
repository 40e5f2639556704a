// The EFI_SIGNATURE_LIST sequences that PK, KEK, db and dbx hold: parsed
// with every size checked against the bytes there are, and merged for an
// append write.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "firmware/uefi_base.h"

namespace emu {

// One signature of a list; Data points into the parsed bytes (without the
// owner GUID).
struct SignatureEntry {
  EFI_GUID Type;
  EFI_GUID Owner;
  const uint8_t *Data;
  size_t Size;
};

// Parses a sequence of signature lists that fills size bytes exactly: each
// list's sizes fit within it and the bytes left, its signatures fill it
// exactly, and the signatures of the known types have their sizes (32 bytes
// for SHA-256, 20 for SHA-1, 256 for RSA-2048, at least one byte for an
// X.509 certificate, no list header for these). false on the first fault;
// entries then holds what came before it. An empty sequence is valid.
bool ParseSignatureLists(const uint8_t *data, size_t size, std::vector<SignatureEntry> &entries);

// The lists of existing (valid) followed by those of added (valid), without
// the signatures that existing already holds (same type and data); a list
// left without signatures is dropped. What an append write stores.
std::vector<uint8_t> MergeSignatureLists(const std::vector<uint8_t> &existing, const uint8_t *added,
                                         size_t addedSize);

} // namespace emu
