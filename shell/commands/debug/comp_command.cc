// comp: compares two files byte by byte and shows up to eleven differences
// with the bytes around each.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/commands/debug/debug_common.h"
#include "shell/core/command_handlers.h"
#include "shell/core/command_registry.h"
#include "shell/services/command_run.h"
#include "shell/services/messages.h"
#include "shell/services/owned_file_handle.h"
#include "shell/services/shell_protocol.h"

namespace {
constexpr const CHAR16 *kName = u"comp";
constexpr CommandSpec kComp = {.Name = kName, .Flags = EmptyParamTable};
constexpr UINTN kMaxDifferences = 11;
constexpr UINTN kShown = 4;  // bytes a difference can show
constexpr UINTN kChunk = 64 * 1024;

// Reads a file forward through a buffer; a window of kShown bytes from the
// current offset can be looked at, bytes past the end reading as 0.
class ByteWindow {
public:
  bool Init(SHELL_FILE_HANDLE File, UINT64 Size) {
    File_ = File;
    Remaining_ = Size;
    Buffer_ = AllocateOwned<UINT8>(kChunk + kShown);
    return static_cast<bool>(Buffer_);
  }
  // Makes at least kShown bytes (or all that are left) available from the
  // current offset.
  EFI_STATUS Fill() {
    if (Length_ - Start_ >= kShown || Remaining_ == 0) return EFI_SUCCESS;
    UINTN kept = Length_ - Start_;
    for (UINTN i = 0; i < kept; ++i) Buffer_.get()[i] = Buffer_.get()[Start_ + i];
    Start_ = 0;
    Length_ = kept;
    while (Remaining_ > 0 && Length_ < kShown) {
      UINTN piece = kChunk + kShown - Length_;
      if (piece > Remaining_) piece = static_cast<UINTN>(Remaining_);
      EFI_STATUS status = ReadFile(File_, &piece, Buffer_.get() + Length_);
      if (EFI_ERROR(status)) return status;
      if (piece == 0) return EFI_DEVICE_ERROR;  // shorter than its size
      Length_ += piece;
      Remaining_ -= piece;
    }
    return EFI_SUCCESS;
  }
  UINT8 At(UINTN Index) const { return Start_ + Index < Length_ ? Buffer_.get()[Start_ + Index] : 0; }
  void Skip(UINTN Count) { Start_ = Start_ + Count < Length_ ? Start_ + Count : Length_; }

private:
  SHELL_FILE_HANDLE File_ = nullptr;
  UINT64 Remaining_ = 0;
  OwnedPool<UINT8> Buffer_;
  UINTN Start_ = 0;
  UINTN Length_ = 0;
};

// A byte as a character of the dump: control and non-ASCII bytes as '.',
// so a difference never sends terminal controls to the console.
CHAR16 Shown(UINT8 Byte) { return Byte >= 0x20 && Byte < 0x7F ? static_cast<CHAR16>(Byte) : u'.'; }

void PrintDifference(UINTN Number, UINTN Count, UINT64 Offset, const CHAR16 *Name1, const UINT8 *Bytes1,
                     const CHAR16 *Name2, const UINT8 *Bytes2) {
  UINT32 offset = static_cast<UINT32>(Offset);
  const UINT8 *a = Bytes1;
  const UINT8 *b = Bytes2;
  switch (Count) {
    case 4:
      Print(Debug1Msg::STR_COMP_SPOT_FAIL4, Number, Name1, offset, a[0], a[1], a[2], a[3], Shown(a[0]),
            Shown(a[1]), Shown(a[2]), Shown(a[3]), Name2, offset, b[0], b[1], b[2], b[3], Shown(b[0]),
            Shown(b[1]), Shown(b[2]), Shown(b[3]));
      break;
    case 3:
      Print(Debug1Msg::STR_COMP_SPOT_FAIL3, Number, Name1, offset, a[0], a[1], a[2], Shown(a[0]), Shown(a[1]),
            Shown(a[2]), Name2, offset, b[0], b[1], b[2], Shown(b[0]), Shown(b[1]), Shown(b[2]));
      break;
    case 2:
      Print(Debug1Msg::STR_COMP_SPOT_FAIL2, Number, Name1, offset, a[0], a[1], Shown(a[0]), Shown(a[1]), Name2,
            offset, b[0], b[1], Shown(b[0]), Shown(b[1]));
      break;
    default:
      Print(Debug1Msg::STR_COMP_SPOT_FAIL1, Number, Name1, offset, a[0], Shown(a[0]), Name2, offset, b[0],
            Shown(b[0]));
      break;
  }
}

// Finds and opens one of the files; reports its failure.
bool OpenCompared(const CHAR16 *Given, OwnedPool<CHAR16> *Found, OwnedFileHandle *File) {
  Found->reset(FindFileInPath(Given));
  if (!*Found) {
    Print(Debug1Msg::STR_COMP_FILE_NOT_FOUND, kName, Given);
    return false;
  }
  if (EFI_ERROR(OpenFileByName(Found->get(), File->Out(), EFI_FILE_MODE_READ))) {
    Print(Debug1Msg::STR_COMP_FILE_OPEN_FAIL, kName, Found->get());
    return false;
  }
  return true;
}

SHELL_STATUS RunComp(const ParsedArgs *Args) {
  if (!CheckArgumentCount(kName, Args, 2, 2)) return SHELL_INVALID_PARAMETER;
  OwnedPool<CHAR16> name1;
  OwnedPool<CHAR16> name2;
  OwnedFileHandle file1;
  OwnedFileHandle file2;
  bool opened1 = OpenCompared(ArgsPositional(Args, 1), &name1, &file1);
  bool opened2 = OpenCompared(ArgsPositional(Args, 2), &name2, &file2);
  if (!opened1 || !opened2) return SHELL_NOT_FOUND;
  Print(Debug1Msg::STR_COMP_HEADER, name1.get(), name2.get());
  UINT64 size1 = 0;
  UINT64 size2 = 0;
  if (EFI_ERROR(GetFileSize(file1.get(), &size1)) || EFI_ERROR(GetFileSize(file2.get(), &size2))) {
    Print(Debug1Msg::STR_COMP_READ_FAIL, kName, name1.get());
    return SHELL_DEVICE_ERROR;
  }
  if (size1 != size2) {
    Print(Debug1Msg::STR_COMP_SIZE_FAIL);
    Print(Debug1Msg::STR_COMP_FOOTER_FAIL);
    return SHELL_NOT_EQUAL;
  }
  ByteWindow window1;
  ByteWindow window2;
  if (!window1.Init(file1.get(), size1) || !window2.Init(file2.get(), size2)) return SHELL_OUT_OF_RESOURCES;
  UINTN differences = 0;
  UINT64 offset = 0;
  while (offset < size1 && differences < kMaxDifferences) {
    if (IsExecutionBreakPending()) return SHELL_ABORTED;
    if (EFI_ERROR(window1.Fill())) {
      Print(Debug1Msg::STR_COMP_READ_FAIL, kName, name1.get());
      return SHELL_DEVICE_ERROR;
    }
    if (EFI_ERROR(window2.Fill())) {
      Print(Debug1Msg::STR_COMP_READ_FAIL, kName, name2.get());
      return SHELL_DEVICE_ERROR;
    }
    if (window1.At(0) == window2.At(0)) {
      window1.Skip(1);
      window2.Skip(1);
      ++offset;
      continue;
    }
    UINT8 bytes1[kShown];
    UINT8 bytes2[kShown];
    UINTN shown = 1;
    for (UINTN i = 0; i < kShown; ++i) {
      bytes1[i] = window1.At(i);
      bytes2[i] = window2.At(i);
      if (bytes1[i] != bytes2[i]) shown = i + 1;
    }
    PrintDifference(++differences, shown, offset, name1.get(), bytes1, name2.get(), bytes2);
    window1.Skip(shown);
    window2.Skip(shown);
    offset += shown;
  }
  if (differences == 0) {
    Print(Debug1Msg::STR_COMP_FOOTER_PASS);
    return SHELL_SUCCESS;
  }
  Print(Debug1Msg::STR_COMP_FOOTER_FAIL);
  return SHELL_NOT_EQUAL;
}
}  // namespace

SHELL_STATUS ShellCommandRunComp(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kComp, Debug1Msg::STR_GEN_PROBLEM, RunComp);
}
