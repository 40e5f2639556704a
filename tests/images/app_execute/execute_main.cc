// app_execute: started by the shell, runs command lines through the shell
// protocol's Execute (a nested shell) and prints what came back: the
// status, and whether the caller's path and current directory survived.
#include "firmware/runtime/image.h"
#include "firmware/shell.h"
#include "firmware/simple_text.h"

namespace {

EFI_GUID gShellGuid = EFI_SHELL_PROTOCOL_GUID;

void Print(const CHAR16 *s) { rt::gST->ConOut->OutputString(rt::gST->ConOut, const_cast<CHAR16 *>(s ? s : u"(null)")); }

void PrintHex(UINT64 v) {
  CHAR16 buf[20];
  int n = 0;
  do {
    buf[n++] = u"0123456789ABCDEF"[v % 16];
    v /= 16;
  } while (v);
  CHAR16 out[21];
  for (int i = 0; i < n; ++i) out[i] = buf[n - 1 - i];
  out[n] = 0;
  Print(out);
}

void Run(EFI_SHELL_PROTOCOL *Shell, EFI_HANDLE Self, const CHAR16 *Line, CHAR16 **Environment = nullptr) {
  EFI_STATUS code = 0;
  EFI_HANDLE parent = Self;
  EFI_STATUS status = Shell->Execute(&parent, const_cast<CHAR16 *>(Line), Environment, &code);
  Print(u"execute ");
  Print(Line);
  Print(u": ");
  PrintHex(status);
  Print(u" code ");
  PrintHex(code);
  Print(u"\r\n");
}

}  // namespace

EFI_STATUS ImageMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  EFI_SHELL_PROTOCOL *shell = nullptr;
  if (EFI_ERROR(rt::gBS->LocateProtocol(&gShellGuid, nullptr, reinterpret_cast<VOID **>(&shell)))) {
    Print(u"no shell protocol\r\n");
    return EFI_NOT_FOUND;
  }
  shell->SetEnv(u"path", u"fs0:\\custom", TRUE);
  Run(shell, ImageHandle, u"echo \"a  b\" %path%");
  Run(shell, ImageHandle, u"nosuchcommand");
  Run(shell, ImageHandle, u"set -v fromchild yes");
  // A temporary environment: only its variables while the line runs.
  CHAR16 *environment[] = {const_cast<CHAR16 *>(u"only=temporary"), nullptr};
  Run(shell, ImageHandle, u"echo [%only%] [%fromchild%]", environment);
  Print(u"path after: ");
  Print(shell->GetEnv(u"path"));
  Print(u"\r\ncwd after: ");
  Print(shell->GetEnv(u"cwd"));
  Print(u"\r\nfromchild: ");
  Print(shell->GetEnv(u"fromchild"));
  Print(u"\r\nonly: ");
  Print(shell->GetEnv(u"only"));
  Print(u"\r\n");
  return EFI_SUCCESS;
}
