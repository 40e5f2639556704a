// The TFTP read state machine. Every packet from the server is copied out
// of the UDPv4 receive data, checked (source, transfer port, length,
// opcode, block number, option values) and then acted on; every wrong one
// either is ignored (stray, duplicate) or ends the transfer with a status.
#include "mtftpfour/mtftp_transfer.h"

#include "mtftpfour/tftp_packet.h"

namespace {
// Reads a file, or queries a server's options, over TFTP for one MTFTPv4 child. RunTransfer builds
// the request and the events, sends the request, then returns at once or polls until the end.
// OnReceive copies datagrams and hands them to OnPacket, which leads on to ApplyOack or OnData,
// while OnTimeout resends the last kept packet. These handlers share one MtftpTransfer record and
// end it through Finish, whose Done flag keeps late notifications from acting. After Finish the
// record is released by the waiter or by the clean-up event.
constexpr UINT32 kPacketRoom = 65536;        // largest UDP payload, rounded up
// Upper limit for a windowsize the consumer may ask for; NoteAskedOptions refuses 65 with
// EFI_INVALID_PARAMETER.
constexpr UINT16 kMaxWindow = 64;
constexpr UINT64 kSecond = 10000000;          // 100 ns units
constexpr UINT16 kDefaultTries = 6, kDefaultTimeout = 4;

// One datagram handed to UDPv4. Token, descriptors and payload share one allocation because the
// UDPv4 driver uses them by pointer until the token completes.
struct PendingSend {
  ListEntry Link;
  EFI_UDP4_COMPLETION_TOKEN Token;
  EFI_UDP4_TRANSMIT_DATA Tx;
  EFI_UDP4_SESSION_DATA Session;
  UINT32 Length;
  // The record is allocated with sizeof(PendingSend) + Length, so the payload runs on past this
  // one-byte array.
  UINT8 Data[1];  // Length bytes
};

}  // namespace

// State of one transfer. RunTransfer zeroes it, so a null event, handle or protocol pointer means
// that part was not created yet and ReleaseTransfer skips it.
struct MtftpTransfer {
  MtftpChild *Child;
  // A copy of the structure only: the token and what it points to stay the consumer's and must
  // live until the transfer ends.
  TransferRequest Request;
  EFI_HANDLE UdpHandle;
  EFI_UDP4_PROTOCOL *Udp;
  EFI_UDP4_COMPLETION_TOKEN Rx;
  // True while Rx belongs to the UDPv4 driver; the token must not be posted a second time then,
  // and Finish has to cancel it.
  BOOLEAN RxPosted;
  EFI_EVENT Timer;
  EFI_EVENT Cleanup;  // asynchronous transfers: releases the transfer
  EFI_EVENT Ended;    // waited-for transfers: signalled at the end
  ListEntry Sends;
  EFI_IPv4_ADDRESS Server;
  UINT16 InitialPort, ServerPort;  // ServerPort: the server's transfer port, 0 until it answers
  // Tries counts timeouts in a row; an accepted OACK or an in-order block sets it back to 0.
  UINT16 TryCount, Tries, TimeoutSeconds;
  // Options asked for (0: not asked) and in force.
  UINT16 AskedBlockSize, AskedWindow, AskedTimeout;
  BOOLEAN AskedSize;
  // Start as 512 and 1 and change only through an OACK, so a server that ignores the options is
  // read with the plain TFTP values.
  UINT16 BlockSize, Window;
  BOOLEAN HaveSize;
  UINT64 Size;
  BOOLEAN Started;  // an OACK or the first block came
  // LastBlock is the 16-bit number of the last block taken in order; SinceAck counts the blocks
  // taken since the last acknowledgement.
  UINT16 LastBlock, SinceAck;
  // Blocks is the 64-bit count behind LastBlock. It does not wrap, so buffer offsets stay right
  // past block 65535.
  UINT64 Blocks, Received;
  UINT8 *LastSent;  // the packet resent on timeout
  UINT32 LastLength;
  UINT8 *Packet;    // the packet being looked at
  // Set once by Finish. Handlers test it first, as notifications may already be queued when the
  // transfer ends.
  BOOLEAN Done;
  EFI_STATUS Result;
};

