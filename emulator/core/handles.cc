// The handle database: protocol install, reinstall and uninstall, open and
// close with their attributes, the locate services and protocol notifies.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "emulator/core/core_state.h"

#if defined(__x86_64__)
// On x86-64 the services are called with the Microsoft convention (EFIAPI), whose variable
// arguments are laid out differently from the System V ones, so the plain va_list would read the
// wrong places.
#define EMU_VA_LIST __builtin_ms_va_list
#define EMU_VA_START(ap, last) __builtin_ms_va_start(ap, last)
#define EMU_VA_END(ap) __builtin_ms_va_end(ap)
#else
#include <cstdarg>
#define EMU_VA_LIST va_list
#define EMU_VA_START(ap, last) va_start(ap, last)
#define EMU_VA_END(ap) va_end(ap)
#endif
// The builtin takes either list type, so one definition serves both branches.
#define EMU_VA_ARG(ap, type) __builtin_va_arg(ap, type)

namespace emu::core {
namespace {

// OpenProtocolInformation hands this array to images: the UEFI layout.
static_assert(sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY) == 24 &&
              __builtin_offsetof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY, Attributes) == 16);

constexpr uint32_t kHandleMagic = 0x6c646e68;  // "hndl"
constexpr uint32_t kNotifyMagic = 0x6669746e;

struct GuidHash {
  // memcpy reads the GUID as two 64-bit halves without assuming that it is 8-byte aligned.
  size_t operator()(const EFI_GUID &g) const {
    uint64_t a, b;
    memcpy(&a, &g, 8);
    memcpy(&b, reinterpret_cast<const uint8_t *>(&g) + 8, 8);
    return size_t(a * 0x9E3779B97F4A7C15ULL ^ b);
  }
};

struct HandleState {
  // Handles that exist now. ToHandle looks an untrusted pointer up here before anything reads
  // through it.
  std::unordered_set<Handle *> Live;
  Handle *First = nullptr, *Last = nullptr;  // creation order (Handle::Previous, Next)
  // Serial of the newest handle. It only counts up while this state lives, so two handles that get
  // the same address one after the other still differ.
  uint64_t Serial = 0;
  // Entries stay until ShutdownHandles even when their last interface goes, because interfaces and
  // the arrays of ProtocolsPerHandle point at the GUID inside them.
  std::unordered_map<EFI_GUID, ProtocolEntry *, GuidHash> Protocols;
  std::unordered_set<NotifyRegistration *> Notifies;
};
// Null before InitHandles and after ShutdownHandles. ToHandle, RemoveNotifiesForEvent and
// ShutdownHandles allow for that; the other functions need it set.
HandleState *H;

// Finds the entry of a GUID. Lookups pass create as false so that asking for an unknown protocol
// leaves no entry behind; install and notify registration pass true.
ProtocolEntry *EntryFor(const EFI_GUID &guid, bool create) {
  auto it = H->Protocols.find(guid);
  if (it != H->Protocols.end()) return it->second;
  if (!create) return nullptr;
  auto *e = new ProtocolEntry;
  e->Guid = guid;
  H->Protocols.emplace(guid, e);
  return e;
}

// Checks a registration key from an image by its address alone, so a stale or made-up key gives
// null and is not dereferenced.
NotifyRegistration *ToNotify(void *key) {
  auto *r = static_cast<NotifyRegistration *>(key);
  return H->Notifies.count(r) ? r : nullptr;
}

// Unlinks h from the creation-order list and frees it. Its interfaces must be gone already:
// RemoveInterface calls this once the last one has left.
void DestroyHandle(Handle *h) {
  H->Live.erase(h);
  (h->Previous ? h->Previous->Next : H->First) = h->Next;
  (h->Next ? h->Next->Previous : H->Last) = h->Previous;
  h->Magic = 0;
  delete h;
}

// Takes pi out of its handle, its protocol entry and the pending lists of the notifies, then frees
// it. Both pi and its owner may be invalid afterwards, so callers must look the handle up again.
void RemoveInterface(ProtocolInterface *pi) {
  Handle *h = pi->Owner;
  ProtocolEntry *e = pi->Entry;
  for (size_t i = 0; i < h->Protocols.size(); ++i)
    if (h->Protocols[i] == pi) {
      h->Protocols.erase(h->Protocols.begin() + long(i));
      break;
    }
  if (e) {
    for (size_t i = 0; i < e->Interfaces.size(); ++i)
      if (e->Interfaces[i] == pi) {
        e->Interfaces.erase(e->Interfaces.begin() + long(i));
        break;
      }
    // LocateProtocol and Search follow the pending pointers, so none may outlive pi. A reinstall
    // can queue the same interface twice, hence no break after a match. At i = 0 the i-- wraps and
    // the loop's ++i brings it back to 0, so the element that moved up is checked too.
    for (NotifyRegistration *r : e->Notifies)
      for (size_t i = 0; i < r->Pending.size(); ++i)
        if (r->Pending[i] == pi) r->Pending.erase(r->Pending.begin() + long(i--));
  }
  delete pi;
  // Must come last, since h may be freed here. A handle exists only as long as it carries a
  // protocol.
  if (h->Protocols.empty()) DestroyHandle(h);
}

