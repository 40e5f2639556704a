// HII configuration routing over the drivers' config-access protocols.
#include "emulator/hii/config_routing.h"

#include <algorithm>
#include <cstring>

#include "emulator/core/firmware.h"
#include "emulator/hii/config_string.h"
#include "emulator/hii/hii_database.h"
#include "emulator/hii/hii_packages.h"
#include "emulator/hii/ifr_form.h"

namespace emu {
namespace {

EFI_GUID gRoutingGuid = EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID;
EFI_GUID gAccessGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
EFI_GUID gDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
EFI_HANDLE gHandle = nullptr;
bool gInstalled = false;

// A pool copy of text, charged to owner; null when out of pool.
EFI_STRING PoolString(EFI_HANDLE owner, const std::u16string &text) {
  auto *out = static_cast<CHAR16 *>(AllocatePoolFor(owner, EfiBootServicesData, (text.size() + 1) * sizeof(CHAR16)));
  if (!out) return nullptr;
  memcpy(out, text.c_str(), (text.size() + 1) * sizeof(CHAR16));
  return out;
}

// The string a driver returned, taken and freed.
std::u16string TakeDriverString(EFI_STRING s) {
  if (!s) return {};
  std::u16string text(s, Ucs2Length(s, kMaxConfigString));
  BootServices()->FreePool(s);
  return text;
}

// The caller's string, bounded; false when it has no terminator in reach.
bool CallerString(const CHAR16 *s, std::u16string_view &out) {
  if (!s) return false;
  size_t n = Ucs2Length(s, kMaxConfigString);
  if (n == kMaxConfigString) return false;
  out = std::u16string_view(s, n);
  return true;
}

std::vector<uint8_t> DevicePathOf(EFI_HANDLE h) {
  void *dp = nullptr;
  if (!h || BootServices()->HandleProtocol(h, &gDevicePathGuid, &dp) != EFI_SUCCESS || !dp) return {};
  size_t n = DevicePathSize(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(dp));
  auto *p = static_cast<const uint8_t *>(dp);
  return std::vector<uint8_t>(p, p + n);
}

// "&GUID=...&ALTCFG=XXXX&OFFSET=...&WIDTH=...&VALUE=..." for each default
// store of the form sets registered for handle that describe header's store.
std::u16string DefaultSections(EFI_HANDLE handle, const ConfigHeader &header) {
  std::u16string out;
  for (EFI_HII_HANDLE list : HiiPackageListHandles()) {
    EFI_HANDLE driver = nullptr;
    HiiFindPackageList(list, &driver);
    if (driver != handle) continue;
    std::vector<IfrFormSet> sets;
    FormSetsOfList(list, sets);
    for (const IfrFormSet &fs : sets)
      for (const IfrVarStore &vs : fs.VarStores) {
        if (!(vs.Guid == header.Guid) || vs.Name != header.Name) continue;
        std::vector<uint16_t> ids;
        for (auto &[id, name] : fs.DefaultStores) ids.push_back(id);
        for (const IfrForm &f : fs.Forms)
          for (const IfrStatement &st : f.Statements)
            for (auto &[id, v] : st.Defaults)
              if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        for (uint16_t id : ids) {
          std::u16string body;
          for (const IfrForm &f : fs.Forms)
            for (const IfrStatement &st : f.Statements) {
              if (st.VarStore != vs.Id || !st.Width || st.Width > 8) continue;
              for (auto &[did, v] : st.Defaults)
                if (did == id) {
                  uint8_t bytes[8];
                  for (size_t i = 0; i < 8; ++i) bytes[i] = uint8_t(v >> (8 * i));
                  body += u"&OFFSET=" + HexNumberText(st.Offset, 4) + u"&WIDTH=" + HexNumberText(st.Width, 4) +
                          u"&VALUE=" + ValueText(bytes, st.Width);
                  break;
                }
            }
          if (!body.empty()) out += u"&" + ConfigHeaderText(header) + u"&ALTCFG=" + HexNumberText(id, 4) + body;
        }
      }
  }
  return out;
}

// ---- Protocol members -------------------------------------------------------------------

EFI_STATUS EFIAPI ExtractConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *, CONST EFI_STRING Request,
                                EFI_STRING *Progress, EFI_STRING *Results) {
  EFI_HANDLE caller = ImageContaining(__builtin_return_address(0));
  if (!Progress || !Results) return EFI_INVALID_PARAMETER;
  *Progress = Request;
  *Results = nullptr;
  std::u16string_view s;
  if (!CallerString(Request, s)) return EFI_INVALID_PARAMETER;
  std::vector<ConfigSection> sections;
  ConfigParseError err;
  if (!ParseMultiConfig(s, sections, &err)) {
    *Progress = Request + err.At;
    return EFI_INVALID_PARAMETER;
  }
  std::u16string all;
  for (const ConfigSection &sec : sections) {
    if (sec.AltCfg) continue;  // defaults are not asked of drivers
    EFI_HANDLE handle = nullptr;
    EFI_HII_CONFIG_ACCESS_PROTOCOL *access = FindConfigAccess(sec.Header.Path, &handle);
    if (!access) {
      *Progress = Request + sec.At;
      return EFI_NOT_FOUND;
    }
    std::u16string one(s.substr(sec.At, sec.End - sec.At));
    EFI_STRING progress = nullptr, result = nullptr;
    EFI_STATUS st = access->ExtractConfig(access, one.data(), &progress, &result);
    std::u16string text = TakeDriverString(result);
    if (EFI_ERROR(st)) {
      size_t off = progress >= one.data() && progress <= one.data() + one.size() ? size_t(progress - one.data()) : 0;
      *Progress = Request + sec.At + off;
      return st;
    }
    if (!all.empty()) all += u'&';
    all += text + DefaultSections(handle, sec.Header);
  }
  *Results = PoolString(caller, all);
  if (!*Results) return EFI_OUT_OF_RESOURCES;
  *Progress = Request + s.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ExportConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *, EFI_STRING *Results) {
  EFI_HANDLE caller = ImageContaining(__builtin_return_address(0));
  if (!Results) return EFI_INVALID_PARAMETER;
  *Results = nullptr;
  std::u16string all;
  for (EFI_HII_HANDLE list : HiiPackageListHandles()) {
    EFI_HANDLE driver = nullptr;
    HiiFindPackageList(list, &driver);
    void *iface = nullptr;
    if (!driver || BootServices()->HandleProtocol(driver, &gAccessGuid, &iface) != EFI_SUCCESS || !iface) continue;
    auto *access = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(iface);
    std::vector<uint8_t> path = DevicePathOf(driver);
    if (path.empty()) continue;
    std::vector<IfrFormSet> sets;
    FormSetsOfList(list, sets);
    for (const IfrFormSet &fs : sets)
      for (const IfrVarStore &vs : fs.VarStores) {
        ConfigHeader h{vs.Guid, vs.Name, path};
        std::u16string request = ConfigHeaderText(h);
        EFI_STRING progress = nullptr, result = nullptr;
        EFI_STATUS st = access->ExtractConfig(access, request.data(), &progress, &result);
        std::u16string text = TakeDriverString(result);
        if (EFI_ERROR(st)) continue;
        if (!all.empty()) all += u'&';
        all += text + DefaultSections(driver, h);
      }
  }
  if (all.empty()) return EFI_NOT_FOUND;
  *Results = PoolString(caller, all);
  return *Results ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS EFIAPI RouteConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *, CONST EFI_STRING Configuration,
                              EFI_STRING *Progress) {
  if (!Progress) return EFI_INVALID_PARAMETER;
  *Progress = Configuration;
  std::u16string_view s;
  if (!CallerString(Configuration, s)) return EFI_INVALID_PARAMETER;
  std::vector<ConfigSection> sections;
  ConfigParseError err;
  if (!ParseMultiConfig(s, sections, &err)) {
    *Progress = Configuration + err.At;
    return EFI_INVALID_PARAMETER;
  }
  for (const ConfigSection &sec : sections) {
    if (sec.AltCfg) continue;  // defaults are not routed
    EFI_HANDLE handle = nullptr;
    EFI_HII_CONFIG_ACCESS_PROTOCOL *access = FindConfigAccess(sec.Header.Path, &handle);
    if (!access) {
      *Progress = Configuration + sec.At;
      return EFI_NOT_FOUND;
    }
    std::u16string one(s.substr(sec.At, sec.End - sec.At));
    EFI_STRING progress = nullptr;
    EFI_STATUS st = access->RouteConfig(access, one.data(), &progress);
    if (EFI_ERROR(st)) {
      size_t off = progress >= one.data() && progress <= one.data() + one.size() ? size_t(progress - one.data()) : 0;
      *Progress = Configuration + sec.At + off;
      return st;
    }
  }
  *Progress = Configuration + s.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlockToConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *, CONST EFI_STRING ConfigRequest,
                                CONST UINT8 *Block, CONST UINTN BlockSize, EFI_STRING *Config, EFI_STRING *Progress) {
  EFI_HANDLE caller = ImageContaining(__builtin_return_address(0));
  if (!Progress || !Config) return EFI_INVALID_PARAMETER;
  *Progress = ConfigRequest;
  *Config = nullptr;
  std::u16string_view s;
  if (!CallerString(ConfigRequest, s) || !Block) return EFI_INVALID_PARAMETER;
  std::u16string text;
  size_t at = 0;
  EFI_STATUS st = BlockToConfigText(s, Block, BlockSize, text, at);
  *Progress = ConfigRequest + at;
  if (EFI_ERROR(st)) return st;
  *Config = PoolString(caller, text);
  return *Config ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS EFIAPI ConfigToBlock(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *, CONST EFI_STRING ConfigResp, UINT8 *Block,
                                UINTN *BlockSize, EFI_STRING *Progress) {
  if (!Progress || !BlockSize) return EFI_INVALID_PARAMETER;
  *Progress = ConfigResp;
  std::u16string_view s;
  if (!CallerString(ConfigResp, s)) return EFI_INVALID_PARAMETER;
  size_t size = *BlockSize, at = 0;
  EFI_STATUS st = ConfigToBlockBytes(s, Block, size, at);
  *Progress = ConfigResp + at;
  if (st == EFI_SUCCESS || st == EFI_BUFFER_TOO_SMALL) *BlockSize = size;
  return st;
}

EFI_STATUS EFIAPI GetAltConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *, CONST EFI_STRING ConfigResp,
                               CONST EFI_GUID *Guid, CONST EFI_STRING Name, CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                               CONST UINT16 *AltCfgId, EFI_STRING *AltCfgResp) {
  EFI_HANDLE caller = ImageContaining(__builtin_return_address(0));
  if (!AltCfgResp) return EFI_INVALID_PARAMETER;
  *AltCfgResp = nullptr;
  std::u16string_view s, name;
  if (!CallerString(ConfigResp, s) || (Name && !CallerString(Name, name))) return EFI_INVALID_PARAMETER;
  std::vector<uint8_t> path;
  if (DevicePath) {
    size_t n = DevicePathSize(DevicePath);
    if (!n) return EFI_INVALID_PARAMETER;
    auto *p = reinterpret_cast<const uint8_t *>(DevicePath);
    path.assign(p, p + n);
  }
  std::vector<ConfigSection> sections;
  if (!ParseMultiConfig(s, sections, nullptr)) return EFI_INVALID_PARAMETER;
  for (const ConfigSection &sec : sections) {
    if (Guid && !(sec.Header.Guid == *Guid)) continue;
    if (Name && sec.Header.Name != name) continue;
    if (DevicePath && sec.Header.Path != path) continue;
    if (AltCfgId ? !sec.AltCfg || *sec.AltCfg != *AltCfgId : sec.AltCfg.has_value()) continue;
    std::u16string_view body = s.substr(sec.BodyAt, sec.End - sec.BodyAt);
    if (!body.empty() && body[0] == u'&') body.remove_prefix(1);
    *AltCfgResp = PoolString(caller, std::u16string(body));
    return *AltCfgResp ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }
  return EFI_NOT_FOUND;
}

EFI_HII_CONFIG_ROUTING_PROTOCOL gRouting = {ExtractConfig, ExportConfig,  RouteConfig,
                                            BlockToConfig, ConfigToBlock, GetAltConfig};

} // namespace

