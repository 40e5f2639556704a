// The field rows the SMBIOS decode is driven by (smbios_decode.cc prints
// them, smbios_decode_types.cc lists them per type).
#pragma once
#include "shell/commands/debug/smbios_decode.h"

enum class SmbiosFieldKind : UINT8 {
  String,   // string index byte: ": %a"
  Number,   // decimal, Width bytes
  Hex,      // hexadecimal, Width bytes
  Enum,     // Width bytes through Values
  Bits,     // Width bytes through BitNames
  Uuid,     // 16 bytes
  Custom,   // Width bytes, printed by Print
};

struct SmbiosFieldPrinter {
  const SmbiosStructureView *Structure;
  const SmbiosDecodeContext *Context;
};

struct SmbiosField {
  const CHAR16 *Name;
  UINT8 Offset;
  UINT8 Width;
  SmbiosFieldKind Kind;
  UINT8 Major, Minor;  // the version that added the field
  const SmbiosValueTable *Values = nullptr;
  const SmbiosBitTable *BitNames = nullptr;
  // Custom: prints the caption's value (the caption is printed before).
  void (*Print)(const SmbiosFieldPrinter &Printer, UINT64 Value) = nullptr;
};

// The fields of one type, and what follows them (counted items).
struct SmbiosTypeDecoder {
  UINT8 Type;
  const SmbiosField *Fields;
  UINTN FieldCount;
  void (*Tail)(const SmbiosFieldPrinter &Printer) = nullptr;
};

// The decoders of the types that have one (smbios_decode_types.cc).
const SmbiosTypeDecoder *FindSmbiosTypeDecoder(UINT8 Type);

// Printing pieces shared by the rows and the tails.
BOOLEAN SmbiosFieldInside(const SmbiosStructureView &Structure, UINTN Offset, UINTN Width);
UINT64 SmbiosReadField(const SmbiosStructureView &Structure, UINTN Offset, UINTN Width);
BOOLEAN SmbiosVersionAtLeast(const SmbiosDecodeContext &Context, UINT8 Major, UINT8 Minor);
void PrintSmbiosField(const SmbiosFieldPrinter &Printer, const SmbiosField &Field);
