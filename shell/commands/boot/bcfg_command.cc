// bcfg: lists and edits the boot and driver options (Boot####, Driver####,
// BootOrder, DriverOrder) and creates hot keys (Key####).
#include "firmware/runtime/image.h"
#include "shell/commands/boot/boot_common.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/messages.h"
#include "shell/services/text_util.h"

namespace {
const ArgTableEntry kBcfgFlags[] = {{u"-v", KindSwitch}, {u"-opt", KindSwitchList}, {nullptr, KindEnd}};
constexpr CommandSpec kBcfg = {.Name = kBcfgName, .Flags = kBcfgFlags};

enum class Operation { None, Dump, Add, Remove, Move, Modify };

// The operation the command line asks for: the last sub-command given.
struct Request {
  Operation Op = Operation::None;
  UINT64 Position = 0;
  UINT64 Target = 0;                // mv: the new position
  BcfgPathSource Source = {};       // add*, modf, modp, modh
  BOOLEAN ChangesPath = FALSE;      // mod* other than mod
  const CHAR16 *Description = nullptr;
};

// A hexadecimal operand of the whole argument; prints "Invalid argument"
// with it otherwise. Positions keep all their bits: 10000 is not 0.
BOOLEAN TakeHex(const CHAR16 *Text, UINT64 *Value) {
  if (Text != nullptr && *Text != 0 && IsNumberText(Text, TRUE, FALSE, FALSE) &&
      !EFI_ERROR(ConvertTextToUint64(Text, Value, TRUE, FALSE)))
    return TRUE;
  Print(BcfgMsg::STR_GEN_PARAM_INV, kBcfgName, Text);
  return FALSE;
}

BOOLEAN BelowCount(UINT64 Value, UINTN Count) {
  if (Value < Count) return TRUE;
  Print(BcfgMsg::STR_BCFG_NUMB_RANGE, kBcfgName, static_cast<INT32>(Count));
  return FALSE;
}

struct SubCommand {
  const CHAR16 *Word;
  Operation Op;
  UINTN Operands;
  BcfgPathKind Path;  // for the add and mod forms that take a path
  BOOLEAN HasPath;
  BOOLEAN HasDescription;
};
const SubCommand kSubCommands[] = {
    {u"add", Operation::Add, 3, BcfgPathKind::File, TRUE, TRUE},
    {u"addp", Operation::Add, 3, BcfgPathKind::Partition, TRUE, TRUE},
    {u"addh", Operation::Add, 3, BcfgPathKind::Handle, TRUE, TRUE},
    {u"rm", Operation::Remove, 1, BcfgPathKind::File, FALSE, FALSE},
    {u"mv", Operation::Move, 2, BcfgPathKind::File, FALSE, FALSE},
    {u"mod", Operation::Modify, 2, BcfgPathKind::File, FALSE, TRUE},
    {u"modf", Operation::Modify, 2, BcfgPathKind::File, TRUE, FALSE},
    {u"modp", Operation::Modify, 2, BcfgPathKind::Partition, TRUE, FALSE},
    {u"modh", Operation::Modify, 2, BcfgPathKind::Handle, TRUE, FALSE},
};

// Reads the sub-commands from the second positional argument on into
// *Out; prints the fault and gives FALSE at the first bad one.
BOOLEAN ParseSubCommands(const ParsedArgs *Args, UINTN Positionals, UINTN Entries, BOOLEAN Verbose,
                         Request *Out) {
  for (UINTN at = 2; at <= Positionals;) {
    const CHAR16 *word = ArgsPositional(Args, at);
    if (StriEqual(word, u"dump")) {
      if (Positionals > 2) {
        Print(BcfgMsg::STR_GEN_TOO_MANY, kBcfgName);
        return FALSE;
      }
      Out->Op = Operation::Dump;
      ++at;
      continue;
    }
    const SubCommand *sub = nullptr;
    for (const SubCommand &s : kSubCommands)
      if (StriEqual(word, s.Word)) sub = &s;
    if (sub == nullptr) {
      Print(BcfgMsg::STR_GEN_PARAM_INV, kBcfgName, word);
      return FALSE;
    }
    if (Verbose) {
      Print(BcfgMsg::STR_GEN_PARAM_INV, kBcfgName, u"-v (without dump)");
      return FALSE;
    }
    if (Positionals - at < sub->Operands) {
      Print(BcfgMsg::STR_GEN_TOO_FEW, kBcfgName);
      return FALSE;
    }
    Request r;
    r.Op = sub->Op;
    if (!TakeHex(ArgsPositional(Args, at + 1), &r.Position)) return FALSE;
    const CHAR16 *second = sub->Operands > 1 ? ArgsPositional(Args, at + 2) : nullptr;
    if (sub->Op == Operation::Remove || sub->Op == Operation::Modify) {
      if (!BelowCount(r.Position, Entries)) return FALSE;
    } else if (sub->Op == Operation::Move) {
      if (!TakeHex(second, &r.Target) || !BelowCount(r.Position, Entries)) return FALSE;
      // A move to the same position is refused with the range message too.
      if (!BelowCount(r.Target == r.Position ? Entries : r.Target, Entries)) return FALSE;
    }
    if (sub->HasPath) {
      r.ChangesPath = TRUE;
      r.Source.Kind = sub->Path;
      if (sub->Path == BcfgPathKind::Handle) {
        UINT64 handle = 0;
        if (!TakeHex(second, &handle)) return FALSE;
        r.Source.Handle = static_cast<UINTN>(handle);
      } else {
        r.Source.File = second;
      }
    }
    if (sub->HasDescription) r.Description = ArgsPositional(Args, at + sub->Operands);
    *Out = r;
    at += 1 + sub->Operands;
  }
  return TRUE;
}

SHELL_STATUS RunBcfg(const ParsedArgs *Args) {
  UINTN positionals = ArgsCount(Args) - 1;
  BOOLEAN hasOpt = ArgsHasFlag(Args, u"-opt");
  const CHAR16 *optValue = ArgsFlagValue(Args, u"-opt");
  BOOLEAN verbose = ArgsHasFlag(Args, u"-v");
  BOOLEAN failed = FALSE;
  if (hasOpt && optValue == nullptr) {
    Print(BcfgMsg::STR_GEN_NO_VALUE, kBcfgName, u"-opt");
    failed = TRUE;
  }
  if (positionals < 2 && !(hasOpt && positionals == 1)) {
    Print(BcfgMsg::STR_GEN_TOO_FEW, kBcfgName);
    return SHELL_INVALID_PARAMETER;
  }
  // -opt is an operation of its own: a sub-command beside it is one too many.
  if (hasOpt && positionals > 1) {
    Print(BcfgMsg::STR_GEN_TOO_MANY, kBcfgName);
    return SHELL_INVALID_PARAMETER;
  }
  BcfgList list;
  const CHAR16 *word = ArgsPositional(Args, 1);
  if (StriEqual(word, u"boot")) {
    list.IsBoot = TRUE;
    list.Word = u"Boot";
    list.OrderName = u"BootOrder";
  } else if (StriEqual(word, u"driver")) {
    list.IsBoot = FALSE;
    list.Word = u"Driver";
    list.OrderName = u"DriverOrder";
  } else {
    Print(BcfgMsg::STR_BCFG_NEED_DRIVER_OR_BOOT, kBcfgName);
    return SHELL_INVALID_PARAMETER;
  }
  if (EFI_ERROR(ReadOrderList(&list))) return SHELL_OUT_OF_RESOURCES;
  Request request;
  if (!ParseSubCommands(Args, positionals, list.Count, verbose, &request) || failed)
    return SHELL_INVALID_PARAMETER;
  switch (request.Op) {
    case Operation::Dump:
      return RunBcfgDump(list, verbose);
    case Operation::Add:
      return RunBcfgAdd(list, request.Position, request.Source, request.Description);
    case Operation::Remove:
      return RunBcfgRemove(list, static_cast<UINTN>(request.Position));
    case Operation::Move:
      return RunBcfgMove(list, static_cast<UINTN>(request.Position), static_cast<UINTN>(request.Target));
    case Operation::Modify:
      return RunBcfgModify(list, static_cast<UINTN>(request.Position),
                           request.ChangesPath ? &request.Source : nullptr, request.Description);
    case Operation::None:
      break;
  }
  return hasOpt ? RunBcfgOpt(list, optValue) : SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunBcfg(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kBcfg, BcfgMsg::STR_GEN_PROBLEM, RunBcfg);
}
