// New file names and the check of typed names.
#include "shell/editors/text/file_names.h"

#include "firmware/runtime/image.h"
#include "firmware/shell.h"
#include "firmware/simple_file_system.h"
#include "shell/services/format.h"
#include "shell/services/shell_protocol.h"

namespace {
constexpr UINTN kMaxNameChars = 255;
constexpr UINT32 kLastNewFileNumber = 0xFFFF;
}  // namespace

CHAR16 *NewFileName(const CHAR16 *Extension) {
  for (UINT32 n = 0; n <= kLastNewFileNumber; ++n) {
    // Each round makes a new string. A taken name is freed and its handle closed before the next
    // number, and only the returned name is left to the caller.
    CHAR16 *name = FormatTextNew(u"NewFile%d.%s", n, Extension);
    if (!name) return nullptr;
    SHELL_FILE_HANDLE file = nullptr;
    EFI_STATUS status = OpenFileByName(name, &file, EFI_FILE_MODE_READ);
    if (EFI_ERROR(status)) return name;
    CloseFile(file);
    rt::Free(name);
  }
  return nullptr;
}

BOOLEAN FileNameValid(const CHAR16 *Name) {
  if (!Name) return FALSE;
  UINTN last = 0;  // characters after the last backslash or colon
  for (const CHAR16 *c = Name; *c; ++c) {
    switch (*c) {
      case u'"': case u'*': case u'/': case u'<': case u'>': case u'?': case u'|':
        return FALSE;
      case u'\\': case u':':
        // Only the last component is measured: "fs0:a.txt" ends with 5, while "fs0:\docs\" ends
        // with 0 and is refused, as is an empty name. The continue goes on with the for loop.
        last = 0;
        continue;
      default:
        if (*c < 32) return FALSE;
        ++last;
    }
  }
  return last >= 1 && last <= kMaxNameChars;
}
