// Fuzzes the text editor's file loader: the input is a file's bytes. What
// it accepts must be lines with their terminators stripped, written back
// byte for byte by the saver (through a small staging block, so the flushes
// fall everywhere); search and replace-all then run over the lines.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "firmware/runtime/image.h"
#include "shell/editors/text/file_buffer.h"
#include "shell/editors/text/file_contents.h"
#include "shell_fuzz_firmware.h"

namespace {

// A file that keeps what is written to it.
struct CaptureFile {
  EFI_FILE_PROTOCOL Protocol;
  std::vector<uint8_t> Bytes;
};

EFI_STATUS EFIAPI CaptureWrite(EFI_FILE_PROTOCOL *This, UINTN *Size, VOID *Buffer) {
  auto *file = reinterpret_cast<CaptureFile *>(This);
  auto *bytes = static_cast<const uint8_t *>(Buffer);
  file->Bytes.insert(file->Bytes.end(), bytes, bytes + *Size);
  return EFI_SUCCESS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  BringUpShellFuzzFirmware();
  if (size > (1u << 20)) return 0;
  FileBuffer doc;
  if (InitializeFileBuffer(&doc) != EFI_SUCCESS) return 0;
  ListEntry lines;
  InitList(&lines);
  UINTN count = 0;
  EditFileType type = EditFileType::Ascii;
  EFI_STATUS status = DecodeFileContents(data, size, &type, &lines, &count);
  bool mark = size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
  if (status == EFI_LOAD_ERROR) {
    if (!mark || size % 2 == 0 || !IsListEmpty(&lines)) __builtin_trap();
    ReleaseFileBuffer(&doc);
    return 0;
  }
  if (EFI_ERROR(status)) __builtin_trap();
  if (ListLength(&lines) != count || (count == 0) != (size == 0)) __builtin_trap();
  if ((type == EditFileType::Unicode) != mark) __builtin_trap();
  LIST_FOR_EACH(link, &lines) {
    const TextLine *line = TextLineOf(link);
    if (line->Tag != kTextLineTag || line->Text[line->Length] != 0) __builtin_trap();
    for (UINTN i = 0; i < line->Length; ++i)
      if (line->Text[i] == 10 || line->Text[i] == 13) __builtin_trap();
    if ((link->Next == &lines) != (line->Ending == LineEnding::Default)) __builtin_trap();
  }

  CaptureFile out{};
  out.Protocol.Write = CaptureWrite;
  UINT8 staging[5];
  UINT64 written = 0;
  if (EncodeFileContents(&lines, type, &out.Protocol, staging, sizeof staging, &written) != EFI_SUCCESS)
    __builtin_trap();
  if (written != size || out.Bytes.size() != size || (size && memcmp(out.Bytes.data(), data, size) != 0))
    __builtin_trap();

  // The lines as a document: search and replace-all with a pattern taken
  // from the data, which must terminate and keep the document sound.
  if (count) {
    FreeTextLines(&doc.Lines);
    MoveTextLines(&doc.Lines, &lines);
    doc.LineCount = count;
    doc.ActiveLine = TextLineOf(doc.Lines.Next);
    CHAR16 pattern[3] = {static_cast<CHAR16>(size ? data[size - 1] : 'a'), 0, 0};
    if (pattern[0] == 0) pattern[0] = 'a';
    CHAR16 replacement[] = {pattern[0], pattern[0], 0};
    for (UINTN offset = 0; SearchFromCursor(&doc, pattern, offset) == EFI_SUCCESS; offset = 1) {
    }
    MoveCursorTo(&doc, 1, 1);
    UINTN replaced = 0;
    ReplaceAllFromCursor(&doc, pattern, replacement, &replaced);
  }
  FreeTextLines(&lines);
  ReleaseFileBuffer(&doc);
  return 0;
}
