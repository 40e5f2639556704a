// What the parts of bcfg share: the selected option list with its order
// variable, the option variables' names, reads and writes, and the
// operations the command line chooses.
#pragma once
#include "firmware/runtime/owned_pool.h"
#include "firmware/uefi_base.h"
#include "shell/core/shell_status.h"

constexpr const CHAR16 *kBcfgName = u"bcfg";
// All variables bcfg writes: non-volatile, boot-service and runtime access.
constexpr UINT32 kBcfgVariableAttributes = 0x7;

// The selected list ("Boot" or "Driver") and its order, read once.
struct BcfgList {
  BOOLEAN IsBoot;
  const CHAR16 *Word;       // u"Boot" or u"Driver"
  const CHAR16 *OrderName;  // u"BootOrder" or u"DriverOrder"
  OwnedPool<UINT16> Order;  // Count entries (null when the variable is absent)
  UINTN Count;
};

// Word followed by Number in four upper-case hexadecimal digits.
struct OptionName {
  CHAR16 Text[16];
};
OptionName MakeOptionName(const CHAR16 *Word, UINT16 Number);

// Reads a global variable into a new block (*Data owns it; at least one
// byte even for an empty variable). GetVariable's failures as they are;
// EFI_OUT_OF_RESOURCES.
EFI_STATUS ReadGlobalVariable(const CHAR16 *Name, OwnedPool<UINT8> *Data, UINTN *Size);
// SetVariable under the global GUID with kBcfgVariableAttributes; Size 0
// deletes.
EFI_STATUS WriteGlobalVariable(const CHAR16 *Name, const void *Data, UINTN Size);
// Reads List->Order from the order variable; an absent one gives 0
// entries. EFI_OUT_OF_RESOURCES; other read failures count as absent.
EFI_STATUS ReadOrderList(BcfgList *List);

// Where the file path list of a new or changed option comes from.
enum class BcfgPathKind { File, Partition, Handle };
struct BcfgPathSource {
  BcfgPathKind Kind;
  const CHAR16 *File;  // File, Partition: the file name as typed
  UINTN Handle;        // Handle: the handle number
};
// Builds the option's file path list: *Path owns it (null with *Size 0
// for an empty list). Prints the failure's message and returns its status.
SHELL_STATUS BuildOptionPath(const BcfgList &List, const BcfgPathSource &Source,
                             OwnedPool<UINT8> *Path, UINTN *Size);
// The handle form of it, for Handle (null: no such handle; HandleNumber is
// what the messages show).
SHELL_STATUS BuildHandleOptionPath(BOOLEAN IsBoot, EFI_HANDLE Handle, UINTN HandleNumber,
                                   OwnedPool<UINT8> *Path, UINTN *Size);

// The operations; each prints its messages and gives the command's status.
SHELL_STATUS RunBcfgDump(const BcfgList &List, BOOLEAN Verbose);
SHELL_STATUS RunBcfgAdd(const BcfgList &List, UINT64 Position, const BcfgPathSource &Source,
                        const CHAR16 *Description);
SHELL_STATUS RunBcfgRemove(const BcfgList &List, UINTN Position);
SHELL_STATUS RunBcfgMove(const BcfgList &List, UINTN From, UINTN To);
// mod (Source null: the description changes) and modf, modp, modh (the
// file path list changes; Description null).
SHELL_STATUS RunBcfgModify(const BcfgList &List, UINTN Position, const BcfgPathSource *Source,
                           const CHAR16 *Description);
SHELL_STATUS RunBcfgOpt(const BcfgList &List, const CHAR16 *Value);
