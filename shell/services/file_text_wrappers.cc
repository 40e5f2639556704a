// Console text objects over a file, for a command whose console itself is
// redirected: text output written to the file, key strokes read from it.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/core/command_line.h"
#include "shell/services/file_object.h"
#include "shell/services/guids.h"

namespace {

// Builds UEFI console protocol objects that write text to an open file or read keys from one. Each
// Wrap function allocates a zeroed block with the protocol as its first member, fills in the
// callbacks and installs the protocol on a new handle. The callbacks receive that protocol pointer
// and cast it back to the block to reach the file. The matching Free function needs the pointer
// and handle that Wrap gave out. The file is not closed here and must stay open as long as its
// wrapper is in use.
struct TextOutputOverFile {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol;  // first: This converts back
  SIMPLE_TEXT_OUTPUT_MODE Mode;
  EFI_FILE_PROTOCOL *File;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Previous;
};

struct TextInputOverFile {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL Protocol;
  EFI_FILE_PROTOCOL *File;
  // Counts down with each key read; once 0 it stays 0, even if the file grows later.
  UINT64 BytesLeft;
};
TextOutputOverFile *OutputOf(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  return reinterpret_cast<TextOutputOverFile *>(This);
}

EFI_STATUS EFIAPI OutReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, BOOLEAN) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI OutString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  if (!String) return EFI_INVALID_PARAMETER;
  UINTN length = 0;
  while (String[length]) ++length;
  if (!length) return EFI_SUCCESS;
  // Write counts bytes: "dir" is 3 characters, so 6 bytes, and the terminator stays out of the
  // file.
  UINTN size = length * sizeof(CHAR16);
  EFI_FILE_PROTOCOL *file = OutputOf(This)->File;
  return file->Write(file, &size, String);
}
EFI_STATUS EFIAPI OutTestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI OutQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Mode, UINTN *Columns,
                               UINTN *Rows) {
  // The earlier console's method must get its own object as This, not the wrapper.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *previous = OutputOf(This)->Previous;
  if (!previous) return EFI_UNSUPPORTED;
  return previous->QueryMode(previous, Mode, Columns, Rows);
}
EFI_STATUS EFIAPI OutSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI OutSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI OutClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI OutSetCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN, UINTN) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI OutEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, BOOLEAN) { return EFI_SUCCESS; }

TextInputOverFile *InputOf(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This) {
  return reinterpret_cast<TextInputOverFile *>(This);
}

EFI_STATUS EFIAPI InReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *, BOOLEAN) { return EFI_SUCCESS; }

EFI_STATUS EFIAPI InReadKey(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key) {
  if (!Key) return EFI_INVALID_PARAMETER;
  TextInputOverFile *in = InputOf(This);
  // An exhausted file is the end of input for good: a device error, so that
  // readers that wait for a key stop instead of polling for ever.
  if (in->BytesLeft == 0) return EFI_DEVICE_ERROR;
  UINT64 step = AsciiInput ? 1 : 2;
  // Stops at 0 instead of wrapping round: with a step of 2, one last odd byte takes the count from
  // 1 to 0.
  in->BytesLeft = in->BytesLeft > step ? in->BytesLeft - step : 0;
  CHAR16 c = 0;
  UINTN size = sizeof(c);
  EFI_STATUS status = in->File->Read(in->File, &size, &c);
  if (EFI_ERROR(status)) return status;
  // The file ended before the count did; clearing the count makes later calls fail without reading
  // again.
  if (size == 0) {
    in->BytesLeft = 0;
    return EFI_DEVICE_ERROR;
  }
  Key->ScanCode = 0;
  Key->UnicodeChar = c;
  return EFI_SUCCESS;
}

// Runs when WaitForKey is checked or waited on. Signalling at once ends the wait, and the caller
// goes on to InReadKey for a key or the end-of-input error.
VOID EFIAPI SignalAtOnce(EFI_EVENT Event, VOID *) { rt::gBS->SignalEvent(Event); }

// Bytes from the position to the end of File; 0 when unknown.
UINT64 BytesLeftIn(EFI_FILE_PROTOCOL *File) {
  UINT64 size = 0, position = 0;
  // Memory and environment variable files report their own extent; others go through file info and
  // position. A position at or past the end gives 0, as the unsigned subtraction would wrap.
  if (GetMemoryFileExtent(File, &size, &position) || GetEnvVarFileExtent(File, &size, &position))
    return size > position ? size - position : 0;
  EFI_FILE_INFO *info = GetFileHandleInfo(File);
  if (!info) return 0;
  size = info->FileSize;
  rt::Free(info);
  if (EFI_ERROR(File->GetPosition(File, &position))) return 0;
  return size > position ? size - position : 0;
}

}  // namespace

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *WrapFileAsTextOutput(EFI_FILE_PROTOCOL *File,
                                                      EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Previous,
                                                      EFI_HANDLE *Handle) {
  if (!File || !Handle) return nullptr;
  OwnedPool<TextOutputOverFile> out = AllocateOwnedZero<TextOutputOverFile>();
  if (!out) return nullptr;
  out->Protocol = {OutReset, OutString, OutTestString, OutQueryMode, OutSetMode, OutSetAttribute,
                   OutClearScreen, OutSetCursor, OutEnableCursor, &out->Mode};
  if (Previous && Previous->Mode) out->Mode = *Previous->Mode;
  out->File = File;
  out->Previous = Previous;
  *Handle = nullptr;
  if (EFI_ERROR(rt::gBS->InstallProtocolInterface(Handle, &gTextOutputGuid, EFI_NATIVE_INTERFACE,
                                                  &out->Protocol)))
    return nullptr;
  return &out.release()->Protocol;
}

void FreeTextOutputWrapper(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Wrapper, EFI_HANDLE Handle) {
  if (!Wrapper) return;
  // Uninstalling comes before the free, so the handle does not offer a protocol whose memory is
  // gone.
  if (Handle) rt::gBS->UninstallProtocolInterface(Handle, &gTextOutputGuid, Wrapper);
  rt::Free(OutputOf(Wrapper));
}

EFI_SIMPLE_TEXT_INPUT_PROTOCOL *WrapFileAsTextInput(EFI_FILE_PROTOCOL *File, EFI_HANDLE *Handle) {
  if (!File || !Handle) return nullptr;
  OwnedPool<TextInputOverFile> in = AllocateOwnedZero<TextInputOverFile>();
  if (!in) return nullptr;
  in->Protocol.Reset = InReset;
  in->Protocol.ReadKeyStroke = InReadKey;
  in->File = File;
  in->BytesLeft = BytesLeftIn(File);
  if (EFI_ERROR(rt::gBS->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, SignalAtOnce, nullptr,
                                     &in->Protocol.WaitForKey)))
    return nullptr;
  *Handle = nullptr;
  if (EFI_ERROR(rt::gBS->InstallProtocolInterface(Handle, &gTextInputGuid, EFI_NATIVE_INTERFACE,
                                                  &in->Protocol))) {
    rt::gBS->CloseEvent(in->Protocol.WaitForKey);
    return nullptr;
  }
  return &in.release()->Protocol;
}

void FreeTextInputWrapper(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Wrapper, EFI_HANDLE Handle) {
  if (!Wrapper) return;
  if (Handle) rt::gBS->UninstallProtocolInterface(Handle, &gTextInputGuid, Wrapper);
  rt::gBS->CloseEvent(Wrapper->WaitForKey);
  rt::Free(InputOf(Wrapper));
}
