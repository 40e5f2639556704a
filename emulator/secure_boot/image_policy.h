// Whether an image may load while Secure Boot is on: judged by its
// Authenticode digest and signatures against db and dbx.
#pragma once
#include <cstddef>
#include <cstdint>

#include "emulator/variables/variable_store.h"

namespace emu {

// EFI_SUCCESS when no dbx entry forbids the image (its SHA-256 digest, or
// the certificate of the signer that db vouches for) and db allows it: a
// signature whose signer is, or chains to, a db certificate, or the
// image's SHA-256 digest. EFI_SECURITY_VIOLATION otherwise, and for a file
// whose headers or certificate table do not lie within it.
EFI_STATUS AuthorizeImage(const VariableStore &store, const uint8_t *file, size_t size);

} // namespace emu
