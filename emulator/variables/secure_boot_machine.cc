// [secure-boot]: whether the key databases exist, and the machine keys.
#include "emulator/variables/secure_boot_machine.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "emulator/machine/machine_values.h"
#include "emulator/variables/pkcs7_signature.h"
#include "emulator/variables/signature_list.h"
#include "firmware/authenticated_variable.h"

namespace emu {
namespace {

// Owner of the signatures made from machine-key certificates.
constexpr EFI_GUID kMachineKeyOwner = {0x5a1f3c2e, 0x7b64, 0x4e0d, {0x9c, 0x58, 0x1d, 0x2e, 0x3f, 0x4a, 0x5b, 0x6c}};

// Appends one list holding one signature: list header, owner GUID, certificate. For an 800-byte
// certificate SignatureSize is 16 + 800 = 816 and SignatureListSize 28 + 816 = 844. The header
// size of 0 is what ParseSignatureLists demands for X.509.
void AppendX509List(std::vector<uint8_t> &out, const uint8_t *der, size_t size) {
  EFI_SIGNATURE_LIST list{EFI_CERT_X509_GUID, uint32_t(sizeof list + sizeof(EFI_GUID) + size), 0,
                          uint32_t(sizeof(EFI_GUID) + size)};
  const uint8_t *head = reinterpret_cast<const uint8_t *>(&list);
  const uint8_t *owner = reinterpret_cast<const uint8_t *>(&kMachineKeyOwner);
  out.insert(out.end(), head, head + sizeof list);
  out.insert(out.end(), owner, owner + sizeof(EFI_GUID));
  out.insert(out.end(), der, der + size);
}

// The PEM certificates of text as X.509 lists; false when there is none.
bool PemCertificates(const std::vector<uint8_t> &text, std::vector<uint8_t> &out) {
  // The BIO reads text in place without copying it, so text must stay unchanged until BIO_free.
  // LoadKeyFile's 1 MiB limit keeps the size within int.
  BIO *in = BIO_new_mem_buf(text.data(), int(text.size()));
  if (!in) return false;
  size_t count = 0;
  while (X509 *cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
    unsigned char *der = nullptr;
    // With der null, i2d_X509 allocates the buffer itself, so each round has to free it along with
    // the certificate.
    int n = i2d_X509(cert, &der);
    if (n > 0) {
      // Each certificate gets a list of its own, because all signatures of one list share a single
      // SignatureSize and certificates differ in length.
      AppendX509List(out, der, size_t(n));
      ++count;
    }
    OPENSSL_free(der);
    X509_free(cert);
  }
  BIO_free(in);
  // The loop ends when PEM_read_bio_X509 finds no further certificate, which leaves an error in
  // OpenSSL's queue. Clearing it keeps later OpenSSL calls from reporting it.
  ERR_clear_error();
  return count > 0;
}

// Tries the formats from strictest to loosest: signature lists, one DER certificate, then PEM
// text. Whatever the format, lists ends up as signature lists, so the checks after the conversion
// need only one form.
bool LoadKeyFile(const std::string &path, bool single, std::vector<uint8_t> &lists, std::string &error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return error = "key file " + path + " cannot be read", false;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (bytes.size() > 1024 * 1024) return error = "key file " + path + " is larger than 1 MiB", false;
  std::vector<SignatureEntry> entries;
  lists.clear();
  // The test for an empty file is needed because ParseSignatureLists accepts zero bytes as a valid
  // empty sequence.
  if (!bytes.empty() && ParseSignatureLists(bytes.data(), bytes.size(), entries)) lists = bytes;
  else if (IsX509Certificate(bytes.data(), bytes.size())) AppendX509List(lists, bytes.data(), bytes.size());
  else if (!PemCertificates(bytes, lists))
    return error = "key file " + path + " holds neither signature lists nor X.509 certificates", false;
  // A failed first parse may have left entries behind, which would spoil the count for the PK
  // test.
  entries.clear();
  ParseSignatureLists(lists.data(), lists.size(), entries);
  static const EFI_GUID x509 = EFI_CERT_X509_GUID;
  if (single && (entries.size() != 1 || !(entries[0].Type == x509) ||
                 !IsX509Certificate(entries[0].Data, entries[0].Size)))
    return error = "key file " + path + ": a PK is one X.509 certificate", false;
  // Measured after conversion, since the list headers and owner GUIDs count towards the value that
  // is stored.
  if (lists.size() > 32 * 1024) return error = "key file " + path + ": more than a variable holds (32 KiB)", false;
  return true;
}

} // namespace

bool ApplySecureBootKey(const std::string &key, const std::string &value, const std::string &baseDir,
                        SecureBootDesc &desc, std::string &error) {
  if (key == "enabled") {
    if (!ParseMachineBool(value, desc.Enabled)) return error = "'enabled' needs yes or no", false;
    return true;
  }
  if (key == "verify-images") {
    if (!ParseMachineBool(value, desc.VerifyImages)) return error = "'verify-images' needs yes or no", false;
    // Image checks need the databases, so yes also turns Enabled on, while no leaves it as it was.
    // Lines apply in order: a later "enabled = no" turns it off again.
    desc.Enabled = desc.Enabled || desc.VerifyImages;
    return true;
  }
  std::vector<uint8_t> *target = key == "pk" ? &desc.Pk : key == "kek" ? &desc.Kek
                                 : key == "db" ? &desc.Db : key == "dbx" ? &desc.Dbx : nullptr;
  if (!target) return error = "unknown key '" + key + "' in [secure-boot]", false;
  std::string path = ResolveMachinePath(baseDir, value);
  // LoadKeyFile clears its target first, so a repeated key replaces the earlier file's lists
  // instead of adding to them.
  if (!LoadKeyFile(path, target == &desc.Pk, *target, error)) return false;
  desc.Enabled = true;
  return true;
}

} // namespace emu
