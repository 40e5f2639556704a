// Reading text files line by line, UCS-2 (with a byte-order mark) or ASCII.
//
// A file that can be positioned is read ahead in blocks and, once the line is
// taken, positioned just past it (past its line feed), so each call leaves the
// file where a reader of one character at a time would have left it. Other
// files (console, variable) are read one character per Read.
#include "firmware/runtime/image.h"
#include "shell/services/file_object.h"

namespace {

// Most lines fit the first read; a longer one doubles the read up to a block.
constexpr UINTN kFirstReadBytes = 256;
constexpr UINTN kBlockBytes = 4096;

// The characters of a file from a start position on.
struct CharSource {
  EFI_FILE_PROTOCOL *File;
  bool Blocks;          // read ahead; false: one Read per character
  bool Ascii;           // one byte per character, else two
  UINT8 PositionStep;   // position advance per two-byte character (1 through the ASCII wrapper)
  bool ReadAhead;       // a block was read: the position needs setting when done
  UINT64 Position;      // file position of the next character handed out
  UINTN Used, Filled;   // bytes of Block handed out, bytes in Block
  UINTN NextRead;       // size of the next block read
  UINT8 Block[kBlockBytes];
};

void StartSource(CharSource *Source, EFI_FILE_PROTOCOL *File, bool Blocks, UINT64 Position) {
  Source->File = File;
  Source->Blocks = Blocks;
  Source->Ascii = false;
  Source->PositionStep = 2;
  Source->ReadAhead = false;
  Source->Position = Position;
  Source->Used = Source->Filled = 0;
  Source->NextRead = kFirstReadBytes;
}

// Reads the next block after the unused bytes (at most one: half a
// character). False when nothing more came. A failed read goes back to
// where the unused bytes start and reads one character at a time from
// there, so the failure shows at the character it belongs to.
bool Refill(CharSource *Source) {
  UINTN kept = Source->Filled - Source->Used;
  if (kept) Source->Block[0] = Source->Block[Source->Used];
  Source->Used = 0;
  Source->Filled = kept;
  const UINTN asked = Source->NextRead - kept;
  UINTN size = asked;
  if (Source->NextRead < kBlockBytes) Source->NextRead *= 2;
  Source->ReadAhead = true;
  EFI_STATUS status = Source->File->Read(Source->File, &size, Source->Block + kept);
  if (EFI_ERROR(status)) {
    Source->Blocks = false;
    Source->Used = Source->Filled = 0;
    Source->ReadAhead = false;
    if (EFI_ERROR(Source->File->SetPosition(Source->File, Source->Position))) return false;
    return true;
  }
  if (size > asked) size = asked;  // a reader that claims more than it was asked for
  Source->Filled = kept + size;
  return size != 0;
}

// The next character; false at the end of the data or on a read error.
bool NextChar(CharSource *Source, CHAR16 *Char) {
  for (;;) {
    if (!Source->Blocks) {
      CHAR16 c = 0;
      UINTN size = Source->Ascii ? 1 : 2;
      EFI_STATUS status = Source->File->Read(Source->File, &size, &c);
      if (EFI_ERROR(status) || size == 0) return false;
      *Char = Source->Ascii ? static_cast<CHAR16>(c & 0xFF) : c;
      return true;
    }
    UINTN left = Source->Filled - Source->Used;
    const UINT8 *at = Source->Block + Source->Used;
    if (Source->Ascii && left >= 1) {
      *Char = at[0];
      Source->Used += 1;
      Source->Position += 1;
      return true;
    }
    if (!Source->Ascii && left >= 2) {
      *Char = static_cast<CHAR16>(at[0] | (at[1] << 8));
      Source->Used += 2;
      Source->Position += Source->PositionStep;
      return true;
    }
    if (!Refill(Source)) {
      // A file that ends half-way through a character: that byte is the
      // last character.
      if (Source->Blocks && Source->Filled - Source->Used == 1) {
        *Char = Source->Block[Source->Used];
        Source->Used += 1;
        Source->Position += 1;
        return true;
      }
      return false;
    }
  }
}

// Positions the file just past the last character handed out.
void FinishSource(CharSource *Source) {
  if (Source->ReadAhead) Source->File->SetPosition(Source->File, Source->Position);
}

// At position 0: whether the file starts with the byte-order mark, which is
// then consumed (else nothing is).
bool TakeByteOrderMark(CharSource *Source) {
  if (Source->Blocks) {
    bool more = Refill(Source);
    if (Source->Blocks) {
      if (!more || Source->Filled < 2 || Source->Block[0] != 0xFF || Source->Block[1] != 0xFE) return false;
      Source->Used = 2;
      Source->Position = 2;
      return true;
    }
    if (!more) return false;
    // The block read failed: the mark alone may still read.
  }
  UINT8 mark[2] = {};
  UINTN size = sizeof(mark);
  EFI_STATUS status = Source->File->Read(Source->File, &size, mark);
  if (!EFI_ERROR(status) && size == 2 && mark[0] == 0xFF && mark[1] == 0xFE) {
    Source->Position = 2;
    return true;
  }
  Source->File->SetPosition(Source->File, 0);
  return false;
}

UINTN LineBytes(UINTN Characters) {
  const UINTN most = ~static_cast<UINTN>(0) / sizeof(CHAR16);
  return Characters < most ? (Characters + 1) * sizeof(CHAR16) : most * sizeof(CHAR16);
}

}  // namespace

