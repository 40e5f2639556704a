// Image verification against the image security databases.
#include "emulator/secure_boot/image_policy.h"

#include <cstring>
#include <vector>

#include "emulator/secure_boot/authenticode.h"
#include "emulator/variables/pkcs7_signature.h"
#include "emulator/variables/signature_list.h"
#include "firmware/authenticated_variable.h"

namespace emu {
namespace {

// length counts the characters of name without its terminator, as in u"dbx" with 3.
std::vector<SignatureEntry> Database(const VariableStore &store, const char16_t *name, size_t length) {
  static const EFI_GUID imageSecurity = EFI_IMAGE_SECURITY_DATABASE_GUID;
  std::vector<SignatureEntry> entries;
  VariableStore::View v;
  if (store.Peek(reinterpret_cast<const CHAR16 *>(name), length, imageSecurity, v) &&
      !ParseSignatureLists(v.Data->data(), v.Data->size(), entries))
    entries.clear();
  return entries;
}

bool HoldsDigest(const std::vector<SignatureEntry> &entries, const uint8_t digest[32]) {
  static const EFI_GUID sha256 = EFI_CERT_SHA256_GUID;
  // The size is tested before memcmp, which reads 32 bytes. Entries of another type, such as
  // certificates, do not match here.
  for (const SignatureEntry &e : entries)
    if (e.Type == sha256 && e.Size == 32 && memcmp(e.Data, digest, 32) == 0) return true;
  return false;
}

} // namespace

EFI_STATUS AuthorizeImage(const VariableStore &store, const uint8_t *file, size_t size) {
  AuthenticodeImage image;
  if (!ReadAuthenticodeImage(file, size, image)) return EFI_SECURITY_VIOLATION;
  std::vector<SignatureEntry> db = Database(store, u"db", 2), dbx = Database(store, u"dbx", 3);
  // The forbidden digests come first, so a match in dbx wins over any signature and over the same
  // digest in db.
  if (HoldsDigest(dbx, image.Sha256)) return EFI_SECURITY_VIOLATION;
  // One accepted signature is enough, and one that fails does not end the search.
  for (const AuthenticodeImage::Signature &s : image.Signatures)
    if (VerifyImageSignature(s.Data, s.Size, image.Sha256, db, dbx)) return EFI_SUCCESS;
  // Reached when no signature was accepted, or there is none: an unsigned image can load only by
  // its digest in db.
  return HoldsDigest(db, image.Sha256) ? EFI_SUCCESS : EFI_SECURITY_VIOLATION;
}

} // namespace emu
