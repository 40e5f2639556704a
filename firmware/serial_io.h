// Serial I/O protocol (revision 1 and 1.1).
#pragma once
#include "uefi_base.h"

#define EFI_SERIAL_IO_PROTOCOL_GUID \
  {0xbb25cf6f, 0xf1d4, 0x11d2, {0x9a, 0x0c, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0xfd}}
// Device type of a terminal behind the port (DeviceTypeGuid, revision 1.1)
#define EFI_SERIAL_TERMINAL_DEVICE_TYPE_GUID \
  {0x6ad9a60f, 0x5815, 0x4c7c, {0x8a, 0x10, 0x50, 0x53, 0xd2, 0xbf, 0x7a, 0x1b}}

#define EFI_SERIAL_IO_PROTOCOL_REVISION 0x00010000U
// Compare Revision with this value before reading DeviceTypeGuid, because a revision 1 instance
// ends at Mode.
#define EFI_SERIAL_IO_PROTOCOL_REVISION1p1 0x00010001U

// The fixed UINT32 base keeps the argument four bytes wide and lets the values match the plain
// UINT32 Parity in the mode.
enum EFI_PARITY_TYPE : UINT32 {
  DefaultParity,
  NoParity,
  EvenParity,
  OddParity,
  MarkParity,
  SpaceParity
};

// The values are codes, not counts: OneStopBit is 1, but TwoStopBits is 3.
enum EFI_STOP_BITS_TYPE : UINT32 { DefaultStopBits, OneStopBit, OneFiveStopBits, TwoStopBits };

// Control bits (SetControl: the writable ones; GetControl: all)
#define EFI_SERIAL_DATA_TERMINAL_READY 0x0001U
#define EFI_SERIAL_REQUEST_TO_SEND 0x0002U
// This bit and the next five report line or buffer state, so they are read through GetControl and
// not passed to SetControl.
#define EFI_SERIAL_CLEAR_TO_SEND 0x0010U
#define EFI_SERIAL_DATA_SET_READY 0x0020U
#define EFI_SERIAL_RING_INDICATE 0x0040U
#define EFI_SERIAL_CARRIER_DETECT 0x0080U
#define EFI_SERIAL_INPUT_BUFFER_EMPTY 0x0100U
#define EFI_SERIAL_OUTPUT_BUFFER_EMPTY 0x0200U
#define EFI_SERIAL_HARDWARE_LOOPBACK_ENABLE 0x1000U
#define EFI_SERIAL_SOFTWARE_LOOPBACK_ENABLE 0x2000U
#define EFI_SERIAL_HARDWARE_FLOW_CONTROL_ENABLE 0x4000U

struct SERIAL_IO_MODE {
  // Tells which control bits the device supports, not which are set now; GetControl gives the live
  // state.
  UINT32 ControlMask;
  // Current attributes
  UINT32 Timeout;  // microseconds
  UINT64 BaudRate;
  UINT32 ReceiveFifoDepth;
  UINT32 DataBits;
  UINT32 Parity;
  UINT32 StopBits;
};
// Two UINT32 fields put BaudRate at offset 8, already aligned, and four more follow it: 8 + 8 + 16
// = 32 with no padding.
static_assert(sizeof(SERIAL_IO_MODE) == 32);

struct EFI_SERIAL_IO_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_SERIAL_RESET)(EFI_SERIAL_IO_PROTOCOL *This);
// A zero BaudRate, ReceiveFifoDepth or Timeout, or a Default enum value, asks for the device's
// default.
typedef EFI_STATUS(EFIAPI *EFI_SERIAL_SET_ATTRIBUTES)(EFI_SERIAL_IO_PROTOCOL *This,
                                                      UINT64 BaudRate, UINT32 ReceiveFifoDepth,
                                                      UINT32 Timeout, EFI_PARITY_TYPE Parity,
                                                      UINT8 DataBits,
                                                      EFI_STOP_BITS_TYPE StopBits);
typedef EFI_STATUS(EFIAPI *EFI_SERIAL_SET_CONTROL_BITS)(EFI_SERIAL_IO_PROTOCOL *This,
                                                        UINT32 Control);
typedef EFI_STATUS(EFIAPI *EFI_SERIAL_GET_CONTROL_BITS)(EFI_SERIAL_IO_PROTOCOL *This,
                                                        UINT32 *Control);
// BufferSize goes in as the requested byte count and comes back as the count transferred, which
// can be smaller after a timeout.
typedef EFI_STATUS(EFIAPI *EFI_SERIAL_WRITE)(EFI_SERIAL_IO_PROTOCOL *This, UINTN *BufferSize,
                                             VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_SERIAL_READ)(EFI_SERIAL_IO_PROTOCOL *This, UINTN *BufferSize,
                                            VOID *Buffer);

// Callers reach the members by offset, so their order is a binary contract and must not change.
struct EFI_SERIAL_IO_PROTOCOL {
  UINT32 Revision;
  EFI_SERIAL_RESET Reset;
  EFI_SERIAL_SET_ATTRIBUTES SetAttributes;
  EFI_SERIAL_SET_CONTROL_BITS SetControl;
  EFI_SERIAL_GET_CONTROL_BITS GetControl;
  EFI_SERIAL_WRITE Write;
  EFI_SERIAL_READ Read;
  SERIAL_IO_MODE *Mode;
  // Revision 1.1 and later
  CONST EFI_GUID *DeviceTypeGuid;
};
