// EFI_HII_DATABASE_PROTOCOL and EFI_HII_STRING_PROTOCOL of the emulated
// machine. Package lists are copied in; an EFI_HII_HANDLE is the database's
// record of one list and stays valid until RemovePackageList. A list's GUID
// may be registered again by another driver handle (each image instance
// registers its own). GetString finds the string package whose primary
// language equals the requested tag (case-insensitively), else one that
// extends it ("en" finds "en-US"); a string present only in other languages
// is EFI_INVALID_LANGUAGE. Nothing returned to a caller is allocated (font
// information is not kept: *StringFontInfo is set to null).
#pragma once
#include <vector>

#include "emulator/machine/machine.h"
#include "firmware/hii.h"

namespace emu {

// The protocol instances (static).
EFI_HII_DATABASE_PROTOCOL *HiiDatabaseInstance();
EFI_HII_STRING_PROTOCOL *HiiStringInstance();

// Installs the database and string protocols unless the machine leaves them
// out; Stop removes every package list still registered.
EFI_STATUS StartHii(const Machine &m);
void StopHii();

struct HiiPackageList;
// The database's lists, for the configuration routing and the browser:
// valid until the database changes. Null / empty when there are none.
const HiiPackageList *HiiFindPackageList(EFI_HII_HANDLE handle, EFI_HANDLE *driver);
std::vector<EFI_HII_HANDLE> HiiPackageListHandles();
// A string of a list in the language given (as GetString finds it), else in
// the list's first language; empty when it has none.
std::u16string HiiListString(EFI_HII_HANDLE handle, EFI_STRING_ID id, const char *language);

} // namespace emu
