// The [secure-boot] section of machine files (docs/machine.md).
#pragma once
#include <string>

#include "emulator/variables/secure_boot_desc.h"

namespace emu {

// One key of [secure-boot]; false with a message for an unknown key or a
// bad value. Key files (pk, kek, db, dbx; relative to baseDir) hold
// signature lists (as cert-to-efi-sig-list writes them) or X.509
// certificates (DER, or PEM with one or more), which become one X.509 list
// each; PK must be one certificate.
bool ApplySecureBootKey(const std::string &key, const std::string &value, const std::string &baseDir,
                        SecureBootDesc &desc, std::string &error);

} // namespace emu
