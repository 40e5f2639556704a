// The protocol dumps. Every protocol is got with HandleProtocol; what a
// protocol hands back (sizes, counts, strides, option bytes) is checked
// before it is read.
#include "shell/services/protocol_dumps.h"

#include "firmware/adapter_information.h"
#include "firmware/driver_binding.h"
#include "firmware/edid.h"
#include "firmware/firmware_management.h"
#include "firmware/graphics_output.h"
#include "firmware/loaded_image.h"
#include "firmware/pci_root_bridge_io.h"
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/simple_text.h"
#include "shell/services/device_path_text.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"
#include "shell/services/messages.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {

// Looks the protocol up on Handle and returns the driver's own interface, which callers read but
// do not free. Null covers a null handle, a failed lookup and a protocol installed with a null
// interface. Nothing ties Protocol to Guid, so the caller must pass a matching pair, or the fields
// are read with the wrong layout.
template <typename Protocol>
Protocol *GetProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid) {
  void *interface = nullptr;
  if (Handle == nullptr ||
      EFI_ERROR(rt::gBS->HandleProtocol(Handle, const_cast<EFI_GUID *>(&Guid), &interface)))
    return nullptr;
  return static_cast<Protocol *>(interface);
}

// DumpProtocol registers the package before a dump runs.
const CHAR16 *Text(ProtocolInfoMsg::Token Token) {
  // The text is the message cache's, so it is not freed here. A message that cannot be fetched
  // becomes an empty string, which lets Label and AppendMessage use the result without a null
  // check.
  const CHAR16 *text = PeekMessageText(MessagePackage::ProtocolInfo, Token);
  return text ? text : u"";
}

// The token is taken as UINTN: a vararg function's last named parameter
// must not be promoted.
void AppendMessage(TextBuilder &Out, UINTN Token, ...) {
  // The compiler cannot check the variable arguments against the message text. Their number, order
  // and widths must follow the placeholders of the token's text, which is why call sites cast
  // values such as a UINT8 count to UINT32.
  va_list ap;
  va_start(ap, Token);
  Out.AppendFormatV(Text((ProtocolInfoMsg::Token)Token), ap);
  va_end(ap);
}

// The non-verbose result of most dumps. It is a new copy, not the cached text, so the caller can
// free it just like a verbose result.
CHAR16 *Label(ProtocolInfoMsg::Token Token) { return StrDup(Text(Token)); }

// The table is indexed by the memory type's number, so its order must not change: 4 gives
// EfiBootServicesData. A number without a name gives an empty string, never null, because the
// result goes straight into a formatted message.
const CHAR16 *MemoryTypeName(UINT32 Type) {
  static const CHAR16 *const kNames[] = {
      u"EfiReservedMemoryType",  u"EfiLoaderCode",          u"EfiLoaderData",
      u"EfiBootServicesCode",    u"EfiBootServicesData",    u"EfiRuntimeServicesCode",
      u"EfiRuntimeServicesData", u"EfiConventionalMemory",  u"EfiUnusableMemory",
      u"EfiACPIReclaimMemory",   u"EfiACPIMemoryNVS",       u"EfiMemoryMappedIO",
      u"EfiMemoryMappedIOPortSpace", u"EfiPalCode"};
  if (Type < sizeof kNames / sizeof kNames[0]) return kNames[Type];
  return Type == 15 ? u"EfiMaxMemoryType" : u"";
}

// The load options as text: at most LoadOptionsSize bytes, read as UCS-2
// up to the first null. They are arbitrary bytes and need not end in one.
CHAR16 *LoadOptionsText(const EFI_LOADED_IMAGE_PROTOCOL &Image) {
  // Fewer than two bytes cannot hold one character. The result is then an empty copy, since
  // DumpLoadedImage takes null as a failure and would drop the whole dump.
  if (Image.LoadOptions == nullptr || Image.LoadOptionsSize < sizeof(CHAR16)) return StrDup(u"");
  const auto *chars = static_cast<const CHAR16 *>(Image.LoadOptions);
  // The division drops an odd last byte: 7 bytes give max 3. The bound is tested before the
  // character is read, so the scan stays inside the option bytes when no null is found.
  UINTN max = Image.LoadOptionsSize / sizeof(CHAR16), length = 0;
  while (length < max && chars[length] != 0) ++length;
  return StrnDup(chars, length);
}

