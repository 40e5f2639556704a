// Decoding file bytes into editor lines and encoding lines back to bytes.
#include "shell/editors/text/file_contents.h"

namespace {

constexpr CHAR16 kCr = 13;
constexpr CHAR16 kLf = 10;

// This type and the next give the same indexing by character, so one template splits both file
// types.
struct AsciiUnits {
  const UINT8 *Bytes;
  CHAR16 operator[](UINTN I) const { return Bytes[I]; }
};
struct Utf16LeUnits {
  const UINT8 *Bytes;
  CHAR16 operator[](UINTN I) const {
    // The low byte comes first: 41 00 gives 0x0041. Reading single bytes also puts no alignment
    // demand on the data.
    return static_cast<CHAR16>(Bytes[2 * I] | (Bytes[2 * I + 1] << 8));
  }
};

template <typename Units>
TextLine *MakeLine(const Units &Data, UINTN Start, UINTN Length, LineEnding Ending) {
  TextLine *line = CreateTextLine(nullptr, 0, Length, Ending);
  if (!line) return nullptr;
  for (UINTN i = 0; i < Length; ++i) line->Text[i] = Data[Start + i];
  line->Text[Length] = 0;
  line->Length = Length;
  return line;
}

// Count units of Data into lines; Lines is left empty on failure.
template <typename Units>
EFI_STATUS SplitLines(const Units &Data, UINTN Count, ListEntry *Lines, UINTN *LineCount) {
  UINTN lines = 0, start = 0, i = 0;
  // The loop includes i == Count so that the end of the data closes the last line. "a", CR, LF,
  // "b" gives "a" with CrLf at i = 1, then "b" with Default at i = 4. A Count of 0 gives one empty
  // line.
  while (i <= Count) {
    LineEnding ending = LineEnding::Default;
    UINTN terminator = 0;
    if (i < Count) {
      CHAR16 c = Data[i];
      if (c != kCr && c != kLf) {
        ++i;
        continue;
      }
      // Two different characters form one ending, two equal ones do not: CR CR ends two lines. The
      // bound keeps the look-ahead inside the data.
      bool pair = i + 1 < Count && Data[i + 1] == (c == kCr ? kLf : kCr);
      ending = c == kCr ? (pair ? LineEnding::CrLf : LineEnding::Cr)
                        : (pair ? LineEnding::LfCr : LineEnding::Lf);
      terminator = pair ? 2 : 1;
    }
    TextLine *line = MakeLine(Data, start, i - start, ending);
    if (!line) {
      FreeTextLines(Lines);
      return EFI_OUT_OF_RESOURCES;
    }
    InsertTail(Lines, &line->Link);
    ++lines;
    // terminator is 0 at the end of the data, so without this break i would stay at Count and
    // empty lines would be added endlessly.
    if (i == Count) break;
    i += terminator;
    start = i;
  }
  *LineCount = lines;
  return EFI_SUCCESS;
}

// Collects bytes in the staging block and writes it out when full.
struct StagedWriter {
  EFI_FILE_PROTOCOL *File;
  UINT8 *Staging;
  UINTN Size;
  UINTN Used = 0;
  UINT64 Written = 0;
  // The first failure sticks here. Put returns nothing, so the encoder looks at this field between
  // lines and at the end.
  EFI_STATUS Status = EFI_SUCCESS;

  // Empties the block; after a failure the bytes are dropped.
  void Flush() {
    UINTN want = Used;
    // Reset even when nothing gets written, so that Put has room again after a failure.
    Used = 0;
    if (want == 0 || EFI_ERROR(Status)) return;
    // Write changes size to the number of bytes it took, so want keeps the number asked for, to
    // detect a short write.
    UINTN size = want;
    Status = File->Write(File, &size, Staging);
    if (!EFI_ERROR(Status) && size != want) Status = EFI_DEVICE_ERROR;
    if (!EFI_ERROR(Status)) Written += want;
  }
  void Put(UINT8 Byte) {
    if (Used == Size) Flush();
    Staging[Used++] = Byte;
  }
  void PutUnit(CHAR16 Unit, bool Unicode) {
    Put(static_cast<UINT8>(Unit));
    if (Unicode) Put(static_cast<UINT8>(Unit >> 8));
  }
};

void PutEnding(StagedWriter &Out, LineEnding Ending, bool Unicode) {
  switch (Ending) {
    case LineEnding::Lf: Out.PutUnit(kLf, Unicode); break;
    case LineEnding::Cr: Out.PutUnit(kCr, Unicode); break;
    case LineEnding::LfCr:
      Out.PutUnit(kLf, Unicode);
      Out.PutUnit(kCr, Unicode);
      break;
    case LineEnding::CrLf:
    // EncodeFileContents never passes Default, because it replaces it by the last real ending.
    case LineEnding::Default:
      Out.PutUnit(kCr, Unicode);
      Out.PutUnit(kLf, Unicode);
      break;
  }
}

}  // namespace

EFI_STATUS DecodeFileContents(const UINT8 *Data, UINTN Size, EditFileType *Type,
                              ListEntry *Lines, UINTN *LineCount) {
  *LineCount = 0;
  if (Size == 0) {
    *Type = EditFileType::Ascii;
    return EFI_SUCCESS;
  }
  if (Size >= 2 && Data[0] == 0xFF && Data[1] == 0xFE) {
    if (Size % 2) return EFI_LOAD_ERROR;
    *Type = EditFileType::Unicode;
    // The count is in characters, without the mark: the 6 bytes FF FE 41 00 0A 00 hold 2, giving
    // the lines "A" and "".
    return SplitLines(Utf16LeUnits{Data + 2}, (Size - 2) / 2, Lines, LineCount);
  }
  *Type = EditFileType::Ascii;
  return SplitLines(AsciiUnits{Data}, Size, Lines, LineCount);
}

EFI_STATUS EncodeFileContents(const ListEntry *Lines, EditFileType Type, EFI_FILE_PROTOCOL *File,
                              UINT8 *Staging, UINTN StagingSize, UINT64 *Written) {
  if (Written) *Written = 0;
  if (StagingSize < 2) return EFI_INVALID_PARAMETER;
  const bool unicode = Type == EditFileType::Unicode;
  StagedWriter out{File, Staging, StagingSize};
  // Sent low byte first, this becomes the mark FF FE that DecodeFileContents looks for.
  if (unicode) out.PutUnit(0xFEFF, true);
  LineEnding last = LineEnding::CrLf;
  LIST_FOR_EACH(link, Lines) {
    if (EFI_ERROR(out.Status)) break;
    const TextLine *line = TextLineOf(link);
    for (UINTN i = 0; i < line->Length; ++i) out.PutUnit(line->Text[i], unicode);
    // The last line gets no ending, which mirrors SplitLines: a file that ended with LF has an
    // empty last line, and the LF comes from the line before it.
    if (link->Next == Lines) break;
    if (line->Ending != LineEnding::Default) last = line->Ending;
    PutEnding(out, last, unicode);
  }
  // Put writes only when it meets a full block, so the remaining bytes go out here.
  out.Flush();
  if (Written) *Written = out.Written;
  return out.Status;
}