namespace {
void PutBe16(UINT8 *P, UINT16 V) {
  P[0] = static_cast<UINT8>(V >> 8);
  P[1] = static_cast<UINT8>(V);
}
BOOLEAN SameAddress(const EFI_IPv4_ADDRESS &A, const EFI_IPv4_ADDRESS &B) {
  return A.Addr[0] == B.Addr[0] && A.Addr[1] == B.Addr[1] && A.Addr[2] == B.Addr[2] && A.Addr[3] == B.Addr[3];
}

// ---- Sending ------------------------------------------------------------------------
void EFIAPI OnSent(EFI_EVENT Event, void *Context) {
  // The send is complete, so the record leaves T->Sends here; otherwise Finish would cancel and
  // free it again.
  PendingSend *s = static_cast<PendingSend *>(Context);
  RemoveEntry(&s->Link);
  rt::gBS->CloseEvent(Event);
  rt::Free(s);
}

EFI_STATUS SendTo(MtftpTransfer *T, UINT16 Port, const UINT8 *Data, UINT32 Length) {
  // The data is copied, so callers may pass a stack buffer, as SendAck and SendError do.
  PendingSend *s = static_cast<PendingSend *>(rt::AllocateZero(sizeof(PendingSend) + Length));
  if (!s) return EFI_OUT_OF_RESOURCES;
  __builtin_memcpy(s->Data, Data, Length);
  s->Length = Length;
  s->Session.DestinationAddress = T->Server;
  s->Session.DestinationPort = Port;
  s->Tx.UdpSessionData = &s->Session;
  s->Tx.DataLength = Length;
  s->Tx.FragmentCount = 1;
  s->Tx.FragmentTable[0] = {Length, s->Data};
  s->Token.Packet.TxData = &s->Tx;
  EFI_STATUS status = rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnSent, s, &s->Token.Event);
  if (EFI_ERROR(status)) {
    rt::Free(s);
    return status;
  }
  // Linked before Transmit, because OnSent may run as soon as the datagram is accepted and unlinks
  // the record.
  InsertTail(&T->Sends, &s->Link);
  status = T->Udp->Transmit(T->Udp, &s->Token);
  // A refused token is not signalled by UDPv4, so OnSent will not run and the record is undone
  // here.
  if (EFI_ERROR(status)) {
    RemoveEntry(&s->Link);
    rt::gBS->CloseEvent(s->Token.Event);
    rt::Free(s);
  }
  return status;
}

// The request goes to the initial port. A TFTP server answers from a port chosen for the transfer,
// and later packets must go there.
UINT16 CurrentPort(const MtftpTransfer *T) { return T->ServerPort ? T->ServerPort : T->InitialPort; }

// Sends a packet that is resent on timeout (the request, the last ACK).
EFI_STATUS SendKept(MtftpTransfer *T, const UINT8 *Data, UINT32 Length) {
  // OnTimeout passes LastSent itself; freeing it first would destroy the very bytes to be sent.
  if (Data != T->LastSent) {
    rt::Free(T->LastSent);
    T->LastSent = static_cast<UINT8 *>(rt::Allocate(Length));
    if (!T->LastSent) return EFI_OUT_OF_RESOURCES;
    __builtin_memcpy(T->LastSent, Data, Length);
    T->LastLength = Length;
  }
  return SendTo(T, CurrentPort(T), T->LastSent, T->LastLength);
}

// Kept for resending, so from the first ACK on a timeout repeats that ACK and no longer the
// request.
EFI_STATUS SendAck(MtftpTransfer *T, UINT16 Block) {
  UINT8 ack[4];
  PutBe16(ack, EFI_MTFTP4_OPCODE_ACK);
  PutBe16(ack + 2, Block);
  return SendKept(T, ack, 4);
}

// Not kept for resending: an error packet is sent once and its send status is ignored, since the
// transfer's outcome does not depend on it.
void SendError(MtftpTransfer *T, UINT16 Port, UINT16 Code, const char *Text) {
  UINT8 packet[80];
  PutBe16(packet, EFI_MTFTP4_OPCODE_ERROR);
  PutBe16(packet + 2, Code);
  UINT32 n = 4;
  // Stops one byte short of the end so that the terminator still fits; a longer text is cut to 75
  // characters.
  for (; *Text && n < sizeof(packet) - 1; ++Text) packet[n++] = static_cast<UINT8>(*Text);
  packet[n++] = 0;
  SendTo(T, Port, packet, n);
}

