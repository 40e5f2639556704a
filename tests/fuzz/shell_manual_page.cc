// Fuzzes the manual-page reader: the input holds a command name, a section
// list (0xFFFF alone: none) and a page text, as UCS-2 split at null
// characters. The page is located and cut in memory, and the bytes of the
// page part are read as a manual file (ASCII, or UCS-2 after a byte-order
// mark). Checks for memory
// errors and leaks, and that what comes back is well formed.
#include <cstdint>
#include <cstring>
#include <vector>

#include "shell/services/manual_page_file.h"
#include "shell/services/manual_page_text.h"
#include "unit/common/pool_fixture.h"

namespace {

struct BytesFile {
  EFI_FILE_PROTOCOL Protocol;
  const uint8_t *Data;
  size_t Size, Position;
};

EFI_STATUS EFIAPI ReadBytes(EFI_FILE_PROTOCOL *This, UINTN *Size, VOID *Buffer) {
  auto *file = reinterpret_cast<BytesFile *>(This);
  size_t n = file->Size - file->Position;
  if (n > *Size) n = *Size;
  std::memcpy(Buffer, file->Data + file->Position, n);
  file->Position += n;
  *Size = n;
  return EFI_SUCCESS;
}

// Every result line ends in CR LF and holds neither CR nor LF inside.
void CheckResult(EFI_STATUS Status, const CHAR16 *Text) {
  if (EFI_ERROR(Status)) {
    if (Text) __builtin_trap();
    return;
  }
  if (!Text || !*Text) __builtin_trap();
  size_t n = 0;
  while (Text[n]) ++n;
  if (n > kManualPageMaxLength || n < 2 || Text[n - 2] != u'\r' || Text[n - 1] != u'\n') __builtin_trap();
  for (size_t i = 0; i + 1 < n; ++i)
    if ((Text[i] == u'\r') != (Text[i + 1] == u'\n')) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size > 64 * 1024) return 0;
  pool_fixture::Scope pool;
  std::vector<std::vector<CHAR16>> parts(1);
  size_t pageStart = Size;
  for (size_t i = 0; i + 1 < Size; i += 2) {
    CHAR16 c = static_cast<CHAR16>(Data[i] | Data[i + 1] << 8);
    if (c == 0 && parts.size() < 3) {
      parts.emplace_back();
      if (parts.size() == 3) pageStart = i + 2;
    } else {
      parts.back().push_back(c);
    }
  }
  while (parts.size() < 3) parts.emplace_back();
  for (auto &p : parts) p.push_back(0);
  const CHAR16 *command = parts[0].data();
  const CHAR16 *sections = parts[1][0] == 0xFFFF && parts[1][1] == 0 ? nullptr : parts[1].data();
  const CHAR16 *text = parts[2].data();

  CHAR16 *result = nullptr;
  CheckResult(ReadManualPageFromText(text, command, sections, &result), result);
  rt::Free(result);
  const CHAR16 *body = nullptr;
  if (LocateManualPage(text, command, &body) == EFI_SUCCESS && (body < text || body > text + parts[2].size()))
    __builtin_trap();
  IsManualFileTitle(text, parts[2].size() - 1, command);

  BytesFile file{{}, Data + pageStart, Size - pageStart, 0};
  file.Protocol.Read = ReadBytes;
  result = nullptr;
  CheckResult(ReadManualPageFromFile(&file.Protocol, command, sections, &result), result);
  rt::Free(result);
  if (file.Position > kManualFileReadLimit) __builtin_trap();
  if (pool.Leaked() != 0) __builtin_trap();
  return 0;
}
