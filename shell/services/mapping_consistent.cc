// Consistent mapping names: the hardware-identity table and the name built
// from the nodes of a volume's device path (HD0a1:, CD1b:, F0c:).
#include "firmware/block_io.h"
#include "firmware/runtime/image.h"
#include "firmware/simple_file_system.h"
#include "shell/services/device_path_text.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"
#include "shell/services/mapping.h"
#include "shell/services/mapping_device_path.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {
// The piece of EFI_USB_IO_PROTOCOL this file reads: the interface
// descriptor (ninth member).
#pragma pack(push, 1)
struct UsbInterfaceDescriptor {
  UINT8 Length;
  UINT8 DescriptorType;
  UINT8 InterfaceNumber;
  UINT8 AlternateSetting;
  UINT8 NumEndpoints;
  UINT8 InterfaceClass;
  UINT8 InterfaceSubClass;
  UINT8 InterfaceProtocol;
  UINT8 Interface;
};
#pragma pack(pop)
// The first eight members are opaque pointers whose one purpose is to put the function pointer in
// the ninth slot. Changing their number would make ReadUsbMedia call a different member.
struct UsbIoInterfaceView {
  VOID *Members[8];
  EFI_STATUS(EFIAPI *UsbGetInterfaceDescriptor)(VOID *This, UsbInterfaceDescriptor *Descriptor);
};

// These values index kPrefixes in GetConsistentMappingName (0 F, 1 FP, 2 HD, 3 CD), so the two
// must change together.
constexpr UINT8 kMediaUnknown = 0, kMediaFloppy = 1, kMediaHardDisk = 2, kMediaCdRom = 3;

// The name's tail: values alternate between letter mode and digit mode.
struct NameTail {
  TextBuilder Text;
  BOOLEAN DigitMode = FALSE;
  UINT8 Media = kMediaUnknown;
};

void AppendChars(NameTail *Tail, const CHAR16 *Chars) { Tail->Text.Append(Chars); }

// Digit mode writes decimal. Letter mode writes base 25 with the digits a to y: 0 gives "a", 24
// gives "y" and 25 gives "ba".
void AppendNumber(NameTail *Tail, UINT64 Value) {
  CHAR16 Buffer[32];
  if (Tail->DigitMode) {
    FormatText(Buffer, sizeof(Buffer), u"%Lu", Value);
  } else {
    CHAR16 Reversed[32];
    UINTN n = 0;
    // The body runs at least once so that 0 still yields "a". A 64-bit value needs at most 14
    // letters, and the limit of 31 keeps room for the terminator.
    do {
      Reversed[n++] = static_cast<CHAR16>(u'a' + Value % 25);
      Value /= 25;
    } while (Value && n < 31);
    // The letters were produced lowest digit first, so they are turned round here.
    for (UINTN i = 0; i < n; ++i) Buffer[i] = Reversed[n - 1 - i];
    Buffer[n] = 0;
  }
  AppendChars(Tail, Buffer);
  Tail->DigitMode = !Tail->DigitMode;
}

void AppendHexText(NameTail *Tail, const CHAR16 *Hex) {
  for (const CHAR16 *p = Hex; *p && !Tail->Text.Failed(); ++p) {
    CHAR16 c = *p;
    INTN Digit = HexDigitValue(c);
    if (Digit < 0) continue;
    CHAR16 Piece[4] = {0, 0, 0, 0};
    if (!Tail->DigitMode) {
      Piece[0] = static_cast<CHAR16>(u'a' + Digit);
    } else if (Digit == 0 || (Digit >= 2 && Digit <= 9)) {
      Piece[0] = static_cast<CHAR16>(u'0' + Digit);
    } else {
      // 1 becomes "16"; a-f become "10"-"15".
      UINTN Value = Digit == 1 ? 16 : static_cast<UINTN>(Digit);
      Piece[0] = static_cast<CHAR16>(u'0' + Value / 10);
      Piece[1] = static_cast<CHAR16>(u'0' + Value % 10);
    }
    AppendChars(Tail, Piece);
  }
  Tail->DigitMode = !Tail->DigitMode;
}

