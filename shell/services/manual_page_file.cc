// Manual files: read in blocks, split into lines, and cut as page text.
#include "shell/services/manual_page_file.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/services/manual_page_text.h"
#include "shell/services/text_builder.h"

namespace {

constexpr UINTN kBlockBytes = 16 * 1024;

// The characters of a manual file, at most kManualFileReadLimit bytes.
struct ManualFileSource {
  EFI_FILE_PROTOCOL *File;
  UINT8 *Block;
  UINTN Used, Filled;
  UINT64 Taken;  // bytes read from the file so far
  bool Ascii;
  bool Ended;
};

bool Refill(ManualFileSource *Source) {
  if (Source->Ended || Source->Taken >= kManualFileReadLimit) return false;
  UINTN kept = Source->Filled - Source->Used;  // at most one byte: half a character
  if (kept) Source->Block[0] = Source->Block[Source->Used];
  UINTN size = kBlockBytes - kept;
  if (size > kManualFileReadLimit - Source->Taken) size = static_cast<UINTN>(kManualFileReadLimit - Source->Taken);
  Source->Used = 0;
  Source->Filled = kept;
  if (EFI_ERROR(Source->File->Read(Source->File, &size, Source->Block + kept)) || size == 0) {
    Source->Ended = true;
    return false;
  }
  if (size > kBlockBytes - kept) size = kBlockBytes - kept;  // a file object that says it read more
  Source->Filled += size;
  Source->Taken += size;
  return true;
}

bool NextChar(ManualFileSource *Source, CHAR16 *C) {
  UINTN need = Source->Ascii ? 1 : 2;
  while (Source->Filled - Source->Used < need)
    if (!Refill(Source)) return false;
  const UINT8 *at = Source->Block + Source->Used;
  *C = Source->Ascii ? at[0] : static_cast<CHAR16>(at[0] | at[1] << 8);
  Source->Used += need;
  return true;
}

// The next line into Line (kManualFileLineLength characters at most, then
// terminated), without its line end. A line ends at LF or CR, as in page
// texts (CR LF gives an empty line after it, which the cutter skips); null
// characters are dropped. False at the end.
bool NextLine(ManualFileSource *Source, CHAR16 *Line, UINTN *Length) {
  UINTN n = 0;
  bool any = false;
  CHAR16 c = 0;
  while (NextChar(Source, &c)) {
    any = true;
    if (c == u'\n' || c == u'\r') break;
    if (c != 0 && n < kManualFileLineLength) Line[n++] = c;
  }
  Line[n] = 0;
  *Length = n;
  return any;
}

}  // namespace

EFI_STATUS ReadManualPageFromFile(EFI_FILE_PROTOCOL *File, const CHAR16 *Command, const CHAR16 *Sections,
                                  CHAR16 **Text) {
  if (!File || !Command || !Text) return EFI_INVALID_PARAMETER;
  *Text = nullptr;
  OwnedPool<UINT8> block(static_cast<UINT8 *>(rt::Allocate(kBlockBytes)));
  OwnedPool<CHAR16> line(static_cast<CHAR16 *>(rt::Allocate((kManualFileLineLength + 1) * sizeof(CHAR16))));
  if (!block || !line) return EFI_OUT_OF_RESOURCES;
  ManualFileSource source{File, block.get(), 0, 0, 0, true, false};
  // A byte-order mark makes the file UCS-2; otherwise its first bytes are text.
  if (Refill(&source) && source.Filled >= 2 && source.Block[0] == 0xFF && source.Block[1] == 0xFE) {
    source.Ascii = false;
    source.Used = 2;
  }
  TextBuilder out;
  ManualSectionCutter cutter;
  StartManualSectionCutter(&cutter, Sections, &out, kManualPageMaxLength);
  bool inPage = false;
  UINTN length = 0;
  while (NextLine(&source, line.get(), &length)) {
    if (!inPage) {
      inPage = IsManualFileTitle(line.get(), length, Command);
      continue;
    }
    if (!CutManualLine(&cutter, line.get(), length)) break;
  }
  if (out.Failed()) return EFI_OUT_OF_RESOURCES;
  if (!cutter.Copied) return EFI_NOT_FOUND;
  *Text = out.Take();
  return *Text ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}
