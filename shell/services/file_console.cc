// The static file objects: the null device and the console's input, output
// and error streams.
#include "firmware/runtime/image.h"
#include "shell/core/line_input.h"
#include "shell/core/shell_state.h"
#include "shell/services/file_object.h"

// Provides file protocol objects that live for the whole run and have no volume behind them, plus
// the stub methods they are built from. STATIC_FILE fills in the shared stubs, so each object
// differs only in its read and write functions. Output and error writes both go through
// WriteTextTo, which feeds a firmware text console, while input reads go to the line editor. The
// stubs have external linkage because the environment variable file uses them too.
EFI_STATUS EFIAPI FileOpenNotFound(EFI_FILE_PROTOCOL *, EFI_FILE_PROTOCOL **, CHAR16 *, UINT64, UINT64) {
  return EFI_NOT_FOUND;
}
// Serves as Close, Delete and Flush for the static objects: they own no memory, so they stay
// usable after being closed.
EFI_STATUS EFIAPI FileNothing(EFI_FILE_PROTOCOL *) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI FileGetPositionUnsupported(EFI_FILE_PROTOCOL *, UINT64 *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI FileSetPositionUnsupported(EFI_FILE_PROTOCOL *, UINT64) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI FileGetInfoUnsupported(EFI_FILE_PROTOCOL *, EFI_GUID *, UINTN *, VOID *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FileSetInfoUnsupported(EFI_FILE_PROTOCOL *, EFI_GUID *, UINTN, VOID *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FileReadUnsupported(EFI_FILE_PROTOCOL *, UINTN *, VOID *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI FileWriteUnsupported(EFI_FILE_PROTOCOL *, UINTN *, VOID *) { return EFI_UNSUPPORTED; }

namespace {

// Success with a size of zero is how a file reports its end, so a reader stops at once.
EFI_STATUS EFIAPI NulRead(EFI_FILE_PROTOCOL *, UINTN *BufferSize, VOID *) {
  if (!BufferSize) return EFI_INVALID_PARAMETER;
  *BufferSize = 0;
  return EFI_SUCCESS;
}
// The size is left as it was, which tells the caller that everything was taken.
EFI_STATUS EFIAPI NulWrite(EFI_FILE_PROTOCOL *, UINTN *BufferSize, VOID *) {
  return BufferSize ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

// Hands at most BufferSize bytes of text (to its terminator) to Out in
// pieces that each end with a terminator.
EFI_STATUS WriteTextTo(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out, const CHAR16 *Text, UINTN BufferSize) {
  if (!Out) return EFI_UNSUPPORTED;
  // OutputString takes no length, so each piece holds 128 characters plus a terminator; 300
  // characters go out as 128, 128 and 44.
  CHAR16 piece[129];
  UINTN count = BufferSize / sizeof(CHAR16);
  EFI_STATUS status = EFI_SUCCESS;
  for (UINTN i = 0; i < count && Text[i];) {
    UINTN n = 0;
    while (n < 128 && i < count && Text[i]) piece[n++] = Text[i++];
    piece[n] = 0;
    EFI_STATUS s = Out->OutputString(Out, piece);
    // A failed piece does not stop the rest; the last error is returned at the end. Warnings do
    // not count as errors here.
    if (EFI_ERROR(s)) status = s;
  }
  return status;
}

EFI_STATUS EFIAPI ConsoleOutWrite(EFI_FILE_PROTOCOL *, UINTN *BufferSize, VOID *Buffer) {
  if (!BufferSize || (!Buffer && *BufferSize)) return EFI_INVALID_PARAMETER;
  if (ShellState.StartupFlags.ConsoleOutOff) return EFI_UNSUPPORTED;
  const CHAR16 *text = static_cast<const CHAR16 *>(Buffer);
  UINTN size = *BufferSize;
  // A leading byte order mark is a file marker, not text to display, so it is skipped. The size
  // test comes first so that an empty or null buffer is never read.
  if (size >= sizeof(CHAR16) && text[0] == 0xFEFF) {
    ++text;
    size -= sizeof(CHAR16);
  }
  return WriteTextTo(rt::gST->ConOut, text, size);
}

// Unlike ConsoleOutWrite, this ignores ConsoleOutOff, so errors still appear when normal output is
// off, and it passes a byte order mark through.
EFI_STATUS EFIAPI ConsoleErrWrite(EFI_FILE_PROTOCOL *, UINTN *BufferSize, VOID *Buffer) {
  if (!BufferSize || (!Buffer && *BufferSize)) return EFI_INVALID_PARAMETER;
  return WriteTextTo(rt::gST->StdErr, static_cast<const CHAR16 *>(Buffer), *BufferSize);
}

EFI_STATUS EFIAPI ConsoleInRead(EFI_FILE_PROTOCOL *, UINTN *BufferSize, VOID *Buffer) {
  // The line editor.
  return ReadCommandLine(BufferSize, static_cast<CHAR16 *>(Buffer));
}

}  // namespace

// The initializer is positional and must follow the member order of EFI_FILE_PROTOCOL; the two
// FileNothing entries before ReadFn are Close and Delete. The four nulls are the extended calls,
// which these objects do not offer.
#define STATIC_FILE(ReadFn, WriteFn)                                                          \
  {EFI_FILE_PROTOCOL_REVISION, FileOpenNotFound, FileNothing, FileNothing, ReadFn, WriteFn,   \
   FileGetPositionUnsupported, FileSetPositionUnsupported, FileGetInfoUnsupported,           \
   FileSetInfoUnsupported, FileNothing, nullptr, nullptr, nullptr, nullptr}

// Reads are empty and writes vanish, yet both succeed, unlike the unsupported direction of the
// console objects below.
EFI_FILE_PROTOCOL NulFile = STATIC_FILE(NulRead, NulWrite);
EFI_FILE_PROTOCOL ConsoleInFile = STATIC_FILE(ConsoleInRead, FileWriteUnsupported);
EFI_FILE_PROTOCOL ConsoleOutFile = STATIC_FILE(FileReadUnsupported, ConsoleOutWrite);
EFI_FILE_PROTOCOL ConsoleErrFile = STATIC_FILE(FileReadUnsupported, ConsoleErrWrite);
