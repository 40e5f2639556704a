// parse: reads one field of a standard-format (-sfo) output table from a
// file or from standard input.
#include "firmware/runtime/image.h"
#include "firmware/shell.h"
#include "shell/core/command_handlers.h"
#include "shell/core/shell_state.h"
#include "shell/services/command_run.h"
#include "shell/services/file_handles.h"
#include "shell/services/messages.h"
#include "shell/services/text_util.h"

namespace {
const ArgTableEntry kParseFlags[] = {{u"-i", KindSwitchValue}, {u"-s", KindSwitchValue}, {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"parse";
constexpr CommandSpec kParse = {.Name = kName, .Flags = kParseFlags};

// Standard input is a readable file (not the keyboard): two bytes can be read
// and the position put back.
bool StdInIsReadableFile() {
  EFI_SHELL_PARAMETERS_PROTOCOL *p = ShellState.ShellParameters;
  EFI_FILE_PROTOCOL *in = p ? static_cast<EFI_FILE_PROTOCOL *>(p->StdIn) : nullptr;
  if (!in || GetFileObjectKind(in) == FileObjectConsoleIn || GetFileObjectKind(in) == FileObjectNul) return false;
  UINT64 position = 0;
  if (EFI_ERROR(in->GetPosition(in, &position))) return false;
  UINT8 bytes[2];
  UINTN size = sizeof(bytes);
  // Both bytes must arrive, so an empty or one-byte input does not count as a file.
  bool ok = !EFI_ERROR(in->Read(in, &size, bytes)) && size == 2;
  // The probe has consumed bytes that ParseFile needs, so the position is restored whether or not
  // the read worked.
  in->SetPosition(in, position);
  return ok;
}

// Field Column (1-based; 1 is the table name) of Row, cleaned, printed.
// FALSE when the row has fewer fields.
bool PrintField(const CHAR16 *Row, UINTN Column) {
  const CHAR16 *field = Row;
  for (UINTN i = 1; i < Column; ++i) {
    const CHAR16 *next = StrStr(field, u",\"");
    if (!next) return false;
    field = next + 1;
  }
  const CHAR16 *end = StrStr(field, u",\"");
  UINTN length = end ? static_cast<UINTN>(end - field) : StrLen(field);
  while (length && *field == u' ') ++field, --length;
  if (length && *field == u'"') ++field, --length;
  if (length && field[length - 1] == u'"') --length;
  CHAR16 *text = StrnDup(field, length);
  if (!text) return true;
  UINTN o = 0;
  for (UINTN i = 0; text[i]; ++i) {
    if (text[i] == u'^' && (text[i + 1] == u'^' || text[i + 1] == u'"')) ++i;
    text[o++] = text[i];
  }
  text[o] = 0;
  Print(Level2Msg::STR_PARSE_FIELD, text);
  rt::Free(text);
  return true;
}

SHELL_STATUS ParseFile(EFI_FILE_PROTOCOL *File, const CHAR16 *Table, UINTN Column, UINTN Row, UINTN Block) {
  BOOLEAN ascii = FALSE;
  CHAR16 *line = nullptr;
  for (UINTN seen = 0; seen < Block;) {
    rt::Free(line);
    line = ReadFileLineAlloc(File, &ascii);
    if (!line) return SHELL_SUCCESS;
    if (StrStartsWith(line, u"ShellCommand,")) ++seen;
  }
  rt::Free(line);
  SHELL_STATUS result = SHELL_SUCCESS;
  UINTN rows = 0;
  while ((line = ReadFileLineAlloc(File, &ascii)) != nullptr) {
    if (!*line || StrStartsWith(line, u"ShellCommand,")) {
      rt::Free(line);
      break;
    }
    if (StrStartsWith(line, Table)) {
      ++rows;
      if ((Row == 0 || rows == Row) && !PrintField(line, Column)) {
        Print(Level2Msg::STR_GEN_NO_VALUE, kName, u"Column Index");
        result = SHELL_INVALID_PARAMETER;
      }
    }
    rt::Free(line);
  }
  return result;
}

SHELL_STATUS RunParse(const ParsedArgs *Args) {
  bool fromStdIn = StdInIsReadableFile();
  UINTN wanted = fromStdIn ? 3 : 4;  // with the command name
  UINTN count = ArgsCount(Args);
  if (count < wanted) {
    Print(Level2Msg::STR_GEN_TOO_FEW, kName);
    return SHELL_INVALID_PARAMETER;
  }
  if (count > wanted) {
    Print(Level2Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  UINTN first = fromStdIn ? 1 : 2;
  const CHAR16 *table = ArgsPositional(Args, first);
  UINTN column = TextToUintn(ArgsPositional(Args, first + 1));
  const CHAR16 *rowText = ArgsFlagValue(Args, u"-i");
  const CHAR16 *blockText = ArgsFlagValue(Args, u"-s");
  UINTN row = rowText ? TextToUintn(rowText) : 0;
  UINTN block = blockText ? TextToUintn(blockText) : 1;
  if (block == 0) block = 1;

  if (fromStdIn)
    return ParseFile(static_cast<EFI_FILE_PROTOCOL *>(ShellState.ShellParameters->StdIn), table, column, row, block);
  const CHAR16 *name = ArgsPositional(Args, 1);
  EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
  SHELL_FILE_HANDLE handle = nullptr;
  if (!shell || EFI_ERROR(shell->OpenFileByName(name, &handle, EFI_FILE_MODE_READ)) || !handle) {
    Print(Level2Msg::STR_GEN_FILE_OPEN_FAIL, kName, name);
    return SHELL_NOT_FOUND;
  }
  EFI_FILE_PROTOCOL *file = static_cast<EFI_FILE_PROTOCOL *>(handle);
  if (IsDirectoryHandle(file) == EFI_SUCCESS) {
    CloseFileHandle(file);
    Print(Level2Msg::STR_GEN_NOT_FILE, kName, name);
    return SHELL_NOT_FOUND;
  }
  SHELL_STATUS result = ParseFile(file, table, column, row, block);
  CloseFileHandle(file);
  return result;
}
}  // namespace

SHELL_STATUS ShellCommandRunParse(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kParse, Level2Msg::STR_GEN_PROBLEM, RunParse);
}
