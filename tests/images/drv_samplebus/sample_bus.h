// The sample bus shared by the driver-model test drivers: drv_samplebus
// publishes a root controller and, when started, one child per device slot;
// the device drivers (drv_samplediag, drv_samplecfg, drv_sampleform,
// drv_sampleplain) each manage the slots of their mask. Header only: every
// image compiles its own copy of the helpers.
#pragma once
#include "firmware/component_name.h"
#include "firmware/device_path.h"
#include "firmware/driver_binding.h"
#include "firmware/loaded_image.h"
#include "firmware/runtime/image.h"

// On the root controller (interface: SampleBus).
#define SAMPLE_BUS_PROTOCOL_GUID \
  {0x3c1f0a52, 0x6d2e, 0x4b8f, {0x9a, 0x13, 0x5e, 0x70, 0x2b, 0xc4, 0x81, 0x01}}
// On every child (interface: SampleDevice).
#define SAMPLE_DEVICE_PROTOCOL_GUID \
  {0x3c1f0a52, 0x6d2e, 0x4b8f, {0x9a, 0x13, 0x5e, 0x70, 0x2b, 0xc4, 0x81, 0x02}}
// The root controller's device path: VenHw(this GUID).
#define SAMPLE_BUS_PATH_GUID \
  {0x3c1f0a52, 0x6d2e, 0x4b8f, {0x9a, 0x13, 0x5e, 0x70, 0x2b, 0xc4, 0x81, 0x00}}
// The empty bus's: a controller of the bus driver without children.
#define SAMPLE_EMPTY_BUS_PATH_GUID \
  {0x3c1f0a52, 0x6d2e, 0x4b8f, {0x9a, 0x13, 0x5e, 0x70, 0x2b, 0xc4, 0x81, 0xff}}

inline constexpr UINT32 kSampleSlots = 5;
// Slots: 0 and 1 diagnostics, 2 configuration, 3 setup form, 4 plain.
inline constexpr UINT32 kSampleDiagSlots = 0x03;
inline constexpr UINT32 kSampleConfigSlots = 0x04;
inline constexpr UINT32 kSampleFormSlots = 0x08;
inline constexpr UINT32 kSamplePlainSlots = 0x10;

struct SampleBus {
  UINT32 Magic;  // "SBUS"
  UINT32 Slots;  // children it has when started: 0 (the empty bus) or kSampleSlots
};

struct SampleDevice {
  UINT32 Magic;  // "SDEV"
  UINT32 Slot;
};

inline constexpr UINT32 kSampleBusMagic = 0x53425553;
inline constexpr UINT32 kSampleDeviceMagic = 0x53444556;

#pragma pack(push, 1)
struct SampleRootPath {
  VENDOR_DEVICE_PATH Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
};
struct SampleChildPath {
  VENDOR_DEVICE_PATH Vendor;
  CONTROLLER_DEVICE_PATH Controller;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)

inline bool SampleStringsEqual(const CHAR8 *a, const char *b) {
  if (!a) return false;
  while (*a && *a == *b) ++a, ++b;
  return *a == 0 && *b == 0;
}

// Language is one of the ';'-separated tags (version 2) or of the
// three-letter codes (version 1) of Supported.
inline bool SampleLanguageSupported(const CHAR8 *Supported, const CHAR8 *Language, bool Iso639) {
  if (!Supported || !Language) return false;
  for (const CHAR8 *p = Supported; *p;) {
    const CHAR8 *q = Language;
    UINTN n = 0;
    if (Iso639) {
      while (n < 3 && p[n] && p[n] == q[n]) ++n;
      if (n == 3 && q[3] == 0) return true;
      for (n = 0; n < 3 && *p; ++n) ++p;
    } else {
      while (p[n] && p[n] != ';' && p[n] == q[n]) ++n;
      if ((p[n] == 0 || p[n] == ';') && q[n] == 0) return true;
      while (*p && *p != ';') ++p;
      if (*p == ';') ++p;
    }
  }
  return false;
}