// Common part of the two device path dumps, which differ only in the GUID. Verbose returns the
// whole text; otherwise a text of more than 30 characters is cut to its end, where the nodes
// nearest to the device or file stand. Null means no path or no rendered text.
CHAR16 *DumpPath(EFI_HANDLE Handle, const EFI_GUID &Guid, BOOLEAN Verbose) {
  auto *path = GetProtocol<EFI_DEVICE_PATH_PROTOCOL>(Handle, Guid);
  if (path == nullptr) return nullptr;
  CHAR16 *text = RenderDevicePath(path, TRUE, TRUE);
  if (text == nullptr || Verbose) return text;
  UINTN length = StrLen(text);
  if (length <= 30) return text;
  TextBuilder shortText;
  shortText.Append(u"...");
  // Keeps the last 28 characters: a text of 50 becomes "..." plus its characters 22 to 49, 31 in
  // all. The length check above keeps this offset from going below zero.
  shortText.Append(text + length - 28);
  // The full text can go only now, because the line above still reads its tail.
  rt::Free(text);
  return shortText.Take();
}

// The Main line with the size is written even for an empty EDID, so the reader sees a size of 0.
// The data line and the hex dump follow only when there are both a size and a pointer.
void AppendEdid(TextBuilder &Out, UINT32 Size, const UINT8 *Data, ProtocolInfoMsg::Token Main,
                ProtocolInfoMsg::Token DataLine) {
  AppendMessage(Out, Main, Size);
  if (Size != 0 && Data != nullptr) {
    AppendMessage(Out, DataLine);
    AppendHexDump(Out, Size, Data);
  }
}

// Indexed by the pixel format's number, so the order of the names is fixed. Values from 4 up share
// the last name instead of reading past the table.
const CHAR16 *PixelFormatName(UINT32 Format) {
  static const CHAR16 *const kNames[] = {u"PixelRedGreenBlueReserved8BitPerColor",
                                         u"PixelBlueGreenRedReserved8BitPerColor", u"PixelBitMask",
                                         u"PixelBltOnly"};
  return Format < 4 ? kNames[Format] : u"PixelFormatMax";
}

// ---- Firmware management --------------------------------------------------------------

// Bytes of a descriptor that each version's lines read.
UINTN DescriptorBytesRead(UINT32 Version) {
  // The offset of the first field not read equals the number of bytes that are. Version 1 stops
  // before LowestSupportedImageVersion and version 2 before LastAttemptVersion; any other version,
  // 0 included, is read up to Dependencies. The version tests in DumpFirmwareManagement must stay
  // in step, or it would print fields that were never copied.
  if (Version == 1) return __builtin_offsetof(EFI_FIRMWARE_IMAGE_DESCRIPTOR, LowestSupportedImageVersion);
  if (Version == 2) return __builtin_offsetof(EFI_FIRMWARE_IMAGE_DESCRIPTOR, LastAttemptVersion);
  return __builtin_offsetof(EFI_FIRMWARE_IMAGE_DESCRIPTOR, Dependencies);
}

// Writes the set bits by name in brackets, or None when the image supports no attributes at all. A
// Setting of 0x5 gives the names of bits 0 and 2; a Setting of 0 gives "( )". Bits from 5 up have
// no name and are left out.
void AppendAttributesSetting(TextBuilder &Out, UINT64 Supported, UINT64 Setting) {
  if (Supported == 0) {
    Out.Append(u"None");
    return;
  }
  // The position of a name is its bit number. Each name brings its own leading space, so the loop
  // needs no separator logic.
  static const CHAR16 *const kBits[] = {
      u" IMAGE_ATTRIBUTE_IMAGE_UPDATABLE", u" IMAGE_ATTRIBUTE_RESET_REQUIRED",
      u" IMAGE_ATTRIBUTE_AUTHENTICATION_REQUIRED", u" IMAGE_ATTRIBUTE_IN_USE",
      u" IMAGE_ATTRIBUTE_UEFI_IMAGE"};
  Out.Append(u"(");
  for (UINTN bit = 0; bit < 5; ++bit)
    if (Setting & (1ULL << bit)) Out.Append(kBits[bit]);
  Out.Append(u" )");
}

