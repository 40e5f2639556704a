// Serial ports: attribute checks, control bits, loopback, the UART node of
// the device path, the faulty port.
#include "emulator/machine/machine_file.h"
#include "emulator/serial/serial_ports.h"
#include "firmware/device_path.h"
#include "platform_fixture.h"

namespace emu::test {
namespace {

// Starts a machine with its default serial ports and collects their protocols in handle order, so
// an index into ports and the argument of UartNode mean the same port. Port 0 works; port 1 is the
// faulty one.
class SerialTest : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Machine m;
    m.VariableStoreFile = ScratchPath("store.vars");
    Start(m);
    for (EFI_HANDLE h : SerialPortHandles()) {
      EFI_SERIAL_IO_PROTOCOL *p = nullptr;
      EFI_GUID g = EFI_SERIAL_IO_PROTOCOL_GUID;
      ASSERT_EQ(bs->HandleProtocol(h, &g, reinterpret_cast<void **>(&p)), EFI_SUCCESS);
      ports.push_back(p);
    }
    ASSERT_EQ(ports.size(), 2u);
  }
  // Looks the path up again on each call, so a test sees the node as it is after a mode change.
  // Without a UART node the result stays all zero, which the baud rate checks would catch.
  UART_DEVICE_PATH UartNode(size_t port) {
    EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
    EFI_GUID g = EFI_DEVICE_PATH_PROTOCOL_GUID;
    EXPECT_EQ(bs->HandleProtocol(SerialPortHandles()[port], &g, reinterpret_cast<void **>(&path)), EFI_SUCCESS);
    auto *p = reinterpret_cast<uint8_t *>(path);
    UART_DEVICE_PATH uart{};
    // Each node starts with type, subtype and a 16-bit little-endian length that includes this
    // header: bytes 0x13, 0x00 step 19 bytes ahead. A length of zero would keep the walk in place
    // forever.
    for (size_t at = 0; p[at] != END_DEVICE_PATH_TYPE; at += size_t(p[at + 2] | p[at + 3] << 8))
      if (p[at] == MESSAGING_DEVICE_PATH && p[at + 1] == MSG_UART_DP) memcpy(&uart, p + at, sizeof uart);
    return uart;
  }
  std::vector<EFI_SERIAL_IO_PROTOCOL *> ports;
};

TEST_F(SerialTest, DefaultModeAndUartNode) {
  EFI_SERIAL_IO_PROTOCOL *p = ports[0];
  EXPECT_EQ(p->Revision, EFI_SERIAL_IO_PROTOCOL_REVISION1p1);
  EXPECT_EQ(p->Mode->BaudRate, 115200u);
  EXPECT_EQ(p->Mode->DataBits, 8u);
  EXPECT_EQ(p->Mode->Parity, uint32_t(NoParity));
  EXPECT_EQ(p->Mode->StopBits, uint32_t(OneStopBit));
  UART_DEVICE_PATH u = UartNode(0);
  // A UART node is 4 header bytes, 4 reserved, 8 of baud rate and one each for data bits, parity
  // and stop bits: 19.
  EXPECT_EQ(u.Header.Length[0], 19);
  EXPECT_EQ(u.BaudRate, 115200u);
  EXPECT_EQ(u.DataBits, 8);
}