// Opens the sample device of Controller the way Supported tests it: as the
// driver would open it, closed again at once. EFI_SUCCESS when the slot is
// one of Mask and the device is free.
inline EFI_STATUS SampleTestDevice(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINT32 Mask,
                                   UINT32 Attributes) {
  EFI_GUID guid = SAMPLE_DEVICE_PROTOCOL_GUID;
  void *iface = nullptr;
  EFI_STATUS s = rt::gBS->OpenProtocol(Controller, &guid, &iface, This->DriverBindingHandle, Controller, Attributes);
  if (EFI_ERROR(s)) return s;
  auto *dev = static_cast<SampleDevice *>(iface);
  bool mine = dev->Magic == kSampleDeviceMagic && dev->Slot < 32 && ((1U << dev->Slot) & Mask);
  rt::gBS->CloseProtocol(Controller, &guid, This->DriverBindingHandle, Controller);
  return mine ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

// The slot of a controller this driver has open BY_DRIVER, or kSampleSlots.
inline UINT32 SampleManagedSlot(EFI_HANDLE DriverHandle, EFI_HANDLE Controller) {
  EFI_GUID guid = SAMPLE_DEVICE_PROTOCOL_GUID;
  if (!Controller) return kSampleSlots;
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *entries = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(rt::gBS->OpenProtocolInformation(Controller, &guid, &entries, &count))) return kSampleSlots;
  bool byUs = false;
  for (UINTN i = 0; i < count; ++i)
    if (entries[i].AgentHandle == DriverHandle && (entries[i].Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER)) byUs = true;
  rt::gBS->FreePool(entries);
  if (!byUs) return kSampleSlots;
  void *iface = nullptr;
  if (EFI_ERROR(rt::gBS->OpenProtocol(Controller, &guid, &iface, DriverHandle, Controller,
                                      EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    return kSampleSlots;
  return static_cast<SampleDevice *>(iface)->Slot;
}

// Disconnects this driver from every controller it manages (for Unload).
inline EFI_STATUS SampleDisconnectAll(EFI_HANDLE DriverHandle) {
  EFI_GUID guid = SAMPLE_DEVICE_PROTOCOL_GUID;
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(rt::gBS->LocateHandleBuffer(ByProtocol, &guid, nullptr, &count, &handles))) return EFI_SUCCESS;
  EFI_STATUS result = EFI_SUCCESS;
  for (UINTN i = 0; i < count; ++i)
    if (SampleManagedSlot(DriverHandle, handles[i]) < kSampleSlots) {
      EFI_STATUS s = rt::gBS->DisconnectController(handles[i], DriverHandle, nullptr);
      if (EFI_ERROR(s)) result = s;
    }
  rt::gBS->FreePool(handles);
  return result;
}

inline void SampleCopyText(CHAR16 *Out, UINTN Capacity, const CHAR16 *Text, UINT32 Number) {
  UINTN n = 0;
  for (; Text[n] && n + 2 < Capacity; ++n) Out[n] = Text[n];
  if (Number < 10) Out[n++] = CHAR16(u'0' + Number);
  Out[n] = 0;
}

// Opens the sample device of Controller for this driver (Attributes
// BY_DRIVER, optionally EXCLUSIVE); *Device is the bus's.
inline EFI_STATUS SampleOpenDevice(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINT32 Attributes,
                                   SampleDevice **Device) {
  EFI_GUID guid = SAMPLE_DEVICE_PROTOCOL_GUID;
  void *iface = nullptr;
  EFI_STATUS s = rt::gBS->OpenProtocol(Controller, &guid, &iface, This->DriverBindingHandle, Controller, Attributes);
  if (EFI_ERROR(s)) return s;
  *Device = static_cast<SampleDevice *>(iface);
  return EFI_SUCCESS;
}

inline EFI_STATUS SampleCloseDevice(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller) {
  EFI_GUID guid = SAMPLE_DEVICE_PROTOCOL_GUID;
  return rt::gBS->CloseProtocol(Controller, &guid, This->DriverBindingHandle, Controller);
}

// A pool copy of Text for a caller that frees it; null when out of pool.
inline CHAR16 *SampleDuplicate(const CHAR16 *Text) {
  UINTN n = 0;
  while (Text[n]) ++n;
  auto *out = static_cast<CHAR16 *>(rt::Allocate((n + 1) * sizeof(CHAR16)));
  if (out) __builtin_memcpy(out, Text, (n + 1) * sizeof(CHAR16));
  return out;
}
