// smbiosview's structure decode: the header lines, then the type's fields
// as the show level asks for them.
#include "shell/commands/debug/smbios_decode.h"
#include "shell/commands/debug/smbios_decode_fields.h"
#include "shell/services/format.h"
#include "shell/services/messages.h"

namespace {
constexpr const CHAR16 *kTypeNames[] = {
    u" BIOS Information",
    u" System Information",
    u" Base Board Information",
    u" System Enclosure",
    u" Processor Information",
    u" Memory Controller Information ",
    u" Memory Module Information ",
    u" Cache Information ",
    u" Port Connector Information",
    u" System Slots",
    u" On Board Devices Information  ",
    u" OEM Strings",
    u" System Configuration Options ",
    u" BIOS Language Information  ",
    u" Group Associations ",
    u" System Event Log ",
    u" Physical Memory Array ",
    u" Memory Device ",
    u" 32-bit Memory Error Information ",
    u" Memory Array Mapped Address ",
    u" Memory Device Mapped Address  ",
    u" Built-in Pointing Device ",
    u" Portable Battery ",
    u" System Reset ",
    u" Hardware Security ",
    u" System Power Controls ",
    u" Voltage Probe ",
    u" Cooling Device ",
    u" Temperature Probe ",
    u" Electrical Current Probe ",
    u" Out-of-Band Remote Access  ",
    u" Boot Integrity Services (BIS) Entry Point ",
    u" System Boot Information ",
    u" 64-bit Memory Error Information ",
    u" Management Device ",
    u" Management Device Component ",
    u" Management Device Threshold Data ",
    u" Memory Channel ",
    u" IPMI Device Information ",
    u" System Power Supply",
    u" Additional Information ",
    u" Onboard Devices Extended Information ",
    u" Management Controller Host Interface ",
};
}  // namespace

const CHAR16 *SmbiosTypeName(UINT8 Type) {
  if (Type < sizeof kTypeNames / sizeof kTypeNames[0]) return kTypeNames[Type];
  if (Type == 126) return u" Inactive";
  if (Type == 127) return u" End-of-Table ";
  return u" Undefined";
}

BOOLEAN SmbiosFieldInside(const SmbiosStructureView &Structure, UINTN Offset, UINTN Width) {
  return Offset + Width <= Structure.Length;
}

UINT64 SmbiosReadField(const SmbiosStructureView &Structure, UINTN Offset, UINTN Width) {
  UINT64 value = 0;
  for (UINTN i = 0; i < Width && i < 8; i++) value |= UINT64(Structure.Bytes[Offset + i]) << (8 * i);
  return value;
}

BOOLEAN SmbiosVersionAtLeast(const SmbiosDecodeContext &Context, UINT8 Major, UINT8 Minor) {
  return Context.MajorVersion > Major || (Context.MajorVersion == Major && Context.MinorVersion >= Minor);
}

void PrintSmbiosField(const SmbiosFieldPrinter &Printer, const SmbiosField &Field) {
  const SmbiosStructureView &s = *Printer.Structure;
  UINT64 value = Field.Kind == SmbiosFieldKind::Uuid ? 0 : SmbiosReadField(s, Field.Offset, Field.Width);
  BOOLEAN raw = Printer.Context->ShowLevel == SmbiosShowNormal;
  switch (Field.Kind) {
    case SmbiosFieldKind::String: {
      const CHAR8 *text = SmbiosStructureString(s, UINT8(value));
      Print(Debug1Msg::STR_SMBIOSVIEW_FIELD_STRING, Field.Name, text != nullptr ? text : "");
      return;
    }
    case SmbiosFieldKind::Number:
      Print(Debug1Msg::STR_SMBIOSVIEW_FIELD_NUMBER, Field.Name, value);
      return;
    case SmbiosFieldKind::Hex:
      Print(Debug1Msg::STR_SMBIOSVIEW_FIELD_HEX, Field.Name, value);
      return;
    case SmbiosFieldKind::Uuid: {
      // From 2.6 the first three fields are little-endian, as in a GUID;
      // before, the bytes are shown in the order they are stored.
      EFI_GUID uuid;
      __builtin_memcpy(&uuid, s.Bytes + Field.Offset, sizeof uuid);
      if (!SmbiosVersionAtLeast(*Printer.Context, 2, 6)) {
        const UINT8 *b = s.Bytes + Field.Offset;
        uuid.Data1 = (UINT32(b[0]) << 24) | (UINT32(b[1]) << 16) | (UINT32(b[2]) << 8) | b[3];
        uuid.Data2 = UINT16((b[4] << 8) | b[5]);
        uuid.Data3 = UINT16((b[6] << 8) | b[7]);
      }
      Print(Debug1Msg::STR_SMBIOSVIEW_FIELD_UUID, Field.Name, &uuid);
      return;
    }
    case SmbiosFieldKind::Enum:
    case SmbiosFieldKind::Bits:
    case SmbiosFieldKind::Custom:
      break;
  }
  Print(Debug1Msg::STR_SMBIOSVIEW_FIELD_CAPTION, Field.Name);
  if (raw) {
    PrintFormatAt(-1, -1, u"0x%lx\r\n", value);
  } else if (Field.Kind == SmbiosFieldKind::Enum) {
    PrintSmbiosValue(*Field.Values, UINT32(value));
  } else if (Field.Kind == SmbiosFieldKind::Bits) {
    PrintSmbiosBits(*Field.BitNames, value);
  } else {
    Field.Print(Printer, value);
  }
}

void DecodeSmbiosStructure(const SmbiosStructureView &Structure, const SmbiosDecodeContext &Context) {
  Print(Debug1Msg::STR_SMBIOSVIEW_STRUCT_TYPE);
  PrintFormatAt(-1, -1, u"%s\r\n", SmbiosTypeName(Structure.Type));
  Print(Debug1Msg::STR_SMBIOSVIEW_FORMAT_PART_LEN, UINT32(Structure.Length));
  Print(Debug1Msg::STR_SMBIOSVIEW_STRUCT_HANDLE, UINT32(Structure.Handle));
  if (Context.ShowLevel <= SmbiosShowOutline) return;
  if (Structure.Type >= 128) {
    Print(Debug1Msg::STR_SMBIOSVIEW_STRUCT_TYPE_UNDEFINED);
    return;
  }
  const SmbiosTypeDecoder *decoder = FindSmbiosTypeDecoder(Structure.Type);
  if (decoder == nullptr) return;
  SmbiosFieldPrinter printer = {&Structure, &Context};
  for (UINTN i = 0; i < decoder->FieldCount; i++) {
    const SmbiosField &field = decoder->Fields[i];
    if (!SmbiosVersionAtLeast(Context, field.Major, field.Minor)) continue;
    if (!SmbiosFieldInside(Structure, field.Offset, field.Width)) continue;
    PrintSmbiosField(printer, field);
  }
  if (decoder->Tail != nullptr) decoder->Tail(printer);
}