// A name string that the driver handed out: freed unless it points into
// the descriptor buffer (some firmware keeps the names there).
void FreeDriverString(CHAR16 *Text, const UINT8 *Buffer, UINTN Size) {
  // The range is half open: a pointer to Buffer + Size lies outside and is freed. A pointer inside
  // belongs to the descriptor buffer, which its owner releases as a whole, and freeing it
  // separately would hand the pool an address it never allocated.
  auto *p = reinterpret_cast<const UINT8 *>(Text);
  if (Text != nullptr && !(p >= Buffer && p < Buffer + Size)) rt::Free(Text);
}

// ---- Adapter information --------------------------------------------------------------

struct AdapterInfoType {
  EFI_GUID Guid;
  const CHAR16 *Name;
};
// The order is part of the code: an entry's index selects the case in AppendAdapterInfoBlock. A
// new type goes at the end together with a new case, because an insertion in the middle would
// decode the later types with the wrong layout.
const AdapterInfoType kAdapterInfoTypes[] = {
    {EFI_ADAPTER_INFO_MEDIA_STATE_GUID, u"gEfiAdapterInfoMediaStateGuid"},
    {EFI_ADAPTER_INFO_NETWORK_BOOT_GUID, u"gEfiAdapterInfoNetworkBootGuid"},
    {EFI_ADAPTER_INFO_SAN_MAC_ADDRESS_GUID, u"gEfiAdapterInfoSanMacAddressGuid"},
    {EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT_GUID, u"gEfiAdapterInfoUndiIpv6SupportGuid"},
};
// Also serves as the "unknown" index, one past the last entry, so it must not be used to subscript
// the table without a check.
constexpr UINTN kAdapterInfoTypeCount = sizeof kAdapterInfoTypes / sizeof kAdapterInfoTypes[0];

// Index into kAdapterInfoTypes, or kAdapterInfoTypeCount when unknown.
UINTN AdapterInfoTypeIndex(const EFI_GUID &Guid) {
  UINTN i = 0;
  while (i < kAdapterInfoTypeCount && !GuidEquals(kAdapterInfoTypes[i].Guid, Guid)) ++i;
  return i;
}

// Decodes one information block by its index in kAdapterInfoTypes. Each case first checks that
// Size covers what it reads and returns after printing; a block that is too short breaks out and
// ends in the same unknown-type line as an unknown GUID. A null Block must therefore come with
// Size 0.
void AppendAdapterInfoBlock(TextBuilder &Out, UINTN Type, const EFI_GUID &Guid, const void *Block,
                            UINTN Size) {
  switch (Type) {
    case 0:
      if (Size < sizeof(EFI_ADAPTER_INFO_MEDIA_STATE)) break;
      {
        EFI_STATUS state = static_cast<const EFI_ADAPTER_INFO_MEDIA_STATE *>(Block)->MediaState;
        // The state is passed twice, as a number and as a full status. On 64-bit platforms the
        // cast drops the error bit at the top, so EFI_NOT_READY gives the number 6.
        AppendMessage(Out, ProtocolInfoMsg::STR_AIP_MEDIA_STATE, (UINT32)state, state);
      }
      return;
    case 1:
      if (Size < sizeof(EFI_ADAPTER_INFO_NETWORK_BOOT)) break;
      {
        const auto *b = static_cast<const EFI_ADAPTER_INFO_NETWORK_BOOT *>(Block);
        AppendMessage(Out, ProtocolInfoMsg::STR_AIP_NETWORK_BOOT, b->iSsciIpv4BootCapablity,
                      b->iScsiIpv6BootCapablity, b->FCoeBootCapablity, b->OffloadCapability,
                      b->iScsiMpioCapability, b->iScsiIpv4Boot, b->iScsiIpv6Boot, b->FCoeBoot);
      }
      return;
    case 2:
      // Six is the number of address bytes printed below, m[0] to m[5].
      if (Size < 6) break;
      {
        const auto *m = static_cast<const UINT8 *>(Block);
        AppendMessage(Out, ProtocolInfoMsg::STR_AIP_SAN_MAC, m[0], m[1], m[2], m[3], m[4], m[5]);
      }
      return;
    case 3:
      if (Size < sizeof(EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT)) break;
      AppendMessage(Out, ProtocolInfoMsg::STR_AIP_UNDI_IPV6,
                    static_cast<const EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT *>(Block)->Ipv6Support);
      return;
    default:
      break;
  }
  AppendMessage(Out, ProtocolInfoMsg::STR_AIP_UNKNOWN_TYPE, &Guid);
}

}  // namespace