// Writes the high half of each byte first and passes the array on as one value, so the mode flips
// once however many bytes there are. Bytes beyond the 32nd are ignored, which keeps the text
// within Buffer.
void AppendHexBytes(NameTail *Tail, const UINT8 *Bytes, UINTN Count) {
  CHAR16 Buffer[2 * 32 + 1];
  UINTN n = 0;
  for (UINTN i = 0; i < Count && i < 32; ++i) {
    static const CHAR16 kDigits[] = u"0123456789abcdef";
    Buffer[n++] = kDigits[Bytes[i] >> 4];
    Buffer[n++] = kDigits[Bytes[i] & 0xF];
  }
  Buffer[n] = 0;
  AppendHexText(Tail, Buffer);
}

template <typename Node>
const Node *NodeAs(const EFI_DEVICE_PATH_PROTOCOL *Header) {
  // The node's own length is checked before its fields are read. A node too short for its type
  // gives null, and AppendNode then ends the name; a longer node is accepted.
  return DevicePathNodeLength(Header) >= sizeof(Node) ? reinterpret_cast<const Node *>(Header)
                                                      : nullptr;
}

// The media kind of a USB mass-storage interface; FALSE when the
// descriptor cannot be read.
BOOLEAN ReadUsbMedia(const EFI_DEVICE_PATH_PROTOCOL *FullPath, NameTail *Tail) {
  EFI_HANDLE Handle = LocateHandleOnPath(&gUsbIoGuid, FullPath, nullptr);
  if (!Handle) return FALSE;
  VOID *Interface = nullptr;
  if (EFI_ERROR(rt::gBS->HandleProtocol(Handle, &gUsbIoGuid, &Interface)) || !Interface)
    return FALSE;
  auto *UsbIo = static_cast<UsbIoInterfaceView *>(Interface);
  UsbInterfaceDescriptor Descriptor = {};
  if (EFI_ERROR(UsbIo->UsbGetInterfaceDescriptor(Interface, &Descriptor))) return FALSE;
  if (Descriptor.InterfaceClass == 8) {
    switch (Descriptor.InterfaceSubClass) {
      case 2: Tail->Media = kMediaCdRom; break;
      case 4:
      case 5: Tail->Media = kMediaFloppy; break;
      case 6: Tail->Media = kMediaHardDisk; break;
      default: break;
    }
  }
  return TRUE;
}

