// app_shellapi: an application that knows only the UEFI Shell specification's
// protocols. It finds EFI_SHELL_PROTOCOL and its own
// EFI_SHELL_PARAMETERS_PROTOCOL, calls every member and prints one line per
// check to its standard output (through the shell's WriteFile), so that the
// system test can compare the transcript.
//
// It expects the volume FS0: to be writable. Argument "script" marks a run
// from a script (BatchIsActive must then be TRUE).
#include "firmware/device_path.h"
#include "firmware/loaded_image.h"
#include "firmware/runtime/image.h"
#include "firmware/shell.h"
#include "firmware/shell_parameters.h"
#include "firmware/simple_file_system.h"
#include "firmware/simple_text.h"

namespace {

EFI_GUID kShellGuid = EFI_SHELL_PROTOCOL_GUID;
EFI_GUID kParametersGuid = EFI_SHELL_PARAMETERS_PROTOCOL_GUID;
EFI_GUID kFileSystemGuid = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
EFI_GUID kTestGuid = {0x3c1d9e42, 0x77a0, 0x4b5e, {0x90, 0x2f, 0x11, 0x6d, 0x5a, 0xc3, 0x08, 0xe7}};

EFI_SHELL_PROTOCOL *Shell;
EFI_SHELL_PARAMETERS_PROTOCOL *Parameters;

// A null string has length 0.
UINTN Length(const CHAR16 *s) {
  UINTN n = 0;
  while (s && s[n]) ++n;
  return n;
}

// A null pointer equals only another null pointer, not an empty string.
bool Equal(const CHAR16 *a, const CHAR16 *b) {
  if (!a || !b) return a == b;
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// Case-sensitive search. Null or empty text contains nothing. The inner loop cannot run past the
// end of text, because its NUL differs from every character of part.
bool Contains(const CHAR16 *text, const CHAR16 *part) {
  if (!text) return false;
  UINTN n = Length(part);
  for (; *text; ++text) {
    UINTN i = 0;
    while (i < n && text[i] == part[i]) ++i;
    if (i == n) return true;
  }
  return false;
}

// Goes to the shell's standard output once both protocols are known and to the firmware console
// before that, so the early errors in ImageMain can still be shown. A null string prints as
// "(null)", which makes a missing result visible in the transcript.
void Print(const CHAR16 *s) {
  if (!s) s = u"(null)";
  // WriteFile takes a size in bytes, without the NUL.
  UINTN size = Length(s) * sizeof(CHAR16);
  if (Shell && Parameters) Shell->WriteFile(Parameters->StdOut, &size, const_cast<CHAR16 *>(s));
  else rt::gST->ConOut->OutputString(rt::gST->ConOut, const_cast<CHAR16 *>(s));
}

// Collects the digits lowest first and then reverses them; zero still gives one digit. The longest
// UINT64, 20 decimal digits, fits both buffers.
void PrintNumber(UINT64 v, unsigned base) {
  CHAR16 buf[24];
  int n = 0;
  do {
    buf[n++] = u"0123456789ABCDEF"[v % base];
    v /= base;
  } while (v);
  CHAR16 out[24];
  for (int i = 0; i < n; ++i) out[i] = buf[n - 1 - i];
  out[n] = 0;
  Print(out);
}

// "Name: <status code in hex>" for an EFI_STATUS (error bit shown as E-).
void Status(const CHAR16 *name, EFI_STATUS s) {
  Print(name);
  Print(u": ");
  if (EFI_ERROR(s)) Print(u"E-");
  // Bit 63 marks an error and is already shown by the prefix, so it is masked off. EFI_NOT_FOUND,
  // 0x800000000000000E, prints as "E-E"; a warning or success prints without the prefix.
  PrintNumber(s & ~(1ULL << 63), 16);
  Print(u"\r\n");
}
void Text(const CHAR16 *name, const CHAR16 *value) {
  Print(name);
  Print(u": ");
  Print(value);
  Print(u"\r\n");
}
void Number(const CHAR16 *name, UINT64 value) {
  Print(name);
  Print(u": ");
  PrintNumber(value, 10);
  Print(u"\r\n");
}
void Flag(const CHAR16 *name, bool value) { Text(name, value ? u"yes" : u"no"); }

// The list is circular and its head is not a file, so counting stops on returning to the head. An
// empty list, whose head points to itself, gives 0, and so does a null pointer.
UINTN CountList(EFI_SHELL_FILE_INFO *list) {
  UINTN n = 0;
  if (!list) return 0;
  for (EFI_LIST_ENTRY *e = list->Link.ForwardLink; e != &list->Link; e = e->ForwardLink) ++n;
  return n;
}

EFI_SHELL_FILE_INFO *NewListHead() {
  auto *head = static_cast<EFI_SHELL_FILE_INFO *>(rt::AllocateZero(sizeof(EFI_SHELL_FILE_INFO)));
  // An empty list is a head linked to itself in both directions. Zeroed links would not do, since
  // a walk such as CountList would follow a null pointer.
  if (head) head->Link.ForwardLink = head->Link.BackLink = &head->Link;
  return head;
}

void CheckEnvironment() {
  // TRUE asks for a volatile variable, one that is not kept across a reset; the attribute test
  // below confirms it.
  Status(u"SetEnv", Shell->SetEnv(u"sa_var", u"value1", TRUE));
  Text(u"GetEnv", Shell->GetEnv(u"sa_var"));
  UINT32 attributes = 0;
  const CHAR16 *ex = Shell->GetEnvEx(u"sa_var", &attributes);
  Text(u"GetEnvEx", ex);
  // The non-volatile bit is clear for a volatile variable.
  Flag(u"GetEnvEx volatile", (attributes & 1 /* NV */) == 0);
  // The null name lists every name as a multi-string.
  bool listed = false;
  // The names follow one another, each with its own NUL, and an empty name ends the list.
  // Length(p) + 1 steps over one name and its NUL.
  for (const CHAR16 *p = Shell->GetEnv(nullptr); p && *p; p += Length(p) + 1)
    if (Equal(p, u"sa_var")) listed = true;
  Flag(u"GetEnv(null) lists sa_var", listed);
  // An empty value deletes the variable, so the next GetEnv must return null rather than an empty
  // string.
  Status(u"SetEnv delete", Shell->SetEnv(u"sa_var", u"", TRUE));
  Flag(u"GetEnv after delete is null", Shell->GetEnv(u"sa_var") == nullptr);
  // lasterror is maintained by the shell itself, so this line records how it answers a program's
  // attempt to set it.
  Status(u"SetEnv lasterror", Shell->SetEnv(u"lasterror", u"1", TRUE));
}

void CheckAliases() {
  // The command comes first and its new alias second. For the deletion below, the alias itself
  // goes in the first place and the second is null.
  Status(u"SetAlias", Shell->SetAlias(u"echo", u"saecho", TRUE, TRUE));
  BOOLEAN isVolatile = FALSE;
  Text(u"GetAlias", Shell->GetAlias(u"saecho", &isVolatile));
  Flag(u"GetAlias volatile", isVolatile);
  Status(u"SetAlias delete", Shell->SetAlias(u"saecho", nullptr, TRUE, TRUE));
  Flag(u"GetAlias after delete is null", Shell->GetAlias(u"saecho", nullptr) == nullptr);
}

void CheckMappings() {
  const EFI_DEVICE_PATH_PROTOCOL *fs0 = Shell->GetDevicePathFromMap(u"fs0");
  Flag(u"GetDevicePathFromMap(fs0)", fs0 != nullptr);
  Flag(u"GetDevicePathFromMap(nomap:)", Shell->GetDevicePathFromMap(u"nomap:") != nullptr);
  // The remaining mapping checks all build on this path, so without FS0: they are skipped.
  if (!fs0) return;
  // GetMapFromDevicePath moves the pointer it is given past the part it matched. It works on a
  // copy, so fs0 still points to the start of the path for the later calls.
  EFI_DEVICE_PATH_PROTOCOL *walker = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(fs0);
  const CHAR16 *names = Shell->GetMapFromDevicePath(&walker);
  Flag(u"GetMapFromDevicePath starts with FS0:", names && Contains(names, u"FS0:"));
  Flag(u"GetMapFromDevicePath moved to end node", walker && walker->Type == END_DEVICE_PATH_TYPE);

  // Translates a file name to a device path and back, which needs no such file to exist. Both
  // results are allocated for the caller and freed below, unlike fs0, which belongs to the shell.
  EFI_DEVICE_PATH_PROTOCOL *file = Shell->GetDevicePathFromFilePath(u"fs0:\\efi\\x.txt");
  Flag(u"GetDevicePathFromFilePath", file != nullptr);
  CHAR16 *back = file ? Shell->GetFilePathFromDevicePath(file) : nullptr;
  Text(u"GetFilePathFromDevicePath", back);
  rt::Free(back);
  rt::Free(file);

  Status(u"SetMap add", Shell->SetMap(fs0, u"sa0:"));
  Flag(u"GetDevicePathFromMap(sa0:)", Shell->GetDevicePathFromMap(u"sa0:") != nullptr);
  // A mapping name has to end in a colon, so this records the answer to a malformed one.
  Status(u"SetMap no colon", Shell->SetMap(fs0, u"sa0"));
  Status(u"SetMap delete", Shell->SetMap(nullptr, u"sa0:"));
  // The mapping is already gone, so this shows the status for a name that does not exist.
  Status(u"SetMap delete again", Shell->SetMap(nullptr, u"sa0:"));
  // Removing the current mapping leaves no current directory behind.
  Shell->SetMap(fs0, u"sa1:");
  // sa1: must be current before it is deleted, or the next checks would only see fs0:. The path
  // without a volume then has nothing to refer to, until fs0: is selected again for the checks
  // that follow.
  Status(u"SetCurDir sa1:", Shell->SetCurDir(nullptr, u"sa1:"));
  Text(u"GetCurDir on sa1:", Shell->GetCurDir(nullptr));
  Status(u"SetMap delete current", Shell->SetMap(nullptr, u"sa1:"));
  Text(u"GetCurDir after deleting it", Shell->GetCurDir(nullptr));
  Status(u"SetCurDir relative without current", Shell->SetCurDir(nullptr, u"\\efi"));
  Status(u"SetCurDir back to fs0:", Shell->SetCurDir(nullptr, u"fs0:"));

  Text(u"GetCurDir", Shell->GetCurDir(nullptr));
  Status(u"SetCurDir nomap:", Shell->SetCurDir(nullptr, u"nomap:"));
  Status(u"SetCurDir null", Shell->SetCurDir(nullptr, nullptr));
  // Naming a file system sets the directory remembered for it, which is separate from choosing the
  // current mapping.
  Status(u"SetCurDir fs0 dir", Shell->SetCurDir(u"fs0:", u"efi"));
  Text(u"GetCurDir(fs0:)", Shell->GetCurDir(u"fs0:"));
  Status(u"SetCurDir fs0:\\efi\\", Shell->SetCurDir(nullptr, u"fs0:\\efi\\"));
  Text(u"GetCurDir in efi", Shell->GetCurDir(nullptr));
  // A bare volume name selects the volume and keeps its remembered directory, which the next line
  // prints.
  Status(u"SetCurDir fs0: keeps efi", Shell->SetCurDir(nullptr, u"fs0:"));
  Text(u"GetCurDir still in efi", Shell->GetCurDir(nullptr));
  // The current directory is fs0:\efi here, so the three names stand for fs0:\x.txt,
  // fs0:\efi\y.txt and fs0:\z.txt: from the root, from the directory and from its parent.
  const CHAR16 *relative[] = {u"\\x.txt", u"y.txt", u"..\\z.txt"};
  for (const CHAR16 *name : relative) {
    EFI_DEVICE_PATH_PROTOCOL *path = Shell->GetDevicePathFromFilePath(name);
    CHAR16 *text = path ? Shell->GetFilePathFromDevicePath(path) : nullptr;
    Print(u"Relative ");
    Text(name, text);
    rt::Free(text);
    rt::Free(path);
  }
  // Puts fs0: back to its root, so the state left for the later checks does not depend on the
  // tests above.
  Status(u"SetCurDir fs0 root", Shell->SetCurDir(u"fs0:", u""));
  Status(u"SetCurDir fs0:", Shell->SetCurDir(nullptr, u"fs0:"));
  Text(u"GetCurDir after", Shell->GetCurDir(nullptr));

  EFI_HANDLE volume = nullptr;
  // LocateDevicePath also advances its pointer, so it gets its own copy. It returns the handle of
  // the file system on this path, which the next calls need.
  EFI_DEVICE_PATH_PROTOCOL *locate = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(fs0);
  rt::gBS->LocateDevicePath(&kFileSystemGuid, &locate, &volume);
  CHAR16 *name = nullptr;
  // With no flag set there is no source for a name, so this records the error answer.
  Status(u"GetDeviceName bad flags", Shell->GetDeviceName(volume, 0, nullptr, &name));
  EFI_STATUS s = Shell->GetDeviceName(volume, EFI_DEVICE_NAME_USE_DEVICE_PATH, nullptr, &name);
  Status(u"GetDeviceName device path", s);
  Flag(u"GetDeviceName has text", name && Length(name) > 0);
  rt::Free(name);

  SHELL_FILE_HANDLE root = nullptr;
  Status(u"OpenRootByHandle", Shell->OpenRootByHandle(volume, &root));
  if (root) {
    EFI_SHELL_FILE_INFO *list = nullptr;
    Status(u"FindFilesInDir", Shell->FindFilesInDir(root, &list));
    // The head is ruled out first, because an empty list's ForwardLink leads back to the head,
    // which carries no file name. The cast works because Link is the first member of the entry.
    bool rooted = list && list->Link.ForwardLink != &list->Link &&
                  Contains(reinterpret_cast<EFI_SHELL_FILE_INFO *>(list->Link.ForwardLink)->FullName,
                           u"FS0:\\");
    Flag(u"FindFilesInDir names begin with FS0:\\", rooted);
    if (list) Shell->FreeFileList(&list);
    Status(u"CloseFile root", Shell->CloseFile(root));
  }
  SHELL_FILE_HANDLE root2 = nullptr;
  Status(u"OpenRoot", Shell->OpenRoot(const_cast<EFI_DEVICE_PATH_PROTOCOL *>(fs0), &root2));
  if (root2) Shell->CloseFile(root2);
}

void CheckFiles() {
  SHELL_FILE_HANDLE file = nullptr;
  // Removes a file left by an earlier run. The status is not printed because it depends on whether
  // there was one.
  Shell->DeleteFileByName(u"fs0:\\sa_file.txt");
  Status(u"CreateFile", Shell->CreateFile(u"fs0:\\sa_file.txt", 0, &file));
  if (!file) return;
  CHAR16 data[] = u"hello";
  // Ten bytes are the five characters of "hello" without the NUL, so both the position and the
  // file size should come out as 10.
  UINTN size = 10;
  Status(u"WriteFile", Shell->WriteFile(file, &size, data));
  UINT64 position = 0;
  Status(u"GetFilePosition", Shell->GetFilePosition(file, &position));
  Number(u"Position", position);
  Status(u"FlushFile", Shell->FlushFile(file));
  // After the write the position is at the end of the file, where a read would return nothing.
  Status(u"SetFilePosition", Shell->SetFilePosition(file, 0));
  // Zeroed and larger than the five characters read, so the text ends in a NUL although the file
  // holds none.
  CHAR16 read[8] = {};
  // ReadFile and WriteFile replace the size with the number of bytes moved, so it is set again
  // before each call.
  size = 10;
  Status(u"ReadFile", Shell->ReadFile(file, &size, read));
  Text(u"Read back", read);
  UINT64 fileSize = 0;
  Status(u"GetFileSize", Shell->GetFileSize(file, &fileSize));
  Number(u"Size", fileSize);
  EFI_FILE_INFO *info = Shell->GetFileInfo(file);
  Flag(u"GetFileInfo", info != nullptr);
  if (info) {
    Number(u"Info FileSize", info->FileSize);
    // Hands the file's own information back unchanged, so the call is tested without altering the
    // file.
    Status(u"SetFileInfo", Shell->SetFileInfo(file, info));
    rt::Free(info);
  }
  Status(u"CloseFile", Shell->CloseFile(file));
  Status(u"OpenFileByName", Shell->OpenFileByName(u"fs0:\\sa_file.txt", &file, EFI_FILE_MODE_READ));
  Status(u"CloseFile again", Shell->CloseFile(file));
  Status(u"OpenFileByName missing",
         Shell->OpenFileByName(u"fs0:\\no_such_file.txt", &file, EFI_FILE_MODE_READ));

  // File lists: a pattern opened twice into one list, then de-duplicated.
  EFI_SHELL_FILE_INFO *list = NewListHead();
  CHAR16 pattern1[] = u"fs0:\\sa_*.txt";
  CHAR16 pattern2[] = u"FS0:\\SA_FILE.TXT";
  Status(u"OpenFileList", Shell->OpenFileList(pattern1, EFI_FILE_MODE_READ, &list));
  // The second pattern names the same file in capitals. If sa_file.txt is the only match, the list
  // holds 2 entries now and 1 after RemoveDupInFileList.
  Status(u"OpenFileList again", Shell->OpenFileList(pattern2, EFI_FILE_MODE_READ, &list));
  Number(u"Entries before RemoveDup", CountList(list));
  Status(u"RemoveDupInFileList", Shell->RemoveDupInFileList(&list));
  Number(u"Entries after RemoveDup", CountList(list));
  Status(u"FreeFileList", Shell->FreeFileList(&list));
  Flag(u"FreeFileList cleared the pointer", list == nullptr);
  Status(u"FreeFileList null", Shell->FreeFileList(&list));
  // The list pointer is null after FreeFileList, so this call gets no head to add to.
  Status(u"OpenFileList no head", Shell->OpenFileList(pattern1, EFI_FILE_MODE_READ, &list));

  EFI_SHELL_FILE_INFO *found = nullptr;
  Status(u"FindFiles", Shell->FindFiles(u"fs0:\\sa_*.txt", &found));
  if (found) {
    Text(u"FindFiles first",
         reinterpret_cast<EFI_SHELL_FILE_INFO *>(found->Link.ForwardLink)->FullName);
    Shell->FreeFileList(&found);
  }
  Status(u"FindFiles nothing", Shell->FindFiles(u"fs0:\\zz_none_*.txt", &found));
  Status(u"FindFiles no mapping", Shell->FindFiles(u"sa_*.txt", &found));

  // NUL is the shell's null file, which accepts writes and discards them.
  Status(u"OpenFileByName NUL", Shell->OpenFileByName(u"NUL", &file, EFI_FILE_MODE_WRITE));
  size = 4;
  Status(u"WriteFile NUL", Shell->WriteFile(file, &size, data));
  Shell->CloseFile(file);
  Status(u"DeleteFileByName", Shell->DeleteFileByName(u"fs0:\\sa_file.txt"));
  Status(u"OpenFileByName deleted",
         Shell->OpenFileByName(u"fs0:\\sa_file.txt", &file, EFI_FILE_MODE_READ));
  Status(u"CreateFile for DeleteFile", Shell->CreateFile(u"fs0:\\sa_del.txt", 0, &file));
  // DeleteFile takes an open handle and closes it as well, so no CloseFile follows.
  if (file) Status(u"DeleteFile", Shell->DeleteFile(file));
}

void CheckState(bool inScript) {
  // Compares with the expected state instead of printing it, so the line reads "yes" both inside
  // and outside a script.
  Flag(u"BatchIsActive as expected", Shell->BatchIsActive() == inScript);
  Flag(u"IsRootShell", Shell->IsRootShell());
  Shell->EnablePageBreak();
  Flag(u"GetPageBreak after Enable", Shell->GetPageBreak());
  // Paging is off again after this check, so later output is not held up page by page.
  Shell->DisablePageBreak();
  Flag(u"GetPageBreak after Disable", Shell->GetPageBreak());
  Flag(u"ExecutionBreak present", Shell->ExecutionBreak != nullptr);
  // CheckEvent runs only when the event exists. EFI_NOT_READY means that no break has been
  // requested.
  Flag(u"ExecutionBreak not signalled",
       Shell->ExecutionBreak && rt::gBS->CheckEvent(Shell->ExecutionBreak) == EFI_NOT_READY);
}

void CheckNames() {
  CHAR16 *help = nullptr;
  EFI_STATUS s = Shell->GetHelpText(u"ls", nullptr, &help);
  // Help text may not be installed, so both answers count as correct.
  Flag(u"GetHelpText answered", s == EFI_SUCCESS || s == EFI_NOT_FOUND);
  rt::Free(help);
  Status(u"RegisterGuidName null", Shell->RegisterGuidName(nullptr, u"x"));
  Status(u"GetGuidName null", Shell->GetGuidName(nullptr, nullptr));
  const CHAR16 *guidName = nullptr;
  // kTestGuid is not registered by this program, so the shell has no name for it.
  Status(u"GetGuidName unknown", Shell->GetGuidName(&kTestGuid, &guidName));
  EFI_GUID guid = {};
  Status(u"GetGuidFromName null", Shell->GetGuidFromName(nullptr, &guid));
}

void CheckExecute() {
  EFI_STATUS code = 0;
  EFI_HANDLE self = rt::gImageHandle;
  // The returned status tells whether the command could be run, while code receives the command's
  // own exit status. Both are printed. The null argument lets the command use the shell's current
  // environment.
  Status(u"Execute", Shell->Execute(&self, const_cast<CHAR16 *>(u"echo from-execute"), nullptr,
                                    &code));
  Status(u"Execute status", code);
  Status(u"Execute null parent", Shell->Execute(nullptr, const_cast<CHAR16 *>(u"echo x"), nullptr,
                                                &code));
  // A nested shell replaces this shell's instance while it runs and puts it
  // back when it ends.
  EFI_SHELL_PROTOCOL *before = Shell;
  // The argument "nested" makes the second copy return early from ImageMain, before CheckExecute,
  // so it does not start further copies. Its output appears in the middle of this transcript.
  Status(u"Execute nested app",
         Shell->Execute(&self, const_cast<CHAR16 *>(u"fs1:\\tests\\app_shellapi.efi nested"),
                        nullptr, &code));
  EFI_SHELL_PROTOCOL *after = nullptr;
  // Looks the protocol up again rather than using Shell, which still holds the address found at
  // start and would hide a change of instance.
  rt::gBS->LocateProtocol(&kShellGuid, nullptr, reinterpret_cast<VOID **>(&after));
  Flag(u"Outer instance back after Execute", after == before);
}

}  // namespace

EFI_STATUS ImageMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  if (EFI_ERROR(rt::gBS->LocateProtocol(&kShellGuid, nullptr, reinterpret_cast<VOID **>(&Shell)))) {
    Print(u"no shell protocol\r\n");
    return EFI_NOT_FOUND;
  }
  if (EFI_ERROR(rt::gBS->HandleProtocol(ImageHandle, &kParametersGuid,
                                        reinterpret_cast<VOID **>(&Parameters)))) {
    // Keeps Print on the firmware console, since there is no standard output to write to.
    Shell = nullptr;
    Print(u"no shell parameters\r\n");
    return EFI_NOT_FOUND;
  }
  Text(u"Version", Shell->MajorVersion == 2 && Shell->MinorVersion >= 1 ? u"2.1+" : u"old");
  Number(u"Argc", Parameters->Argc);
  // Starts at 1 because Argv[0] depends on how the program was started; it is only searched for
  // the program's name below.
  for (UINTN i = 1; i < Parameters->Argc; ++i) Text(u"Argv", Parameters->Argv[i]);
  Flag(u"Argv[0] names the image", Parameters->Argc > 0 && Contains(Parameters->Argv[0], u"app_shellapi"));
  Flag(u"Standard handles set", Parameters->StdIn && Parameters->StdOut && Parameters->StdErr);
  bool inScript = Parameters->Argc > 1 && Equal(Parameters->Argv[1], u"script");
  if (Parameters->Argc > 1 && Equal(Parameters->Argv[1], u"nested")) {
    Flag(u"Nested: IsRootShell", Shell->IsRootShell());
    Flag(u"Nested: BatchIsActive", Shell->BatchIsActive());
    return EFI_SUCCESS;
  }
  CheckEnvironment();
  CheckAliases();
  CheckMappings();
  CheckFiles();
  CheckState(inScript);
  CheckNames();
  // A run from a script leaves out the Execute checks, so its transcript is shorter.
  if (!inScript) CheckExecute();
  Print(u"shellapi done\r\n");
  return EFI_SUCCESS;
}