// The non-verbose form is just the label, but it still needs the protocol to be present. The
// verbose form prints the fields of the loaded image in the order that the message text expects.
CHAR16 *DumpLoadedImage(EFI_HANDLE Handle, BOOLEAN Verbose) {
  auto *image = GetProtocol<EFI_LOADED_IMAGE_PROTOCOL>(Handle, gLoadedImageGuid);
  if (image == nullptr) return nullptr;
  if (!Verbose) return Label(ProtocolInfoMsg::STR_LI_DUMP_NAME);
  // The options copy must live until AppendMessage has formatted it; OwnedPool then frees it on
  // return.
  OwnedPool<CHAR16> options(LoadOptionsText(*image));
  if (!options) return nullptr;
  TextBuilder out;
  AppendMessage(out, ProtocolInfoMsg::STR_LI_DUMP_MAIN, image->Revision, image->ParentHandle,
                image->SystemTable, image->DeviceHandle, image->FilePath, image->LoadOptionsSize,
                options.get(), image->ImageBase, image->ImageSize,
                MemoryTypeName(image->ImageCodeType), MemoryTypeName(image->ImageDataType),
                image->Unload);
  return out.Take();
}

CHAR16 *DumpDevicePath(EFI_HANDLE Handle, BOOLEAN Verbose) {
  return DumpPath(Handle, gDevicePathGuid, Verbose);
}

// This protocol's interface is a device path too, so DumpPath can read it under the other GUID. A
// null interface gives null, just like a missing protocol.
CHAR16 *DumpImageDevicePath(EFI_HANDLE Handle, BOOLEAN Verbose) {
  static const EFI_GUID kImagePath = EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID;
  return DumpPath(Handle, kImagePath, Verbose);
}

// The verbose parameter has no name because both modes give the same text.
CHAR16 *DumpSpecVersion(EFI_HANDLE Handle, BOOLEAN) {
  static const EFI_GUID kGuid = EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL_GUID;
  auto *version = GetProtocol<EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL>(Handle, kGuid);
  if (version == nullptr) return nullptr;
  TextBuilder out;
  AppendMessage(out, ProtocolInfoMsg::STR_SPEC_VERSION_DUMP, version->FirmwareVersion);
  return out.Take();
}