// Setting the timer again replaces the pending expiry, so each call starts a full interval: 4
// seconds give 40,000,000 units of 100 ns.
void ArmTimer(MtftpTransfer *T) { rt::gBS->SetTimer(T->Timer, TimerRelative, T->TimeoutSeconds * kSecond); }

// ---- The end ------------------------------------------------------------------------
void ReleaseTransfer(MtftpTransfer *T) {
  // Also called for a record that RunTransfer could only build in part, hence the tests before the
  // events, the protocol and the child are given back.
  if (T->Timer) rt::gBS->CloseEvent(T->Timer);
  if (T->Cleanup) rt::gBS->CloseEvent(T->Cleanup);
  if (T->Ended) rt::gBS->CloseEvent(T->Ended);
  if (T->Rx.Event) rt::gBS->CloseEvent(T->Rx.Event);
  // The protocol is closed before its child is destroyed, because the interface goes away with the
  // child.
  if (T->Udp) {
    MtftpService *service = T->Child->Service;
    rt::gBS->CloseProtocol(T->UdpHandle, &gUdp4Guid, service->Image, service->Controller);
  }
  if (T->UdpHandle) T->Child->Service->UdpBinding->DestroyChild(T->Child->Service->UdpBinding, T->UdpHandle);
  rt::Free(T->LastSent);
  rt::Free(T->Packet);
  rt::Free(T);
}

// Ends the transfer with Status: the consumer's token is completed; the
// UDPv4 child and the record are released by the waiter or, for an
// asynchronous transfer, by the clean-up event.
void Finish(MtftpTransfer *T, EFI_STATUS Status) {
  // The first status wins; later calls, for example from a handler that was already running,
  // change nothing.
  if (T->Done) return;
  T->Done = TRUE;
  T->Result = Status;
  rt::gBS->SetTimer(T->Timer, TimerCancel, 0);
  // Cancelling can signal Rx.Event; OnReceive then finds Done set and posts nothing new.
  if (T->RxPosted) T->Udp->Cancel(T->Udp, &T->Rx);
  T->RxPosted = FALSE;
  LIST_FOR_EACH_SAFE(e, next, &T->Sends) {
    PendingSend *s = LIST_RECORD(e, PendingSend, Link);
    T->Udp->Cancel(T->Udp, &s->Token);
    RemoveEntry(&s->Link);
    rt::gBS->CloseEvent(s->Token.Event);
    rt::Free(s);
  }
  // Cleared before any event is signalled, so the consumer's notification can start the next
  // transfer on this child.
  if (T->Child->Active == T) T->Child->Active = nullptr;
  if (T->Ended) rt::gBS->SignalEvent(T->Ended);
  // Held in a local because signalling Cleanup may run OnCleanup at once when the caller is below
  // TPL_CALLBACK. T must not be touched after that signal.
  EFI_MTFTP4_TOKEN *token = T->Request.Token;
  if (token) {
    token->Status = Status;
    if (token->Event) {
      // Released through an event, not directly: Finish is often called from OnReceive or
      // OnTimeout, which still use T when it returns. At TPL_CALLBACK the clean-up waits until
      // they are done.
      rt::gBS->SignalEvent(T->Cleanup);
      rt::gBS->SignalEvent(token->Event);
    }
  }
}

void EFIAPI OnCleanup(EFI_EVENT, void *Context) { ReleaseTransfer(static_cast<MtftpTransfer *>(Context)); }