TEST_F(SerialTest, AttributeChecks) {
  EFI_SERIAL_IO_PROTOCOL *p = ports[0];
  // The cases run in order on one port, and each starts from the mode the last accepted one left.
  // The all-defaults row follows 9600 baud with 7 bits, so it must really restore the defaults.
  // With 115200 as the top rate, 100000 lies between divisor 1, 15% too fast, and divisor 2,
  // 57600. The last timeout is one above the UEFI limit of 100000000 microseconds.
  struct Case {
    UINT64 Baud;
    UINT32 Fifo, Timeout;
    EFI_PARITY_TYPE Parity;
    UINT8 Data;
    EFI_STOP_BITS_TYPE Stop;
    EFI_STATUS Want;
  } cases[] = {
      {9600, 0, 0, EvenParity, 7, OneStopBit, EFI_SUCCESS},
      {0, 0, 0, DefaultParity, 0, DefaultStopBits, EFI_SUCCESS},  // all defaults
      {57600, 16, 500, OddParity, 5, OneFiveStopBits, EFI_SUCCESS},
      {230400, 0, 0, NoParity, 8, OneStopBit, EFI_INVALID_PARAMETER},  // above the UART clock
      {100000, 0, 0, NoParity, 8, OneStopBit, EFI_INVALID_PARAMETER},  // no divisor within 3%
      {9600, 0, 0, EFI_PARITY_TYPE(6), 8, OneStopBit, EFI_INVALID_PARAMETER},
      {9600, 0, 0, NoParity, 4, OneStopBit, EFI_INVALID_PARAMETER},
      {9600, 0, 0, NoParity, 9, OneStopBit, EFI_INVALID_PARAMETER},
      {9600, 0, 0, NoParity, 8, EFI_STOP_BITS_TYPE(4), EFI_INVALID_PARAMETER},
      {9600, 0, 0, NoParity, 8, OneFiveStopBits, EFI_INVALID_PARAMETER},  // 1.5 only with 5 bits
      {9600, 0, 0, NoParity, 5, TwoStopBits, EFI_INVALID_PARAMETER},
      {9600, 17, 0, NoParity, 8, OneStopBit, EFI_INVALID_PARAMETER},  // deeper than the FIFO
      {9600, 0, 100000001, NoParity, 8, OneStopBit, EFI_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    // The cast prints the data bits as a number; a UINT8 would be streamed as a character.
    SCOPED_TRACE(testing::Message() << c.Baud << " " << c.Parity << " " << int(c.Data) << " " << c.Stop);
    // Copied by value, because Mode points at the live structure that SetAttributes updates.
    SERIAL_IO_MODE before = *p->Mode;
    EXPECT_EQ(p->SetAttributes(p, c.Baud, c.Fifo, c.Timeout, c.Parity, c.Data, c.Stop), c.Want);
    if (c.Want != EFI_SUCCESS) {
      EXPECT_EQ(memcmp(&before, p->Mode, sizeof before), 0) << "a refused change leaves the mode";
      continue;
    }
    EXPECT_EQ(p->Mode->BaudRate, c.Baud ? c.Baud : 115200u);
    EXPECT_EQ(p->Mode->DataBits, c.Data ? c.Data : 8u);
    // An accepted change must reach the device path too, not only the Mode structure.
    UART_DEVICE_PATH u = UartNode(0);
    EXPECT_EQ(u.BaudRate, p->Mode->BaudRate);
    EXPECT_EQ(u.Parity, p->Mode->Parity);
    EXPECT_EQ(u.StopBits, p->Mode->StopBits);
  }
}

TEST_F(SerialTest, ControlBitsAndLoopback) {
  EFI_SERIAL_IO_PROTOCOL *p = ports[0];
  EXPECT_EQ(p->SetControl(p, EFI_SERIAL_CLEAR_TO_SEND), EFI_UNSUPPORTED) << "an input bit";
  char buf[8] = "hello";
  UINTN n = 5;
  EXPECT_EQ(p->Write(p, &n, buf), EFI_SUCCESS);
  // The count is in and out: the buffer size going in, the bytes moved coming out. It has to be
  // set again before each transfer.
  n = sizeof buf;
  EXPECT_EQ(p->Read(p, &n, buf), EFI_TIMEOUT) << "nothing comes back without loopback";
  EXPECT_EQ(n, 0u);
  // Loopback wires the port's outputs to its own inputs, so raising request-to-send here is what
  // makes clear-to-send read as set below.
  ASSERT_EQ(p->SetControl(p, EFI_SERIAL_HARDWARE_LOOPBACK_ENABLE | EFI_SERIAL_REQUEST_TO_SEND), EFI_SUCCESS);
  UINT32 c = 0;
  ASSERT_EQ(p->GetControl(p, &c), EFI_SUCCESS);
  EXPECT_TRUE(c & EFI_SERIAL_CLEAR_TO_SEND);
  EXPECT_TRUE(c & EFI_SERIAL_INPUT_BUFFER_EMPTY);
  n = 5;
  EXPECT_EQ(p->Write(p, &n, const_cast<char *>("abcde")), EFI_SUCCESS);
  ASSERT_EQ(p->GetControl(p, &c), EFI_SUCCESS);
  EXPECT_FALSE(c & EFI_SERIAL_INPUT_BUFFER_EMPTY);
  n = 3;
  EXPECT_EQ(p->Read(p, &n, buf), EFI_SUCCESS);
  EXPECT_EQ(std::string(buf, 3), "abc");
  // Asks for more than the two bytes left. The read times out, yet still delivers "de" and sets n
  // to 2, so a caller must look at the count even when the status is an error.
  n = 8;
  EXPECT_EQ(p->Read(p, &n, buf), EFI_TIMEOUT);
  EXPECT_EQ(std::string(buf, n), "de");
  // Reset also drops the control bits, so a port left in loopback returns to normal operation.
  EXPECT_EQ(p->Reset(p), EFI_SUCCESS);
  ASSERT_EQ(p->GetControl(p, &c), EFI_SUCCESS);
  EXPECT_FALSE(c & EFI_SERIAL_HARDWARE_LOOPBACK_ENABLE);
}

TEST_F(SerialTest, FaultyPortFailsEveryMember) {
  EFI_SERIAL_IO_PROTOCOL *p = ports[1];
  UINT32 c = 0;
  UINTN n = 1;
  char b = 'x';
  EXPECT_EQ(p->Reset(p), EFI_DEVICE_ERROR);
  // These attributes are valid ones, so the error comes from the device and not from the argument
  // checks.
  EXPECT_EQ(p->SetAttributes(p, 9600, 0, 0, NoParity, 8, OneStopBit), EFI_DEVICE_ERROR);
  EXPECT_EQ(p->SetControl(p, 0), EFI_DEVICE_ERROR);
  EXPECT_EQ(p->GetControl(p, &c), EFI_DEVICE_ERROR);
  EXPECT_EQ(p->Write(p, &n, &b), EFI_DEVICE_ERROR);
  // A failed write reports that no byte was sent, whatever count was asked for.
  EXPECT_EQ(n, 0u);
  n = 1;
  EXPECT_EQ(p->Read(p, &n, &b), EFI_DEVICE_ERROR);
}

TEST(SerialMachineFile, PortsFromTheFile) {
  Machine m;
  std::string error;
  ASSERT_TRUE(ParseMachineText("[serial]\nbaud = 9600\nparity = e\nstop-bits = 2\ndata-bits = 7\n"
                               "device-path = PciRoot(0x0)/Pci(0x1E,0x0)\n",
                               "/", "m.ini", m, error))
      << error;
  ASSERT_EQ(m.SerialPorts.size(), 1u) << "the first [serial] replaces the default ports";
  EXPECT_EQ(m.SerialPorts[0].Parity, uint32_t(EvenParity));
  EXPECT_EQ(m.SerialPorts[0].StopBits, uint32_t(TwoStopBits));
  for (const char *bad : {"[serial]\nparity = X\n", "[serial]\nstop-bits = 3\n", "[serial]\ndata-bits = 9\n",
                          "[serial]\nbaud = 0\n", "[serial]\nfaulty = maybe\n", "[devices]\nserial = 2\n"}) {
    Machine b;
    EXPECT_FALSE(ParseMachineText(bad, "/", "m.ini", b, error)) << bad;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(error.rfind("m.ini:2: ", 0), 0u) << error;
  }
}

}  // namespace
}  // namespace emu::test
