// What the machine description says about Secure Boot ([secure-boot] in
// docs/machine.md).
#pragma once
#include <cstdint>
#include <vector>

namespace emu {

struct SecureBootDesc {
  bool Enabled = false;  // the key databases and mode variables exist
  bool VerifyImages = false;  // in user mode LoadImage checks images against db and dbx
  // Machine keys: signature lists enrolled at start when the store does not
  // hold that database (empty: none).
  std::vector<uint8_t> Pk, Kek, Db, Dbx;
};

} // namespace emu