// ---- Options ------------------------------------------------------------------------
// Applies an OACK: every option must be one asked for, with a value in
// range; EFI_PROTOCOL_ERROR otherwise.
EFI_STATUS ApplyOack(MtftpTransfer *T, UINT32 Length) {
  // The strings point into T->Packet and are good only until the next datagram is copied there.
  EFI_MTFTP4_OPTION options[kTftpMaxOptions];
  UINT32 count = 0;
  EFI_STATUS s = SplitOackOptions(reinterpret_cast<EFI_MTFTP4_PACKET *>(T->Packet), Length, options,
                                  kTftpMaxOptions, &count);
  // An OACK without any option also lands here, since the splitter reports EFI_NOT_FOUND for it.
  if (EFI_ERROR(s)) return EFI_PROTOCOL_ERROR;
  for (UINT32 i = 0; i < count; ++i) {
    UINT64 v = 0;
    if (!ReadDecimalOption(options[i].ValueStr, &v)) return EFI_PROTOCOL_ERROR;
    if (SameOptionName(options[i].OptionStr, "blksize")) {
      // The server may lower the size but not raise it. With 1428 asked, an answer of 1024 is
      // taken, while 1500 or 4 ends the transfer; an option that was not asked for fails too.
      if (!T->AskedBlockSize || v < kTftpMinBlockSize || v > T->AskedBlockSize) return EFI_PROTOCOL_ERROR;
      T->BlockSize = static_cast<UINT16>(v);
    } else if (SameOptionName(options[i].OptionStr, "windowsize")) {
      // The window may likewise shrink only: for 8 asked, 4 is accepted and 16 is not.
      if (!T->AskedWindow || v < 1 || v > T->AskedWindow) return EFI_PROTOCOL_ERROR;
      T->Window = static_cast<UINT16>(v);
    } else if (SameOptionName(options[i].OptionStr, "timeout")) {
      if (!T->AskedTimeout || v < 1 || v > 255) return EFI_PROTOCOL_ERROR;
      T->TimeoutSeconds = static_cast<UINT16>(v);
    } else if (SameOptionName(options[i].OptionStr, "tsize")) {
      if (!T->AskedSize) return EFI_PROTOCOL_ERROR;
      // From here on OnData holds the bytes received against this size.
      T->HaveSize = TRUE;
      T->Size = v;
    } else {
      return EFI_PROTOCOL_ERROR;
    }
  }
  return EFI_SUCCESS;
}

// Records which options the request asks for. EFI_UNSUPPORTED for an
// option this driver does not know, EFI_INVALID_PARAMETER for a bad value.
EFI_STATUS NoteAskedOptions(MtftpTransfer *T) {
  // Runs before anything is allocated or sent, so a bad option costs no network traffic. The asked
  // values become the limits ApplyOack checks against.
  for (UINT32 i = 0; i < T->Request.OptionCount; ++i) {
    const EFI_MTFTP4_OPTION &o = T->Request.Options[i];
    if (!o.OptionStr || !o.ValueStr) return EFI_INVALID_PARAMETER;
    UINT64 v = 0;
    // The result is judged per option below, so an unknown option gives EFI_UNSUPPORTED even when
    // its value is no number.
    const BOOLEAN number = ReadDecimalOption(o.ValueStr, &v);
    if (SameOptionName(o.OptionStr, "blksize")) {
      if (!number || v < kTftpMinBlockSize || v > kTftpMaxBlockSize) return EFI_INVALID_PARAMETER;
      T->AskedBlockSize = static_cast<UINT16>(v);
    } else if (SameOptionName(o.OptionStr, "windowsize")) {
      if (!number || v < 1 || v > kMaxWindow) return EFI_INVALID_PARAMETER;
      T->AskedWindow = static_cast<UINT16>(v);
    } else if (SameOptionName(o.OptionStr, "timeout")) {
      if (!number || v < 1 || v > 255) return EFI_INVALID_PARAMETER;
      T->AskedTimeout = static_cast<UINT16>(v);
    } else if (SameOptionName(o.OptionStr, "tsize")) {
      // The number itself is not used; what counts is the size the server puts into its OACK.
      if (!number) return EFI_INVALID_PARAMETER;
      T->AskedSize = TRUE;
    } else {
      return EFI_UNSUPPORTED;
    }
  }
  return EFI_SUCCESS;
}

// ---- Receiving ----------------------------------------------------------------------
void CopyInfo(MtftpTransfer *T, UINT32 Length) {
  // A pool copy is needed because T->Packet is freed with the transfer while the consumer keeps
  // the answer.
  UINT8 *copy = static_cast<UINT8 *>(rt::Allocate(Length));
  if (!copy) {
    Finish(T, EFI_OUT_OF_RESOURCES);
    return;
  }
  __builtin_memcpy(copy, T->Packet, Length);
  *T->Request.InfoPacket = reinterpret_cast<EFI_MTFTP4_PACKET *>(copy);
  *T->Request.InfoLength = Length;
}