EFI_STATUS ReadFileLine(EFI_FILE_PROTOCOL *File, CHAR16 *Buffer, UINTN *BufferSize,
                        BOOLEAN Truncate, BOOLEAN *IsAscii) {
  if (!File || !BufferSize || !IsAscii || (!Buffer && *BufferSize)) return EFI_INVALID_PARAMETER;
  UINT64 position = 0;
  bool positioned = !EFI_ERROR(File->GetPosition(File, &position));
  // Reading ahead needs going back: a file that cannot be set where it
  // already is gets one Read per character.
  bool blocks = positioned && !EFI_ERROR(File->SetPosition(File, position));
  CharSource source;
  StartSource(&source, File, blocks, position);
  bool wrapper = IsAsciiFileWrapper(File);
  if (wrapper) {
    // The wrapper already turns the bytes into UCS-2 characters, each one
    // byte of position.
    *IsAscii = FALSE;
    source.PositionStep = 1;
  } else if (positioned && position == 0) {
    *IsAscii = TakeByteOrderMark(&source) ? FALSE : TRUE;
  }
  source.Ascii = *IsAscii;
  UINT64 lineStart = source.Position;
  UINTN room = *BufferSize / sizeof(CHAR16);  // characters, terminator included
  UINTN stored = 0, read = 0;
  bool fits = true, endOfFile = false;
  for (;;) {
    CHAR16 c = 0;
    if (!NextChar(&source, &c)) {
      endOfFile = true;
      break;
    }
    if (c == u'\n') break;
    ++read;
    if (fits && stored + 1 < room) {
      Buffer[stored++] = c;
    } else {
      fits = false;
      if (!Truncate && !positioned) continue;
      if (!Truncate) break;
    }
  }
  if (!fits) {
    // Size of the whole line: without Truncate the rest is counted, then the
    // position goes back to the line's start; with Truncate it was consumed.
    if (!Truncate && positioned) {
      CHAR16 c = 0;
      while (NextChar(&source, &c) && c != u'\n') ++read;
      File->SetPosition(File, lineStart);
    } else {
      FinishSource(&source);
    }
    *BufferSize = LineBytes(read);
    if (Buffer && room) Buffer[room - 1 < stored ? room - 1 : stored] = 0;
    return EFI_BUFFER_TOO_SMALL;
  }
  FinishSource(&source);
  while (stored && Buffer[stored - 1] == u'\r') --stored;
  if (room) Buffer[stored] = 0;
  if (endOfFile) return EFI_END_OF_FILE;
  return EFI_SUCCESS;
}

