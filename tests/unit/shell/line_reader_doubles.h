// For tests of the line reader: a file over bytes with the behaviours real
// file objects have (no positioning, short reads, a read that fails at some
// byte), and the reader of one character per Read the block reader must
// match call for call (status, text, size, ASCII flag, position).
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "firmware/runtime/image.h"
#include "shell/services/file_object.h"

namespace line_reader_test {

struct TestFile {
  EFI_FILE_PROTOCOL Protocol;
  std::vector<UINT8> Bytes;
  UINT64 Position = 0;
  bool Positionable = true;
  UINTN MaxRead = 0;          // most bytes one Read gives (0: no limit)
  UINT64 FailAt = ~0ull;      // a Read that reaches this byte fails...
  bool FailConsumes = false;  // ...after taking its bytes (as the ASCII wrapper does at a NUL)
  int Reads = 0;              // Read calls
};

inline TestFile *Of(EFI_FILE_PROTOCOL *This) { return reinterpret_cast<TestFile *>(This); }

inline EFI_STATUS EFIAPI TestRead(EFI_FILE_PROTOCOL *This, UINTN *Size, VOID *Buffer) {
  TestFile *f = Of(This);
  ++f->Reads;
  UINT64 left = f->Position < f->Bytes.size() ? f->Bytes.size() - f->Position : 0;
  UINT64 n = *Size < left ? *Size : left;
  if (f->MaxRead && n > f->MaxRead) n = f->MaxRead;
  bool fails = n && f->FailAt >= f->Position && f->FailAt < f->Position + n;
  if (fails && !f->FailConsumes) return EFI_DEVICE_ERROR;
  for (UINT64 i = 0; i < n; ++i) static_cast<UINT8 *>(Buffer)[i] = f->Bytes[f->Position + i];
  f->Position += n;
  *Size = static_cast<UINTN>(n);
  return fails ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}
inline EFI_STATUS EFIAPI TestGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
  if (!Of(This)->Positionable) return EFI_UNSUPPORTED;
  *Position = Of(This)->Position;
  return EFI_SUCCESS;
}
inline EFI_STATUS EFIAPI TestSetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
  if (!Of(This)->Positionable) return EFI_UNSUPPORTED;
  Of(This)->Position = Position;
  return EFI_SUCCESS;
}
inline EFI_STATUS EFIAPI TestClose(EFI_FILE_PROTOCOL *) { return EFI_SUCCESS; }

inline void Init(TestFile *File, const std::vector<UINT8> &Bytes) {
  File->Protocol = {};
  File->Protocol.Revision = EFI_FILE_PROTOCOL_REVISION;
  File->Protocol.Close = TestClose;
  File->Protocol.Read = TestRead;
  File->Protocol.GetPosition = TestGetPosition;
  File->Protocol.SetPosition = TestSetPosition;
  File->Bytes = Bytes;
}

// The reader of one character per Read, as the shell had it.
inline EFI_STATUS ReferenceReadFileLine(EFI_FILE_PROTOCOL *File, CHAR16 *Buffer, UINTN *BufferSize,
                                        BOOLEAN Truncate, BOOLEAN *IsAscii) {
  if (!File || !BufferSize || !IsAscii || (!Buffer && *BufferSize)) return EFI_INVALID_PARAMETER;
  UINT64 position = 0;
  bool positioned = !EFI_ERROR(File->GetPosition(File, &position));
  if (IsAsciiFileWrapper(File)) {
    *IsAscii = FALSE;
  } else if (positioned && position == 0) {
    UINT8 mark[2] = {};
    UINTN size = sizeof(mark);
    EFI_STATUS status = File->Read(File, &size, mark);
    if (!EFI_ERROR(status) && size == 2 && mark[0] == 0xFF && mark[1] == 0xFE) {
      *IsAscii = FALSE;
      position = 2;
    } else {
      *IsAscii = TRUE;
      File->SetPosition(File, 0);
    }
  }
  UINT64 lineStart = position;
  UINTN room = *BufferSize / sizeof(CHAR16);
  UINTN stored = 0, read = 0;
  bool fits = true, endOfFile = false;
  for (;;) {
    CHAR16 c = 0;
    UINTN size = *IsAscii ? 1 : 2;
    EFI_STATUS status = File->Read(File, &size, &c);
    if (EFI_ERROR(status) || size == 0) {
      endOfFile = true;
      break;
    }
    if (*IsAscii) c &= 0xFF;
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
    if (!Truncate && positioned) {
      for (;;) {
        CHAR16 c = 0;
        UINTN size = *IsAscii ? 1 : 2;
        if (EFI_ERROR(File->Read(File, &size, &c)) || size == 0) break;
        if (*IsAscii) c &= 0xFF;
        if (c == u'\n') break;
        ++read;
      }
      File->SetPosition(File, lineStart);
    }
    *BufferSize = (read + 1) * sizeof(CHAR16);
    if (Buffer && room) Buffer[room - 1 < stored ? room - 1 : stored] = 0;
    return EFI_BUFFER_TOO_SMALL;
  }
  while (stored && Buffer[stored - 1] == u'\r') --stored;
  if (room) Buffer[stored] = 0;
  if (endOfFile) return EFI_END_OF_FILE;
  return EFI_SUCCESS;
}