// Takes one DATA packet. Reached only for reads with a token, since OnPacket ends a GetInfo query
// before this point; the length is at least 4.
void OnData(MtftpTransfer *T, UINT32 Length) {
  EFI_MTFTP4_TOKEN *token = T->Request.Token;
  const UINT16 block = static_cast<UINT16>(T->Packet[2] << 8 | T->Packet[3]);
  const UINT32 dataLength = Length - 4;
  if (!T->Started) T->Started = TRUE;  // the server took none of the options
  // The cast makes the number wrap: after block 65535 the next one expected is 0. Before the first
  // block LastBlock is 0, so block 1 is expected.
  if (block != static_cast<UINT16>(T->LastBlock + 1)) {
    // A duplicate or a block out of order: acknowledge the last one in order.
    T->SinceAck = 0;
    // With blocks 1 and 2 taken, block 4 brings an ACK of 2, which makes the server go on from
    // block 3. Neither Tries nor the timer is reset, so repeated stray blocks cannot keep a
    // transfer alive.
    SendAck(T, T->LastBlock);
    return;
  }
  if (dataLength > T->BlockSize) {
    SendError(T, T->ServerPort, EFI_MTFTP4_ERRORCODE_ILLEGAL_OPERATION, "block larger than the block size");
    Finish(T, EFI_PROTOCOL_ERROR);
    return;
  }
  // Every earlier block was full, as a short one ends the transfer. With 512-byte blocks and 3
  // taken, the fourth lands at 1536.
  const UINT64 offset = T->Blocks * T->BlockSize;
  // Checked before the copy so nothing is written past the consumer's buffer. Without a known size
  // the value reported covers the data so far: a 1000-byte buffer fails on the second 512-byte
  // block and reports 1024.
  if (offset + dataLength > token->BufferSize) {
    token->BufferSize = T->HaveSize && T->Size > offset + dataLength ? T->Size : offset + dataLength;
    SendError(T, T->ServerPort, EFI_MTFTP4_ERRORCODE_DISK_FULL, "buffer too small");
    Finish(T, EFI_BUFFER_TOO_SMALL);
    return;
  }
  if (dataLength) __builtin_memcpy(static_cast<UINT8 *>(token->Buffer) + offset, T->Packet + 4, dataLength);
  T->LastBlock = block;
  ++T->Blocks;
  T->Received += dataLength;
  T->Tries = 0;
  ArmTimer(T);
  // A short block is the last one, so a file of exactly 1024 bytes needs a third, empty block. It
  // is acknowledged at once, whatever the window count.
  if (dataLength < T->BlockSize) {
    SendAck(T, block);
    if (T->HaveSize && T->Received != T->Size) {
      Finish(T, EFI_PROTOCOL_ERROR);  // the size announced was not the size sent
      return;
    }
    token->BufferSize = T->Received;
    Finish(T, EFI_SUCCESS);
    return;
  }
  // A full block means more is to come, so Received may equal Size here, with the empty last block
  // still due, but may not pass it.
  if (T->HaveSize && T->Received > T->Size) {
    SendError(T, T->ServerPort, EFI_MTFTP4_ERRORCODE_ILLEGAL_OPERATION, "more data than announced");
    Finish(T, EFI_PROTOCOL_ERROR);
    return;
  }
  // With a window of 4, blocks 1 to 3 are taken silently and block 4 is acknowledged for all of
  // them; a window of 1 acknowledges each block.
  if (++T->SinceAck >= T->Window) {
    T->SinceAck = 0;
    SendAck(T, block);
  }
}

