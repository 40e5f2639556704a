// Environment variables and aliases: firmware variables under the shell's
// two vendor GUIDs (volatile or non-volatile), the in-memory mirror of the
// variables (EnvironmentCache), the special variables and default aliases.
//
// Ownership: strings returned by GetEnv, GetEnvEx and GetAlias stay the
// shell's (entered into ShellState.FreeLaterList, freed after the running
// command); callers never free them.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/runtime/list.h"

struct EnvironmentEntry {
  ListEntry Link;
  CHAR16 *Name;   // own copy
  CHAR16 *Value;  // own copy
  UINT32 Attributes;
  EnvironmentEntry *HashNext;  // the cache's name index; unused in other lists
};

// The mirror of the store, in store order (read only for callers).
ListEntry *GetEnvironmentCache();
// The cached entry named by the NameLength characters at Name (compared
// case-sensitively, no terminator needed), or null; the entry stays the
// cache's. FALSE when the index cannot answer (it could not be allocated,
// or some name holds a %, which a %name% reference cannot delimit): the
// caller then walks GetEnvironmentCache.
BOOLEAN LookUpCachedVariable(const CHAR16 *Name, UINTN NameLength, const EnvironmentEntry **Entry);
// Loads the cache from the store (start-up). Replaces what it held.
EFI_STATUS InitializeEnvironment();
// Frees the cache (clean-up).
void FreeEnvironment();

// Shell protocol members.
const CHAR16 *EFIAPI GetEnv(const CHAR16 *Name);
const CHAR16 *EFIAPI GetEnvEx(const CHAR16 *Name, UINT32 *Attributes);
EFI_STATUS EFIAPI SetEnv(const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile);
const CHAR16 *EFIAPI GetAlias(const CHAR16 *Alias, BOOLEAN *Volatile);
EFI_STATUS EFIAPI SetAlias(const CHAR16 *Command, const CHAR16 *Alias, BOOLEAN Replace,
                           BOOLEAN Volatile);

// Internal setter (no read-only rules). A null or empty Value deletes.
// A failed write keeps the variable's previous value in the store and in the
// cache.
EFI_STATUS SetEnvVariable(const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile);
EFI_STATUS IsVolatileVariable(const CHAR16 *Name, BOOLEAN *Volatile);
// Reads firmware variable Name under Guid: size query, then the value into a
// new zeroed buffer four bytes longer, so text values come back terminated.
// *Value is the caller's (free with rt::Free); null on every failure.
// *Attributes and *DataSize (both optional) are set on success.
// EFI_NOT_FOUND when the variable does not exist.
EFI_STATUS ReadVariableValue(const EFI_GUID *Guid, const CHAR16 *Name, VOID **Value,
                             UINT32 *Attributes, UINTN *DataSize);
// Reads every shell variable of the store into List (of EnvironmentEntry,
// the caller's; free with FreeEnvironmentList).
EFI_STATUS LoadEnvironment(ListEntry *List);
void FreeEnvironmentList(ListEntry *List);
// Execute's temporary environment: Pairs are "name=value" strings ended by
// a null pointer; RestoreEnvironment writes List back and frees it.
EFI_STATUS ReplaceEnvironment(CHAR16 *const *Pairs);
EFI_STATUS RestoreEnvironment(ListEntry *List);

// Internal alias writer: Alias null deletes the alias named Command.
EFI_STATUS SetAliasVariable(const CHAR16 *Command, const CHAR16 *Alias, BOOLEAN Volatile);

// Default aliases: registered by the command initialisers (Command and Alias
// are constant strings that must outlive the shell), kept sorted by alias.
EFI_STATUS AddDefaultAlias(const CHAR16 *Command, const CHAR16 *Alias);
// Registers the shell's standard default aliases (cat, cd.., dir, ...).
EFI_STATUS AddStandardDefaultAliases();
// Defines every default alias as a volatile alias (start-up, after the banner).
EFI_STATUS DefineDefaultAliases();
// Whether Name is a default alias or the command of one (case-insensitive).
BOOLEAN IsDefaultAliasName(const CHAR16 *Name);
// Frees the default alias list (clean-up).
void FreeDefaultAliases();

// lasterror = "0x%Lx" of the low 32 bits of Status (volatile).
EFI_STATUS RecordLastError(UINT64 Status);