EFI_HII_CONFIG_ROUTING_PROTOCOL *HiiConfigRoutingInstance() { return &gRouting; }

EFI_STATUS BlockToConfigText(std::u16string_view request, const uint8_t *block, size_t blockSize,
                             std::u16string &config, size_t &progress) {
  ConfigSection sec;
  ConfigParseError err;
  progress = 0;
  if (!ParseConfigSection(request, 0, false, sec, &err)) {
    progress = err.At;
    return EFI_INVALID_PARAMETER;
  }
  if (sec.End != request.size() || sec.AltCfg || sec.Elements.empty()) {
    progress = sec.End != request.size() ? sec.End : sec.HeaderEnd;
    return EFI_INVALID_PARAMETER;
  }
  config = std::u16string(request.substr(0, sec.BodyAt));
  for (const ConfigElement &e : sec.Elements) {
    progress = e.At - 1;
    if (e.Label != u"OFFSET" || e.HasValue) return EFI_INVALID_PARAMETER;
    if (e.Offset > blockSize || e.Width > blockSize - e.Offset) return EFI_DEVICE_ERROR;
    config += u"&OFFSET=" + std::u16string(e.OffsetText) + u"&WIDTH=" + std::u16string(e.WidthText) + u"&VALUE=" +
              ValueText(block + e.Offset, size_t(e.Width));
  }
  progress = request.size();
  return EFI_SUCCESS;
}