void OnPacket(MtftpTransfer *T, UINT32 Length) {
  EFI_MTFTP4_TOKEN *token = T->Request.Token;
  // Opcode and block number take 4 bytes, and the code below reads them without further checks.
  if (Length < 4) return;
  if (token && token->CheckPacket) {
    // The callback takes a 16-bit length, so 65536 is passed as 65535 and not as 0. It sees the
    // packet before any of it is acted on, and an error from it becomes the transfer's status.
    EFI_STATUS s = token->CheckPacket(&T->Child->Mtftp, token, static_cast<UINT16>(Length > 0xFFFF ? 0xFFFF : Length),
                                      reinterpret_cast<EFI_MTFTP4_PACKET *>(T->Packet));
    if (EFI_ERROR(s)) {
      SendError(T, T->ServerPort, EFI_MTFTP4_ERRORCODE_REQUEST_DENIED, "transfer stopped");
      Finish(T, s);
      return;
    }
  }
  const UINT16 opcode = static_cast<UINT16>(T->Packet[0] << 8 | T->Packet[1]);
  if (T->Request.InfoPacket) {  // GetInfo: the first answer is the result
    if (opcode != EFI_MTFTP4_OPCODE_OACK && opcode != EFI_MTFTP4_OPCODE_DATA && opcode != EFI_MTFTP4_OPCODE_ERROR)
      return;
    CopyInfo(T, Length);
    // CopyInfo ends the transfer itself when it has no memory; no second status may follow.
    if (T->Done) return;
    // An ERROR packet is not answered with another one. Its copy still goes to the caller, along
    // with EFI_TFTP_ERROR.
    if (opcode != EFI_MTFTP4_OPCODE_ERROR)
      SendError(T, T->ServerPort, EFI_MTFTP4_ERRORCODE_NOT_DEFINED, "information only");
    Finish(T, opcode == EFI_MTFTP4_OPCODE_ERROR ? EFI_TFTP_ERROR : EFI_SUCCESS);
    return;
  }
  switch (opcode) {
  case EFI_MTFTP4_OPCODE_ERROR: Finish(T, EFI_TFTP_ERROR); return;
  case EFI_MTFTP4_OPCODE_OACK: {
    if (T->Started) {  // a repeated OACK: our ACK 0 was lost
      // Once a block has arrived, the server has seen ACK 0, and the repeat is dropped.
      if (T->Blocks == 0) SendAck(T, 0);
      return;
    }
    EFI_STATUS s = ApplyOack(T, Length);
    if (EFI_ERROR(s)) {
      // Code 8 is the TFTP error for a failed option negotiation.
      SendError(T, T->ServerPort, 8, "option negotiation failed");
      Finish(T, s);
      return;
    }
    T->Started = TRUE;
    // Tested before ACK 0, so the server is not told to start sending a file that cannot fit; the
    // consumer gets the full size needed.
    if (T->HaveSize && T->Size > token->BufferSize) {
      token->BufferSize = T->Size;
      SendError(T, T->ServerPort, EFI_MTFTP4_ERRORCODE_DISK_FULL, "buffer too small");
      Finish(T, EFI_BUFFER_TOO_SMALL);
      return;
    }
    T->Tries = 0;
    ArmTimer(T);
    // ACK 0 confirms the options and asks for block 1.
    SendAck(T, 0);
    return;
  }
  case EFI_MTFTP4_OPCODE_DATA: OnData(T, Length); return;
  default: return;
  }
}

void PostReceive(MtftpTransfer *T) {
  // A finished transfer must not post again: Finish has already done its cancelling, and the
  // record is about to be freed.
  if (T->Done || T->RxPosted) return;
  T->Rx.Packet.RxData = nullptr;
  if (!EFI_ERROR(T->Udp->Receive(T->Udp, &T->Rx))) T->RxPosted = TRUE;
}

// Runs when the receive token completes. The received data belongs to the UDPv4 driver, so each
// path signals its RecycleSignal once.
void EFIAPI OnReceive(EFI_EVENT, void *Context) {
  MtftpTransfer *t = static_cast<MtftpTransfer *>(Context);
  t->RxPosted = FALSE;
  EFI_UDP4_RECEIVE_DATA *rx = t->Rx.Packet.RxData;
  t->Rx.Packet.RxData = nullptr;
  if (t->Done) {
    if (rx) rt::gBS->SignalEvent(rx->RecycleSignal);
    return;
  }
  if (rx && !EFI_ERROR(t->Rx.Status)) {
    UINT32 length = 0;
    // A datagram that exceeds T->Packet is not copied; length stays 0, differs from DataLength,
    // and the datagram is dropped below.
    if (rx->DataLength <= kPacketRoom) {
      for (UINT32 f = 0; f < rx->FragmentCount && length < rx->DataLength; ++f) {
        UINT32 n = rx->FragmentTable[f].FragmentLength;
        // Fragments together may hold more than DataLength; the clamp keeps the copy within the
        // size checked above.
        if (n > rx->DataLength - length) n = rx->DataLength - length;
        if (n && !rx->FragmentTable[f].FragmentBuffer) break;
        __builtin_memcpy(t->Packet + length, rx->FragmentTable[f].FragmentBuffer, n);
        length += n;
      }
    }
    // Copied because rx may not be read after the recycle signal.
    const EFI_UDP4_SESSION_DATA session = rx->UdpSession;
    const BOOLEAN whole = length == rx->DataLength && length <= kPacketRoom;
    rt::gBS->SignalEvent(rx->RecycleSignal);
    if (whole && SameAddress(session.SourceAddress, t->Server)) {
      // The first answer from the server's address fixes the transfer port for the rest of the
      // transfer.
      if (t->ServerPort == 0) t->ServerPort = session.SourcePort;
      // A datagram from another port gets an error reply at that port, and the running transfer
      // goes on undisturbed, as TFTP requires.
      if (session.SourcePort != t->ServerPort)
        SendError(t, session.SourcePort, EFI_MTFTP4_ERRORCODE_UNKNOWN_TRANSFER_ID, "unknown transfer id");
      else
        OnPacket(t, length);
    }
  } else if (rx) {
    rt::gBS->SignalEvent(rx->RecycleSignal);
  }
  PostReceive(t);
}

