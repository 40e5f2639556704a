// ReadManualPage's sources in their order, and GetHelpText over it.
#include "shell/services/manual_page_reader.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/shell_dynamic_command.h"
#include "shell/core/command_registry.h"
#include "shell/core/shell_state.h"
#include "shell/services/file_handles.h"
#include "shell/services/manual_page_file.h"
#include "shell/services/manual_page_image.h"
#include "shell/services/manual_page_text.h"
#include "shell/services/mapping.h"
#include "shell/services/mapping_device_path.h"
#include "shell/services/messages.h"
#include "shell/services/text_util.h"

namespace {

// Whether Name ends in Extension (any case).
bool EndsWith(const CHAR16 *Name, const CHAR16 *Extension) {
  UINTN length = StrLen(Name), extension = StrLen(Extension);
  return length >= extension && StriCmp(Name + length - extension, Extension) == 0;
}

// A page found in Text is the answer, whatever its sections give; a text
// without the page leaves the next source to try (EFI_NOT_FOUND with
// *Located false).
EFI_STATUS ReadFromText(const CHAR16 *Text, const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **Result,
                        bool *Located) {
  const CHAR16 *body = nullptr;
  EFI_STATUS status = LocateManualPage(Text, Command, &body);
  *Located = status != EFI_NOT_FOUND;
  if (EFI_ERROR(status)) return status;
  return CutManualSections(body, Sections, Result);
}

EFI_STATUS ReadDynamicText(EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Dynamic, const CHAR16 *Name,
                           const CHAR16 *Sections, CHAR16 **Text, bool *Located) {
  *Located = false;
  if (!Dynamic->GetHelp) return EFI_NOT_FOUND;
  // The text is the caller's, from the driver's pool.
  OwnedPool<CHAR16> help(Dynamic->GetHelp(Dynamic, "en"));
  if (!help) return EFI_NOT_FOUND;
  return ReadFromText(help.get(), Name, Sections, Text, Located);
}

EFI_STATUS ReadBuiltInPage(const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **Text, bool *Located) {
  *Located = false;
  const CommandRecord *record = FindCommandRecord(Command);
  if (!record) return EFI_NOT_FOUND;
  UINT16 token = GetCommandHelpToken(record->Name);
  if (!token) return EFI_NOT_FOUND;
  OwnedPool<CHAR16> page(GetHiiStringText(record->Messages, token));
  if (!page) return EFI_NOT_FOUND;
  return ReadFromText(page.get(), Command, Sections, Text, Located);
}

// FileName with ".man" (Manual) or ".efi" in place of a ".man" ending, or
// appended; new string.
CHAR16 *SourceFileName(const CHAR16 *FileName, bool Manual) {
  UINTN length = StrLen(FileName);
  bool hasManual = EndsWith(FileName, u".man");
  if (Manual && hasManual) return StrDup(FileName);
  UINTN keep = hasManual ? length - 4 : length;
  OwnedPool<CHAR16> name(static_cast<CHAR16 *>(rt::Allocate((keep + 5) * sizeof(CHAR16))));
  if (!name) return nullptr;
  __builtin_memcpy(name.get(), FileName, keep * sizeof(CHAR16));
  StrCopy(name.get() + keep, 5, Manual ? u".man" : u".efi");
  return name.release();
}

// The manual file along the path, else in the root of the shell's device.
EFI_FILE_PROTOCOL *OpenManualFile(const CHAR16 *Name) {
  EFI_FILE_PROTOCOL *file = nullptr;
  OwnedPool<CHAR16> found(FindFileInPath(Name));
  if (found && ShellState.ShellProtocol) {
    SHELL_FILE_HANDLE handle = nullptr;
    if (!EFI_ERROR(ShellState.ShellProtocol->OpenFileByName(found.get(), &handle, EFI_FILE_MODE_READ)))
      return static_cast<EFI_FILE_PROTOCOL *>(handle);
  }
  if (!ShellState.ShellImageDevicePath) return nullptr;
  OwnedPool<EFI_DEVICE_PATH_PROTOCOL> path(AppendFilePathNode(ShellState.ShellImageDevicePath, Name));
  if (!path || EFI_ERROR(OpenVolumeFileByDevicePath(path.get(), EFI_FILE_MODE_READ, 0, &file))) return nullptr;
  return file;
}

EFI_STATUS ReadManualFilePage(const CHAR16 *FileName, const CHAR16 *Command, const CHAR16 *Sections,
                              CHAR16 **Text) {
  OwnedPool<CHAR16> name(SourceFileName(FileName, true));
  if (!name) return EFI_OUT_OF_RESOURCES;
  EFI_FILE_PROTOCOL *file = OpenManualFile(name.get());
  if (!file) return EFI_NOT_FOUND;
  EFI_STATUS status = ReadManualPageFromFile(file, Command, Sections, Text);
  CloseFileHandle(file);
  return status;
}

EFI_STATUS ReadImagePage(const CHAR16 *FileName, const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **Text) {
  OwnedPool<CHAR16> name(SourceFileName(FileName, false));
  if (!name) return EFI_OUT_OF_RESOURCES;
  OwnedPool<CHAR16> found(FindFileInPath(name.get()));
  if (!found) return EFI_NOT_FOUND;
  OwnedPool<EFI_DEVICE_PATH_PROTOCOL> path(GetDevicePathFromFilePath(found.get()));
  if (!path) return EFI_NOT_FOUND;
  return ReadManualPageFromImage(path.get(), Command, Sections, Text);
}

}  // namespace

EFI_STATUS ReadDynamicCommandPage(EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Dynamic, const CHAR16 *Name,
                                  const CHAR16 *Sections, CHAR16 **Text) {
  if (!Dynamic || !Name || !Text) return EFI_INVALID_PARAMETER;
  *Text = nullptr;
  bool located = false;
  return ReadDynamicText(Dynamic, Name, Sections, Text, &located);
}

EFI_STATUS ReadManualPage(const CHAR16 *FileName, const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **Text) {
  if (!Text) return EFI_INVALID_PARAMETER;
  *Text = nullptr;
  if (!FileName || !Command) return EFI_INVALID_PARAMETER;
  bool located = false;
  EFI_STATUS status = ReadBuiltInPage(Command, Sections, Text, &located);
  if (located) return status;
  EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *dynamic = LookUpDynamicCommand(Command);
  if (dynamic) {
    status = ReadDynamicText(dynamic, Command, Sections, Text, &located);
    if (located) return status;
  }
  status = ReadManualFilePage(FileName, Command, Sections, Text);
  if (status != EFI_NOT_FOUND) return status;
  return ReadImagePage(FileName, Command, Sections, Text);
}

EFI_STATUS EFIAPI GetHelpText(CONST CHAR16 *Command, CONST CHAR16 *Sections, CHAR16 **HelpText) {
  if (!HelpText) return EFI_INVALID_PARAMETER;
  *HelpText = nullptr;
  if (!Command) return EFI_INVALID_PARAMETER;
  const CommandRecord *record = FindCommandRecord(Command);
  if (record && record->ManualName) return ReadManualPage(record->ManualName(), Command, Sections, HelpText);
  if (EndsWith(Command, u".efi")) {
    OwnedPool<CHAR16> name(StrnDup(Command, StrLen(Command) - 4));
    if (!name) return EFI_OUT_OF_RESOURCES;
    return ReadManualPage(name.get(), name.get(), Sections, HelpText);
  }
  return ReadManualPage(Command, Command, Sections, HelpText);
}