EFI_STATUS ConfigToBlockBytes(std::u16string_view resp, uint8_t *block, size_t &blockSize, size_t &progress) {
  ConfigSection sec;
  ConfigParseError err;
  progress = 0;
  if (!ParseConfigSection(resp, 0, true, sec, &err)) {
    progress = err.At;
    return EFI_INVALID_PARAMETER;
  }
  uint64_t need = 0;
  for (const ConfigElement &e : sec.Elements) {
    if (e.Label != u"OFFSET" || !e.HasValue) {
      progress = e.At ? e.At - 1 : 0;
      return EFI_INVALID_PARAMETER;
    }
    need = std::max(need, e.Offset + e.Width);
  }
  if (!block || need > blockSize) {
    progress = sec.End;
    blockSize = size_t(std::min<uint64_t>(need, SIZE_MAX));
    return EFI_BUFFER_TOO_SMALL;
  }
  for (const ConfigElement &e : sec.Elements) memcpy(block + e.Offset, e.Value.data(), e.Value.size());
  // The index of the last byte written.
  blockSize = need ? size_t(need - 1) : 0;
  progress = sec.End;
  return EFI_SUCCESS;
}

EFI_HII_CONFIG_ACCESS_PROTOCOL *FindConfigAccess(const std::vector<uint8_t> &path, EFI_HANDLE *handle) {
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  if (path.empty() ||
      BootServices()->LocateHandleBuffer(ByProtocol, &gAccessGuid, nullptr, &count, &handles) != EFI_SUCCESS)
    return nullptr;
  EFI_HII_CONFIG_ACCESS_PROTOCOL *found = nullptr;
  for (UINTN i = 0; i < count && !found; ++i)
    if (DevicePathOf(handles[i]) == path) {
      void *iface = nullptr;
      if (BootServices()->HandleProtocol(handles[i], &gAccessGuid, &iface) == EFI_SUCCESS && iface) {
        found = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(iface);
        if (handle) *handle = handles[i];
      }
    }
  BootServices()->FreePool(handles);
  return found;
}

