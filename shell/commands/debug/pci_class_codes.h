// The PCI class-code names: base class, subclass and programming interface.
#pragma once
#include "firmware/uefi_base.h"

// The three names of (class, subclass, interface); a level without a
// matching row, and every level below it, is "UNDEFINED". The texts are
// constants of the table.
struct PciClassNames {
  const CHAR16 *BaseClass;
  const CHAR16 *SubClass;
  const CHAR16 *Interface;
};
PciClassNames LookUpPciClass(UINT8 BaseClass, UINT8 SubClass, UINT8 Interface);
