// The setup form: its IFR and strings, installation per NIC, the config
// access protocol and the application of a store.
#include "config_form.h"

#include "byte_order.h"
#include "config_form_popup.h"
#include "config_form_text.h"
#include "firmware/global_variable.h"
#include "firmware/runtime/image.h"
#include "guids.h"
#include "interface_settings.h"
#include "mem_util.h"
#include "route_table.h"

namespace {
EFI_GUID gFormSetGuid = kConfigFormSetGuid;
EFI_GUID gConfigAccessGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
EFI_GUID gRoutingGuid = EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID;
EFI_GUID gDatabaseGuid = EFI_HII_DATABASE_PROTOCOL_GUID;
EFI_GUID gHiiStringGuid = EFI_HII_STRING_PROTOCOL_GUID;
EFI_GUID gBrowserGuid = EFI_FORM_BROWSER2_PROTOCOL_GUID;
EFI_GUID gGlobalVariableGuid = EFI_GLOBAL_VARIABLE;
EFI_GUID gFormPathGuid = {0x9fb1a1f3, 0x3b71, 0x4324, {0xb3, 0x9a, 0x74, 0x5c, 0xbb, 0x01, 0x5f, 0xff}};

constexpr CHAR16 kStoreName[] = u"IP4_CONFIG2_IFR_NVDATA";
constexpr UINTN kStoreNameChars = sizeof kStoreName / sizeof(CHAR16) - 1;
constexpr UINTN kMaxDns = 255 / 2; // what fits into DnsText
constexpr UINTN kMaxDevicePathNodes = 512;
constexpr UINTN kFormattedChars = 64;

enum : EFI_QUESTION_ID {
  kQuestionEnabled = 256,
  kQuestionDhcp,
  kQuestionAddress,
  kQuestionMask,
  kQuestionGateway,
  kQuestionDns,
  kQuestionSave,
};
enum : EFI_STRING_ID { kStringHelp = 3, kStringMac = 5 };

#define W16(x) UINT8((x) & 0xFF), UINT8(((x) >> 8) & 0xFF)
#define FORMSET_GUID_BYTES 0x47, 0x27, 0x94, 0x9b, 0x4e, 0x15, 0x29, 0x4d, 0xa4, 0x36, 0xbf, 0x71, 0x00, 0xc8, 0xb5, 0x3b
#define SETUP_CLASS_BYTES 0x71, 0x99, 0x03, 0x93, 0x45, 0x85, 0x04, 0x4b, 0xb4, 0x5e, 0x32, 0xeb, 0x83, 0x26, 0x04, 0x0e
// Vendor GUID of the class and subclass extension opcodes.
#define CLASS_EXT_GUID_BYTES 0x35, 0x17, 0x0b, 0x0f, 0xa0, 0x87, 0x93, 0x41, 0xb2, 0x66, 0x53, 0x8c, 0x38, 0xaf, 0x48, 0xce
#define STRING_QUESTION(prompt, help, id, offset, max) \
  EFI_IFR_STRING_OP, 16, W16(prompt), W16(help), W16(id), W16(1), W16(offset), EFI_IFR_FLAG_CALLBACK, 7, max, 0

// The form set, opcode by opcode (string ids refer to kStrings).
const UINT8 kIfr[] = {
    EFI_IFR_FORM_SET_OP, 0x80 | 39, FORMSET_GUID_BYTES, W16(2), W16(3), 0x01, SETUP_CLASS_BYTES,
    EFI_IFR_GUID_OP, 21, CLASS_EXT_GUID_BYTES, 0x01, W16(0x0004),
    EFI_IFR_GUID_OP, 21, CLASS_EXT_GUID_BYTES, 0x02, W16(0x0003),
    EFI_IFR_DEFAULTSTORE_OP, 6, W16(18), W16(0),
    EFI_IFR_DEFAULTSTORE_OP, 6, W16(19), W16(1),
    EFI_IFR_VARSTORE_OP, 45, FORMSET_GUID_BYTES, W16(1), W16(608),
    'I', 'P', '4', '_', 'C', 'O', 'N', 'F', 'I', 'G', '2', '_', 'I', 'F', 'R', '_', 'N', 'V', 'D', 'A', 'T', 'A', 0,
    EFI_IFR_FORM_OP, 0x80 | 6, W16(1), W16(4),
    EFI_IFR_CHECKBOX_OP, 14, W16(6), W16(17), W16(kQuestionEnabled), W16(1), W16(0), EFI_IFR_FLAG_CALLBACK, 0,
    EFI_IFR_SUPPRESS_IF_OP, 0x80 | 2,
    EFI_IFR_EQ_ID_VAL_OP, 6, W16(kQuestionEnabled), W16(0),
    EFI_IFR_CHECKBOX_OP, 14, W16(7), W16(17), W16(kQuestionDhcp), W16(1), W16(1), EFI_IFR_FLAG_CALLBACK, 0,
    EFI_IFR_SUPPRESS_IF_OP, 0x80 | 2,
    EFI_IFR_EQ_ID_VAL_OP, 6, W16(kQuestionDhcp), W16(1),
    STRING_QUESTION(8, 9, kQuestionAddress, 2, 15),
    STRING_QUESTION(10, 11, kQuestionMask, 34, 15),
    STRING_QUESTION(12, 13, kQuestionGateway, 66, 15),
    STRING_QUESTION(14, 15, kQuestionDns, 98, 255),
    EFI_IFR_END_OP, 2,
    EFI_IFR_END_OP, 2,
    EFI_IFR_SUBTITLE_OP, 7, W16(17), W16(0), 0,
    EFI_IFR_ACTION_OP, 15, W16(16), W16(17), W16(kQuestionSave), W16(0), W16(0xFFFF), EFI_IFR_FLAG_CALLBACK, W16(0),
    EFI_IFR_END_OP, 2,
    EFI_IFR_END_OP, 2,
};

// String ids 1, 2, ...
const CHAR16 *const kStrings[] = {
    u"English",
    u"IPv4 Network Configuration",
    u"Configure network parameters.",
    u"IPv4 Network Configuration",
    u"MAC:",
    u"Configured",
    u"Enable DHCP",
    u"Local IP Address",
    u"Enter IP address in dotted-decimal notation. Example: 192.168.10.12\r\n",
    u"Local NetMask",
    u"Enter NetMask in dotted-decimal notation. Example: 255.255.255.0\r\n",
    u"Local Gateway",
    u"Enter Gateway in dotted-decimal notation. Example: 192.168.10.1\r\n",
    u"Local DNS Servers",
    u"Enter DNS Servers in dotted-decimal notation. Example: 192.168.10.8 192.168.10.9\r\n",
    u"Save Changes and Exit",
    u"",
    u"Standard Defaults",
    u"Manufacture Defaults",
};

UINTN TextLength(const CHAR16 *s) {
  UINTN n = 0;
  while (s[n]) ++n;
  return n;
}

CHAR16 *AppendText(CHAR16 *Out, CHAR16 *End, const CHAR16 *Text) {
  while (*Text && Out < End) *Out++ = *Text++;
  return Out;
}

// Bytes of a device path up to and including its end node; 0 when malformed.
UINTN DevicePathBytes(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  auto *p = reinterpret_cast<const UINT8 *>(Path);
  UINTN at = 0;
  for (UINTN n = 0; n < kMaxDevicePathNodes; ++n) {
    UINTN len = p[at + 2] | p[at + 3] << 8;
    if (len < 4) return 0;
    if (p[at] == END_DEVICE_PATH_TYPE) return at + len;
    at += len;
  }
  return 0;
}

// The controller's path followed by the form's vendor node. Pool; the caller frees it.
EFI_DEVICE_PATH_PROTOCOL *BuildFormPath(EFI_DEVICE_PATH_PROTOCOL *Controller) {
  UINTN base = Controller ? DevicePathBytes(Controller) : 0;
  if (base >= 4) base -= 4; // without its end node
  else base = 0;
  auto *out = static_cast<UINT8 *>(rt::Allocate(base + 20 + 4));
  if (!out) return nullptr;
  if (base) CopyBytes(out, Controller, base);
  UINT8 *node = out + base;
  node[0] = HARDWARE_DEVICE_PATH;
  node[1] = HW_VENDOR_DP;
  node[2] = 20;
  node[3] = 0;
  CopyBytes(node + 4, &gFormPathGuid, sizeof gFormPathGuid);
  UINT8 *end = node + 20;
  end[0] = END_DEVICE_PATH_TYPE;
  end[1] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  end[2] = 4;
  end[3] = 0;
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(out);
}

// Header, forms, strings, device path, end. Pool; the caller frees it.
EFI_HII_PACKAGE_LIST_HEADER *BuildPackageList(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  constexpr UINT8 kLanguage[] = "en-US";
  constexpr UINTN kStringHeader = sizeof(EFI_HII_STRING_PACKAGE_HDR) + sizeof kLanguage;
  UINTN strings = kStringHeader + 1;
  for (const CHAR16 *s : kStrings) strings += 1 + (TextLength(s) + 1) * 2;
  const UINTN forms = sizeof(EFI_HII_PACKAGE_HEADER) + sizeof kIfr;
  const UINTN pathBytes = DevicePathBytes(Path);
  const UINTN paths = sizeof(EFI_HII_PACKAGE_HEADER) + pathBytes;
  const UINTN total = sizeof(EFI_HII_PACKAGE_LIST_HEADER) + forms + strings + paths + sizeof(EFI_HII_PACKAGE_HEADER);
  auto *list = static_cast<UINT8 *>(rt::AllocateZero(total));
  if (!list) return nullptr;
  auto *head = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(list);
  head->PackageListGuid = gFormSetGuid;
  head->PackageLength = static_cast<UINT32>(total);
  UINT8 *p = list + sizeof *head;
  auto *fh = reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(p);
  HiiSetPackageLength(*fh, static_cast<UINT32>(forms));
  fh->Type = EFI_HII_PACKAGE_FORMS;
  CopyBytes(p + sizeof *fh, kIfr, sizeof kIfr);
  p += forms;
  auto *sh = reinterpret_cast<EFI_HII_STRING_PACKAGE_HDR *>(p);
  HiiSetPackageLength(sh->Header, static_cast<UINT32>(strings));
  sh->Header.Type = EFI_HII_PACKAGE_STRINGS;
  sh->HdrSize = static_cast<UINT32>(kStringHeader);
  sh->StringInfoOffset = static_cast<UINT32>(kStringHeader);
  sh->LanguageName = 1;
  CopyBytes(p + sizeof *sh, kLanguage, sizeof kLanguage);
  UINT8 *b = p + kStringHeader;
  for (const CHAR16 *s : kStrings) {
    *b++ = EFI_HII_SIBT_STRING_UCS2;
    UINTN bytes = (TextLength(s) + 1) * 2;
    CopyBytes(b, s, bytes);
    b += bytes;
  }
  *b++ = EFI_HII_SIBT_END;
  auto *ph = reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(b);
  HiiSetPackageLength(*ph, static_cast<UINT32>(paths));
  ph->Type = EFI_HII_PACKAGE_DEVICE_PATH;
  CopyBytes(b + sizeof *ph, Path, pathBytes);
  b += paths;
  auto *end = reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(b);
  HiiSetPackageLength(*end, sizeof *end);
  end->Type = EFI_HII_PACKAGE_END;
  return head;
}

template <typename T> T *Locate(EFI_GUID *Guid) {
  void *p = nullptr;
  return EFI_ERROR(rt::gBS->LocateProtocol(Guid, nullptr, &p)) ? nullptr : static_cast<T *>(p);
}

// Id := Format with its one or two texts, cut to 63 characters.
void SetFormString(EFI_HII_HANDLE Hii, EFI_STRING_ID Id, const CHAR16 *First, const CHAR16 *Second) {
  auto *strings = Locate<EFI_HII_STRING_PROTOCOL>(&gHiiStringGuid);
  if (!strings) return;
  CHAR16 text[kFormattedChars];
  CHAR16 *end = text + kFormattedChars - 1, *p = text;
  p = AppendText(p, end, First);
  if (Second) {
    p = AppendText(p, end, u" (MAC:");
    p = AppendText(p, end, Second);
    p = AppendText(p, end, u")");
  }
  *p = 0;
  strings->SetString(strings, Hii, Id, "en-US", text, nullptr);
}

// The help text in the platform language (else the package's), then
// "text (MAC:...)"; "MAC:..." for string 5.
void SetMacStrings(NicService *Service, EFI_HII_HANDLE Hii) {
  const CHAR16 *mac = Service->MacText ? Service->MacText : u"";
  CHAR16 mactext[kFormattedChars];
  CHAR16 *m = AppendText(mactext, mactext + kFormattedChars - 1, u"MAC:");
  *AppendText(m, mactext + kFormattedChars - 1, mac) = 0;
  SetFormString(Hii, kStringMac, mactext, nullptr);
  auto *strings = Locate<EFI_HII_STRING_PROTOCOL>(&gHiiStringGuid);
  if (!strings) return;
  CHAR8 language[32] = "en-US";
  UINTN size = sizeof language - 1;
  if (EFI_ERROR(rt::gRT->GetVariable(const_cast<CHAR16 *>(u"PlatformLang"), &gGlobalVariableGuid, nullptr, &size,
                                     language)))
    size = 5;
  language[size < sizeof language ? size : sizeof language - 1] = 0;
  CHAR16 help[kFormattedChars];
  UINTN bytes = sizeof help;
  EFI_STATUS s = strings->GetString(strings, language, Hii, kStringHelp, help, &bytes, nullptr);
  if (EFI_ERROR(s)) {
    bytes = sizeof help;
    s = strings->GetString(strings, "en-US", Hii, kStringHelp, help, &bytes, nullptr);
  }
  if (EFI_ERROR(s)) return;
  help[kFormattedChars - 1] = 0;
  SetFormString(Hii, kStringHelp, help, mac);
}

ConfigForm *FormFromAccess(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
  if (!This) return nullptr;
  ConfigForm *form = RECORD_OF(const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(This), ConfigForm, Access);
  return form->Tag == kFormTag ? form : nullptr;
}
InterfaceSettings *SettingsFromForm(ConfigForm *Form) { return RECORD_OF(Form, InterfaceSettings, Form); }

// ---- Configuration strings ------------------------------------------------------

CHAR16 HexDigit(UINTN v) { return static_cast<CHAR16>(v < 10 ? u'0' + v : u'a' + v - 10); }

CHAR16 *AppendHexBytes(CHAR16 *Out, const UINT8 *Bytes, UINTN Count) {
  for (UINTN i = 0; i < Count; ++i) {
    *Out++ = HexDigit(Bytes[i] >> 4);
    *Out++ = HexDigit(Bytes[i] & 15);
  }
  return Out;
}

// "GUID=...&NAME=...&PATH=..." of the form's store, then Tail. Pool; the caller frees it.
CHAR16 *BuildConfigHeader(const ConfigForm *Form, const CHAR16 *Tail) {
  const UINTN pathBytes = DevicePathBytes(Form->DevicePath);
  const UINTN chars = 5 + 32 + 6 + kStoreNameChars * 4 + 6 + pathBytes * 2 + TextLength(Tail) + 1;
  auto *out = static_cast<CHAR16 *>(rt::Allocate(chars * sizeof(CHAR16)));
  if (!out) return nullptr;
  CHAR16 *end = out + chars;
  CHAR16 *p = AppendText(out, end, u"GUID=");
  p = AppendHexBytes(p, reinterpret_cast<const UINT8 *>(&gFormSetGuid), sizeof gFormSetGuid);
  p = AppendText(p, end, u"&NAME=");
  for (const CHAR16 *c = kStoreName; *c; ++c)
    for (int shift = 12; shift >= 0; shift -= 4) *p++ = HexDigit((*c >> shift) & 15);
  p = AppendText(p, end, u"&PATH=");
  p = AppendHexBytes(p, reinterpret_cast<const UINT8 *>(Form->DevicePath), pathBytes);
  p = AppendText(p, end, Tail);
  *p = 0;
  return out;
}

CHAR16 Lower(CHAR16 c) { return c >= u'A' && c <= u'Z' ? static_cast<CHAR16>(c + 32) : c; }

// Whether Config starts with this form set's GUID and store NAME (hex of either case).
bool NamesOurStore(const CHAR16 *Config) {
  CHAR16 ours[5 + 32 + 6 + kStoreNameChars * 4 + 1];
  CHAR16 *end = ours + sizeof ours / sizeof ours[0] - 1;
  CHAR16 *p = AppendText(ours, end, u"GUID=");
  p = AppendHexBytes(p, reinterpret_cast<const UINT8 *>(&gFormSetGuid), sizeof gFormSetGuid);
  p = AppendText(p, end, u"&NAME=");
  for (const CHAR16 *c = kStoreName; *c; ++c)
    for (int shift = 12; shift >= 0; shift -= 4) *p++ = HexDigit((*c >> shift) & 15);
  *p = 0;
  const UINTN n = static_cast<UINTN>(p - ours);
  for (UINTN i = 0; i < n; ++i)
    if (!Config[i] || Lower(Config[i]) != Lower(ours[i])) return false;
  return Config[n] == u'&' || Config[n] == 0;
}

bool HasOffset(const CHAR16 *s) {
  for (; *s; ++s)
    if (s[0] == u'O' && s[1] == u'F' && s[2] == u'F' && s[3] == u'S' && s[4] == u'E' && s[5] == u'T') return true;
  return false;
}

// The browser's current copy of the store into Store (kept as it is on failure).
EFI_STATUS ReadBrowserStore(IP4_CONFIG2_IFR_NVDATA *Store) {
  auto *browser = Locate<EFI_FORM_BROWSER2_PROTOCOL>(&gBrowserGuid);
  auto *routing = Locate<EFI_HII_CONFIG_ROUTING_PROTOCOL>(&gRoutingGuid);
  if (!browser || !routing) return EFI_NOT_FOUND;
  UINTN size = 0;
  EFI_STATUS s = browser->BrowserCallback(browser, &size, nullptr, TRUE, &gFormSetGuid, kStoreName);
  if (s != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(s) ? s : EFI_NOT_FOUND;
  constexpr CHAR16 kHeader[] = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&";
  constexpr UINTN kHeaderChars = sizeof kHeader / sizeof(CHAR16) - 1;
  auto *response = static_cast<CHAR16 *>(rt::Allocate(kHeaderChars * sizeof(CHAR16) + size + sizeof(CHAR16)));
  if (!response) return EFI_OUT_OF_RESOURCES;
  CopyBytes(response, kHeader, kHeaderChars * sizeof(CHAR16));
  response[kHeaderChars + size / sizeof(CHAR16)] = 0;
  s = browser->BrowserCallback(browser, &size, response + kHeaderChars, TRUE, &gFormSetGuid, kStoreName);
  if (!EFI_ERROR(s)) {
    IP4_CONFIG2_IFR_NVDATA copy = *Store;
    UINTN blockSize = sizeof copy;
    EFI_STRING progress = nullptr;
    s = routing->ConfigToBlock(routing, response, reinterpret_cast<UINT8 *>(&copy), &blockSize, &progress);
    if (!EFI_ERROR(s)) *Store = copy;
  }
  rt::Free(response);
  return s;
}

// ---- Checks and application -----------------------------------------------------

constexpr UINTN kTextChars = 16, kDnsChars = 255;

bool IsUnicastUnder(UINT32 Address, UINT32 Mask) {
  const UINT32 host = Address & ~Mask;
  return Address != 0 && Address != 0xFFFFFFFFu && host != 0 && host != ~Mask;
}

bool ParseDns(const CHAR16 *Text, UINT32 *Out, UINTN *Count) {
  return ParseAddressListText(Text, kDnsChars, Out, kMaxDns, Count);
}

bool DnsAcceptable(const UINT32 *List, UINTN Count) {
  for (UINTN i = 0; i < Count; ++i)
    if (List[i] == 0 || List[i] == 0xFFFFFFFFu) return false;
  return true;
}

EFI_STATUS Refuse(const CHAR16 *Message) {
  const CHAR16 *lines[] = {Message};
  ShowFormPopup(lines, 1, true);
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS SetItem(InterfaceSettings *S, EFI_IP4_CONFIG2_DATA_TYPE Type, UINTN Size, void *Data) {
  return Ip4Config2SetData(&S->Config2, Type, Size, Data);
}

// Sets the manual address, waiting up to 5 seconds for an address that is
// still being applied.
EFI_STATUS SetManualAddress(InterfaceSettings *S, UINT32 Address, UINT32 Mask) {
  EFI_EVENT events[2] = {};
  EFI_STATUS s = rt::gBS->CreateEvent(0, TPL_CALLBACK, nullptr, nullptr, &events[0]);
  if (EFI_ERROR(s)) return s;
  s = Ip4Config2RegisterDataNotify(&S->Config2, Ip4Config2DataTypeManualAddress, events[0]);
  if (EFI_ERROR(s)) {
    rt::gBS->CloseEvent(events[0]);
    return s;
  }
  EFI_IP4_CONFIG2_MANUAL_ADDRESS manual = {AddressFromHost(Address), AddressFromHost(Mask)};
  s = SetItem(S, Ip4Config2DataTypeManualAddress, sizeof manual, &manual);
  if (s == EFI_NOT_READY && !EFI_ERROR(rt::gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &events[1]))) {
    rt::gBS->SetTimer(events[1], TimerRelative, 50000000);
    UINTN index = 1;
    rt::gBS->WaitForEvent(2, events, &index);
    s = index == 0 ? EFI_SUCCESS : EFI_NOT_READY;
    rt::gBS->CloseEvent(events[1]);
  }
  Ip4Config2UnregisterDataNotify(&S->Config2, Ip4Config2DataTypeManualAddress, events[0]);
  rt::gBS->CloseEvent(events[0]);
  return s;
}

// Refusal message of one field's text, or null when it is acceptable.
const CHAR16 *CheckField(EFI_QUESTION_ID Question, const IP4_CONFIG2_IFR_NVDATA &Store) {
  UINT32 a;
  switch (Question) {
  case kQuestionAddress:
    return ParseAddressText(Store.AddressText, kTextChars, &a) && a != 0 && a != 0xFFFFFFFFu
               ? nullptr
               : u"Invalid IP address!";
  case kQuestionMask:
    return ParseAddressText(Store.MaskText, kTextChars, &a) && (a == 0 || IsContiguousMask(a))
               ? nullptr
               : u"Invalid Subnet Mask!";
  case kQuestionGateway:
    return ParseAddressText(Store.GatewayText, kTextChars, &a) && a != 0xFFFFFFFFu ? nullptr : u"Invalid Gateway!";
  case kQuestionDns: {
    UINT32 list[kMaxDns];
    UINTN n = 0;
    return ParseDns(Store.DnsText, list, &n) && DnsAcceptable(list, n) ? nullptr : u"Invalid Dns Server!";
  }
  default: return nullptr;
  }
}
} // namespace

void ReadFormStore(InterfaceSettings *S, IP4_CONFIG2_IFR_NVDATA *Store) {
  ZeroBytes(Store, sizeof *Store);
  NicService *service = ServiceFromSettings(S);
  LinkInterface *dflt = service->DefaultInterface;
  if (!dflt || !dflt->Configured) return;
  Store->Enabled = 1;
  if (S->Policy == Ip4Config2PolicyDhcp) {
    Store->UseDhcp = 1;
    return;
  }
  EFI_IPv4_ADDRESS gateway;
  UINTN size = sizeof gateway;
  if (EFI_ERROR(Ip4Config2GetData(&S->Config2, Ip4Config2DataTypeGateway, &size, &gateway))) return;
  UINTN dnsSize = 0;
  if (Ip4Config2GetData(&S->Config2, Ip4Config2DataTypeDnsServer, &dnsSize, nullptr) != EFI_BUFFER_TOO_SMALL) return;
  auto *dns = static_cast<UINT8 *>(rt::Allocate(dnsSize));
  if (!dns) return;
  if (!EFI_ERROR(Ip4Config2GetData(&S->Config2, Ip4Config2DataTypeDnsServer, &dnsSize, dns))) {
    FormatAddressText(dflt->Ip, Store->AddressText, kTextChars);
    FormatAddressText(dflt->SubnetMask, Store->MaskText, kTextChars);
    FormatAddressText(AddressToHost(gateway), Store->GatewayText, kTextChars);
    UINTN at = 0;
    for (UINTN i = 0; i + 4 <= dnsSize; i += 4) {
      if (kDnsChars - at < 16 + 1) break; // room for a separator, an address and the NUL
      if (at) Store->DnsText[at++] = u' ';
      at += FormatAddressText(ReadBe32(dns + i), Store->DnsText + at, kDnsChars - at);
    }
  }
  rt::Free(dns);
}

EFI_STATUS ApplyFormStore(InterfaceSettings *S, const IP4_CONFIG2_IFR_NVDATA *Store) {
  if (Store->Enabled != 1) return EFI_SUCCESS;
  if (Store->UseDhcp == 1) {
    UINT32 policy = Ip4Config2PolicyDhcp;
    EFI_STATUS s = SetItem(S, Ip4Config2DataTypePolicy, sizeof policy, &policy);
    if (!EFI_ERROR(s)) S->Form.LastPolicy = policy;
    return s;
  }
  UINT32 mask, address, gateway;
  if (!ParseAddressText(Store->MaskText, kTextChars, &mask) || (mask != 0 && !IsContiguousMask(mask)))
    return Refuse(u"Invalid Subnet Mask!");
  if (!ParseAddressText(Store->AddressText, kTextChars, &address) || !IsUnicastUnder(address, mask))
    return Refuse(u"Invalid IP address!");
  if (!ParseAddressText(Store->GatewayText, kTextChars, &gateway) || (gateway != 0 && !IsUnicastUnder(gateway, mask)))
    return Refuse(u"Invalid Gateway!");
  UINT32 dns[kMaxDns];
  UINTN dnsCount = 0;
  if (ParseDns(Store->DnsText, dns, &dnsCount)) {
    if (!DnsAcceptable(dns, dnsCount)) return Refuse(u"Invalid Dns Server!");
  } else {
    Refuse(u"Invalid Dns Server!"); // shown, yet the rest is applied
    dnsCount = 0;
  }
  ConfigForm &form = S->Form;
  UINT32 *saved = nullptr;
  if (dnsCount) {
    saved = static_cast<UINT32 *>(rt::Allocate(dnsCount * sizeof(UINT32)));
    if (!saved) return EFI_OUT_OF_RESOURCES;
    CopyBytes(saved, dns, dnsCount * sizeof(UINT32));
  }
  rt::Free(form.LastDns);
  form.LastDns = saved;
  form.LastDnsCount = dnsCount;
  form.LastPolicy = Ip4Config2PolicyStatic;
  form.LastAddress = address;
  form.LastMask = mask;
  form.LastGateway = gateway;

  UINT32 policy = Ip4Config2PolicyStatic;
  EFI_STATUS s = SetItem(S, Ip4Config2DataTypePolicy, sizeof policy, &policy);
  if (EFI_ERROR(s)) return s;
  s = SetManualAddress(S, address, mask);
  if (EFI_ERROR(s)) return s;
  if (gateway != 0) {
    EFI_IPv4_ADDRESS g = AddressFromHost(gateway);
    s = SetItem(S, Ip4Config2DataTypeGateway, sizeof g, &g);
    if (EFI_ERROR(s)) return s;
  }
  if (dnsCount) {
    EFI_IPv4_ADDRESS list[kMaxDns];
    for (UINTN i = 0; i < dnsCount; ++i) list[i] = AddressFromHost(dns[i]);
    s = SetItem(S, Ip4Config2DataTypeDnsServer, dnsCount * sizeof list[0], list);
  }
  return s;
}

EFI_STATUS EFIAPI ConfigFormExtract(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, CONST EFI_STRING Request,
                                    EFI_STRING *Progress, EFI_STRING *Results) {
  if (!Progress || !Results) return EFI_INVALID_PARAMETER;
  *Progress = Request;
  ConfigForm *form = FormFromAccess(This);
  if (!form) return EFI_INVALID_PARAMETER;
  if (Request && !NamesOurStore(Request)) return EFI_NOT_FOUND;
  auto *routing = Locate<EFI_HII_CONFIG_ROUTING_PROTOCOL>(&gRoutingGuid);
  if (!routing) return EFI_NOT_FOUND;
  IP4_CONFIG2_IFR_NVDATA store;
  ReadFormStore(SettingsFromForm(form), &store);
  CHAR16 *whole = nullptr;
  if (!Request || !HasOffset(Request)) {
    whole = BuildConfigHeader(form, u"&OFFSET=0&WIDTH=0000000000000260");
    if (!whole) return EFI_OUT_OF_RESOURCES;
  }
  EFI_STRING progress = nullptr;
  EFI_STATUS s = routing->BlockToConfig(routing, whole ? whole : Request, reinterpret_cast<UINT8 *>(&store),
                                        sizeof store, Results, &progress);
  if (whole) {
    rt::Free(whole);
    *Progress = Request ? Request + TextLength(Request) : nullptr;
  } else {
    *Progress = EFI_ERROR(s) ? progress : Request + TextLength(Request);
  }
  return s;
}

EFI_STATUS EFIAPI ConfigFormRoute(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, CONST EFI_STRING Configuration,
                                  EFI_STRING *Progress) {
  if (!Configuration || !Progress) return EFI_INVALID_PARAMETER;
  *Progress = Configuration;
  ConfigForm *form = FormFromAccess(This);
  if (!form) return EFI_INVALID_PARAMETER;
  if (!NamesOurStore(Configuration)) return EFI_NOT_FOUND;
  auto *routing = Locate<EFI_HII_CONFIG_ROUTING_PROTOCOL>(&gRoutingGuid);
  if (!routing) return EFI_NOT_FOUND;
  InterfaceSettings *settings = SettingsFromForm(form);
  IP4_CONFIG2_IFR_NVDATA store;
  ReadFormStore(settings, &store);
  UINTN size = sizeof store;
  EFI_STATUS s = routing->ConfigToBlock(routing, Configuration, reinterpret_cast<UINT8 *>(&store), &size, Progress);
  if (EFI_ERROR(s)) return s;
  return ApplyFormStore(settings, &store);
}

EFI_STATUS EFIAPI ConfigFormCallback(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                     EFI_QUESTION_ID Question, UINT8, EFI_IFR_TYPE_VALUE *,
                                     EFI_BROWSER_ACTION_REQUEST *Request) {
  if (Action != EFI_BROWSER_ACTION_CHANGED) return EFI_UNSUPPORTED;
  ConfigForm *form = FormFromAccess(This);
  if (!form || !Request) return EFI_INVALID_PARAMETER;
  InterfaceSettings *settings = SettingsFromForm(form);
  IP4_CONFIG2_IFR_NVDATA store;
  ReadFormStore(settings, &store);
  EFI_STATUS s = ReadBrowserStore(&store);
  if (EFI_ERROR(s)) return s;
  if (Question == kQuestionSave) {
    s = ApplyFormStore(settings, &store);
    if (!EFI_ERROR(s)) *Request = EFI_BROWSER_ACTION_REQUEST_SUBMIT;
    return s;
  }
  if (const CHAR16 *message = CheckField(Question, store)) return Refuse(message);
  return EFI_SUCCESS;
}

EFI_STATUS InstallConfigForm(NicService *Service) {
  ConfigForm &form = Service->Settings.Form;
  ZeroBytes(&form, sizeof form);
  auto *db = Locate<EFI_HII_DATABASE_PROTOCOL>(&gDatabaseGuid);
  if (!db) return EFI_UNSUPPORTED;
  void *controllerPath = nullptr;
  rt::gBS->OpenProtocol(Service->Controller, &gDevicePathGuid, &controllerPath, Service->Image, Service->Controller,
                        EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  form.DevicePath = BuildFormPath(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(controllerPath));
  if (!form.DevicePath) return EFI_OUT_OF_RESOURCES;
  form.Tag = kFormTag;
  form.Access = {ConfigFormExtract, ConfigFormRoute, ConfigFormCallback};
  // One by one: controllers without a path of their own give every form the same path.
  EFI_STATUS s =
      rt::gBS->InstallProtocolInterface(&form.Handle, &gDevicePathGuid, EFI_NATIVE_INTERFACE, form.DevicePath);
  if (EFI_ERROR(s)) {
    form.Handle = nullptr;
    RemoveConfigForm(Service);
    return s;
  }
  s = rt::gBS->InstallProtocolInterface(&form.Handle, &gConfigAccessGuid, EFI_NATIVE_INTERFACE, &form.Access);
  if (EFI_ERROR(s)) {
    rt::gBS->UninstallProtocolInterface(form.Handle, &gDevicePathGuid, form.DevicePath);
    form.Handle = nullptr;
    RemoveConfigForm(Service);
    return s;
  }
  void *mnpBinding = nullptr;
  s = rt::gBS->OpenProtocol(Service->Controller, &gMnpServiceBindingGuid, &mnpBinding, Service->Image, form.Handle,
                            EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  if (EFI_ERROR(s)) {
    RemoveConfigForm(Service);
    return s;
  }
  form.MnpOpened = TRUE;
  EFI_HII_PACKAGE_LIST_HEADER *list = BuildPackageList(form.DevicePath);
  s = list ? db->NewPackageList(db, list, form.Handle, &form.Hii) : EFI_OUT_OF_RESOURCES;
  rt::Free(list);
  if (EFI_ERROR(s)) {
    form.Hii = nullptr;
    RemoveConfigForm(Service);
    return s;
  }
  SetMacStrings(Service, form.Hii);
  return EFI_SUCCESS;
}

void RemoveConfigForm(NicService *Service) {
  ConfigForm &form = Service->Settings.Form;
  if (form.Hii)
    if (auto *db = Locate<EFI_HII_DATABASE_PROTOCOL>(&gDatabaseGuid)) db->RemovePackageList(db, form.Hii);
  if (form.MnpOpened)
    rt::gBS->CloseProtocol(Service->Controller, &gMnpServiceBindingGuid, Service->Image, form.Handle);
  if (form.Handle)
    rt::gBS->UninstallMultipleProtocolInterfaces(form.Handle, &gDevicePathGuid, form.DevicePath, &gConfigAccessGuid,
                                                 &form.Access, nullptr);
  rt::Free(form.DevicePath);
  rt::Free(form.LastDns);
  ZeroBytes(&form, sizeof form);
}