void EFIAPI OnTimeout(EFI_EVENT, void *Context) {
  MtftpTransfer *t = static_cast<MtftpTransfer *>(Context);
  if (t->Done) return;
  // With 6 tries of 4 seconds the packet goes out once, is resent after 5 timeouts, and the sixth
  // ends the transfer after about 24 seconds.
  if (++t->Tries >= t->TryCount) {
    Finish(t, EFI_TIMEOUT);
    return;
  }
  EFI_MTFTP4_TOKEN *token = t->Request.Token;
  if (token && token->TimeoutCallback) {
    // The consumer can stop the transfer from here; its error status becomes the result.
    EFI_STATUS s = token->TimeoutCallback(&t->Child->Mtftp, token);
    if (EFI_ERROR(s)) {
      Finish(t, s);
      return;
    }
  }
  // The server begins a new window after the repeated packet, so the count of unacknowledged
  // blocks starts over.
  t->SinceAck = 0;
  SendKept(t, t->LastSent, t->LastLength);
  ArmTimer(t);
}

// Failures return without undoing anything; RunTransfer's error path calls ReleaseTransfer, which
// goes by UdpHandle and Udp.
EFI_STATUS OpenUdp(MtftpTransfer *T) {
  MtftpService *service = T->Child->Service;
  EFI_STATUS s = service->UdpBinding->CreateChild(service->UdpBinding, &T->UdpHandle);
  if (EFI_ERROR(s)) return s;
  void *udp = nullptr;
  s = rt::gBS->OpenProtocol(T->UdpHandle, &gUdp4Guid, &udp, service->Image, service->Controller,
                            EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(s)) return s;
  T->Udp = static_cast<EFI_UDP4_PROTOCOL *>(udp);
  const EFI_MTFTP4_CONFIG_DATA &c = T->Child->Config;
  // The remote address and port stay zero, because the server's transfer port is not known yet;
  // OnReceive does the filtering by source.
  EFI_UDP4_CONFIG_DATA u{};
  u.TimeToLive = 64;
  u.UseDefaultAddress = c.UseDefaultSetting;
  u.StationAddress = c.StationIp;
  u.SubnetMask = c.SubnetMask;
  u.StationPort = c.LocalPort;
  s = T->Udp->Configure(T->Udp, &u);
  if (EFI_ERROR(s)) return s;
  const EFI_IPv4_ADDRESS gateway = T->Request.Override ? T->Request.Override->GatewayIp : c.GatewayIp;
  if (!c.UseDefaultSetting && (gateway.Addr[0] | gateway.Addr[1] | gateway.Addr[2] | gateway.Addr[3])) {
    EFI_IPv4_ADDRESS zero{};
    EFI_IPv4_ADDRESS g = gateway;
    // A zero subnet and a zero mask match every destination, which makes this the default route.
    s = T->Udp->Routes(T->Udp, FALSE, &zero, &zero, &g);
    if (EFI_ERROR(s)) return s;
  }
  return EFI_SUCCESS;
}
}  // namespace

