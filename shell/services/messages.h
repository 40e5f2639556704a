// The shell's message packages: the ten (package, token) -> text tables of
// shell/messages/, built at start-up into HII string packages, registered
// with the firmware's HII database and read back by token.
//
// Adding a message is one line MSG(NAME, u"text") in the package's file; its
// token is Package::NAME (for example Level3Msg::STR_GEN_TOO_MANY).
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/hii.h"
#include "shell/messages/message_tokens.h"

// Builds the package list of Package and registers it with the HII database
// for the shell's image handle (rt::gImageHandle). Idempotent. Registration
// failures are returned (EFI_NOT_FOUND without HII database).
EFI_STATUS RegisterMessagePackage(MessagePackage Package);
// Registers all ten packages; the first failure is returned (those that
// registered stay registered).
EFI_STATUS RegisterAllMessagePackages();
// Removes every registered package list from the HII database and frees
// the cached texts (clean-up).
void UnregisterMessagePackages();
// The HII handle of a registered package, else null.
EFI_HII_HANDLE GetMessagePackageHandle(MessagePackage Package);

// New copy of the message text (caller frees), or null when it cannot be
// fetched. Language is an RFC 4646 tag or null (PlatformLang, then the
// package's first language).
CHAR16 *GetMessageText(MessagePackage Package, UINT16 Token, const CHAR8 *Language);
// New copy (caller frees) of string Id of any registered package list, in
// the language a lookup without one takes (PlatformLang, then the list's
// first language); null when it cannot be fetched.
CHAR16 *GetHiiStringText(EFI_HII_HANDLE Handle, UINT16 Id);
// The cached text (the shell's; valid until UnregisterMessagePackages), for
// the default language; null when it cannot be fetched.
const CHAR16 *PeekMessageText(MessagePackage Package, UINT16 Token);

// New copy (caller frees) of string Id of the package, whatever its token
// range (strings added at run time included), in Language or, when null,
// the package's default language; null when it cannot be fetched.
CHAR16 *GetPackageString(MessagePackage Package, EFI_STRING_ID Id, const CHAR8 *Language);
// Adds Text as a new string of the package in each of its languages but
// those beginning with "x-UEFI"; *Id receives the new string's id.
EFI_STATUS AddPackageString(MessagePackage Package, const CHAR16 *Text, EFI_STRING_ID *Id);

// Fetches the message and prints it as PrintFormatAt does. When the text
// cannot be fetched nothing is printed and the result is EFI_DEVICE_ERROR.
EFI_STATUS PrintMessageAt(INTN Column, INTN Row, const CHAR8 *Language, UINT16 Token,
                          MessagePackage Package, ...);

// The message Token of the package its type names, printed at the cursor
// (Print) or at (Column, Row) (PrintAt), as PrintMessageAt does:
//   Print(Level2Msg::STR_GEN_TOO_MANY, u"set");
template <MessageToken TokenType, typename... Args>
inline EFI_STATUS Print(TokenType Token, Args... Arguments) {
  return PrintMessageAt(-1, -1, nullptr, Token, MessagePackageOf<TokenType>::Value, Arguments...);
}
template <MessageToken TokenType, typename... Args>
inline EFI_STATUS PrintAt(INTN Column, INTN Row, TokenType Token, Args... Arguments) {
  return PrintMessageAt(Column, Row, nullptr, Token, MessagePackageOf<TokenType>::Value, Arguments...);
}

// Builds the HII package list (EFI_HII_PACKAGE_LIST_HEADER, one en-US string
// package of SIBT_STRING_UCS2 blocks, end package) of Package. New buffer
// (caller frees) or null; *Size receives its length in bytes.
void *BuildMessagePackageList(MessagePackage Package, UINTN *Size);
// The package list GUID of Package.
const EFI_GUID *MessagePackageGuid(MessagePackage Package);

// The firmware's PlatformLang into Out (OutSize bytes, terminated). FALSE,
// with Out empty, when it is unset, unreadable or longer than OutSize - 1.
BOOLEAN ReadPlatformLanguage(CHAR8 *Out, UINTN OutSize);
