// GetDeviceName: a device's name from the component-name protocols of the
// drivers that manage it (or of its parents' drivers), else the text of its
// device path.
#include "firmware/component_name.h"
#include "firmware/runtime/image.h"
#include "shell/services/device_path_text.h"
#include "shell/services/guids.h"
#include "shell/services/mapping_device_path.h"
#include "shell/services/protocol_opens.h"
#include "shell/services/messages.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_util.h"

namespace {
// The first language of a driver's list: up to ';' (version 2) or the first
// three letters (version 1). Into Out (at least 16 bytes).
void FirstLanguage(const CHAR8 *Supported, BOOLEAN Iso639, CHAR8 *Out, UINTN OutSize) {
  UINTN n = 0;
  if (Supported) {
    while (Supported[n] && Supported[n] != ';' && n + 1 < OutSize && (!Iso639 || n < 3)) {
      Out[n] = Supported[n];
      ++n;
    }
  }
  Out[n] = 0;
}

// TRUE when Supported lists Language (a ';'-separated list, or 3-letter codes).
BOOLEAN LanguageSupported(const CHAR8 *Supported, const CHAR8 *Language, BOOLEAN Iso639) {
  if (!Supported || !Language || !*Language) return FALSE;
  UINTN LanguageLength = 0;
  while (Language[LanguageLength]) ++LanguageLength;
  for (const CHAR8 *p = Supported; *p;) {
    UINTN n = 0;
    if (Iso639) {
      while (p[n] && n < 3) ++n;
    } else {
      while (p[n] && p[n] != ';') ++n;
    }
    if (n == LanguageLength) {
      UINTN i = 0;
      while (i < n && p[i] == Language[i]) ++i;
      if (i == n) return TRUE;
    }
    p += n;
    if (*p == ';') ++p;
  }
  return FALSE;
}

// The language to ask a driver in: Language, else PlatformLang, else its
// first language.
void ChooseLanguage(const CHAR8 *Supported, const CHAR8 *Language, BOOLEAN Iso639, CHAR8 *Out,
                    UINTN OutSize) {
  if (Language && LanguageSupported(Supported, Language, Iso639)) {
    UINTN n = 0;
    while (Language[n] && n + 1 < OutSize) Out[n] = Language[n], ++n;
    Out[n] = 0;
    return;
  }
  if (!Iso639) {
    CHAR8 Platform[32];
    if (ReadPlatformLanguage(Platform, sizeof(Platform)) && LanguageSupported(Supported, Platform, FALSE)) {
      UINTN n = 0;
      while (Platform[n] && n + 1 < OutSize) Out[n] = Platform[n], ++n;
      Out[n] = 0;
      return;
    }
  }
  FirstLanguage(Supported, Iso639, Out, OutSize);
}

// Asks Driver's component-name protocol (version 2 first) for the name of
// Controller (or of Child on Controller). New string or null.
CHAR16 *AskDriver(EFI_HANDLE Driver, EFI_HANDLE Controller, EFI_HANDLE Child,
                  const CHAR8 *Language) {
  struct {
    EFI_GUID *Guid;
    BOOLEAN Iso639;
  } const kVersions[] = {{&gComponentName2Guid, FALSE}, {&gComponentNameGuid, TRUE}};
  for (const auto &Version : kVersions) {
    EFI_COMPONENT_NAME_PROTOCOL *Names = nullptr;
    if (EFI_ERROR(rt::gBS->HandleProtocol(Driver, Version.Guid, reinterpret_cast<VOID **>(&Names))) ||
        !Names)
      continue;
    CHAR8 Chosen[32];
    ChooseLanguage(Names->SupportedLanguages, Language, Version.Iso639, Chosen, sizeof(Chosen));
    CHAR16 *Name = nullptr;
    if (!EFI_ERROR(Names->GetControllerName(Names, Controller, Child, Chosen, &Name)) && Name)
      return StrDup(Name);
    return nullptr;  // the first protocol found answers for the driver
  }
  return nullptr;
}

CHAR16 *NameFromDrivers(EFI_HANDLE Device, const CHAR8 *Language) {
  CHAR16 *Found = nullptr;
  // 1. Drivers managing the device itself.
  ForEachOpen(Device, EFI_OPEN_PROTOCOL_BY_DRIVER, [&](EFI_HANDLE Driver, EFI_HANDLE) {
    Found = AskDriver(Driver, Device, nullptr, Language);
    return Found != nullptr;
  });
  if (Found) return Found;
  // 2. Drivers of the device's parents, asked for the device as a child.
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  if (EFI_ERROR(rt::gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Handles)))
    return nullptr;
  for (UINTN i = 0; i < Count && !Found; ++i) {
    EFI_HANDLE Parent = Handles[i];
    if (Parent == Device) continue;
    BOOLEAN IsParent = ForEachOpen(Parent, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER,
                                   [&](EFI_HANDLE, EFI_HANDLE Child) { return Child == Device; });
    if (!IsParent) continue;
    ForEachOpen(Parent, EFI_OPEN_PROTOCOL_BY_DRIVER, [&](EFI_HANDLE Driver, EFI_HANDLE) {
      Found = AskDriver(Driver, Parent, Device, Language);
      return Found != nullptr;
    });
  }
  rt::Free(Handles);
  return Found;
}

}  // namespace

EFI_STATUS EFIAPI GetDeviceName(EFI_HANDLE DeviceHandle, EFI_SHELL_DEVICE_NAME_FLAGS Flags,
                                CHAR8 *Language, CHAR16 **BestDeviceName) {
  if (!BestDeviceName || !DeviceHandle) return EFI_INVALID_PARAMETER;
  if ((Flags & (EFI_DEVICE_NAME_USE_COMPONENT_NAME | EFI_DEVICE_NAME_USE_DEVICE_PATH)) == 0)
    return EFI_INVALID_PARAMETER;
  *BestDeviceName = nullptr;
  if (Flags & EFI_DEVICE_NAME_USE_COMPONENT_NAME)
    *BestDeviceName = NameFromDrivers(DeviceHandle, Language);
  if (!*BestDeviceName && (Flags & EFI_DEVICE_NAME_USE_DEVICE_PATH)) {
    EFI_DEVICE_PATH_PROTOCOL *Path = HandleDevicePath(DeviceHandle);
    if (Path) *BestDeviceName = RenderDevicePath(Path, TRUE, TRUE);
  }
  return *BestDeviceName ? EFI_SUCCESS : EFI_NOT_FOUND;
}