// One node's contribution; FALSE ends the name.
BOOLEAN AppendNode(const EFI_DEVICE_PATH_PROTOCOL *Node, const EFI_DEVICE_PATH_PROTOCOL *FullPath,
                   NameTail *Tail) {
  const UINT8 Type = Node->Type, SubType = Node->SubType;
  if (Type == ACPI_DEVICE_PATH && SubType == ACPI_DP) {
    auto *Acpi = NodeAs<ACPI_HID_DEVICE_PATH>(Node);
    if (!Acpi) return FALSE;
    if (Acpi->HID == EISA_PNP_ID(0x0604)) {
      AppendNumber(Tail, Acpi->UID);
      Tail->Media = kMediaFloppy;
    }
    return TRUE;
  }
  if (Type == MEDIA_DEVICE_PATH && SubType == MEDIA_HARDDRIVE_DP) {
    auto *Hd = NodeAs<HARDDRIVE_DEVICE_PATH>(Node);
    if (!Hd) return FALSE;
    AppendNumber(Tail, Hd->PartitionNumber);
    if (Tail->Media == kMediaUnknown) Tail->Media = kMediaHardDisk;
    return TRUE;
  }
  if (Type == MEDIA_DEVICE_PATH && SubType == MEDIA_CDROM_DP) {
    auto *Cd = NodeAs<CDROM_DEVICE_PATH>(Node);
    if (!Cd) return FALSE;
    AppendNumber(Tail, Cd->BootEntry);
    Tail->Media = kMediaCdRom;
    return TRUE;
  }
  if ((Type == MESSAGING_DEVICE_PATH && SubType == MSG_VENDOR_DP) ||
      (Type == MEDIA_DEVICE_PATH && SubType == MEDIA_VENDOR_DP)) {
    auto *Vendor = NodeAs<VENDOR_DEVICE_PATH>(Node);
    if (!Vendor) return FALSE;
    EFI_GUID Guid = Vendor->Guid;
    CHAR16 Text[40];
    FormatText(Text, sizeof(Text), u"%g", &Guid);
    AppendHexText(Tail, Text);
    const UINT8 *g = reinterpret_cast<const UINT8 *>(&Guid);
    const UINT8 *s = reinterpret_cast<const UINT8 *>(&gSasGuid);
    BOOLEAN IsSas = TRUE;
    for (UINTN i = 0; i < sizeof(EFI_GUID); ++i) IsSas = IsSas && g[i] == s[i];
    if (IsSas) {
      auto *Sas = NodeAs<SAS_DEVICE_PATH>(Node);
      if (!Sas) return FALSE;
      AppendNumber(Tail, Sas->SasAddress);
      AppendNumber(Tail, Sas->Lun);
      AppendNumber(Tail, Sas->DeviceTopology);
      AppendNumber(Tail, Sas->RelativeTargetPort);
    }
    return TRUE;
  }
  if (Type != MESSAGING_DEVICE_PATH) return TRUE;
  switch (SubType) {
    case MSG_ATAPI_DP: {
      auto *Atapi = NodeAs<ATAPI_DEVICE_PATH>(Node);
      if (!Atapi) return FALSE;
      AppendNumber(Tail, Atapi->PrimarySecondary * 2u + Atapi->SlaveMaster);
      return TRUE;
    }
    case MSG_SCSI_DP: {
      auto *Scsi = NodeAs<SCSI_DEVICE_PATH>(Node);
      if (!Scsi) return FALSE;
      AppendNumber(Tail, Scsi->Pun);
      AppendNumber(Tail, Scsi->Lun);
      return TRUE;
    }
    case MSG_FIBRECHANNEL_DP: {
      auto *Fc = NodeAs<FIBRECHANNEL_DEVICE_PATH>(Node);
      if (!Fc) return FALSE;
      AppendNumber(Tail, Fc->WWN);
      AppendNumber(Tail, Fc->Lun);
      return TRUE;
    }
    case MSG_1394_DP: {
      auto *F1394 = NodeAs<F1394_DEVICE_PATH>(Node);
      if (!F1394) return FALSE;
      CHAR16 Text[24];
      FormatText(Text, sizeof(Text), u"%lx", F1394->Guid);
      AppendHexText(Tail, Text);
      return TRUE;
    }
    case MSG_USB_DP: {
      auto *Usb = NodeAs<USB_DEVICE_PATH>(Node);
      if (!Usb) return FALSE;
      AppendNumber(Tail, Usb->ParentPortNumber);
      AppendNumber(Tail, Usb->InterfaceNumber);
      if (Tail->Media == kMediaUnknown && !ReadUsbMedia(FullPath, Tail)) return FALSE;
      return TRUE;
    }
    case MSG_I2O_DP: {
      auto *I2o = NodeAs<I2O_DEVICE_PATH>(Node);
      if (!I2o) return FALSE;
      AppendNumber(Tail, I2o->Tid);
      return TRUE;
    }
    case MSG_MAC_ADDR_DP: {
      auto *Mac = NodeAs<MAC_ADDR_DEVICE_PATH>(Node);
      if (!Mac) return FALSE;
      UINTN Count = (Mac->IfType == 0 || Mac->IfType == 1) ? 6 : 32;
      EFI_MAC_ADDRESS Address = Mac->MacAddress;
      AppendHexBytes(Tail, reinterpret_cast<const UINT8 *>(&Address), Count);
      return TRUE;
    }
    case MSG_IPv4_DP: {
      auto *Ip = NodeAs<IPv4_DEVICE_PATH>(Node);
      if (!Ip) return FALSE;
      EFI_IPv4_ADDRESS Local = Ip->LocalIpAddress, Remote = Ip->RemoteIpAddress;
      AppendHexBytes(Tail, reinterpret_cast<const UINT8 *>(&Local), 4);
      AppendNumber(Tail, Ip->LocalPort);
      AppendHexBytes(Tail, reinterpret_cast<const UINT8 *>(&Remote), 4);
      AppendNumber(Tail, Ip->RemotePort);
      return TRUE;
    }
    case MSG_IPv6_DP: {
      auto *Ip = NodeAs<IPv6_DEVICE_PATH>(Node);
      if (!Ip) return FALSE;
      EFI_IPv6_ADDRESS Local = Ip->LocalIpAddress, Remote = Ip->RemoteIpAddress;
      AppendHexBytes(Tail, reinterpret_cast<const UINT8 *>(&Local), 16);
      AppendNumber(Tail, Ip->LocalPort);
      AppendHexBytes(Tail, reinterpret_cast<const UINT8 *>(&Remote), 16);
      AppendNumber(Tail, Ip->RemotePort);
      return TRUE;
    }
    case MSG_INFINIBAND_DP: {
      auto *Ib = NodeAs<INFINIBAND_DEVICE_PATH>(Node);
      if (!Ib) return FALSE;
      UINT8 Gid[16];
      for (UINTN i = 0; i < 16; ++i) Gid[i] = Ib->PortGid[i];
      AppendHexBytes(Tail, Gid, 16);
      AppendNumber(Tail, Ib->ServiceId);
      AppendNumber(Tail, Ib->TargetPortId);
      AppendNumber(Tail, Ib->DeviceId);
      return TRUE;
    }
    case MSG_UART_DP: {
      auto *Uart = NodeAs<UART_DEVICE_PATH>(Node);
      if (!Uart) return FALSE;
      AppendNumber(Tail, Uart->BaudRate);
      AppendNumber(Tail, Uart->DataBits);
      AppendNumber(Tail, Uart->Parity);
      AppendNumber(Tail, Uart->StopBits);
      return TRUE;
    }
    case MSG_DEVICE_LOGICAL_UNIT_DP: {
      auto *Unit = NodeAs<DEVICE_LOGICAL_UNIT_DEVICE_PATH>(Node);
      if (!Unit) return FALSE;
      AppendNumber(Tail, Unit->Lun);
      return TRUE;
    }
    case MSG_SATA_DP: {
      auto *Sata = NodeAs<SATA_DEVICE_PATH>(Node);
      if (!Sata) return FALSE;
      AppendNumber(Tail, Sata->HBAPortNumber);
      AppendNumber(Tail, Sata->PortMultiplierPortNumber);
      AppendNumber(Tail, Sata->Lun);
      return TRUE;
    }
    default: return TRUE;
  }
}