// Queues pi for each registration of its protocol, then signals their events. The queue is what
// LocateHandle and LocateProtocol hand out later when given the registration key.
void NotifyInstalled(ProtocolInterface *pi) {
  ProtocolEntry *e = pi->Entry;
  if (e->Notifies.empty()) return;
  // The events are copied out because a notification function may register or cancel notifies and
  // so change e->Notifies.
  std::vector<EFI_EVENT> events;
  for (NotifyRegistration *r : e->Notifies) {
    r->Pending.push_back(pi);
    events.push_back(r->Event);
  }
  if (events.empty()) return;
  // Notification functions run once every registration has been signalled:
  // one of them may close another's event.
  EFI_TPL old = gBootServices.RaiseTPL(std::max<EFI_TPL>(CurrentTpl(), TPL_NOTIFY));
  for (EFI_EVENT ev : events) SignalEventInternal(ev);
  // Notifications may run here if the caller was below TPL_NOTIFY, so pi must not be used after
  // this. A caller already at that level gets them when it restores its own TPL.
  gBootServices.RestoreTPL(old);
}

// The agents that have pi open BY_DRIVER, each once.
std::vector<EFI_HANDLE> DriverAgents(ProtocolInterface *pi) {
  std::vector<EFI_HANDLE> agents;
  for (const OpenEntry &o : pi->Opens)
    if ((o.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) &&
        std::find(agents.begin(), agents.end(), o.Agent) == agents.end())
      agents.push_back(o.Agent);
  return agents;
}

// A handle and one of its interfaces as a service holds them across a call
// out of the core (a driver's Stop or Start, a notification function). The
// callee may uninstall the interface or destroy the handle, and their memory
// may be reused at once, so both are looked up again afterwards by the
// handle's serial and the interface's GUID and pointer.
struct HeldInterface {
  EFI_HANDLE Where;
  // Tells the original handle from a new one that was allocated at the same address.
  uint64_t Serial;
  EFI_GUID Guid;
  void *Interface;

  explicit HeldInterface(ProtocolInterface *pi)
      : Where(pi->Owner), Serial(pi->Owner->Serial), Guid(*pi->Guid), Interface(pi->Interface) {}
  Handle *Owner() const {
    Handle *h = ToHandle(Where);
    return h && h->Serial == Serial ? h : nullptr;
  }
  // Null once the interface (or its handle) is gone.
  ProtocolInterface *Find() const {
    Handle *h = Owner();
    ProtocolInterface *pi = h ? FindInterface(h, Guid) : nullptr;
    // The pointer is compared as well, since the callee may have replaced the interface with
    // another of the same GUID on the same handle.
    return pi && pi->Interface == Interface ? pi : nullptr;
  }
};

// Asks each agent that has the interface open BY_DRIVER to stop (all of
// them, or up to the first that fails when untilFailure is set). Returns the
// interface as it stands afterwards, null when a driver's Stop removed it
// (or its handle) itself; *status is the first failed disconnect.
ProtocolInterface *StopDrivers(const HeldInterface &held, bool untilFailure, EFI_STATUS *status) {
  ProtocolInterface *pi = held.Find();
  *status = EFI_SUCCESS;
  // DriverAgents returns a copy of the agents, needed because each disconnect closes opens and so
  // changes the list it was built from.
  for (EFI_HANDLE agent : pi ? DriverAgents(pi) : std::vector<EFI_HANDLE>{}) {
    EFI_STATUS s = gBootServices.DisconnectController(held.Where, agent, nullptr);
    // Looked up again after every disconnect, because the driver's Stop may have freed the
    // interface that pi pointed to.
    pi = held.Find();
    if (!pi) return nullptr;
    // Later failures do not replace the first one, and with untilFailure unset the loop still goes
    // on to the remaining agents.
    if (s != EFI_SUCCESS && *status == EFI_SUCCESS) *status = s;
    if (s != EFI_SUCCESS && untilFailure) break;
  }
  return pi;
}

// Stops the drivers that have the interface open BY_DRIVER and drops the
// non-driver opens, as an uninstall or reinstall needs. ACCESS_DENIED (and
// the drivers reconnected) when some open remains; NOT_FOUND when a driver's
// Stop removed the interface itself.
EFI_STATUS ReleaseUsers(const HeldInterface &held) {
  EFI_STATUS status;
  ProtocolInterface *pi = StopDrivers(held, true, &status);
  if (!pi) return EFI_NOT_FOUND;
  // The non-driver opens are dropped only when every driver let go; after a failed disconnect they
  // stay as they were.
  if (status == EFI_SUCCESS) {
    auto &v = pi->Opens;
    for (size_t i = 0; i < v.size(); ++i)
      if (v[i].Attributes & (EFI_OPEN_PROTOCOL_GET_PROTOCOL | EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL |
                             EFI_OPEN_PROTOCOL_TEST_PROTOCOL))
        v.erase(v.begin() + long(i--));
  }
  // What can remain is a driver that refused, a child controller's open or a plain EXCLUSIVE open,
  // none of which the loop above removes.
  if (!pi->Opens.empty()) {
    // Gives the controller back to the drivers already stopped. The call may change the database,
    // so pi and v are not touched after it.
    gBootServices.ConnectController(held.Where, nullptr, nullptr, TRUE);
    return EFI_ACCESS_DENIED;
  }
  return EFI_SUCCESS;
}