// Null has more than one meaning here: the non-verbose form has no text at all, so the result does
// not tell whether the protocol exists.
CHAR16 *DumpTextOut(EFI_HANDLE Handle, BOOLEAN Verbose) {
  if (!Verbose) return nullptr;
  auto *out = GetProtocol<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL>(Handle, gTextOutputGuid);
  if (out == nullptr || out->Mode == nullptr) return nullptr;
  TextBuilder text;
  AppendMessage(text, ProtocolInfoMsg::STR_TXT_OUT_DUMP_HEADER, out, (UINT32)out->Mode->Attribute);
  for (INT32 mode = 0; mode < out->Mode->MaxMode; ++mode) {
    UINTN columns = 0, rows = 0;
    // These values stay when QueryMode fails, which firmware may do for a mode number below
    // MaxMode that it does not support. The mode then still gets its line, with -1 for both sizes,
    // and the numbering has no gaps.
    INTN col = -1, row = -1;
    if (!EFI_ERROR(out->QueryMode(out, (UINTN)mode, &columns, &rows))) {
      col = (INTN)columns;
      row = (INTN)rows;
    }
    AppendMessage(text, ProtocolInfoMsg::STR_TXT_OUT_DUMP_LINE,
                  mode == out->Mode->Mode ? u'*' : u' ', mode, col, row);
  }
  return text.Take();
}

CHAR16 *DumpGraphicsOutput(EFI_HANDLE Handle, BOOLEAN Verbose) {
  static const EFI_GUID kGuid = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
  auto *gop = GetProtocol<EFI_GRAPHICS_OUTPUT_PROTOCOL>(Handle, kGuid);
  if (gop == nullptr) return nullptr;
  if (!Verbose) return Label(ProtocolInfoMsg::STR_GOP_DUMP_NAME);
  const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE *mode = gop->Mode;
  if (mode == nullptr || mode->Info == nullptr) return nullptr;
  const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION &info = *mode->Info;
  // The colour masks have a meaning only in the PixelBitMask format. For the other formats zeros
  // are printed instead of whatever the firmware left in the fields.
  const BOOLEAN masks = info.PixelFormat == PixelBitMask;
  TextBuilder out;
  AppendMessage(out, ProtocolInfoMsg::STR_GOP_DUMP_MAIN, mode->MaxMode, mode->Mode,
                (UINT64)mode->FrameBufferBase, (UINT64)mode->FrameBufferSize, (UINT64)mode->SizeOfInfo,
                info.Version, info.HorizontalResolution, info.VerticalResolution,
                PixelFormatName(info.PixelFormat), info.PixelsPerScanLine,
                masks ? info.PixelInformation.RedMask : 0, masks ? info.PixelInformation.GreenMask : 0,
                masks ? info.PixelInformation.BlueMask : 0);
  AppendMessage(out, ProtocolInfoMsg::STR_GOP_RES_LIST_MAIN);
  for (UINT32 m = 0; m < mode->MaxMode; ++m) {
    UINTN size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *query = nullptr;
    // A mode that cannot be queried is left out of the list. There is no buffer to free in that
    // case.
    if (EFI_ERROR(gop->QueryMode(gop, m, &size, &query)) || query == nullptr) continue;
    // Only the fields before PixelFormat are needed, 12 bytes for version, width and height. A
    // shorter answer prints no line, but its buffer is still freed below, as QueryMode allocates a
    // new one for each call.
    if (size >= __builtin_offsetof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION, PixelFormat))
      AppendMessage(out, ProtocolInfoMsg::STR_GOP_RES_LIST_ENTRY, m, query->HorizontalResolution,
                    query->VerticalResolution);
    rt::Free(query);
  }
  return out.Take();
}

// Same steps as DumpEdidActive, with its own protocol and messages; AppendEdid does the shared
// output. A display without EDID data still gives the line with the size.
CHAR16 *DumpEdidDiscovered(EFI_HANDLE Handle, BOOLEAN Verbose) {
  static const EFI_GUID kGuid = EFI_EDID_DISCOVERED_PROTOCOL_GUID;
  auto *edid = GetProtocol<EFI_EDID_DISCOVERED_PROTOCOL>(Handle, kGuid);
  if (edid == nullptr) return nullptr;
  if (!Verbose) return Label(ProtocolInfoMsg::STR_EDID_DISCOVERED_NAME);
  TextBuilder out;
  AppendEdid(out, edid->SizeOfEdid, edid->Edid, ProtocolInfoMsg::STR_EDID_DISCOVERED_MAIN,
             ProtocolInfoMsg::STR_EDID_DISCOVERED_DATA);
  return out.Take();
}