BOOLEAN IsSkippedAcpiNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  // A node too short to hold a hardware ID counts as skipped, so the bytes below are never read
  // past its end.
  if (DevicePathNodeLength(Node) < 8) return TRUE;
  UINT32 Hid;
  // The ID starts behind the 4-byte node header in little-endian order and is assembled bytewise
  // because the node may be unaligned.
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Node) + 4;
  Hid = static_cast<UINT32>(Bytes[0]) | (static_cast<UINT32>(Bytes[1]) << 8) |
        (static_cast<UINT32>(Bytes[2]) << 16) | (static_cast<UINT32>(Bytes[3]) << 24);
  UINT32 Product = Hid >> 16;
  // The upper half of an EISA ID is the product number; the vendor half is not compared. These are
  // the PnP keyboard, parallel port, serial port and floppy controller. Floppy drives therefore
  // share their controller's identity and differ through the UID in the tail.
  return Product == 0x0301 || Product == 0x0401 || Product == 0x0501 || Product == 0x0604;
}

}  // namespace

// Keeps hardware nodes and the ACPI nodes not ruled out by IsSkippedAcpiNode. Skipped nodes at the
// end leave no trace, which is why all partitions of a disk share one identity.
EFI_DEVICE_PATH_PROTOCOL *GetHardwareIdentityPath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  UINTN Size = DevicePathSize(DevicePath);
  if (Size < 4) return nullptr;
  // Worst case per node: its bytes plus one end-of-instance node per node
  // skipped so far.
  UINTN Nodes = 0;
  // The walk relies on DevicePathSize having accepted the path. It stops at any end-type node, so
  // just the first instance of a multi-instance path counts.
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath; !IsDevicePathEndNode(Node);
       Node = NextDevicePathNode(Node))
    ++Nodes;
  // Each of N nodes can be preceded by at most N markers of 4 bytes. For 5 nodes that is 100 bytes
  // on top of the path itself, plus a final end node.
  UINTN Capacity = Size + Nodes * Nodes * 4 + 4;
  auto *Out = static_cast<UINT8 *>(rt::Allocate(Capacity));
  if (!Out) return nullptr;
  UINTN Used = 0, Skipped = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath; !IsDevicePathEndNode(Node);
       Node = NextDevicePathNode(Node)) {
    BOOLEAN Taken = Node->Type == HARDWARE_DEVICE_PATH ||
                    (Node->Type == ACPI_DEVICE_PATH && !IsSkippedAcpiNode(Node));
    if (!Taken) {
      ++Skipped;
      continue;
    }
    // The markers record where nodes were left out, so paths with different gaps do not compare
    // equal. Skipped is a running total: A, x, B, y, C becomes A, one marker, B, two markers, C.
    for (UINTN i = 0; i < Skipped; ++i) {
      Out[Used++] = END_DEVICE_PATH_TYPE;
      Out[Used++] = END_INSTANCE_DEVICE_PATH_SUBTYPE;
      Out[Used++] = 4;
      Out[Used++] = 0;
    }
    const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Node);
    for (UINTN i = 0; i < DevicePathNodeLength(Node); ++i) Out[Used++] = Bytes[i];
  }
  Out[Used++] = END_DEVICE_PATH_TYPE;
  Out[Used++] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  Out[Used++] = 4;
  Out[Used++] = 0;
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Out);
}

