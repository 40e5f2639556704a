// Signature lists: bounds-checked parsing and the merge of an append write.
#include "emulator/variables/signature_list.h"

#include <cstring>

#include "firmware/authenticated_variable.h"

namespace emu {
namespace {

// The signature data size a known type must have; 0 for any (certificates),
// SIZE_MAX for a type with no fixed rule.
size_t FixedDataSize(const EFI_GUID &type) {
  static const EFI_GUID sha256 = EFI_CERT_SHA256_GUID, sha1 = EFI_CERT_SHA1_GUID,
                        rsa2048 = EFI_CERT_RSA2048_GUID, x509 = EFI_CERT_X509_GUID;
  if (type == sha256) return 32;
  if (type == sha1) return 20;
  if (type == rsa2048) return 256;
  if (type == x509) return 0;
  // SIZE_MAX makes ParseSignatureLists skip both the data size and the list header check, so lists
  // of other types pass if their sizes add up.
  return SIZE_MAX;
}

// The owner is left out of the comparison, so the same hash from a second owner counts as held.
// Sizes are compared before memcmp to keep it within both buffers.
bool Holds(const std::vector<SignatureEntry> &entries, const SignatureEntry &e) {
  for (const SignatureEntry &x : entries)
    if (x.Type == e.Type && x.Size == e.Size && memcmp(x.Data, e.Data, e.Size) == 0) return true;
  return false;
}

} // namespace

bool ParseSignatureLists(const uint8_t *data, size_t size, std::vector<SignatureEntry> &entries) {
  size_t pos = 0;
  while (pos < size) {
    size_t left = size - pos;
    if (left < sizeof(EFI_SIGNATURE_LIST)) return false;
    EFI_SIGNATURE_LIST list;
    // Copied out because a list may start at any byte offset, where reading it through a struct
    // pointer could be misaligned.
    memcpy(&list, data + pos, sizeof list);
    // The lower bound keeps the subtraction for body from wrapping and ensures that pos advances
    // on each round.
    if (list.SignatureListSize < sizeof list || list.SignatureListSize > left) return false;
    size_t body = list.SignatureListSize - sizeof list;
    if (list.SignatureHeaderSize > body) return false;
    body -= list.SignatureHeaderSize;
    // Refusing sizes up to 16 ensures at least one data byte after the owner and also keeps the
    // modulo from dividing by zero. Two SHA-256 signatures make a list of 124 bytes: body is 124 -
    // 28 = 96, SignatureSize 48, so two entries of 32 data bytes.
    if (list.SignatureSize <= sizeof(EFI_GUID) || body == 0 || body % list.SignatureSize) return false;
    size_t dataSize = list.SignatureSize - sizeof(EFI_GUID);
    size_t fixed = FixedDataSize(list.SignatureType);
    if (fixed != SIZE_MAX && (list.SignatureHeaderSize != 0 || (fixed && dataSize != fixed)))
      return false;
    const uint8_t *sig = data + pos + sizeof list + list.SignatureHeaderSize;
    for (size_t i = 0; i < body / list.SignatureSize; ++i, sig += list.SignatureSize) {
      SignatureEntry e;
      e.Type = list.SignatureType;
      memcpy(&e.Owner, sig, sizeof(EFI_GUID));
      // Points into data, so the entries are valid only while the caller keeps those bytes alive
      // and unmoved.
      e.Data = sig + sizeof(EFI_GUID);
      e.Size = dataSize;
      entries.push_back(e);
    }
    pos += list.SignatureListSize;
  }
  return true;
}

std::vector<uint8_t> MergeSignatureLists(const std::vector<uint8_t> &existing, const uint8_t *added,
                                         size_t addedSize) {
  // These entries point into existing and added, never into out, whose buffer may move as it
  // grows.
  std::vector<SignatureEntry> have;
  ParseSignatureLists(existing.data(), existing.size(), have);
  std::vector<uint8_t> out = existing;
  size_t pos = 0;
  while (addedSize - pos >= sizeof(EFI_SIGNATURE_LIST)) {
    EFI_SIGNATURE_LIST list;
    memcpy(&list, added + pos, sizeof list);
    std::vector<SignatureEntry> entries;
    if (list.SignatureListSize > addedSize - pos ||
        !ParseSignatureLists(added + pos, list.SignatureListSize, entries))
      break;
    // Kept as an offset rather than a pointer, since the inserts below may reallocate out.
    size_t start = out.size();
    const uint8_t *head = added + pos;
    // The header is copied with its old SignatureListSize, which is corrected once the number of
    // kept signatures is known.
    out.insert(out.end(), head, head + sizeof list + list.SignatureHeaderSize);
    for (const SignatureEntry &e : entries) {
      if (Holds(have, e)) continue;
      const uint8_t *owner = reinterpret_cast<const uint8_t *>(&e.Owner);
      out.insert(out.end(), owner, owner + sizeof(EFI_GUID));
      out.insert(out.end(), e.Data, e.Data + e.Size);
      have.push_back(e);  // a signature given twice in the same write is kept once
    }
    size_t listSize = out.size() - start;
    // Nothing beyond the headers was added, so the list is taken out again: ParseSignatureLists
    // would reject a list without signatures.
    if (listSize == sizeof list + list.SignatureHeaderSize) {
      out.resize(start);
    } else {
      // If one of two SHA-256 signatures was already held, the size becomes 28 + 48 = 76 instead
      // of 124.
      uint32_t size32 = uint32_t(listSize);
      memcpy(out.data() + start + offsetof(EFI_SIGNATURE_LIST, SignatureListSize), &size32, 4);
    }
    pos += list.SignatureListSize;
  }
  return out;
}

} // namespace emu