// ---- Services ---------------------------------------------------------------------------
EFI_STATUS EFIAPI InstallProtocolInterfaceService(EFI_HANDLE *handle, EFI_GUID *guid,
                                                  EFI_INTERFACE_TYPE type, VOID *iface) {
  if (!handle || !guid || type != EFI_NATIVE_INTERFACE) return EFI_INVALID_PARAMETER;
  // A null *handle is allowed here and makes InstallProtocol create a new handle.
  return InstallProtocol(handle, *guid, iface, true);
}

EFI_STATUS EFIAPI UninstallProtocolInterfaceService(EFI_HANDLE handle, EFI_GUID *guid, VOID *iface) {
  if (!guid) return EFI_INVALID_PARAMETER;
  return UninstallProtocol(handle, *guid, iface);
}

// Swaps the interface pointer in place, so the handle and the position in the protocol's list are
// kept. The users are released first, registered notifies are signalled as for a new install, and
// drivers are connected again at the end.
EFI_STATUS EFIAPI ReinstallProtocolInterfaceService(EFI_HANDLE handle, EFI_GUID *guid, VOID *oldIface,
                                                    VOID *newIface) {
  Handle *h = ToHandle(handle);
  if (!h || !guid) return EFI_INVALID_PARAMETER;
  ProtocolInterface *pi = FindInterface(h, *guid);
  if (!pi || pi->Interface != oldIface) return EFI_NOT_FOUND;
  HeldInterface held(pi);
  // Holds back the notifications until the swap is complete.
  EFI_TPL old = gBootServices.RaiseTPL(TPL_NOTIFY);
  EFI_STATUS s = ReleaseUsers(held);
  if (s == EFI_SUCCESS) {
    // Cannot be null: ReleaseUsers just returned success, and nothing has been called out of the
    // core since.
    pi = held.Find();
    pi->Interface = newIface;
    held.Interface = newIface;
    NotifyInstalled(pi);
  }
  gBootServices.RestoreTPL(old);
  if (s != EFI_SUCCESS) return s;
  // The notifications have run: the handle may be gone.
  if (held.Owner()) gBootServices.ConnectController(handle, nullptr, nullptr, TRUE);
  return EFI_SUCCESS;
}

// Checks the arguments, then compares the request with the opens already recorded, stops drivers
// if an exclusive open needs it, and records the new open. The recorded opens are what uninstall,
// close and OpenProtocolInformation work from.
EFI_STATUS EFIAPI OpenProtocolService(EFI_HANDLE handle, EFI_GUID *guid, VOID **iface, EFI_HANDLE agent,
                                      EFI_HANDLE controller, UINT32 attributes) {
  if (!guid) return EFI_INVALID_PARAMETER;
  if (attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL && !iface) return EFI_INVALID_PARAMETER;
  Handle *h = ToHandle(handle);
  if (!h) return EFI_INVALID_PARAMETER;
  // The whole value is compared, not single bits, so a combination such as GET_PROTOCOL with
  // EXCLUSIVE ends in the default case and is refused.
  switch (attributes) {
  case EFI_OPEN_PROTOCOL_BY_DRIVER:
  case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
  case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
    if (!ToHandle(agent) || !ToHandle(controller)) return EFI_INVALID_PARAMETER;
    // A child controller must differ from the handle it opens, otherwise the handle would be its
    // own child.
    if (attributes == EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER && handle == controller)
      return EFI_INVALID_PARAMETER;
    break;
  case EFI_OPEN_PROTOCOL_EXCLUSIVE:
    if (!ToHandle(agent)) return EFI_INVALID_PARAMETER;
    break;
  case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
  case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
  case EFI_OPEN_PROTOCOL_TEST_PROTOCOL:
    break;
  default:
    return EFI_INVALID_PARAMETER;
  }
  ProtocolInterface *pi = FindInterface(h, *guid);
  if (!pi) {
    // Only TEST_PROTOCOL may come with a null iface, so the other attributes can be written
    // through safely.
    if (attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) *iface = nullptr;
    return EFI_UNSUPPORTED;
  }
  // A test leaves no record, so it never needs a matching close.
  if (attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL) return EFI_SUCCESS;

  bool byDriver = false, exclusive = false;
  for (OpenEntry &o : pi->Opens) {
    // The same agent, attributes and controller: a repeat of an open that is already recorded.
    bool exact = o.Agent == agent && o.Attributes == attributes && o.Controller == controller;
    if (o.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) {
      byDriver = true;
      if (exact) {
        *iface = pi->Interface;
        // The caller still gets the interface with this status, and no second entry is made.
        return EFI_ALREADY_STARTED;
      }
    }
    if (o.Attributes & EFI_OPEN_PROTOCOL_EXCLUSIVE) {
      // A plain EXCLUSIVE open is not counted up when repeated: it falls through to the switch
      // below and is denied, even for the agent that holds it.
      exclusive = true;
    } else if (exact) {
      // Repeats share one entry. Three identical GET_PROTOCOL opens leave a single entry with
      // OpenCount 3.
      ++o.OpenCount;
      *iface = pi->Interface;
      return EFI_SUCCESS;
    }
  }
  // GET_PROTOCOL and BY_HANDLE_PROTOCOL take the default case, so they succeed even while another
  // agent has the interface open exclusively.
  switch (attributes) {
  case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
    if (exclusive) return EFI_ACCESS_DENIED;
    break;
  case EFI_OPEN_PROTOCOL_BY_DRIVER:
    if (exclusive || byDriver) return EFI_ACCESS_DENIED;
    break;
  case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
  case EFI_OPEN_PROTOCOL_EXCLUSIVE:
    if (exclusive) return EFI_ACCESS_DENIED;
    // Stop the drivers that hold it; any of them still holding it refuses.
    if (byDriver) {
      EFI_STATUS stopped;
      // The status is not used, since the open list afterwards decides. pi must be replaced by the
      // result because the old pointer may have been freed by a driver's Stop.
      pi = StopDrivers(HeldInterface(pi), false, &stopped);
      if (!pi) return EFI_UNSUPPORTED;
      for (const OpenEntry &o : pi->Opens)
        if (o.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) return EFI_ACCESS_DENIED;
    }
    break;
  default:
    break;
  }
  pi->Opens.push_back({agent, controller, attributes, 1});
  *iface = pi->Interface;
  return EFI_SUCCESS;
}

