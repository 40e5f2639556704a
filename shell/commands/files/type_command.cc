// type: writes files to standard output as text, UCS-2 or ASCII by the
// byte-order mark unless -a or -u says.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/shell.h"
#include "shell/core/command_handlers.h"
#include "shell/core/shell_state.h"
#include "shell/services/command_run.h"
#include "shell/services/format.h"
#include "shell/services/mapping.h"
#include "shell/services/messages.h"
#include "shell/services/shell_protocol.h"

namespace {
const ArgTableEntry kTypeFlags[] = {{u"-a", KindSwitch}, {u"-u", KindSwitch}, {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"type";
constexpr CommandSpec kType = {.Name = kName, .Flags = kTypeFlags};
constexpr UINTN kPieceSize = 4096;
constexpr CHAR16 kByteOrderMark = 0xFEFF;

enum class TextMode { Undecided, Ascii, Unicode };

// Turns the characters of a file into printable text: CR as itself, LF as
// CR LF unless a CR came just before (also across pieces), other control
// characters as '.'.
class TextPrinter {
public:
  // Room for every character of a piece doubled (LF -> CR LF).
  static constexpr UINTN kOutChars = kPieceSize * 2;

  explicit TextPrinter(CHAR16 *Out) : Out_(Out) {}

  void Put(CHAR16 C, BOOLEAN Ascii) {
    if (C == u'\n') {
      if (!AfterCr_) Out_[Used_++] = u'\r';
      Out_[Used_++] = u'\n';
    } else if (C == u'\r') {
      Out_[Used_++] = C;
    } else if (C < 0x20 || (Ascii && C > 0x7E)) {
      Out_[Used_++] = u'.';
    } else {
      Out_[Used_++] = C;
    }
    AfterCr_ = C == u'\r';
  }
  void Flush() {
    WriteToStdOutN(Out_, Used_);
    Used_ = 0;
  }

private:
  CHAR16 *Out_;
  UINTN Used_ = 0;
  BOOLEAN AfterCr_ = FALSE;
};

// One piece of Size bytes, in the mode the first piece chose.
void PrintPiece(TextPrinter &Printer, const UINT8 *Piece, UINTN Size, TextMode Mode) {
  if (Mode == TextMode::Ascii) {
    for (UINTN i = 0; i < Size; ++i) Printer.Put(Piece[i], TRUE);
  } else {
    UINTN i = 0;
    if (Size >= 2 && (Piece[0] | Piece[1] << 8) == kByteOrderMark) i = 2;
    // A lone last byte of an odd size stands for a character of its own.
    for (; i < Size; i += 2)
      Printer.Put(static_cast<CHAR16>(Piece[i] | (i + 1 < Size ? Piece[i + 1] << 8 : 0)), FALSE);
  }
  Printer.Flush();
}

SHELL_STATUS PrintFile(EFI_SHELL_FILE_INFO *Entry, TextMode Mode) {
  EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
  OwnedPool<UINT8> piece = AllocateOwned<UINT8>(kPieceSize);
  OwnedPool<CHAR16> out = AllocateOwned<CHAR16>(TextPrinter::kOutChars);
  if (!piece || !out) {
    Print(Level3Msg::STR_TYPE_ERROR, kName, Entry->FullName);
    return SHELL_INVALID_PARAMETER;
  }
  TextPrinter printer(out.get());
  shell->SetFilePosition(Entry->Handle, 0);
  BOOLEAN readFailed = FALSE;
  for (UINTN size = kPieceSize; size == kPieceSize && !IsExecutionBreakPending();) {
    size = kPieceSize;
    if (EFI_ERROR(shell->ReadFile(Entry->Handle, &size, piece.get()))) {
      readFailed = TRUE;
      break;
    }
    if (size > kPieceSize) size = kPieceSize;
    if (Mode == TextMode::Undecided)
      Mode = size >= 2 && (piece[0] | piece[1] << 8) == kByteOrderMark ? TextMode::Unicode : TextMode::Ascii;
    PrintPiece(printer, piece.get(), size, Mode);
  }
  if (readFailed) Print(Level3Msg::STR_TYPE_ERROR, kName, Entry->FullName);
  WriteToStdOut(u"\r\n");
  return readFailed ? SHELL_INVALID_PARAMETER : SHELL_SUCCESS;
}

SHELL_STATUS RunType(const ParsedArgs *Args) {
  BOOLEAN ascii = ArgsHasFlag(Args, u"-a");
  BOOLEAN unicode = ArgsHasFlag(Args, u"-u");
  if (ascii && unicode) {
    Print(Level3Msg::STR_GEN_PARAM_INV, kName, u"-a & -u");
    return SHELL_INVALID_PARAMETER;
  }
  if (ArgsCount(Args) < 2) {
    Print(Level3Msg::STR_GEN_TOO_FEW, kName);
    return SHELL_INVALID_PARAMETER;
  }
  if (!ShellState.ShellProtocol) return SHELL_UNSUPPORTED;
  TextMode mode = ascii ? TextMode::Ascii : unicode ? TextMode::Unicode : TextMode::Undecided;
  SHELL_STATUS result = SHELL_SUCCESS;
  for (UINTN i = 1; i < ArgsCount(Args) && !IsExecutionBreakPending(); ++i) {
    const CHAR16 *argument = ArgsPositional(Args, i);
    EFI_SHELL_FILE_INFO *list = nullptr;
    if (EFI_ERROR(OpenMatchingFiles(argument, EFI_FILE_MODE_READ, &list))) {
      if (list) FreeFileList(&list);
      Print(Level3Msg::STR_GEN_FILE_OPEN_FAIL, kName, argument);
      result = SHELL_NOT_FOUND;
      break;
    }
    // A failing entry is reported and the others are still printed.
    for (EFI_LIST_ENTRY *link = list->Link.ForwardLink; link != &list->Link && !IsExecutionBreakPending();
         link = link->ForwardLink) {
      auto *entry = reinterpret_cast<EFI_SHELL_FILE_INFO *>(link);
      if (EFI_ERROR(entry->Status) || !entry->Handle) {
        Print(Level3Msg::STR_GEN_FILE_OPEN_FAIL, kName, entry->FullName);
        result = SHELL_NOT_FOUND;
      } else if (entry->Info && (entry->Info->Attribute & EFI_FILE_DIRECTORY)) {
        Print(Level3Msg::STR_GEN_DIR_NOT_FILE, kName, entry->FullName);
        result = SHELL_NOT_FOUND;
      } else {
        SHELL_STATUS printed = PrintFile(entry, mode);
        if (printed != SHELL_SUCCESS) result = printed;
      }
    }
    FreeFileList(&list);
  }
  return IsExecutionBreakPending() ? SHELL_ABORTED : result;
}
}  // namespace

SHELL_STATUS ShellCommandRunType(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kType, Level3Msg::STR_GEN_PROBLEM, RunType);
}