EFI_STATUS ReadFileLineGrow(EFI_FILE_PROTOCOL *File, CHAR16 **Buffer, UINTN *BufferSize,
                            BOOLEAN *IsAscii) {
  if (!Buffer || !BufferSize) return EFI_INVALID_PARAMETER;
  for (;;) {
    if (!*Buffer || *BufferSize < sizeof(CHAR16)) {
      UINTN size = *BufferSize < 256 * sizeof(CHAR16) ? 256 * sizeof(CHAR16) : *BufferSize;
      rt::Free(*Buffer);
      *BufferSize = 0;
      *Buffer = static_cast<CHAR16 *>(rt::Allocate(size));
      if (!*Buffer) return EFI_OUT_OF_RESOURCES;
      *BufferSize = size;
    }
    UINTN got = *BufferSize;
    EFI_STATUS status = ReadFileLine(File, *Buffer, &got, FALSE, IsAscii);
    if (status == EFI_BUFFER_TOO_SMALL) {
      if (got <= *BufferSize) return EFI_DEVICE_ERROR;  // not positionable: the line is lost
      rt::Free(*Buffer);
      *Buffer = nullptr;
      *BufferSize = got;
      continue;
    }
    if (status == EFI_SUCCESS) return EFI_SUCCESS;
    if (status == EFI_END_OF_FILE && (*Buffer)[0]) return EFI_SUCCESS;
    return EFI_END_OF_FILE;
  }
}

CHAR16 *ReadFileLineAlloc(EFI_FILE_PROTOCOL *File, BOOLEAN *IsAscii) {
  CHAR16 *line = nullptr;
  UINTN size = 0;
  if (ReadFileLineGrow(File, &line, &size, IsAscii) == EFI_SUCCESS) return line;
  rt::Free(line);
  return nullptr;
}

namespace {

// Block size of a whole-file read.
constexpr UINTN kWholeReadBytes = 64 * 1024;

EFI_STATUS ReadLinesOneByOne(EFI_FILE_PROTOCOL *File, FileLineSink Take, void *Context,
                             UINT64 *LineNumber, BOOLEAN IsAscii) {
  CHAR16 *buffer = nullptr;
  UINTN bufferSize = 0;
  EFI_STATUS status;
  for (;;) {
    status = ReadFileLineGrow(File, &buffer, &bufferSize, &IsAscii);
    if (status == EFI_END_OF_FILE) {
      status = EFI_SUCCESS;
      break;
    }
    ++*LineNumber;
    if (EFI_ERROR(status)) break;
    status = Take(Context, *LineNumber, buffer);
    if (status != EFI_SUCCESS) break;
  }
  rt::Free(buffer);
  return status;
}

// The characters of the line being split, in a pool block it owns.
struct LineText {
  CHAR16 *Text;
  UINTN Room;    // characters, terminator included
  UINTN Stored;
};

// Room for More characters after those stored, and the terminator.
bool MakeRoom(LineText *Line, UINTN More) {
  if (Line->Room - Line->Stored > More) return true;
  UINTN room = Line->Room;
  while (room - Line->Stored <= More) {
    if (room > ~static_cast<UINTN>(0) / 4) return false;
    room *= 2;
  }
  auto *text = static_cast<CHAR16 *>(rt::Allocate(room * sizeof(CHAR16)));
  if (!text) return false;
  for (UINTN i = 0; i < Line->Stored; ++i) text[i] = Line->Text[i];
  rt::Free(Line->Text);
  Line->Text = text;
  Line->Room = room;
  return true;
}

bool PutChar(LineText *Line, CHAR16 C) {
  if (!MakeRoom(Line, 1)) return false;
  Line->Text[Line->Stored++] = C;
  return true;
}

// The line's trailing carriage returns dropped, handed to Take.
EFI_STATUS EndLine(LineText *Line, FileLineSink Take, void *Context, UINT64 *LineNumber) {
  while (Line->Stored && Line->Text[Line->Stored - 1] == u'\r') --Line->Stored;
  Line->Text[Line->Stored] = 0;
  Line->Stored = 0;
  ++*LineNumber;
  return Take(Context, *LineNumber, Line->Text);
}

}  // namespace