CHAR16 *DumpEdidActive(EFI_HANDLE Handle, BOOLEAN Verbose) {
  static const EFI_GUID kGuid = EFI_EDID_ACTIVE_PROTOCOL_GUID;
  auto *edid = GetProtocol<EFI_EDID_ACTIVE_PROTOCOL>(Handle, kGuid);
  if (edid == nullptr) return nullptr;
  if (!Verbose) return Label(ProtocolInfoMsg::STR_EDID_ACTIVE_NAME);
  TextBuilder out;
  AppendEdid(out, edid->SizeOfEdid, edid->Edid, ProtocolInfoMsg::STR_EDID_ACTIVE_MAIN,
             ProtocolInfoMsg::STR_EDID_ACTIVE_DATA);
  return out.Take();
}

CHAR16 *DumpPciRootBridge(EFI_HANDLE Handle, BOOLEAN Verbose) {
  static const EFI_GUID kGuid = EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID;
  auto *bridge = GetProtocol<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL>(Handle, kGuid);
  if (bridge == nullptr) return nullptr;
  if (!Verbose) return Label(ProtocolInfoMsg::STR_PCIRB_DUMP_NAME);
  TextBuilder out;
  AppendMessage(out, ProtocolInfoMsg::STR_PCIRB_DUMP_PH, bridge->ParentHandle);
  AppendMessage(out, ProtocolInfoMsg::STR_PCIRB_DUMP_SEG, bridge->SegmentNumber);
  UINT64 supports = 0, attributes = 0;
  // A failure here costs only these two lines; the dump goes on with the resources.
  if (!EFI_ERROR(bridge->GetAttributes(bridge, &supports, &attributes))) {
    AppendMessage(out, ProtocolInfoMsg::STR_PCIRB_DUMP_ATT, attributes);
    AppendMessage(out, ProtocolInfoMsg::STR_PCIRB_DUMP_SUPPORTS, supports);
  }
  void *resources = nullptr;
  // The descriptor list remains the bridge's property and must not be freed here. When it cannot
  // be had, the dump ends after the lines above.
  if (!EFI_ERROR(bridge->Configuration(bridge, &resources)) && resources != nullptr) {
    AppendMessage(out, ProtocolInfoMsg::STR_PCIRB_DUMP_TITLE);
    // QWORD address-space descriptors up to the end tag; a bounded walk.
    const auto *d = static_cast<const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *>(resources);
    // The end tag has another Desc value and stops the loop. The limit of 256 stops it when no end
    // tag turns up.
    for (UINTN n = 0; n < 256 && d->Desc == ACPI_ADDRESS_SPACE_DESCRIPTOR; ++n, ++d) {
      ProtocolInfoMsg::Token label;
      switch (d->ResType) {
        case ACPI_ADDRESS_SPACE_TYPE_BUS: label = ProtocolInfoMsg::STR_PCIRB_DUMP_BUS; break;
        case ACPI_ADDRESS_SPACE_TYPE_MEM: label = ProtocolInfoMsg::STR_PCIRB_DUMP_MEM; break;
        case ACPI_ADDRESS_SPACE_TYPE_IO: label = ProtocolInfoMsg::STR_PCIRB_DUMP_IO; break;
        // This continues the for loop, not the switch: the descriptor is skipped, while n and d
        // still advance. It also guarantees that label is set wherever the code below is reached.
        default: continue;
      }
      AppendMessage(out, label);
      AppendMessage(out, ProtocolInfoMsg::STR_PCIRB_DUMP_DATA, d->SpecificFlag, d->AddrRangeMin,
                    d->AddrRangeMax, d->AddrSpaceGranularity);
    }
  }
  return out.Take();
}