EFI_DEVICE_PATH_PROTOCOL **BuildConsistentMappingTable() {
  EFI_HANDLE *Handles = nullptr;
  UINTN HandleCount = 0;
  if (EFI_ERROR(rt::gBS->LocateHandleBuffer(ByProtocol, &gDevicePathGuid, nullptr, &HandleCount,
                                            &Handles)))
    return nullptr;
  auto *Table = static_cast<EFI_DEVICE_PATH_PROTOCOL **>(
      rt::AllocateZero((HandleCount + 1) * sizeof(EFI_DEVICE_PATH_PROTOCOL *)));
  if (!Table) {
    rt::Free(Handles);
    return nullptr;
  }
  UINTN Count = 0;
  for (UINTN i = 0; i < HandleCount; ++i) {
    VOID *Unused = nullptr;
    if (EFI_ERROR(rt::gBS->HandleProtocol(Handles[i], &gBlockIoGuid, &Unused)) &&
        EFI_ERROR(rt::gBS->HandleProtocol(Handles[i], &gSimpleFileSystemGuid, &Unused)))
      continue;
    EFI_DEVICE_PATH_PROTOCOL *Identity = GetHardwareIdentityPath(HandleDevicePath(Handles[i]));
    if (!Identity) continue;
    BOOLEAN Known = FALSE;
    for (UINTN j = 0; j < Count && !Known; ++j)
      Known = CompareDevicePathText(Table[j], Identity) == 0;
    if (Known) {
      rt::Free(Identity);
      continue;
    }
    // Sorted insertion.
    UINTN At = Count;
    while (At > 0 && CompareDevicePathText(Table[At - 1], Identity) > 0) {
      Table[At] = Table[At - 1];
      --At;
    }
    Table[At] = Identity;
    ++Count;
  }
  rt::Free(Handles);
  return Table;
}

void FreeConsistentMappingTable(EFI_DEVICE_PATH_PROTOCOL **Table) {
  if (!Table) return;
  for (UINTN i = 0; Table[i]; ++i) rt::Free(Table[i]);
  rt::Free(Table);
}

CHAR16 *GetConsistentMappingName(const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                 EFI_DEVICE_PATH_PROTOCOL **HardwareTable) {
  if (!DevicePath || !HardwareTable || DevicePathSize(DevicePath) < 4) return nullptr;
  EFI_DEVICE_PATH_PROTOCOL *Identity = GetHardwareIdentityPath(DevicePath);
  if (!Identity) return nullptr;
  UINTN Index = 0;
  BOOLEAN Found = FALSE;
  for (; HardwareTable[Index]; ++Index) {
    if (CompareDevicePathText(HardwareTable[Index], Identity) == 0) {
      Found = TRUE;
      break;
    }
  }
  rt::Free(Identity);
  if (!Found) return nullptr;

  NameTail Tail;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath; !IsDevicePathEndNode(Node);
       Node = NextDevicePathNode(Node)) {
    if (!AppendNode(Node, DevicePath, &Tail) || Tail.Text.Failed()) return nullptr;
  }
  static const CHAR16 *const kPrefixes[] = {u"F", u"FP", u"HD", u"CD"};
  return FormatTextNew(u"%s%d%s:", kPrefixes[Tail.Media], static_cast<UINT32>(Index), Tail.Text.Text());
}
