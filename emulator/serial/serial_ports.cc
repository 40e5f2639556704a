// Serial I/O protocol instances.
#include "emulator/serial/serial_ports.h"

#include <cstring>
#include <deque>
#include <memory>

#include "emulator/core/firmware.h"
#include "emulator/machine/device_path_builder.h"
#include "firmware/device_path.h"

namespace emu {
namespace {

constexpr uint64_t kUartClock = 115200;  // the divisor base of a 16550 (1.8432 MHz / 16)
constexpr uint32_t kMaxTimeout = 100000000;
constexpr UINT32 kWritableControl = EFI_SERIAL_DATA_TERMINAL_READY | EFI_SERIAL_REQUEST_TO_SEND |
                                    EFI_SERIAL_HARDWARE_LOOPBACK_ENABLE | EFI_SERIAL_SOFTWARE_LOOPBACK_ENABLE |
                                    EFI_SERIAL_HARDWARE_FLOW_CONTROL_ENABLE;
// Bounds the loopback queue, so an image that writes without reading cannot grow it endlessly.
constexpr size_t kReceiveLimit = 4096;

// The firmware is given the addresses of Io and of Path's bytes, and Io points to Mode, so a
// SerialPort must stay where it is while its handle is installed.
struct SerialPort {
  EFI_SERIAL_IO_PROTOCOL Io;
  SERIAL_IO_MODE Mode;
  SerialPortDesc Desc;
  // Holds only bits of kWritableControl; GetControl adds the status bits when asked.
  UINT32 Control = 0;
  std::deque<uint8_t> Received;  // bytes that came back through a loopback
  EFI_HANDLE Handle = nullptr;
  std::vector<uint8_t> Path;
  size_t UartAt = 0;  // offset of the UART node in Path
};

// Owns the ports through pointers, so growth of the vector moves the pointers and not the ports
// whose addresses the firmware holds.
std::vector<std::unique_ptr<SerialPort>> gPorts;
EFI_GUID gSerialGuid = EFI_SERIAL_IO_PROTOCOL_GUID;
EFI_GUID gPathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
const EFI_GUID kTerminalType = EFI_SERIAL_TERMINAL_DEVICE_TYPE_GUID;

// Finds the port by the address of its Io member. An interface pointer that belongs to no running
// port, null included, gives nullptr, which the members turn into EFI_INVALID_PARAMETER.
SerialPort *PortOf(EFI_SERIAL_IO_PROTOCOL *This) {
  for (auto &p : gPorts)
    if (&p->Io == This) return p.get();
  return nullptr;
}

// A baud rate the divisor of a 16550 reaches within 3%.
bool BaudSupported(uint64_t baud) {
  if (baud == 0 || baud > kUartClock) return false;
  // Rounds to the nearest divisor, then measures the rate that divisor really gives. 56000 baud
  // gives divisor 2 and 57600, off by 1600, which is within 3%; 100000 gives divisor 1 and 115200,
  // which is refused. A rate of 1 would need divisor 115200, too large for 16 bits.
  uint64_t divisor = (kUartClock + baud / 2) / baud;
  if (divisor == 0 || divisor > 0xFFFF) return false;
  uint64_t actual = kUartClock / divisor;
  uint64_t diff = actual > baud ? actual - baud : baud - actual;
  return diff * 100 <= baud * 3;
}

// Copies the node out and back with memcpy, as it may lie unaligned in Path. The header is kept
// and the size does not change, so the device path pointer given to the firmware stays valid.
void WriteUartNode(SerialPort &p) {
  UART_DEVICE_PATH node{};
  memcpy(&node, p.Path.data() + p.UartAt, sizeof node);
  node.BaudRate = p.Mode.BaudRate;
  node.DataBits = uint8_t(p.Mode.DataBits);
  node.Parity = uint8_t(p.Mode.Parity);
  node.StopBits = uint8_t(p.Mode.StopBits);
  memcpy(p.Path.data() + p.UartAt, &node, sizeof node);
}

EFI_STATUS EFIAPI Reset(EFI_SERIAL_IO_PROTOCOL *This) {
  SerialPort *p = PortOf(This);
  if (!p) return EFI_INVALID_PARAMETER;
  if (p->Desc.Faulty) return EFI_DEVICE_ERROR;
  p->Received.clear();
  // Clearing the control bits also ends any loopback, so later writes no longer come back.
  p->Control = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetAttributes(EFI_SERIAL_IO_PROTOCOL *This, UINT64 baud, UINT32 fifo, UINT32 timeout,
                                EFI_PARITY_TYPE parity, UINT8 dataBits, EFI_STOP_BITS_TYPE stopBits) {
  SerialPort *p = PortOf(This);
  if (!p) return EFI_INVALID_PARAMETER;
  if (p->Desc.Faulty) return EFI_DEVICE_ERROR;
  const SerialPortDesc &d = p->Desc;
  // 0 (or the default enumerator) asks for the port's default.
  if (baud == 0) baud = d.BaudRate;
  if (fifo == 0) fifo = d.FifoDepth;
  if (timeout == 0) timeout = d.Timeout;
  uint32_t par = parity == DefaultParity ? d.Parity : uint32_t(parity);
  uint32_t bits = dataBits == 0 ? d.DataBits : dataBits;
  uint32_t stop = stopBits == DefaultStopBits ? d.StopBits : uint32_t(stopBits);
  // Runs after the defaults are filled in, so the port's own settings pass through the same limits
  // as the caller's.
  if (!BaudSupported(baud) || fifo > d.FifoDepth || timeout > kMaxTimeout || par > SpaceParity || bits < 5 ||
      bits > 8 || stop > TwoStopBits)
    return EFI_INVALID_PARAMETER;
  // A 16550 has 1.5 stop bits only with 5 data bits, and 2 only with more.
  if ((stop == OneFiveStopBits) != (bits == 5) && stop != OneStopBit) return EFI_INVALID_PARAMETER;
  // Nothing is stored before all checks have passed, so a refused call leaves Mode and the device
  // path as they were. Of the pairs tested above, 8 data bits with 1.5 stop bits and 5 with 2 are
  // refused, while one stop bit goes with any size.
  p->Mode.BaudRate = baud;
  p->Mode.ReceiveFifoDepth = fifo;
  p->Mode.Timeout = timeout;
  p->Mode.Parity = par;
  p->Mode.DataBits = bits;
  p->Mode.StopBits = stop;
  // Must follow the stores above, since the node is filled from Mode.
  WriteUartNode(*p);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetControl(EFI_SERIAL_IO_PROTOCOL *This, UINT32 control) {
  SerialPort *p = PortOf(This);
  if (!p) return EFI_INVALID_PARAMETER;
  if (p->Desc.Faulty) return EFI_DEVICE_ERROR;
  // Status bits such as EFI_SERIAL_CLEAR_TO_SEND cannot be set by the caller. An accepted value
  // replaces the old one whole, so a bit left out is cleared.
  if (control & ~kWritableControl) return EFI_UNSUPPORTED;
  p->Control = control;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetControl(EFI_SERIAL_IO_PROTOCOL *This, UINT32 *control) {
  SerialPort *p = PortOf(This);
  if (!p || !control) return EFI_INVALID_PARAMETER;
  if (p->Desc.Faulty) return EFI_DEVICE_ERROR;
  // Write finishes before it returns, so the output buffer is empty whenever this is asked.
  UINT32 c = p->Control | EFI_SERIAL_OUTPUT_BUFFER_EMPTY;
  // In hardware loopback the modem outputs come back as its inputs.
  if (p->Control & EFI_SERIAL_HARDWARE_LOOPBACK_ENABLE) {
    if (p->Control & EFI_SERIAL_REQUEST_TO_SEND) c |= EFI_SERIAL_CLEAR_TO_SEND;
    if (p->Control & EFI_SERIAL_DATA_TERMINAL_READY) c |= EFI_SERIAL_DATA_SET_READY;
  }
  if (p->Received.empty()) c |= EFI_SERIAL_INPUT_BUFFER_EMPTY;
  *control = c;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Write(EFI_SERIAL_IO_PROTOCOL *This, UINTN *size, VOID *buffer) {
  SerialPort *p = PortOf(This);
  if (!p || !size || (*size && !buffer)) return EFI_INVALID_PARAMETER;
  if (p->Desc.Faulty) {
    *size = 0;
    return EFI_DEVICE_ERROR;
  }
  if (p->Control & (EFI_SERIAL_HARDWARE_LOOPBACK_ENABLE | EFI_SERIAL_SOFTWARE_LOOPBACK_ENABLE)) {
    auto *b = static_cast<const uint8_t *>(buffer);
    // Bytes beyond the limit are dropped, while *size and the status still report the whole write.
    // Without a loopback bit nothing is queued.
    for (UINTN i = 0; i < *size && p->Received.size() < kReceiveLimit; ++i) p->Received.push_back(b[i]);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Read(EFI_SERIAL_IO_PROTOCOL *This, UINTN *size, VOID *buffer) {
  SerialPort *p = PortOf(This);
  if (!p || !size || (*size && !buffer)) return EFI_INVALID_PARAMETER;
  if (p->Desc.Faulty) {
    *size = 0;
    return EFI_DEVICE_ERROR;
  }
  auto *b = static_cast<uint8_t *>(buffer);
  UINTN want = *size, got = 0;
  // Takes what is queued and never waits, whatever Mode.Timeout says. Asking for 8 bytes with 3
  // queued gives those 3, *size = 3 and EFI_TIMEOUT; asking for 0 bytes succeeds.
  while (got < want && !p->Received.empty()) {
    b[got++] = p->Received.front();
    p->Received.pop_front();
  }
  *size = got;
  return got < want ? EFI_TIMEOUT : EFI_SUCCESS;
}

}  // namespace

EFI_STATUS StartSerialPorts(const Machine &m) {
  // Removes the ports of an earlier start first, so a second call does not leave two sets of
  // handles.
  StopSerialPorts();
  EFI_BOOT_SERVICES *bs = BootServices();
  for (size_t i = 0; i < m.SerialPorts.size(); ++i) {
    auto p = std::make_unique<SerialPort>();
    p->Desc = m.SerialPorts[i];
    p->Io = {EFI_SERIAL_IO_PROTOCOL_REVISION1p1, Reset, SetAttributes, SetControl, GetControl, Write, Read,
             &p->Mode, &kTerminalType};
    p->Mode = {kWritableControl | EFI_SERIAL_CLEAR_TO_SEND | EFI_SERIAL_DATA_SET_READY |
                   EFI_SERIAL_INPUT_BUFFER_EMPTY | EFI_SERIAL_OUTPUT_BUFFER_EMPTY,
               p->Desc.Timeout, p->Desc.BaudRate, p->Desc.FifoDepth, p->Desc.DataBits, p->Desc.Parity,
               p->Desc.StopBits};
    std::string error;
    // A port without a configured path gets one told apart by its index: the second port ends in
    // Acpi(PNP0501,1).
    std::string controller = p->Desc.DevicePath.empty()
                                 ? "PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0501," + std::to_string(i) + ")"
                                 : p->Desc.DevicePath;
    if (!AppendDevicePathText(controller, p->Path, error)) return EFI_INVALID_PARAMETER;  // checked when parsed
    // Taken after the controller's nodes and before the UART node is appended, so it is the offset
    // at which WriteUartNode finds that node.
    p->UartAt = p->Path.size();
    UART_DEVICE_PATH uart{};
    // The data passed starts after the 4-byte node header. It is all zero here; WriteUartNode puts
    // in the attributes before the path is installed.
    AppendNode(p->Path, MESSAGING_DEVICE_PATH, MSG_UART_DP, reinterpret_cast<uint8_t *>(&uart) + 4,
               sizeof uart - 4);
    AppendEndNode(p->Path);
    WriteUartNode(*p);
    // Path must be complete by now, since growing it later could move the bytes the firmware
    // points to. The null Handle asks for a new handle.
    EFI_STATUS s = bs->InstallMultipleProtocolInterfaces(&p->Handle, &gPathGuid, p->Path.data(), &gSerialGuid,
                                                         &p->Io, nullptr);
    // The port that failed is freed on return; those started before it stay installed until
    // StopSerialPorts.
    if (EFI_ERROR(s)) return s;
    gPorts.push_back(std::move(p));
  }
  return EFI_SUCCESS;
}

void StopSerialPorts() {
  // Protocols are removed, last port first, only while there is a firmware to call. The ports are
  // freed after that, because the interfaces live inside them.
  if (FirmwareIsUp())
    for (auto it = gPorts.rbegin(); it != gPorts.rend(); ++it)
      BootServices()->UninstallMultipleProtocolInterfaces((*it)->Handle, &gPathGuid, (*it)->Path.data(),
                                                          &gSerialGuid, &(*it)->Io, nullptr);
  gPorts.clear();
}

std::vector<EFI_HANDLE> SerialPortHandles() {
  std::vector<EFI_HANDLE> h;
  for (auto &p : gPorts) h.push_back(p->Handle);
  return h;
}

} // namespace emu