// Closes by agent and controller whatever the attributes and the open count. If an agent opened
// with both GET_PROTOCOL and BY_DRIVER for one controller, a single close removes both entries.
EFI_STATUS EFIAPI CloseProtocolService(EFI_HANDLE handle, EFI_GUID *guid, EFI_HANDLE agent,
                                       EFI_HANDLE controller) {
  Handle *h = ToHandle(handle);
  if (!h || !guid || !ToHandle(agent)) return EFI_INVALID_PARAMETER;
  if (controller && !ToHandle(controller)) return EFI_INVALID_PARAMETER;
  ProtocolInterface *pi = FindInterface(h, *guid);
  if (!pi) return EFI_NOT_FOUND;
  bool found = false;
  auto &v = pi->Opens;
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i].Agent == agent && v[i].Controller == controller) {
      v.erase(v.begin() + long(i--));
      found = true;
    }
  return found ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI HandleProtocolService(EFI_HANDLE handle, EFI_GUID *guid, VOID **iface) {
  // The open is recorded for the firmware's handle with no controller, so calls from different
  // images share one entry and raise its count.
  return OpenProtocolService(handle, guid, iface, gFirmwareHandle, nullptr,
                             EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
}

EFI_STATUS EFIAPI OpenProtocolInformationService(EFI_HANDLE handle, EFI_GUID *guid,
                                                 EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **entries,
                                                 UINTN *count) {
  // Must be read in the service itself: in a helper it would name an address in the core instead
  // of the calling image, and the buffer would be charged to the wrong owner.
  const void *caller = __builtin_return_address(0);
  Handle *h = ToHandle(handle);
  if (!h || !guid || !entries || !count) return EFI_INVALID_PARAMETER;
  ProtocolInterface *pi = FindInterface(h, *guid);
  if (!pi) return EFI_NOT_FOUND;
  size_t n = pi->Opens.size();
  // With no opens, room for one entry is still allocated, so the caller gets a buffer it can free.
  auto *out = static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *>(
      AllocatePoolFor(ImageContaining(caller), EfiBootServicesData, (n ? n : 1) * sizeof **entries));
  if (!out) return EFI_OUT_OF_RESOURCES;
  for (size_t i = 0; i < n; ++i)
    out[i] = {pi->Opens[i].Agent, pi->Opens[i].Controller, pi->Opens[i].Attributes, pi->Opens[i].OpenCount};
  *entries = out;
  *count = n;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ProtocolsPerHandleService(EFI_HANDLE handle, EFI_GUID ***buffer, UINTN *count) {
  const void *caller = __builtin_return_address(0);
  Handle *h = ToHandle(handle);
  if (!h || !buffer || !count) return EFI_INVALID_PARAMETER;
  size_t n = h->Protocols.size();
  auto *out = static_cast<EFI_GUID **>(
      AllocatePoolFor(ImageContaining(caller), EfiBootServicesData, (n ? n : 1) * sizeof(EFI_GUID *)));
  if (!out) return EFI_OUT_OF_RESOURCES;
  // Only the array belongs to the caller. The GUIDs it points at live in the protocol entries and
  // stay valid until ShutdownHandles.
  for (size_t i = 0; i < n; ++i) out[i] = h->Protocols[i]->Guid;
  *buffer = out;
  *count = n;
  return EFI_SUCCESS;
}

// The handles a search finds, in order. For ByRegisterNotify, the next
// newly installed one (consumed only when take is set).
EFI_STATUS Search(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID *guid, void *key, bool take,
                  std::vector<EFI_HANDLE> &out) {
  switch (type) {
  case AllHandles:
    for (Handle *h = H->First; h; h = h->Next) out.push_back(h);
    break;
  case ByProtocol: {
    // Only this search type uses guid; the others accept null.
    if (!guid) return EFI_INVALID_PARAMETER;
    ProtocolEntry *e = EntryFor(*guid, false);
    if (e)
      for (ProtocolInterface *pi : e->Interfaces) out.push_back(pi->Owner);
    break;
  }
  case ByRegisterNotify: {
    NotifyRegistration *r = ToNotify(key);
    if (!r) return EFI_INVALID_PARAMETER;
    if (!r->Pending.empty()) {
      // One handle per call, the oldest first. With three installs pending, a caller needs three
      // taking calls to see them all.
      out.push_back(r->Pending.front()->Owner);
      if (take) r->Pending.erase(r->Pending.begin());
    }
    break;
  }
  default:
    return EFI_INVALID_PARAMETER;
  }
  // An empty result is an error, so on success out holds at least one handle.
  return out.empty() ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS EFIAPI LocateHandleService(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID *guid, VOID *key,
                                      UINTN *size, EFI_HANDLE *buffer) {
  // A null buffer is accepted with size 0, which is how a caller asks for the size it needs.
  if (!size || (*size && !buffer)) return EFI_INVALID_PARAMETER;
  std::vector<EFI_HANDLE> found;
  // Only a look: a pending notify must not be used up when the buffer turns out too small and the
  // caller has to come again.
  EFI_STATUS s = Search(type, guid, key, false, found);
  if (s != EFI_SUCCESS) return s;
  UINTN need = found.size() * sizeof(EFI_HANDLE);
  // With 8-byte handles, three matches need 24 bytes; a size of 16 is answered with 24 and nothing
  // is copied.
  if (*size < need) {
    *size = need;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!buffer) return EFI_INVALID_PARAMETER;
  // Now the pending entry is consumed. This second search appends the handle to found again, but
  // need was computed before, so only the first copy reaches the buffer.
  if (type == ByRegisterNotify) Search(type, guid, key, true, found);
  memcpy(buffer, found.data(), need);
  *size = need;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LocateHandleBufferService(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID *guid, VOID *key,
                                            UINTN *count, EFI_HANDLE **buffer) {
  const void *caller = __builtin_return_address(0);
  if (!count || !buffer) return EFI_INVALID_PARAMETER;
  *count = 0;
  *buffer = nullptr;
  std::vector<EFI_HANDLE> found;
  // No size negotiation is needed here, so a pending notify is taken at once.
  EFI_STATUS s = Search(type, guid, key, true, found);
  if (s != EFI_SUCCESS) return s;
  auto *out = static_cast<EFI_HANDLE *>(
      AllocatePoolFor(ImageContaining(caller), EfiBootServicesData, found.size() * sizeof(EFI_HANDLE)));
  if (!out) return EFI_OUT_OF_RESOURCES;
  memcpy(out, found.data(), found.size() * sizeof(EFI_HANDLE));
  *buffer = out;
  *count = found.size();
  return EFI_SUCCESS;
}

// Byte offsets of the node boundaries of the first instance of path, the
// last one being the offset of its end node. Empty when malformed.
std::vector<size_t> NodeBoundaries(const EFI_DEVICE_PATH_PROTOCOL *path) {
  std::vector<size_t> b;
  size_t total = DevicePathSize(path);
  // DevicePathSize has checked every node up to the end node, so the walk below needs no bounds
  // checks of its own.
  if (!total) return b;
  auto *p = reinterpret_cast<const uint8_t *>(path);
  size_t at = 0;
  for (;;) {
    b.push_back(at);
    // Tests the type alone, so the walk also stops at the end node that separates two instances.
    if (p[at] == END_DEVICE_PATH_TYPE) break;
    // The node length is little-endian in bytes 2 and 3: 0x04, 0x01 means 260.
    at += size_t(p[at + 2]) | (size_t(p[at + 3]) << 8);
  }
  return b;
}

// Finds the handle that has both guid and a device path forming the longest prefix of *path. On
// success *path is moved past that prefix, to the part the handle does not cover.
EFI_STATUS EFIAPI LocateDevicePathService(EFI_GUID *guid, EFI_DEVICE_PATH_PROTOCOL **path,
                                          EFI_HANDLE *device) {
  if (!guid || !path || !*path || !device) return EFI_INVALID_PARAMETER;
  std::vector<size_t> src = NodeBoundaries(*path);
  if (src.empty()) return EFI_INVALID_PARAMETER;
  size_t srcLen = src.back();
  ProtocolEntry *e = EntryFor(*guid, false);
  ProtocolEntry *dpe = EntryFor(kDevicePathGuid, false);
  // Without an entry for either protocol, no handle can carry both.
  if (!e || !dpe) return EFI_NOT_FOUND;
  Handle *best = nullptr;
  size_t bestLen = 0;
  for (ProtocolInterface *pi : e->Interfaces) {
    ProtocolInterface *dp = FindInterface(pi->Owner, kDevicePathGuid);
    if (!dp || !dp->Interface) continue;
    std::vector<size_t> mine = NodeBoundaries(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(dp->Interface));
    if (mine.empty()) continue;
    // The offset of the end node is the length without it, so the end node takes no part in the
    // comparison.
    size_t len = mine.back();
    if (len > srcLen || memcmp(dp->Interface, *path, len) != 0) continue;
    bool boundary = false;
    // The prefix must stop where a node of *path starts. For nodes of 12 and 6 bytes src is 0, 12,
    // 18, so lengths 0, 12 and 18 qualify.
    for (size_t b : src) boundary |= b == len;
    if (!boundary) continue;
    // On equal lengths the handle whose interface comes first in the list wins. The test of best
    // lets a path of length 0, a lone end node, match when nothing longer does.
    if (!best || len > bestLen) {
      best = pi->Owner;
      bestLen = len;
    }
  }
  if (!best) return EFI_NOT_FOUND;
  *device = best;
  *path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<uint8_t *>(*path) + bestLen);
  // With a source of 12 and 6 byte nodes and a match of 12, *path now points at the 6-byte node;
  // with a full match it points at the end node.
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LocateProtocolService(EFI_GUID *guid, VOID *registration, VOID **iface) {
  if (!guid || !iface) return EFI_INVALID_PARAMETER;
  *iface = nullptr;
  if (registration) {
    NotifyRegistration *r = ToNotify(registration);
    if (!r) return EFI_NOT_FOUND;
    if (r->Pending.empty()) return EFI_NOT_FOUND;
    ProtocolInterface *pi = r->Pending.front();
    // The pending install is used up, so the next call with this key returns the following one.
    // The search goes by the key alone here; guid is only checked for null.
    r->Pending.erase(r->Pending.begin());
    *iface = pi->Interface;
    return EFI_SUCCESS;
  }
  ProtocolEntry *e = EntryFor(*guid, false);
  // Entries outlive their interfaces, so finding one does not mean that the protocol is installed
  // anywhere.
  if (!e || e->Interfaces.empty()) return EFI_NOT_FOUND;
  *iface = e->Interfaces.front()->Interface;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RegisterProtocolNotifyService(EFI_GUID *guid, EFI_EVENT event, VOID **registration) {
  if (!guid || !registration) return EFI_INVALID_PARAMETER;
  if (!event) {
    // Cancels the registration *registration.
    NotifyRegistration *r = ToNotify(*registration);
    if (!r) return EFI_INVALID_PARAMETER;
    // Unlinked from the protocol entry before it is freed, since NotifyInstalled walks that list.
    auto &v = r->Protocol->Notifies;
    for (size_t i = 0; i < v.size(); ++i)
      if (v[i] == r) v.erase(v.begin() + long(i--));
    H->Notifies.erase(r);
    delete r;
    return EFI_SUCCESS;
  }
  if (!IsEvent(event)) return EFI_INVALID_PARAMETER;
  auto *r = new NotifyRegistration;
  r->Magic = kNotifyMagic;
  // Created if needed, so an image can register for a protocol that nobody has installed yet.
  // Interfaces already present are not queued; Pending fills from later installs.
  r->Protocol = EntryFor(*guid, true);
  r->Event = event;
  r->Protocol->Notifies.push_back(r);
  H->Notifies.insert(r);
  *registration = r;
  return EFI_SUCCESS;
}

using InterfacePairs = std::vector<std::pair<EFI_GUID *, void *>>;

// Reads the (GUID, interface) argument pairs up to the null GUID.
InterfacePairs ReadInterfacePairs(EMU_VA_LIST &ap) {
  InterfacePairs pairs;
  for (;;) {
    // The list ends at the null GUID with no interface after it, so for (A, a, B, b, null) five
    // arguments are read and two pairs returned.
    EFI_GUID *g = EMU_VA_ARG(ap, EFI_GUID *);
    if (!g) break;
    void *i = EMU_VA_ARG(ap, void *);
    pairs.push_back({g, i});
  }
  return pairs;
}

EFI_STATUS EFIAPI InstallMultipleProtocolInterfacesService(EFI_HANDLE *handle, ...) {
  if (!handle) return EFI_INVALID_PARAMETER;
  EMU_VA_LIST ap;
  EMU_VA_START(ap, handle);
  InterfacePairs pairs = ReadInterfacePairs(ap);
  EMU_VA_END(ap);
  // Kept for the rollback: undoing the installs destroys a handle created here, and the caller
  // must not be left with its address.
  EFI_HANDLE original = *handle;
  // Keeps notifications from running between the installs, so they see all the pairs in place or
  // none.
  EFI_TPL old = gBootServices.RaiseTPL(TPL_NOTIFY);
  EFI_STATUS s = EFI_SUCCESS;
  // A device path must be unique in the database, and this is checked before the first install so
  // that a duplicate needs no rollback.
  for (auto &[g, i] : pairs)
    if (*g == kDevicePathGuid && i) {
      EFI_DEVICE_PATH_PROTOCOL *dp = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(i);
      EFI_HANDLE existing;
      // The call moves dp, a local copy, past the best match. If what remains is the end of the
      // entire path, some handle already has exactly this path.
      if (LocateDevicePathService(const_cast<EFI_GUID *>(&kDevicePathGuid),
                                  &dp, &existing) == EFI_SUCCESS &&
          dp->Type == END_DEVICE_PATH_TYPE && dp->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE)
        s = EFI_ALREADY_STARTED;
    }
  size_t done = 0;
  for (; s == EFI_SUCCESS && done < pairs.size(); ++done) {
    s = InstallProtocol(handle, *pairs[done].first, pairs[done].second, true);
    // Leaves before ++done, so done is the number of pairs installed. A failure at index 2 makes
    // the rollback remove 1 and then 0.
    if (s != EFI_SUCCESS) break;
  }
  if (s != EFI_SUCCESS) {
    while (done-- > 0) UninstallProtocol(*handle, *pairs[done].first, pairs[done].second);
    *handle = original;
  }
  gBootServices.RestoreTPL(old);
  return s;
}

EFI_STATUS EFIAPI UninstallMultipleProtocolInterfacesService(EFI_HANDLE handle, ...) {
  EMU_VA_LIST ap;
  EMU_VA_START(ap, handle);
  InterfacePairs pairs = ReadInterfacePairs(ap);
  EMU_VA_END(ap);
  Handle *h = ToHandle(handle);
  if (!h) return EFI_INVALID_PARAMETER;
  // All or nothing: each listed interface must be there before any goes
  // (removing the last one destroys the handle, with nothing to restore on).
  for (auto &[g, i] : pairs) {
    ProtocolInterface *pi = FindInterface(h, *g);
    if (!pi || pi->Interface != i) return EFI_INVALID_PARAMETER;
  }
  // Taken now because a driver's Stop may destroy the handle during the loop and its address may
  // be used again.
  uint64_t serial = h->Serial;
  auto same = [&] {
    Handle *now = ToHandle(handle);
    return now && now->Serial == serial;
  };
  EFI_TPL old = gBootServices.RaiseTPL(TPL_NOTIFY);
  size_t done = 0;
  EFI_STATUS s = EFI_SUCCESS;
  // Once the handle is gone (a driver's Stop destroyed it, or the last
  // interface went), so are the interfaces still listed.
  for (; done < pairs.size() && same(); ++done) {
    s = UninstallProtocol(handle, *pairs[done].first, pairs[done].second);
    if (s != EFI_SUCCESS) break;
  }
  // Puts the removed interfaces back, last one first, as long as the original handle still exists.
  // The failed one at index done was not removed, so it is skipped.
  if (s != EFI_SUCCESS) {
    EFI_HANDLE back = handle;
    while (same() && done-- > 0) InstallProtocol(&back, *pairs[done].first, pairs[done].second, true);
    // Whatever the first failure was, the caller gets this one status.
    s = EFI_INVALID_PARAMETER;
  }
  gBootServices.RestoreTPL(old);
  return s;
}

}  // namespace

// Validates a handle by looking its address up in Live, without reading the memory behind it.
// Null, a destroyed handle, or a call before InitHandles all give null.
Handle *ToHandle(EFI_HANDLE h) {
  auto *p = static_cast<Handle *>(h);
  return H && p && H->Live.count(p) ? p : nullptr;
}

// h must be live. InstallProtocol refuses a second interface with the same GUID on a handle, so
// the first match is the only one.
ProtocolInterface *FindInterface(Handle *h, const EFI_GUID &guid) {
  for (ProtocolInterface *pi : h->Protocols)
    if (*pi->Guid == guid) return pi;
  return nullptr;
}

// Adds an interface to *handle, or to a new handle when it is null. *handle is written only on
// success. With notify set, the events registered for the protocol are signalled as well.
EFI_STATUS InstallProtocol(EFI_HANDLE *handle, const EFI_GUID &guid, void *iface, bool notify) {
  Handle *h = nullptr;
  if (*handle) {
    h = ToHandle(*handle);
    if (!h) return EFI_INVALID_PARAMETER;
    if (FindInterface(h, guid)) return EFI_INVALID_PARAMETER;
  }
  if (!h) {
    h = new Handle;
    h->Magic = kHandleMagic;
    // Serials start at 1 and rise with each new handle.
    h->Serial = ++H->Serial;
    H->Live.insert(h);
    h->Previous = H->Last;
    h->Next = nullptr;
    (H->Last ? H->Last->Next : H->First) = h;
    H->Last = h;
  }
  ProtocolEntry *e = EntryFor(guid, true);
  // Guid points into the protocol entry, not at the caller's copy, which may go away after the
  // call.
  auto *pi = new ProtocolInterface{&e->Guid, iface, h, {}, e};
  h->Protocols.push_back(pi);
  // Appended, so LocateProtocol, which takes the front, returns the interface installed first.
  e->Interfaces.push_back(pi);
  *handle = h;
  // Done last, when handle, interface and *handle are complete, since notification functions may
  // look at them or even uninstall the interface.
  if (notify) NotifyInstalled(pi);
  return EFI_SUCCESS;
}

EFI_STATUS UninstallProtocol(EFI_HANDLE handle, const EFI_GUID &guid, void *iface) {
  Handle *h = ToHandle(handle);
  if (!h) return EFI_INVALID_PARAMETER;
  ProtocolInterface *pi = FindInterface(h, guid);
  // The pointer must match too, so a caller cannot remove an interface that someone else put in
  // place of its own.
  if (!pi || pi->Interface != iface) return EFI_NOT_FOUND;
  EFI_TPL old = gBootServices.RaiseTPL(TPL_NOTIFY);
  if (pi->Opens.empty()) {
    // Nobody to stop or close for: nothing is called out of the core.
    RemoveInterface(pi);
    gBootServices.RestoreTPL(old);
    return EFI_SUCCESS;
  }
  // From here drivers may run, so h and pi count as stale and the interface is found again through
  // held.
  HeldInterface held(pi);
  EFI_STATUS s = ReleaseUsers(held);
  // A driver's Stop may have uninstalled it already (a child it destroyed):
  // what the caller asked for is done.
  if (s == EFI_NOT_FOUND) s = EFI_SUCCESS;
  else if (s == EFI_SUCCESS) RemoveInterface(held.Find());
  gBootServices.RestoreTPL(old);
  return s;
}

// Forgets every open recorded for agent on all handles, without calling any driver. Interfaces and
// handles stay, even those left with no opens.
void CloseOpensByAgent(EFI_HANDLE agent) {
  for (Handle *h = H->First; h; h = h->Next)
    for (ProtocolInterface *pi : h->Protocols) {
      auto &v = pi->Opens;
      for (size_t i = 0; i < v.size(); ++i)
        if (v[i].Agent == agent) v.erase(v.begin() + long(i--));
    }
}

// Returns a copy, so a caller can go through it while handles come and go, but must check each one
// with ToHandle before using it.
std::vector<Handle *> HandlesInOrder() {
  std::vector<Handle *> v;
  for (Handle *h = H->First; h; h = h->Next) v.push_back(h);
  return v;
}

void RemoveNotifiesForEvent(EFI_EVENT event) {
  if (!H) return;
  // Collected first, because erasing from the set while the loop walks it would invalidate the
  // iterator.
  std::vector<NotifyRegistration *> gone;
  for (NotifyRegistration *r : H->Notifies)
    if (r->Event == event) gone.push_back(r);
  for (NotifyRegistration *r : gone) {
    auto &v = r->Protocol->Notifies;
    for (size_t i = 0; i < v.size(); ++i)
      if (v[i] == r) v.erase(v.begin() + long(i--));
    H->Notifies.erase(r);
    delete r;
  }
}

void InitHandles() { H = new HandleState; }

// Frees the whole database at once, with no driver stopped and no notify signalled. The interface
// structures themselves belong to whoever installed them and are not freed.
void ShutdownHandles() {
  if (!H) return;
  for (Handle *h = H->First, *next; h; h = next) {
    // Read before h is deleted.
    next = h->Next;
    for (ProtocolInterface *pi : h->Protocols) delete pi;
    delete h;
  }
  // Freed after the interfaces, whose Guid and Entry point into these entries.
  for (auto &[g, e] : H->Protocols) delete e;
  for (NotifyRegistration *r : H->Notifies) delete r;
  delete H;
  // From here ToHandle answers null for every handle, and a second shutdown does nothing.
  H = nullptr;
}

// Sets only the handle and protocol services of the table. The functions here call others, such as
// RaiseTPL and DisconnectController, through gBootServices, so those must be filled in before any
// service is used.
void FillHandleServices(EFI_BOOT_SERVICES &bs) {
  bs.InstallProtocolInterface = InstallProtocolInterfaceService;
  bs.ReinstallProtocolInterface = ReinstallProtocolInterfaceService;
  bs.UninstallProtocolInterface = UninstallProtocolInterfaceService;
  bs.HandleProtocol = HandleProtocolService;
  bs.RegisterProtocolNotify = RegisterProtocolNotifyService;
  bs.LocateHandle = LocateHandleService;
  bs.LocateDevicePath = LocateDevicePathService;
  bs.OpenProtocol = OpenProtocolService;
  bs.CloseProtocol = CloseProtocolService;
  bs.OpenProtocolInformation = OpenProtocolInformationService;
  bs.ProtocolsPerHandle = ProtocolsPerHandleService;
  bs.LocateHandleBuffer = LocateHandleBufferService;
  bs.LocateProtocol = LocateProtocolService;
  bs.InstallMultipleProtocolInterfaces = InstallMultipleProtocolInterfacesService;
  bs.UninstallMultipleProtocolInterfaces = UninstallMultipleProtocolInterfacesService;
}

}  // namespace emu::core