EFI_STATUS ReadFileLines(EFI_FILE_PROTOCOL *File, FileLineSink Take, void *Context,
                         UINT64 *LineNumber) {
  if (!File || !Take || !LineNumber) return EFI_INVALID_PARAMETER;
  *LineNumber = 0;
  UINT64 position = 1;
  if (IsAsciiFileWrapper(File) || EFI_ERROR(File->GetPosition(File, &position)) || position != 0 ||
      EFI_ERROR(File->SetPosition(File, 0)))
    return ReadLinesOneByOne(File, Take, Context, LineNumber, FALSE);
  auto *block = static_cast<UINT8 *>(rt::Allocate(kWholeReadBytes));
  LineText line = {static_cast<CHAR16 *>(rt::Allocate(256 * sizeof(CHAR16))), 256, 0};
  if (!block || !line.Text) {
    rt::Free(block);
    rt::Free(line.Text);
    *LineNumber = 1;  // no room to read the first line
    return EFI_OUT_OF_RESOURCES;
  }
  bool ascii = true, first = true, failed = false;
  int carry = -1;          // first byte of a character split between blocks
  UINT64 base = 0;         // file position of block[0]
  UINT64 lineStart = 0;    // file position of the line being split
  EFI_STATUS status = EFI_SUCCESS;
  auto handle = [&](CHAR16 c, UINTN end) -> bool {
    if (c != u'\n') {
      if (PutChar(&line, c)) return true;
      ++*LineNumber;
      status = EFI_OUT_OF_RESOURCES;
      return false;
    }
    lineStart = base + end;
    status = EndLine(&line, Take, Context, LineNumber);
    return status == EFI_SUCCESS;
  };
  for (bool going = true; going;) {
    UINTN size = kWholeReadBytes;
    if (EFI_ERROR(File->Read(File, &size, block)) || (first && size < 2)) {
      // The reader of one line at a time takes over where this line starts
      // and meets the failure (or the short start) at its own character.
      failed = true;
      break;
    }
    if (size > kWholeReadBytes) size = kWholeReadBytes;
    if (size == 0) break;
    UINTN i = 0;
    if (first) {
      first = false;
      ascii = !(block[0] == 0xFF && block[1] == 0xFE);
      if (!ascii) i = lineStart = 2;
    }
    if (ascii) {
      // Each run up to a line feed is copied at once.
      while (i < size && going) {
        UINTN end = i;
        while (end < size && block[end] != '\n') ++end;
        const UINTN run = end - i;
        if (!MakeRoom(&line, run)) {
          ++*LineNumber;
          status = EFI_OUT_OF_RESOURCES;
          going = false;
          break;
        }
        for (CHAR16 *to = line.Text + line.Stored; i < end; ++i) *to++ = block[i];
        line.Stored += run;
        if (end == size) break;
        going = handle(u'\n', ++i);
      }
    } else {
      if (carry >= 0) {
        going = handle(static_cast<CHAR16>(carry | (block[0] << 8)), 1);
        carry = -1;
        i = 1;
      }
      for (; i + 1 < size && going; i += 2)
        going = handle(static_cast<CHAR16>(block[i] | (block[i + 1] << 8)), i + 2);
      if (going && i < size) carry = block[i];
    }
    base += size;
  }
  if (!failed && status == EFI_SUCCESS) {
    // A file that ends half-way through a character: that byte is the last one.
    if ((carry < 0 || handle(static_cast<CHAR16>(carry), 0)) && line.Stored) {
      while (line.Stored && line.Text[line.Stored - 1] == u'\r') --line.Stored;
      if (line.Stored && line.Text[0]) status = EndLine(&line, Take, Context, LineNumber);
    }
  }
  rt::Free(block);
  rt::Free(line.Text);
  if (!failed) return status;
  if (EFI_ERROR(File->SetPosition(File, lineStart))) return EFI_SUCCESS;
  return ReadLinesOneByOne(File, Take, Context, LineNumber, ascii ? TRUE : FALSE);
}
