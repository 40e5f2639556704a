// app_udptest: drives the UDPv4 and MTFTPv4 driver images through their
// protocols and prints one "udptest: ..." line per check, for the
// real-peer network tests. Load options: ECHO-ADDRESS ECHO-PORT
// TFTP-ADDRESS FILE SIZE (an echo server that sends every datagram back,
// a TFTP server holding FILE of SIZE bytes of the test pattern). The
// interface must have its address already (a static one set before).
#include "firmware/loaded_image.h"
#include "firmware/mtftp4.h"
#include "firmware/runtime/image.h"
#include "firmware/simple_text.h"
#include "firmware/udp4.h"

namespace {
// Runs a fixed sequence of network checks from ImageMain and prints the status of each one. Two
// UDP children are made on the first handle that carries the UDP service binding; child a talks to
// the echo server, while child b tests port sharing, cancelling and reset. The order matters,
// since many checks rely on the state the one before left in a child. Events have no notify
// function, so completion is found by polling the driver and testing the event. A failed check is
// printed and the run mostly goes on; the MTFTP read comes last.
EFI_GUID gLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
EFI_GUID gUdpSbGuid = EFI_UDP4_SERVICE_BINDING_PROTOCOL_GUID;
EFI_GUID gUdpGuid = EFI_UDP4_PROTOCOL_GUID;
EFI_GUID gMtftpSbGuid = EFI_MTFTP4_SERVICE_BINDING_PROTOCOL_GUID;
EFI_GUID gMtftpGuid = EFI_MTFTP4_PROTOCOL_GUID;

void Print(const CHAR16 *s) { rt::gST->ConOut->OutputString(rt::gST->ConOut, const_cast<CHAR16 *>(s)); }
// Fills the buffer from its end backwards, lowest digit first: 31 gives F, then 1, and prints
// 0x1F. The do-while makes zero print one digit, and the 16 digits of a full UINT64 fit.
void Hex(UINT64 v) {
  CHAR16 b[24];
  int n = 23;
  b[n] = 0;
  do {
    b[--n] = u"0123456789ABCDEF"[v % 16];
    v /= 16;
  } while (v);
  Print(u"0x");
  Print(b + n);
}
// Prints ok for EFI_SUCCESS alone; a warning status also shows as hex.
void Check(const CHAR16 *What, EFI_STATUS Got) {
  Print(u"udptest: ");
  Print(What);
  Print(u": ");
  if (Got == EFI_SUCCESS) Print(u"ok");
  else Hex(Got);
  Print(u"\r\n");
}
// Byte 0 is 56, byte 1 is 63, and byte 36 is 308 cut to 52. The sequence repeats after 256 bytes,
// so data shifted by less than that is noticed. The file on the TFTP server must hold the same
// sequence.
UINT8 PatternByte(UINTN j) { return static_cast<UINT8>(((j + 8) * 7) & 0xFF); }

// ---- Arguments ----------------------------------------------------------------------
struct Words {
  // Points at the caller's text without copying it, so the load options must outlive this object.
  const CHAR16 *Text;
  UINTN Len, Pos;
  CHAR16 Word[64];
  // Returns false at the end of the text or at a null character, and then leaves Word holding the
  // previous word, so callers must test the result.
  bool Next() {
    while (Pos < Len && Text[Pos] == u' ') ++Pos;
    if (Pos >= Len || !Text[Pos]) return false;
    UINTN n = 0;
    while (Pos < Len && Text[Pos] && Text[Pos] != u' ') {
      // A longer word is cut to 63 characters but still consumed whole, so the next call doesn't
      // start in its tail.
      if (n < 63) Word[n++] = Text[Pos];
      ++Pos;
    }
    Word[n] = 0;
    return true;
  }
};
// Stops at the first character that is no digit: 12a gives 12, and a word without digits gives 0.
UINT64 Number(const CHAR16 *w) {
  UINT64 v = 0;
  for (; *w >= u'0' && *w <= u'9'; ++w) v = v * 10 + (*w - u'0');
  return v;
}
// Parts that are absent become 0, so 10.1 gives 10.1.0.0. Each part is cut to its low 8 bits.
EFI_IPv4_ADDRESS Address(const CHAR16 *w) {
  EFI_IPv4_ADDRESS a{};
  for (int i = 0; i < 4; ++i) {
    UINT32 v = 0;
    for (; *w >= u'0' && *w <= u'9'; ++w) v = v * 10 + (*w - u'0');
    a.Addr[i] = static_cast<UINT8>(v);
    if (*w == u'.') ++w;
  }
  return a;
}

// ---- UDP ----------------------------------------------------------------------------
struct Child {
  EFI_SERVICE_BINDING_PROTOCOL *Sb;
  EFI_HANDLE Handle;
  EFI_UDP4_PROTOCOL *Udp;
};

// The handle starts null so that CreateChild makes a new one, from which the UDP interface is then
// fetched.
EFI_STATUS MakeChild(EFI_SERVICE_BINDING_PROTOCOL *Sb, Child *C) {
  C->Sb = Sb;
  C->Handle = nullptr;
  EFI_STATUS s = Sb->CreateChild(Sb, &C->Handle);
  if (EFI_ERROR(s)) return s;
  return rt::gBS->HandleProtocol(C->Handle, &gUdpGuid, reinterpret_cast<void **>(&C->Udp));
}

// Port 0 lets the driver choose the port. The default address is the interface's own, which is why
// it must be set before the run.
EFI_STATUS Configure(Child &C, UINT16 Port, BOOLEAN Duplicate) {
  EFI_UDP4_CONFIG_DATA c{};
  c.UseDefaultAddress = TRUE;
  c.TimeToLive = 64;
  c.StationPort = Port;
  c.AllowDuplicatePort = Duplicate;
  return C.Udp->Configure(C.Udp, &c);
}

// Returns 0 on failure, which the caller's range check then rejects.
UINT16 PortOf(Child &C) {
  EFI_UDP4_CONFIG_DATA c{};
  return EFI_ERROR(C.Udp->GetModeData(C.Udp, &c, nullptr, nullptr, nullptr)) ? 0 : c.StationPort;
}

// Waits for Event while polling Udp, up to Ms milliseconds.
BOOLEAN WaitFor(EFI_UDP4_PROTOCOL *Udp, EFI_EVENT Event, UINTN Ms) {
  // Each round stalls 100 microseconds, so 2000 ms makes 20000 rounds; time spent in Poll comes on
  // top. CheckEvent clears the signal it reports, so a completion is seen once.
  for (UINTN i = 0; i < Ms * 10; ++i) {
    if (rt::gBS->CheckEvent(Event) == EFI_SUCCESS) return TRUE;
    Udp->Poll(Udp);
    rt::gBS->Stall(100);
  }
  return rt::gBS->CheckEvent(Event) == EFI_SUCCESS;
}

EFI_STATUS Send(Child &C, EFI_IPv4_ADDRESS To, UINT16 Port, UINT8 *Data, UINT32 Size) {
  EFI_UDP4_SESSION_DATA session{};
  session.DestinationAddress = To;
  session.DestinationPort = Port;
  EFI_UDP4_TRANSMIT_DATA tx{};
  tx.UdpSessionData = &session;
  tx.DataLength = Size;
  tx.FragmentCount = 1;
  tx.FragmentTable[0] = {Size, Data};
  EFI_UDP4_COMPLETION_TOKEN token{};
  token.Packet.TxData = &tx;
  // Type 0 without a notify function gives an event that CheckEvent can test.
  EFI_STATUS s = rt::gBS->CreateEvent(0, 0, nullptr, nullptr, &token.Event);
  if (EFI_ERROR(s)) return s;
  s = C.Udp->Transmit(C.Udp, &token);
  // The token's status means something only after the event is signalled, so it is read only when
  // the wait succeeds.
  if (!EFI_ERROR(s)) s = WaitFor(C.Udp, token.Event, 2000) ? token.Status : EFI_TIMEOUT;
  rt::gBS->CloseEvent(token.Event);
  return s;
}

// Receives one datagram and checks it holds Size bytes of the pattern.
EFI_STATUS ReceivePattern(Child &C, UINT32 Size) {
  EFI_UDP4_COMPLETION_TOKEN token{};
  EFI_STATUS s = rt::gBS->CreateEvent(0, 0, nullptr, nullptr, &token.Event);
  if (EFI_ERROR(s)) return s;
  s = C.Udp->Receive(C.Udp, &token);
  if (!EFI_ERROR(s)) s = WaitFor(C.Udp, token.Event, 3000) ? token.Status : EFI_TIMEOUT;
  // The token lives in this stack frame, so a receive still pending must be taken back before
  // returning.
  if (s == EFI_TIMEOUT) C.Udp->Cancel(C.Udp, &token);
  EFI_UDP4_RECEIVE_DATA *rx = token.Packet.RxData;
  if (!EFI_ERROR(s) && rx) {
    // Counts across fragments, so the pattern is checked as one run of bytes however the driver
    // splits the datagram.
    UINTN at = 0;
    for (UINT32 f = 0; f < rx->FragmentCount; ++f) {
      const UINT8 *p = static_cast<const UINT8 *>(rx->FragmentTable[f].FragmentBuffer);
      for (UINT32 i = 0; i < rx->FragmentTable[f].FragmentLength; ++i, ++at)
        if (p[i] != PatternByte(at)) s = EFI_CRC_ERROR;
    }
    // Comes after the byte check, so a wrong length is reported even when bytes differ too.
    if (at != Size || rx->DataLength != Size) s = EFI_BAD_BUFFER_SIZE;
    // Gives the buffers back to the driver; nothing in rx may be read after this.
    rt::gBS->SignalEvent(rx->RecycleSignal);
  }
  rt::gBS->CloseEvent(token.Event);
  return s;
}

// A receive posted and then ended by Cancel or by Configure(NULL).
EFI_STATUS AbortedReceive(Child &C, BOOLEAN ByReset) {
  EFI_UDP4_COMPLETION_TOKEN token{};
  EFI_STATUS s = rt::gBS->CreateEvent(0, 0, nullptr, nullptr, &token.Event);
  if (EFI_ERROR(s)) return s;
  s = C.Udp->Receive(C.Udp, &token);
  if (!EFI_ERROR(s)) s = ByReset ? C.Udp->Configure(C.Udp, nullptr) : C.Udp->Cancel(C.Udp, &token);
  // The event is tested once without polling: Cancel or the reset must have completed the token
  // before returning.
  if (!EFI_ERROR(s)) s = rt::gBS->CheckEvent(token.Event) == EFI_SUCCESS && token.Status == EFI_ABORTED
                             ? EFI_SUCCESS
                             : EFI_DEVICE_ERROR;
  rt::gBS->CloseEvent(token.Event);
  return s;
}

// ---- MTFTP --------------------------------------------------------------------------
EFI_STATUS AsyncRead(EFI_HANDLE Controller, EFI_IPv4_ADDRESS Server, CHAR16 *File, UINT64 Size) {
  EFI_SERVICE_BINDING_PROTOCOL *sb = nullptr;
  EFI_STATUS s = rt::gBS->HandleProtocol(Controller, &gMtftpSbGuid, reinterpret_cast<void **>(&sb));
  if (EFI_ERROR(s)) return s;
  EFI_HANDLE h = nullptr;
  s = sb->CreateChild(sb, &h);
  if (EFI_ERROR(s)) return s;
  EFI_MTFTP4_PROTOCOL *m = nullptr;
  s = rt::gBS->HandleProtocol(h, &gMtftpGuid, reinterpret_cast<void **>(&m));
  EFI_MTFTP4_CONFIG_DATA c{};
  c.UseDefaultSetting = TRUE;
  c.ServerIp = Server;
  c.InitialServerPort = 69;
  c.TryCount = 3;
  c.TimeoutValue = 2;
  if (!EFI_ERROR(s)) s = m->Configure(m, &c);
  UINT8 name[64];
  UINTN n = 0;
  // Narrows each character to one byte, as the protocol takes an 8-bit name, and leaves room for
  // the terminator.
  for (; File[n] && n < 63; ++n) name[n] = static_cast<UINT8>(File[n]);
  name[n] = 0;
  // One byte more than expected lets a file that is too long show up: with Size 1000, a file of
  // 1001 bytes still fits and fails the length comparison below.
  UINT8 *buffer = static_cast<UINT8 *>(rt::Allocate(Size + 1));
  UINT8 blksize[] = "blksize", value[] = "1024";
  EFI_MTFTP4_OPTION option = {blksize, value};
  EFI_MTFTP4_TOKEN token{};
  token.Filename = name;
  token.Buffer = buffer;
  token.BufferSize = Size + 1;
  token.OptionCount = 1;
  token.OptionList = &option;
  if (!buffer) s = EFI_OUT_OF_RESOURCES;
  if (!EFI_ERROR(s)) s = rt::gBS->CreateEvent(0, 0, nullptr, nullptr, &token.Event);
  // With an event in the token the read runs in the background, and the loop below drives it
  // through Poll.
  if (!EFI_ERROR(s)) s = m->ReadFile(m, &token);
  if (!EFI_ERROR(s)) {
    UINTN polls = 0;
    while (rt::gBS->CheckEvent(token.Event) != EFI_SUCCESS && polls++ < 2000000) m->Poll(m);
    s = token.Status;
  }
  // BufferSize went in as the capacity and comes back as the number of bytes received.
  if (!EFI_ERROR(s) && token.BufferSize != Size) s = EFI_BAD_BUFFER_SIZE;
  for (UINTN i = 0; !EFI_ERROR(s) && i < Size; ++i)
    if (buffer[i] != PatternByte(i)) s = EFI_CRC_ERROR;
  if (token.Event) rt::gBS->CloseEvent(token.Event);
  rt::Free(buffer);
  sb->DestroyChild(sb, h);
  return s;
}
}  // namespace