// After the checks, s carries the first failure and the later steps are skipped, so one error path
// near the end releases whatever exists. On failure the token's event is not signalled; the status
// is returned instead.
EFI_STATUS RunTransfer(MtftpChild *Child, const TransferRequest &Request) {
  if (Child->Active) return EFI_ACCESS_DENIED;
  MtftpTransfer *t = static_cast<MtftpTransfer *>(rt::AllocateZero(sizeof(MtftpTransfer)));
  if (!t) return EFI_OUT_OF_RESOURCES;
  t->Child = Child;
  t->Request = Request;
  InitList(&t->Sends);
  const EFI_MTFTP4_CONFIG_DATA &c = Child->Config;
  const EFI_MTFTP4_OVERRIDE_DATA *o = Request.Override;
  // An all-zero override address counts as not given.
  t->Server = o && (o->ServerIp.Addr[0] | o->ServerIp.Addr[1] | o->ServerIp.Addr[2] | o->ServerIp.Addr[3])
                  ? o->ServerIp
                  : c.ServerIp;
  // For port, tries and timeout a nonzero override comes first, then a nonzero configured value,
  // then the default; 69 is the well-known TFTP port.
  t->InitialPort = o && o->ServerPort ? o->ServerPort : (c.InitialServerPort ? c.InitialServerPort : 69);
  t->TryCount = o && o->TryCount ? o->TryCount : (c.TryCount ? c.TryCount : kDefaultTries);
  t->TimeoutSeconds = o && o->TimeoutValue ? o->TimeoutValue : (c.TimeoutValue ? c.TimeoutValue : kDefaultTimeout);
  t->BlockSize = kTftpDefaultBlockSize;
  t->Window = 1;
  EFI_STATUS s = NoteAskedOptions(t);
  UINT8 *request = nullptr;
  UINT32 requestLength = 0;
  if (!EFI_ERROR(s)) {
    t->Packet = static_cast<UINT8 *>(rt::Allocate(kPacketRoom));
    request = static_cast<UINT8 *>(rt::Allocate(kPacketRoom));
    if (!t->Packet || !request) s = EFI_OUT_OF_RESOURCES;
  }
  const UINT8 octet[] = "octet";
  // The request is limited to 1468 bytes although its buffer is larger; a longer name or option
  // list gives EFI_BAD_BUFFER_SIZE.
  if (!EFI_ERROR(s) && !BuildReadRequest(request, 1468, Request.Filename, Request.Mode ? Request.Mode : octet,
                                         Request.Options, Request.OptionCount, &requestLength))
    s = EFI_BAD_BUFFER_SIZE;
  if (!EFI_ERROR(s)) s = rt::gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnTimeout, t, &t->Timer);
  if (!EFI_ERROR(s)) s = rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnCleanup, t, &t->Cleanup);
  if (!EFI_ERROR(s)) s = rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnReceive, t, &t->Rx.Event);
  // Without an event there is no way to tell the consumer later, so the call itself waits.
  const BOOLEAN waited = !Request.Token || !Request.Token->Event;
  if (!EFI_ERROR(s) && waited) s = rt::gBS->CreateEvent(0, 0, nullptr, nullptr, &t->Ended);
  if (!EFI_ERROR(s)) s = OpenUdp(t);
  if (!EFI_ERROR(s)) {
    // Set before the first packet leaves, so a Poll or abort during the transfer can find it.
    Child->Active = t;
    PostReceive(t);
    s = SendKept(t, request, requestLength);
    if (EFI_ERROR(s)) Child->Active = nullptr;
  }
  rt::Free(request);
  if (EFI_ERROR(s)) {
    ReleaseTransfer(t);
    return s;
  }
  ArmTimer(t);
  if (!waited) return EFI_SUCCESS;
  // Waiting here: the consumer's TPL is below TPL_CALLBACK, so the
  // notifications run as the UDPv4 child is polled; the check of the end
  // event lets timers run (and a firmware's clock move) between polls.
  EFI_UDP4_PROTOCOL *udp = t->Udp;
  while (rt::gBS->CheckEvent(t->Ended) == EFI_NOT_READY) udp->Poll(udp);
  // Read before the release frees the record.
  const EFI_STATUS result = t->Result;
  ReleaseTransfer(t);
  return result;
}

// Polling can deliver the last packet, and an asynchronous transfer may be freed by then, so t is
// not used after the call.
EFI_STATUS PollTransfer(MtftpChild *Child) {
  MtftpTransfer *t = Child->Active;
  if (!t) return EFI_NOT_STARTED;
  return t->Udp->Poll(t->Udp);
}

// Does nothing when the child is idle. A waiting RunTransfer returns EFI_ABORTED; an asynchronous
// one gets it in its token.
void AbortTransfer(MtftpChild *Child) {
  MtftpTransfer *t = Child->Active;
  if (!t) return;
  Finish(t, EFI_ABORTED);
}