bool FormSetsOfList(EFI_HII_HANDLE list, std::vector<IfrFormSet> &out) {
  out.clear();
  const HiiPackageList *l = HiiFindPackageList(list, nullptr);
  if (!l) return false;
  for (const HiiPackage &p : l->Packages) {
    if (p.Type != EFI_HII_PACKAGE_FORMS) continue;
    std::vector<IfrFormSet> sets;
    if (ParseFormPackage(p.Bytes.data(), p.Bytes.size(), sets, nullptr))
      out.insert(out.end(), sets.begin(), sets.end());
  }
  return true;
}

EFI_STATUS StartHiiConfigRouting(const Machine &m) {
  StopHiiConfigRouting();
  if (!m.HasHiiConfigRouting) return EFI_SUCCESS;
  EFI_STATUS s = BootServices()->InstallProtocolInterface(&gHandle, &gRoutingGuid, EFI_NATIVE_INTERFACE, &gRouting);
  gInstalled = s == EFI_SUCCESS;
  return s;
}

void StopHiiConfigRouting() {
  if (gInstalled && FirmwareIsUp()) BootServices()->UninstallProtocolInterface(gHandle, &gRoutingGuid, &gRouting);
  gInstalled = false;
  gHandle = nullptr;
}

} // namespace emu
