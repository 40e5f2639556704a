// Fuzzes smbiosview's structure walk and decoders over a table in a heap
// block of exactly its size: counting, statistics, handle lookup, strings
// and every type's decode at the raw and the decoded show levels stay
// inside the table.
//
// Input: the table's major and minor version, then the structure table.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "emulator/hii/hii_database.h"
#include "shell/commands/debug/smbios_decode.h"
#include "shell/services/messages.h"
#include "shell_fuzz_firmware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  BringUpShellFuzzFirmware();
  static bool registered = false;
  if (!registered) {
    if (emu::StartHii(emu::Machine{}) != EFI_SUCCESS ||
        RegisterMessagePackage(MessagePackage::Debug1) != EFI_SUCCESS) {
      abort();
    }
    registered = true;
  }
  if (size < 2) return 0;
  std::vector<uint8_t> table(data + 2, data + size);
  SmbiosTableView view = {table.data(), table.size()};
  UINTN count = 0;
  if (CountSmbios3Structures(view, &count) && count == 0) abort();
  std::vector<SmbiosStatistics> records(64);
  UINTN n = BuildSmbiosStatistics(view, records.data(), records.size());
  UINTN end = 0;
  for (UINTN i = 0; i < n; i++) {
    if (records[i].Offset != end || records[i].Offset + records[i].Length > table.size()) abort();
    end += records[i].Length;
    SmbiosStructureView s;
    if (!ReadSmbiosStructureAt(view, records[i].Offset, &s)) abort();
    SmbiosStructureView found;
    if (!FindSmbiosHandle(view, s.Handle, n, &found) || found.Handle != s.Handle) abort();
    for (UINT8 level : {UINT8(SmbiosShowNormal), UINT8(SmbiosShowAll)}) {
      SmbiosDecodeContext context = {level, data[0], data[1]};
      DecodeSmbiosStructure(s, context);
    }
  }
  return 0;
}
