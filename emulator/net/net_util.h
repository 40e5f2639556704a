// Small helpers shared by the emulator's network services: the wire
// helpers of netdrivers/wire, a TPL guard, the
// protocol GUIDs they install and service-binding child bookkeeping.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "emulator/core/firmware.h"
#include "firmware/system_table.h"
#include "netdrivers/wire/wire_bytes.h"

namespace emu::net {

using netwire::Checksum;
using netwire::Get16;
using netwire::Get32;
using netwire::IsBroadcastMac;
using netwire::IsMulticastMac;
using netwire::kEtherArp;
using netwire::kEtherHeader;
using netwire::kEtherIpv4;
using netwire::kEtherVlan;
using netwire::OnesSum;
using netwire::Put16;
using netwire::Put32;
constexpr size_t kVlanTag = 4;
constexpr size_t kMacLen = 6;

// Raises the TPL for a scope (every protocol member runs under one).
class TplGuard {
public:
  // Never lowers: a caller already above tpl keeps its priority.
  explicit TplGuard(EFI_TPL tpl = TPL_CALLBACK)
      : Old(BootServices()->RaiseTPL(CurrentTpl() > tpl ? CurrentTpl() : tpl)) {}
  ~TplGuard() { BootServices()->RestoreTPL(Old); }
  TplGuard(const TplGuard &) = delete;
  TplGuard &operator=(const TplGuard &) = delete;

private:
  EFI_TPL Old;
};

// GUIDs of the protocols the network services install.
extern const EFI_GUID kSimpleNetworkGuid;
extern const EFI_GUID kDevicePathGuid;
extern const EFI_GUID kMnpServiceBindingGuid;
extern const EFI_GUID kMnpGuid;
extern const EFI_GUID kArpServiceBindingGuid;
extern const EFI_GUID kArpGuid;
extern const EFI_GUID kDhcp4ServiceBindingGuid;
extern const EFI_GUID kDhcp4Guid;
extern const EFI_GUID kDpcGuid;

// Recovers the record that embeds a protocol structure as its first member.
template <class Record, class Proto> Record *RecordOf(Proto *p) {
  return reinterpret_cast<Record *>(p);
}

// ---- Service-binding children ----------------------------------------------------
// A Child record has `Handle`, `Proto` (the protocol structure installed on
// the handle) and `InDestroy`. The service owns every child in `children`.

// Installs c->Proto under guid on *handle and records c in children. Takes
// ownership of c: on failure it is deleted and the status returned.
template <class Child>
EFI_STATUS AddChild(std::vector<Child *> &children, Child *c, const EFI_GUID &guid, EFI_HANDLE *handle) {
  EFI_GUID g = guid;
  EFI_STATUS st = BootServices()->InstallProtocolInterface(handle, &g, EFI_NATIVE_INTERFACE, &c->Proto);
  if (EFI_ERROR(st)) {
    delete c;
    return st;
  }
  c->Handle = *handle;
  children.push_back(c);
  return EFI_SUCCESS;
}

// Uninstalls the child on handle, drops it from children, runs detach(c)
// (the record still valid) and deletes it. EFI_UNSUPPORTED for a handle
// that is not a child; EFI_SUCCESS at once for a child already being destroyed.
template <class Child, class Detach>
EFI_STATUS RemoveChild(std::vector<Child *> &children, EFI_HANDLE handle, const EFI_GUID &guid, Detach detach) {
  auto it = std::find_if(children.begin(), children.end(), [&](Child *c) { return c->Handle == handle; });
  if (it == children.end()) return EFI_UNSUPPORTED;
  Child *c = *it;
  if (c->InDestroy) return EFI_SUCCESS;
  c->InDestroy = true;
  EFI_GUID g = guid;
  EFI_STATUS st = BootServices()->UninstallProtocolInterface(handle, &g, &c->Proto);
  if (EFI_ERROR(st)) {
    c->InDestroy = false;
    return st;
  }
  children.erase(std::find(children.begin(), children.end(), c));
  detach(c);
  delete c;
  return EFI_SUCCESS;
}

// Destroys every child, last first, through destroy (the service binding's
// DestroyChild). A child whose protocol a consumer still holds is dropped
// anyway, after detach(c), and deleted: the service is ending.
template <class Child, class Destroy, class Detach>
void RemoveAllChildren(std::vector<Child *> &children, Destroy destroy, Detach detach) {
  while (!children.empty()) {
    Child *c = children.back();
    if (destroy(c->Handle) != EFI_SUCCESS) {
      children.pop_back();
      detach(c);
      delete c;
    }
  }
}

} // namespace emu::net