// Asks for the image information twice, first for its size and then for its content. It prints the
// package's summary lines and then one group of lines for each descriptor that fits. Null means no
// protocol, no information, no memory or a failed second call.
CHAR16 *DumpFirmwareManagement(EFI_HANDLE Handle, BOOLEAN Verbose) {
  static const EFI_GUID kGuid = EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID;
  auto *fmp = GetProtocol<EFI_FIRMWARE_MANAGEMENT_PROTOCOL>(Handle, kGuid);
  if (fmp == nullptr) return nullptr;
  if (!Verbose) return Label(ProtocolInfoMsg::STR_FMP_NAME);
  UINTN infoSize = 0, descriptorSize = 0;
  UINT32 descriptorVersion = 0, packageVersion = 0;
  UINT8 count = 0;
  CHAR16 *packageName = nullptr;
  EFI_STATUS status = fmp->GetImageInfo(fmp, &infoSize, nullptr, &descriptorVersion, &count,
                                        &descriptorSize, &packageVersion, &packageName);
  // With a size of 0 and no buffer, the expected answer is EFI_BUFFER_TOO_SMALL with the size
  // filled in. Anything else, success included, leaves nothing to allocate for.
  if (status != EFI_BUFFER_TOO_SMALL || infoSize == 0) return nullptr;
  OwnedPool<UINT8> info(static_cast<UINT8 *>(rt::AllocateZero(infoSize)));
  if (!info) return nullptr;
  // Cleared so that the name printed and freed below can only be one that the second call stored.
  packageName = nullptr;
  status = fmp->GetImageInfo(fmp, &infoSize, reinterpret_cast<EFI_FIRMWARE_IMAGE_DESCRIPTOR *>(info.get()),
                             &descriptorVersion, &count, &descriptorSize, &packageVersion, &packageName);
  if (EFI_ERROR(status)) return nullptr;
  TextBuilder out;
  AppendMessage(out, ProtocolInfoMsg::STR_FMP_IMAGE_INFO_SIZE, (UINT64)infoSize);
  AppendMessage(out, ProtocolInfoMsg::STR_FMP_DESCRIPTOR_VERSION, descriptorVersion);
  AppendMessage(out, ProtocolInfoMsg::STR_FMP_DESCRIPTOR_COUNT, (UINT32)count);
  AppendMessage(out, ProtocolInfoMsg::STR_FMP_DESCRIPTOR_SIZE, (UINT64)descriptorSize);
  AppendMessage(out, ProtocolInfoMsg::STR_FMP_PACKAGE_VERSION, packageVersion);
  AppendMessage(out, ProtocolInfoMsg::STR_FMP_PACKAGE_VERSION_NAME, packageName ? packageName : u"");
  // Descriptors lie DescriptorSize bytes apart, as the driver says; only
  // those wholly inside the buffer and large enough for their version's
  // fields are read.
  const UINTN needed = DescriptorBytesRead(descriptorVersion);
  UINTN shown = 0;
  // The comparison also protects the division, because needed is never 0. With 250 bytes of
  // information, a stride of 100 and a count of 3, only 2 descriptors are shown. A stride below
  // needed shows none, and just the summary lines remain.
  if (descriptorSize >= needed) shown = infoSize / descriptorSize < count ? infoSize / descriptorSize : count;
  BOOLEAN unique = TRUE;
  for (UINTN i = 0; i < shown; ++i) {
    EFI_FIRMWARE_IMAGE_DESCRIPTOR d{};
    // Copying avoids any demand on alignment, since the driver chooses the stride. Fields beyond
    // needed keep the zeros that d starts with.
    __builtin_memcpy(&d, info.get() + i * descriptorSize, needed);
    // Compares this image's id with those of all earlier ones, so each pair is checked once. The
    // count is a UINT8, which keeps this at 255 descriptors or fewer.
    for (UINTN j = 0; j < i; ++j) {
      UINT64 other;
      __builtin_memcpy(&other, info.get() + j * descriptorSize + __builtin_offsetof(EFI_FIRMWARE_IMAGE_DESCRIPTOR, ImageId),
                       sizeof other);
      if (other == d.ImageId) unique = FALSE;
    }
    TextBuilder setting;
    AppendAttributesSetting(setting, d.AttributesSupported, d.AttributesSetting);
    AppendMessage(out, ProtocolInfoMsg::STR_FMP_IMAGE_INFO_V1, (UINT32)i, (UINT32)d.ImageIndex,
                  &d.ImageTypeId, d.ImageId, d.ImageIdName ? d.ImageIdName : u"", d.Version,
                  d.VersionName ? d.VersionName : u"", (UINT64)d.Size, d.AttributesSupported,
                  setting.Text(), d.Compatibilities);
    // Version 0 counts as a newest one here, as it does in DescriptorBytesRead. This line thus
    // appears for every version but 1, and the last-attempt line for every version but 1 and 2.
    if (descriptorVersion >= 2 || descriptorVersion == 0)
      AppendMessage(out, ProtocolInfoMsg::STR_FMP_LOWEST_VERSION, d.LowestSupportedImageVersion);
    if (descriptorVersion != 1 && descriptorVersion != 2)
      AppendMessage(out, ProtocolInfoMsg::STR_FMP_LAST_ATTEMPT, d.LastAttemptVersion, d.LastAttemptStatus,
                    (UINT32)d.HardwareInstance);
    // The names can go only after the message above has formatted them.
    FreeDriverString(d.ImageIdName, info.get(), infoSize);
    FreeDriverString(d.VersionName, info.get(), infoSize);
  }
  if (!unique) AppendMessage(out, ProtocolInfoMsg::STR_FMP_IMAGEID_NON_UNIQUE);
  FreeDriverString(packageName, info.get(), infoSize);
  return out.Take();
}