inline std::u16string Number(UINT64 Value) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<CHAR16>(u'0' + Value % 10));
    Value /= 10;
  } while (Value);
  return digits;
}

using LineReader = EFI_STATUS (*)(EFI_FILE_PROTOCOL *, CHAR16 *, UINTN *, BOOLEAN, BOOLEAN *);

// What a reader made of a file, call after call, until the file stays where
// it is for two calls in a row (or Calls calls).
inline std::u16string Transcript(LineReader Reader, TestFile *File, bool ThroughAsciiWrapper,
                                 UINTN Room, bool Truncate, UINTN Calls) {
  EFI_FILE_PROTOCOL *file = &File->Protocol;
  if (ThroughAsciiWrapper) file = CreateAsciiFileWrapper(file);
  std::u16string out;
  std::vector<CHAR16> buffer(Room ? Room : 1);
  BOOLEAN ascii = FALSE;
  int still = 0;
  for (UINTN call = 0; call < Calls && still < 2; ++call) {
    UINT64 before = File->Position;
    std::memset(buffer.data(), 0x5A, buffer.size() * sizeof(CHAR16));  // what the reader did not write
    UINTN size = Room * sizeof(CHAR16);
    EFI_STATUS status = Reader(file, Room ? buffer.data() : nullptr, &size, Truncate, &ascii);
    std::u16string text;
    for (UINTN i = 0; i < Room && buffer[i]; ++i) text += buffer[i];
    out += u"[" + Number(status & 0x3F) + (ascii ? u" A" : u" U") + u" size " + Number(size) + u" at " +
           Number(File->Position) + u"] " + text + u"\n";
    still = File->Position == before ? still + 1 : 0;
  }
  if (ThroughAsciiWrapper) file->Close(file);
  return out;
}

// The same for the block reader and the reference over two copies of a file.
struct Comparison {
  std::u16string Block, Reference;
  int BlockReads = 0, ReferenceReads = 0;
};
inline Comparison Compare(const TestFile &Shape, bool ThroughAsciiWrapper, UINTN Room, bool Truncate,
                          UINTN Calls) {
  TestFile a = Shape, b = Shape;
  Init(&a, Shape.Bytes);
  Init(&b, Shape.Bytes);
  Comparison c;
  c.Block = Transcript(ReadFileLine, &a, ThroughAsciiWrapper, Room, Truncate, Calls);
  c.Reference = Transcript(ReferenceReadFileLine, &b, ThroughAsciiWrapper, Room, Truncate, Calls);
  c.BlockReads = a.Reads;
  c.ReferenceReads = b.Reads;
  return c;
}

// What ReadFileLines hands over (Whole) or a loop of ReadFileLineGrow, the
// way callers had it, makes of a file: each line with its number, then the
// status, the last line number and the file's position.
inline std::u16string LinesTranscript(bool Whole, TestFile *File, bool ThroughAsciiWrapper) {
  EFI_FILE_PROTOCOL *file = &File->Protocol;
  if (ThroughAsciiWrapper) file = CreateAsciiFileWrapper(file);
  std::u16string out;
  auto take = [](void *Context, UINT64 LineNumber, const CHAR16 *Text) -> EFI_STATUS {
    auto *o = static_cast<std::u16string *>(Context);
    *o += Number(LineNumber) + u": " + std::u16string(Text) + u"\n";
    return EFI_SUCCESS;
  };
  UINT64 lines = 0;
  EFI_STATUS status = EFI_SUCCESS;
  if (Whole) {
    status = ReadFileLines(file, take, &out, &lines);
  } else {
    CHAR16 *buffer = nullptr;
    UINTN size = 0;
    BOOLEAN ascii = FALSE;
    for (;;) {
      status = ReadFileLineGrow(file, &buffer, &size, &ascii);
      if (status == EFI_END_OF_FILE) {
        status = EFI_SUCCESS;
        break;
      }
      ++lines;
      if (EFI_ERROR(status)) break;
      take(&out, lines, buffer);
    }
    rt::Free(buffer);
  }
  out += u"[" + Number(status & 0x3F) + u" lines " + Number(lines) + u" at " + Number(File->Position) + u"]";
  if (ThroughAsciiWrapper) file->Close(file);
  return out;
}

inline Comparison CompareLines(const TestFile &Shape, bool ThroughAsciiWrapper) {
  TestFile a = Shape, b = Shape;
  Init(&a, Shape.Bytes);
  Init(&b, Shape.Bytes);
  Comparison c;
  c.Block = LinesTranscript(true, &a, ThroughAsciiWrapper);
  c.Reference = LinesTranscript(false, &b, ThroughAsciiWrapper);
  return c;
}

}  // namespace line_reader_test