EFI_STATUS ImageMain(EFI_HANDLE image, EFI_SYSTEM_TABLE *) {
  EFI_LOADED_IMAGE_PROTOCOL *li = nullptr;
  EFI_STATUS s = rt::gBS->HandleProtocol(image, &gLoadedImageGuid, reinterpret_cast<void **>(&li));
  if (EFI_ERROR(s)) return s;
  // LoadOptionsSize is in bytes, hence the division by two for a count of CHAR16.
  Words w{static_cast<const CHAR16 *>(li->LoadOptions), li->LoadOptionsSize / 2, 0, {}};
  w.Next();  // the image name
  CHAR16 file[64] = {};
  EFI_IPv4_ADDRESS echo{}, tftp{};
  UINT16 echoPort = 0;
  UINT64 size = 0;
  // Arguments are positional, and an absent one keeps its zero value; a size of 0 skips the TFTP
  // check.
  if (w.Next()) echo = Address(w.Word);
  if (w.Next()) echoPort = static_cast<UINT16>(Number(w.Word));
  if (w.Next()) tftp = Address(w.Word);
  if (w.Next())
    for (UINTN i = 0; i < 63 && w.Word[i]; ++i) file[i] = w.Word[i];
  if (w.Next()) size = Number(w.Word);

  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  s = rt::gBS->LocateHandleBuffer(ByProtocol, &gUdpSbGuid, nullptr, &count, &handles);
  Check(u"udp service", s);
  if (EFI_ERROR(s)) return s;
  EFI_HANDLE controller = handles[0];
  EFI_SERVICE_BINDING_PROTOCOL *sb = nullptr;
  rt::gBS->HandleProtocol(controller, &gUdpSbGuid, reinterpret_cast<void **>(&sb));
  rt::gBS->FreePool(handles);

  Child a{}, b{};
  Check(u"children", EFI_ERROR(MakeChild(sb, &a)) ? EFI_DEVICE_ERROR : MakeChild(sb, &b));
  Check(u"ephemeral port", Configure(a, 0, FALSE));
  const UINT16 port = PortOf(a);
  // 0xC000 is 49152, where the dynamic port range begins.
  Check(u"port from 49152", port >= 0xC000 ? EFI_SUCCESS : EFI_DEVICE_ERROR);
  Check(u"configured twice", Configure(a, 0, FALSE) == EFI_ALREADY_STARTED ? EFI_SUCCESS : EFI_DEVICE_ERROR);
  // The refusal must leave b unconfigured, because the next check configures it again on the same
  // port, this time allowing duplicates.
  Check(u"port in use", Configure(b, port, FALSE) == EFI_ACCESS_DENIED ? EFI_SUCCESS : EFI_DEVICE_ERROR);
  Check(u"duplicate port allowed", Configure(b, port, TRUE));
  Check(u"cancelled receive", AbortedReceive(b, FALSE));
  Check(u"unknown token", [&] {
    // This token was never given to the driver, so there is nothing for Cancel to find.
    EFI_UDP4_COMPLETION_TOKEN none{};
    return b.Udp->Cancel(b.Udp, &none) == EFI_NOT_FOUND ? EFI_SUCCESS : EFI_DEVICE_ERROR;
  }());
  // Leaves b without a configuration, which the next check depends on.
  Check(u"receive ended by reset", AbortedReceive(b, TRUE));
  Check(u"reset child refuses receives", [&] {
    EFI_UDP4_COMPLETION_TOKEN t{};
    rt::gBS->CreateEvent(0, 0, nullptr, nullptr, &t.Event);
    EFI_STATUS r = b.Udp->Receive(b.Udp, &t);
    rt::gBS->CloseEvent(t.Event);
    return r == EFI_NOT_STARTED ? EFI_SUCCESS : EFI_DEVICE_ERROR;
  }());

  // 30000 bytes: fragmented both ways; then three queued before any receive.
  const UINT32 big = 30000;
  UINT8 *data = static_cast<UINT8 *>(rt::Allocate(big));
  if (!data) return EFI_OUT_OF_RESOURCES;
  for (UINT32 i = 0; i < big; ++i) data[i] = PatternByte(i);
  s = Send(a, echo, echoPort, data, big);
  Check(u"send 30000", s);
  Check(u"echo 30000", ReceivePattern(a, big));
  // The lengths 100, 101 and 102 differ, so echoes that arrive out of order fail the size check.
  for (UINT32 k = 0; k < 3; ++k) Send(a, echo, echoPort, data, 100 + k);
  // Nothing here polls for 0.3 seconds, so the driver has to queue the echoes without a posted
  // receive.
  rt::gBS->Stall(300000);
  for (UINT32 k = 0; k < 3; ++k) Check(u"queued echo", ReceivePattern(a, 100 + k));
  Send(a, echo, echoPort, data, 50);  // left queued: destroyed with the child
  rt::gBS->Stall(300000);
  rt::Free(data);
  Check(u"destroy", sb->DestroyChild(sb, a.Handle));
  Check(u"destroy", sb->DestroyChild(sb, b.Handle));
  if (size) Check(u"tftp read with an event", AsyncRead(controller, tftp, file, size));
  // Success here doesn't mean the checks passed; that is told by the printed lines alone.
  return EFI_SUCCESS;
}
