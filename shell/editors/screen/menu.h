// The editors' function-key menu: a fixed table of items, F1 running the
// first, F2 the second and so on.
#pragma once
#include "firmware/simple_text.h"
#include "firmware/uefi_base.h"

template <typename Editor>
struct MenuItem {
  UINT16 NameToken;   // the item's name, a message of the editor's package
  UINT16 LabelToken;  // the key that runs it ("F1")
  EFI_STATUS (*Run)(Editor *);
};

// The item the function key ScanCode (F1 to F12) runs: null for another
// key or for a position past the table's end.
template <typename Editor, UINTN Count>
const MenuItem<Editor> *MenuItemForKey(const MenuItem<Editor> (&Items)[Count], UINT16 ScanCode) {
  if (ScanCode < SCAN_F1 || ScanCode > SCAN_F12) return nullptr;
  const UINTN position = static_cast<UINTN>(ScanCode - SCAN_F1);
  return position < Count ? &Items[position] : nullptr;
}