// Lists every supported information type with its GUID, name and decoded block. Once the protocol
// is found, driver errors become lines of the dump instead of a null result.
CHAR16 *DumpAdapterInfo(EFI_HANDLE Handle, BOOLEAN Verbose) {
  static const EFI_GUID kGuid = EFI_ADAPTER_INFORMATION_PROTOCOL_GUID;
  auto *aip = GetProtocol<EFI_ADAPTER_INFORMATION_PROTOCOL>(Handle, kGuid);
  if (aip == nullptr) return nullptr;
  if (!Verbose) return Label(ProtocolInfoMsg::STR_AIP_NAME);
  TextBuilder out;
  EFI_GUID *types = nullptr;
  UINTN count = 0;
  EFI_STATUS status = aip->GetSupportedTypes(aip, &types, &count);
  if (EFI_ERROR(status) || types == nullptr) {
    AppendMessage(out, ProtocolInfoMsg::STR_AIP_TYPES_FAILED, status);
    return out.Take();
  }
  AppendMessage(out, ProtocolInfoMsg::STR_AIP_SUPPORTED_TYPES);
  for (UINTN i = 0; i < count; ++i) {
    UINTN type = AdapterInfoTypeIndex(types[i]);
    AppendMessage(out, ProtocolInfoMsg::STR_AIP_TYPE_GUID, (UINT32)i, &types[i]);
    AppendMessage(out, ProtocolInfoMsg::STR_AIP_TYPE_NAME,
                  type < kAdapterInfoTypeCount ? kAdapterInfoTypes[type].Name : u"UnknownDevice");
    void *block = nullptr;
    UINTN size = 0;
    status = aip->GetInformation(aip, &types[i], &block, &size);
    // One type that cannot be read does not end the dump; the status is printed and the next type
    // follows.
    if (EFI_ERROR(status)) {
      AppendMessage(out, ProtocolInfoMsg::STR_AIP_INFO_FAILED, status);
      continue;
    }
    // A driver may report success without a block. Size 0 then fails every length check in
    // AppendAdapterInfoBlock, so the null pointer is never read.
    AppendAdapterInfoBlock(out, type, types[i], block, block ? size : 0);
    rt::Free(block);
  }
  // The GUID array is the caller's to free, but only after the loop, which passes pointers into it
  // to GetInformation and the messages.
  rt::Free(types);
  return out.Take();
}
