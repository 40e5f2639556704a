// bcfg rm (an option deleted and taken out of the order list) and mv (an
// entry moved within the order list).
#include "firmware/runtime/image.h"
#include "shell/commands/boot/boot_common.h"
#include "shell/commands/boot/load_option.h"
#include "shell/services/messages.h"

namespace {
SHELL_STATUS WriteOrder(const BcfgList &List, const UINT16 *Order, UINTN Count) {
  if (Order == nullptr || EFI_ERROR(WriteGlobalVariable(List.OrderName, Order, Count * sizeof(UINT16)))) {
    Print(BcfgMsg::STR_BCFG_WRITE_FAIL, kBcfgName, List.OrderName);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS RunBcfgRemove(const BcfgList &List, UINTN Position) {
  OptionName name = MakeOptionName(List.Word, List.Order[Position]);
  EFI_STATUS status = WriteGlobalVariable(name.Text, nullptr, 0);
  // An option variable already gone is what rm wants: the entry still goes.
  if (EFI_ERROR(status) && status != EFI_NOT_FOUND) {
    Print(BcfgMsg::STR_BCFG_WRITE_FAIL, kBcfgName, name.Text);
    return SHELL_INVALID_PARAMETER;
  }
  OwnedPool<UINT16> order(RemoveOrderEntry(List.Order.get(), List.Count, Position));
  return WriteOrder(List, order.get(), List.Count - 1);
}

SHELL_STATUS RunBcfgMove(const BcfgList &List, UINTN From, UINTN To) {
  OwnedPool<UINT16> order(static_cast<UINT16 *>(rt::Allocate(List.Count * sizeof(UINT16))));
  if (!order) return SHELL_OUT_OF_RESOURCES;
  __builtin_memcpy(order.get(), List.Order.get(), List.Count * sizeof(UINT16));
  MoveOrderEntry(order.get(), List.Count, From, To);
  return WriteOrder(List, order.get(), List.Count);
}
