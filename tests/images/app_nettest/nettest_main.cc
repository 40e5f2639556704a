// app_nettest: drives the IPv4 driver through EFI_IP4_CONFIG2_PROTOCOL and
// an IPv4 child and prints what happened, for the real-peer network tests.
// The load options are steps run in order (docs/network.md lists them):
//   policy static|dhcp, addr A/N, gw A, dns A, waitaddr SECS, show,
//   child A/N|default icmp|udp|NUMBER, ping DEST COUNT SIZE,
//   pace USEC (pings start at least USEC apart, as ping -i),
//   udp DEST PORT SIZE, recv SECS, join G, leave G, serve SECS
// Each step prints one or more "nettest: ..." lines; the exit status is the
// first failing step's status.
#include "firmware/ip4_config2.h"
#include "firmware/loaded_image.h"
#include "firmware/runtime/image.h"
#include "firmware/simple_text.h"

namespace {

// Runs a small script of network steps taken from the image's load options against the first IPv4
// interface found. ImageMain binds the interface, then Args cuts the options into words and Step
// runs one command at a time, pulling that command's arguments from the same cursor. The steps
// share one Test record: child must come before ping, udp, recv, join and leave, and blast needs a
// child and then a peer, in that order. Sending and receiving go through completion tokens, which
// are awaited by polling the child against a deadline from the firmware clock. A failing step
// doesn't stop the run.
EFI_GUID gLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
EFI_GUID gIp4SbGuid = EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID;
EFI_GUID gIp4Guid = EFI_IP4_PROTOCOL_GUID;
EFI_GUID gConfig2Guid = EFI_IP4_CONFIG2_PROTOCOL_GUID;

// ---- Output ---------------------------------------------------------------------
void Print(const CHAR16 *s) { rt::gST->ConOut->OutputString(rt::gST->ConOut, const_cast<CHAR16 *>(s)); }
// Digits are written backwards from the end of the buffer, so no reversal is needed. The do loop
// runs at least once, which makes 0 print as "0"; the largest UINT64 has 20 digits and fits in the
// 23 places before the terminator.
void Dec(UINT64 v) {
  CHAR16 b[24];
  int n = 23;
  b[n] = 0;
  do {
    b[--n] = CHAR16(u'0' + v % 10);
    v /= 10;
  } while (v);
  Print(b + n);
}
// Same backward fill as Dec, in base 16 and without leading zeros: 255 prints as 0xFF.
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
void Ip(const EFI_IPv4_ADDRESS &a) {
  for (int i = 0; i < 4; ++i) {
    if (i) Print(u".");
    Dec(a.Addr[i]);
  }
}
// Opens an output line with the common prefix; callers append the rest with Print, Dec, Hex or Ip
// and close it with End.
void Line(const CHAR16 *s) {
  Print(u"nettest: ");
  Print(s);
}
void End() { Print(u"\r\n"); }
void StatusLine(const CHAR16 *what, EFI_STATUS s) {
  Line(what);
  Print(u": ");
  // Compares with EFI_SUCCESS rather than using EFI_ERROR, so a warning status is printed in hex
  // too.
  if (s == EFI_SUCCESS) Print(u"ok");
  else Hex(s);
  End();
}

// SetMem takes the size before the value, the reverse of memset.
void Zero(void *p, UINTN n) { rt::gBS->SetMem(p, n, 0); }
void Copy(void *d, const void *s, UINTN n) { rt::gBS->CopyMem(d, const_cast<void *>(s), n); }

// ---- Arguments ------------------------------------------------------------------------
struct Args {
  // Borrowed from the loaded image and not copied. Len counts CHAR16 units, not bytes.
  const CHAR16 *Text;
  UINTN Len, Pos;
  // Holds the latest word until the following Next overwrites it, so a caller that needs two words
  // at once must copy the first.
  CHAR16 Word[64];
  // Moves to the next space-separated word and copies it to Word; returns false at the end of the
  // text. There is no quoting, so a word can't contain a space.
  bool Next() {
    while (Pos < Len && Text[Pos] == u' ') ++Pos;
    // The text may end at a terminator before Len. Pos stays on it, so later calls return false as
    // well.
    if (Pos >= Len || !Text[Pos]) return false;
    UINTN n = 0;
    while (Pos < Len && Text[Pos] && Text[Pos] != u' ') {
      // Characters past the 63rd are dropped but still consumed, so the tail of a long word
      // doesn't turn up as a word of its own.
      if (n < 63) Word[n++] = Text[Pos];
      ++Pos;
    }
    Word[n] = 0;
    return true;
  }
};

// Exact, case-sensitive comparison. The loop stops at the first difference or at the end of a, so
// "pin" against "ping" compares the terminator with 'g' and fails.
bool Is(const CHAR16 *a, const CHAR16 *b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// Reads decimal digits and leaves s on the first character after them, which lets ParseIp go on
// from there. Needs at least one digit.
bool ParseNumber(const CHAR16 *&s, UINT64 &v) {
  if (*s < u'0' || *s > u'9') return false;
  v = 0;
  while (*s >= u'0' && *s <= u'9') {
    v = v * 10 + UINT64(*s - u'0');
    // Checked after each digit, so v can't come near overflowing 64 bits. The largest value
    // accepted is 4294967295.
    if (v > 0xFFFFFFFFull) return false;
    ++s;
  }
  return true;
}

// Accepts the word if the number takes up all of it: "12" passes, "12x" doesn't.
bool ParseNumberWord(const CHAR16 *s, UINT64 &v) { return ParseNumber(s, v) && !*s; }

// "A.B.C.D" or "A.B.C.D/N" (prefix stored in *prefix, 32 when absent).
bool ParseIp(const CHAR16 *s, EFI_IPv4_ADDRESS &a, UINT32 *prefix = nullptr) {
  for (int i = 0; i < 4; ++i) {
    UINT64 v;
    if (!ParseNumber(s, v) || v > 255) return false;
    a.Addr[i] = UINT8(v);
    // A dot is required and skipped after each of the first three numbers; after the fourth, s
    // stays put for the prefix or end check.
    if (i < 3 && *s++ != u'.') return false;
  }
  if (prefix) *prefix = 32;
  if (*s == u'/' && prefix) {
    ++s;
    UINT64 v;
    if (!ParseNumber(s, v) || v > 32) return false;
    *prefix = UINT32(v);
  }
  return *s == 0;
}

// Expects a prefix of 0 to 32, which ParseIp guarantees. For 20 the shift is 12, giving
// 0xFFFFF000, that is 255.255.240.0.
EFI_IPv4_ADDRESS MaskOf(UINT32 prefix) {
  // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined in C++.
  UINT32 m = prefix ? 0xFFFFFFFFu << (32 - prefix) : 0;
  EFI_IPv4_ADDRESS a = {{UINT8(m >> 24), UINT8(m >> 16), UINT8(m >> 8), UINT8(m)}};
  return a;
}

// Ones' complement sum of big-endian 16-bit words, as Internet checksums use it; callers invert it
// themselves. The seed lets a sum continue from an earlier block, which must have an even length.
// Even 65536 bytes add at most 32768 * 65535 = 2147450880, so the 32-bit total holds until the
// carries are folded in.
UINT16 Sum16(const UINT8 *p, UINTN n, UINT32 seed = 0) {
  UINT32 s = seed;
  for (UINTN i = 0; i + 1 < n; i += 2) s += UINT32(p[i] << 8 | p[i + 1]);
  // An odd last byte counts as the high half of a word padded with zero: 01 02 03 sums to 0x0102 +
  // 0x0300 = 0x0402.
  if (n & 1) s += UINT32(p[n - 1] << 8);
  while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
  return UINT16(s);
}

// ---- State ----------------------------------------------------------------------------
struct Test {
  // Config and Sb are both opened on this handle, so configuration steps and the child act on the
  // same interface.
  EFI_HANDLE Nic = nullptr;
  EFI_IP4_CONFIG2_PROTOCOL *Config = nullptr;
  EFI_SERVICE_BINDING_PROTOCOL *Sb = nullptr;
  EFI_HANDLE ChildHandle = nullptr;
  EFI_IP4_PROTOCOL *Child = nullptr;
  // Protocol number of the configured child. Ping insists on 1, Udp and Blast on 17.
  UINT8 Proto = 0;
  // The child's own address as the driver reported it; Udp needs it for the checksum.
  EFI_IPv4_ADDRESS Station{};
  UINT64 PaceUs = 0;   // least time from one echo request to the next
  // A second child on the second interface (benchmarks over a hub).
  EFI_SERVICE_BINDING_PROTOCOL *PeerSb = nullptr;
  EFI_HANDLE PeerHandle = nullptr;
  EFI_IP4_PROTOCOL *Peer = nullptr;
};

// Takes the first handle that offers IPv4 service binding as the interface under test and opens
// its two protocols. Fails if there is no such handle.
EFI_STATUS FindNic(Test &t) {
  UINTN n = 0;
  EFI_HANDLE *hs = nullptr;
  EFI_STATUS s = rt::gBS->LocateHandleBuffer(ByProtocol, &gIp4SbGuid, nullptr, &n, &hs);
  if (EFI_ERROR(s)) return s;
  // A successful lookup returns at least one handle, so the first entry exists.
  t.Nic = hs[0];
  // The second interface is optional and its result isn't checked: with one interface PeerSb stays
  // null and the peer step refuses to run.
  if (n > 1) rt::gBS->HandleProtocol(hs[1], &gIp4SbGuid, reinterpret_cast<void **>(&t.PeerSb));
  rt::gBS->FreePool(hs);
  s = rt::gBS->HandleProtocol(t.Nic, &gConfig2Guid, reinterpret_cast<void **>(&t.Config));
  if (!EFI_ERROR(s)) s = rt::gBS->HandleProtocol(t.Nic, &gIp4SbGuid, reinterpret_cast<void **>(&t.Sb));
  return s;
}

// Resets and destroys the peer child, then clears both pointers, so a repeated call does nothing.
void DropPeer(Test &t) {
  if (!t.PeerHandle) return;
  // Configure with null resets the instance, which ends its outstanding requests before the child
  // is destroyed.
  t.Peer->Configure(t.Peer, nullptr);
  t.PeerSb->DestroyChild(t.PeerSb, t.PeerHandle);
  t.PeerHandle = nullptr;
  t.Peer = nullptr;
}

// Drops the peer along with the child. As MakeChild starts here, each new child step also removes
// the peer, and a peer step has to follow it.
void DropChild(Test &t) {
  DropPeer(t);
  if (!t.ChildHandle) return;
  t.Child->Configure(t.Child, nullptr);
  t.Sb->DestroyChild(t.Sb, t.ChildHandle);
  t.ChildHandle = nullptr;
  t.Child = nullptr;
}

// Days from 0000-03-01 to a civil date (proleptic Gregorian, year >= 1).
UINT64 DayNumber(UINT32 year, UINT32 month, UINT32 day) {
  // Counts years from March, so January and February belong to the year before and a leap day
  // falls at the very end of a year.
  if (month <= 2) --year;
  UINT32 era = year / 400, yearOfEra = year % 400;
  // Months are numbered from March = 0, and (153 * m + 2) / 5 gives the days before month m: 0,
  // 31, 61 and so on. 1 January has m = 10, so 1532 / 5 = 306, the days from 1 March to 31
  // December.
  UINT32 dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  // 400 Gregorian years have 146097 days. Within them a leap day is added every fourth year and
  // taken away every hundredth.
  return UINT64(era) * 146097 + yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
}

// Nanoseconds on the firmware clock, counted across month and year ends.
UINT64 NowNs() {
  EFI_TIME tm;
  if (EFI_ERROR(rt::gRT->GetTime(&tm, nullptr)) || tm.Month < 1 || tm.Month > 12) return 0;
  UINT64 days = DayNumber(tm.Year, tm.Month, tm.Day);
  return ((days * 24 + tm.Hour) * 60 + tm.Minute) * 60000000000ull + UINT64(tm.Second) * 1000000000ull +
         tm.Nanosecond;
}

// Waits for ev for at most ms milliseconds, polling the child; short
// stalls so a reply is seen as soon as it is delivered.
bool WaitFor(Test &t, EFI_EVENT ev, UINTN ms) {
  // CheckEvent clears the signal when it reports success, so a true result must be returned at
  // once; a second check of the same event would not see it.
  if (rt::gBS->CheckEvent(ev) == EFI_SUCCESS) return true;  // done already: no clock read
  UINT64 deadline = NowNs() + UINT64(ms) * 1000000;
  for (UINTN spins = 0;; ++spins) {
    if (rt::gBS->CheckEvent(ev) == EFI_SUCCESS) return true;
    if (t.Child) t.Child->Poll(t.Child);
    // The clock is read once in 64 rounds, keeping GetTime calls out of most polls. A timeout is
    // therefore noticed up to 64 rounds late.
    if ((spins & 63) == 63 && NowNs() > deadline) break;
    rt::gBS->Stall(10);
  }
  // One last look, in case the event was signalled by the poll or stall just before the deadline
  // check.
  return rt::gBS->CheckEvent(ev) == EFI_SUCCESS;
}

EFI_STATUS InterfaceAddress(Test &t, EFI_IPv4_ADDRESS &addr, EFI_IPv4_ADDRESS &mask, bool routes = false) {
  // A route is three 4-byte addresses, 12 bytes, so there is room for 64 of them after the fixed
  // part. The loop below has the same limit, and the two must change together.
  UINT8 buf[128 + 12 * 64];
  UINTN size = sizeof buf;
  EFI_STATUS s = t.Config->GetData(t.Config, Ip4Config2DataTypeInterfaceInfo, &size, buf);
  if (EFI_ERROR(s)) return s;
  auto *info = reinterpret_cast<EFI_IP4_CONFIG2_INTERFACE_INFO *>(buf);
  addr = info->StationAddress;
  mask = info->SubnetMask;
  if (routes)
    for (UINT32 i = 0; i < info->RouteTableSize && i < 64; ++i) {
      Line(u"route ");
      Ip(info->RouteTable[i].SubnetAddress);
      Print(u"/");
      Ip(info->RouteTable[i].SubnetMask);
      Print(u" via ");
      Ip(info->RouteTable[i].GatewayAddress);
      End();
    }
  return EFI_SUCCESS;
}

// Prints whatever the driver can report. An item that GetData refuses, such as a manual address
// that was never set, is left out without an error.
void Show(Test &t) {
  EFI_IPv4_ADDRESS a, m;
  if (!EFI_ERROR(InterfaceAddress(t, a, m, true))) {
    Line(u"address ");
    Ip(a);
    Print(u" mask ");
    Ip(m);
    End();
  }
  UINT32 policy = 0;
  UINTN size = sizeof policy;
  if (!EFI_ERROR(t.Config->GetData(t.Config, Ip4Config2DataTypePolicy, &size, &policy))) {
    Line(policy ? u"policy dhcp" : u"policy static");
    End();
  }
  EFI_IP4_CONFIG2_MANUAL_ADDRESS manual;
  size = sizeof manual;
  if (!EFI_ERROR(t.Config->GetData(t.Config, Ip4Config2DataTypeManualAddress, &size, &manual))) {
    Line(u"manual ");
    Ip(manual.Address);
    Print(u" mask ");
    Ip(manual.SubnetMask);
    End();
  }
  EFI_IPv4_ADDRESS list[8];
  const struct {
    EFI_IP4_CONFIG2_DATA_TYPE Type;
    const CHAR16 *Name;
  } lists[] = {{Ip4Config2DataTypeGateway, u"gateway"}, {Ip4Config2DataTypeDnsServer, u"dns"}};
  for (auto &l : lists) {
    // GetData overwrites size with the length it returned, so it has to be reset before each call.
    size = sizeof list;
    if (EFI_ERROR(t.Config->GetData(t.Config, l.Type, &size, list))) continue;
    Line(l.Name);
    // The data is a packed array of 4-byte addresses: a size of 8 means two servers.
    for (UINTN i = 0; i < size / 4; ++i) {
      Print(u" ");
      Ip(list[i]);
    }
    End();
  }
}

// Replaces the current child with one configured from the two words. The old child is dropped
// first, so it is gone even if the new arguments are invalid.
EFI_STATUS MakeChild(Test &t, const CHAR16 *where, const CHAR16 *proto) {
  DropChild(t);
  EFI_IP4_CONFIG_DATA c;
  Zero(&c, sizeof c);
  UINT32 prefix = 0;
  if (Is(where, u"default")) {
    c.UseDefaultAddress = TRUE;
  } else if (!ParseIp(where, c.StationAddress, &prefix)) {
    return EFI_INVALID_PARAMETER;
  } else {
    c.SubnetMask = MaskOf(prefix);
  }
  UINT64 p = 0;
  if (Is(proto, u"icmp")) p = 1;
  else if (Is(proto, u"udp")) p = 17;
  else if (!ParseNumberWord(proto, p) || p > 255) return EFI_INVALID_PARAMETER;
  c.DefaultProtocol = UINT8(p);
  // Lets ICMP errors complete a receive with EFI_ICMP_ERROR, which Recv reports.
  c.AcceptIcmpErrors = TRUE;
  c.AcceptBroadcast = TRUE;
  c.TimeToLive = 64;
  EFI_STATUS s = t.Sb->CreateChild(t.Sb, &t.ChildHandle);
  if (EFI_ERROR(s)) return s;
  s = rt::gBS->HandleProtocol(t.ChildHandle, &gIp4Guid, reinterpret_cast<void **>(&t.Child));
  if (!EFI_ERROR(s)) s = t.Child->Configure(t.Child, &c);
  if (EFI_ERROR(s)) {
    // Undoes CreateChild and clears the pointers, so later steps see that there is no child
    // instead of using a half-made one.
    t.Sb->DestroyChild(t.Sb, t.ChildHandle);
    t.ChildHandle = nullptr;
    t.Child = nullptr;
    return s;
  }
  t.Proto = UINT8(p);
  EFI_IP4_MODE_DATA mode;
  if (!EFI_ERROR(t.Child->GetModeData(t.Child, &mode, nullptr, nullptr))) {
    // Read back rather than taken from the arguments, because with "default" the address comes
    // from the driver.
    t.Station = mode.ConfigData.StationAddress;
    Line(u"child ");
    Ip(mode.ConfigData.StationAddress);
    Print(u" max packet ");
    Dec(mode.MaxPacketSize);
    End();
  }
  return EFI_SUCCESS;
}

// Transmit data for one datagram of len bytes at data, to dst.
void OneFragment(EFI_IP4_TRANSMIT_DATA &tx, const EFI_IPv4_ADDRESS &dst, UINT8 *data, UINT32 len) {
  Zero(&tx, sizeof tx);
  tx.DestinationAddress = dst;
  // The total must equal the sum of the fragment lengths; with one fragment both are len.
  tx.TotalDataLength = len;
  tx.FragmentCount = 1;
  tx.FragmentTable[0].FragmentLength = len;
  // Stores the pointer without copying, so data must stay valid and unchanged until the transmit
  // completes.
  tx.FragmentTable[0].FragmentBuffer = data;
}

// Sends one datagram and waits up to 5 seconds for its completion. The token and transmit data
// live on this stack frame, so a timed-out request is cancelled before returning.
EFI_STATUS Send(Test &t, const EFI_IPv4_ADDRESS &dst, UINT8 *data, UINT32 len) {
  EFI_IP4_TRANSMIT_DATA tx;
  OneFragment(tx, dst, data, len);
  EFI_IP4_COMPLETION_TOKEN tok;
  Zero(&tok, sizeof tok);
  EFI_STATUS s = rt::gBS->CreateEvent(0, 0, nullptr, nullptr, &tok.Event);
  if (EFI_ERROR(s)) return s;
  tok.Packet.TxData = &tx;
  // The return value says whether the request was accepted; the outcome of the send arrives later
  // in tok.Status.
  s = t.Child->Transmit(t.Child, &tok);
  if (!EFI_ERROR(s)) {
    if (!WaitFor(t, tok.Event, 5000)) {
      t.Child->Cancel(t.Child, &tok);
      s = EFI_TIMEOUT;
    } else {
      s = tok.Status;
    }
  }
  rt::gBS->CloseEvent(tok.Event);
  return s;
}

// Receives one datagram within ms; *out gets its status; the caller
// recycles tok.Packet.RxData.
EFI_STATUS Receive(Test &t, EFI_IP4_COMPLETION_TOKEN &tok, UINTN ms) {
  // Cleared so that RxData is null unless a datagram is delivered; Recv and Recycle test for that.
  Zero(&tok, sizeof tok);
  EFI_STATUS s = rt::gBS->CreateEvent(0, 0, nullptr, nullptr, &tok.Event);
  if (EFI_ERROR(s)) return s;
  s = t.Child->Receive(t.Child, &tok);
  if (EFI_ERROR(s)) {
    rt::gBS->CloseEvent(tok.Event);
    return s;
  }
  if (!WaitFor(t, tok.Event, ms)) {
    t.Child->Cancel(t.Child, &tok);
    rt::gBS->CloseEvent(tok.Event);
    tok.Packet.RxData = nullptr;
    return EFI_TIMEOUT;
  }
  rt::gBS->CloseEvent(tok.Event);
  // The event is closed by now, but RxData still belongs to the driver and stays borrowed until
  // Recycle.
  return tok.Status;
}

// Copies a received datagram's payload (at most cap bytes); returns its length.
UINT32 Gather(EFI_IP4_RECEIVE_DATA *rx, UINT8 *out, UINT32 cap) {
  UINT32 n = 0;
  for (UINT32 i = 0; i < rx->FragmentCount; ++i) {
    UINT32 k = rx->FragmentTable[i].FragmentLength;
    // Cuts the last piece to the space left: with cap 65536 and 65000 bytes copied, a 1000-byte
    // fragment gives 536. Once full, k is 0.
    if (n + k > cap) k = cap - n;
    Copy(out + n, rx->FragmentTable[i].FragmentBuffer, k);
    n += k;
  }
  return n;
}

// Signals the driver that its receive buffer may be reused, then clears the pointer so a second
// call does nothing. Nothing may read RxData afterwards.
void Recycle(EFI_IP4_COMPLETION_TOKEN &tok) {
  if (tok.Packet.RxData) rt::gBS->SignalEvent(tok.Packet.RxData->RecycleSignal);
  tok.Packet.RxData = nullptr;
}

// A completion token whose notify function records that it completed, so
// the ping loop learns of it from the flag instead of pumping CheckEvent.
struct FlaggedToken {
  // Its event is of the notify-signal type, on which CheckEvent isn't allowed; completion is read
  // from Done instead.
  EFI_IP4_COMPLETION_TOKEN Token;
  // Volatile because MarkDone sets it from an event notification while AwaitFlag is looping on it.
  // It must be cleared before the token is posted again.
  volatile BOOLEAN Done;
};

VOID EFIAPI MarkDone(EFI_EVENT, VOID *ctx) { static_cast<FlaggedToken *>(ctx)->Done = TRUE; }

// Polls the child until f completes or ms pass; the clock is read only once
// a few polls have not been enough.
bool AwaitFlag(Test &t, FlaggedToken &f, UINTN ms) {
  // Stays unset for the first polls. A fast reply thus costs no clock read or stall, which would
  // otherwise show up in the measured round trip.
  UINT64 deadline = 0;
  for (UINTN spins = 0; !f.Done; ++spins) {
    t.Child->Poll(t.Child);
    if (f.Done) break;
    if (spins == 8) deadline = NowNs() + UINT64(ms) * 1000000;
    if (spins > 8) {
      // A timeout leaves the token posted; the caller decides whether to keep waiting on it or to
      // withdraw it.
      if ((spins & 63) == 63 && NowNs() > deadline) return false;
      rt::gBS->Stall(10);
    }
  }
  return true;
}

// Cancels a token that has not completed and waits for its completion.
void Withdraw(Test &t, FlaggedToken &f) {
  if (f.Done) return;
  t.Child->Cancel(t.Child, &f.Token);
  // Cancelling completes the token through its event, and the wait lets that notification run
  // before the token or its event goes away.
  AwaitFlag(t, f, 1000);
}

// Sends count echo requests carrying size data bytes, one at a time, and prints each matching
// reply and the average time. One receive token is kept posted throughout, even across a lost
// reply. A count of 0 succeeds with "ping 0/0".
EFI_STATUS Ping(Test &t, const EFI_IPv4_ADDRESS &dst, UINT64 count, UINT64 size) {
  if (!t.Child || t.Proto != 1) return EFI_NOT_STARTED;
  // Keeps the message plus its 8-byte ICMP header below the 65515 bytes an IPv4 datagram can carry
  // after a 20-byte header.
  if (size > 65000) return EFI_INVALID_PARAMETER;
  UINT32 len = UINT32(8 + size);
  auto *buf = static_cast<UINT8 *>(rt::AllocateZero(len));
  auto *in = static_cast<UINT8 *>(rt::AllocateZero(65536));
  FlaggedToken tx, rx;
  Zero(&tx, sizeof tx);
  Zero(&rx, sizeof rx);
  EFI_STATUS s = buf && in ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  if (!s) s = rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, MarkDone, &tx, &tx.Token.Event);
  if (!s) s = rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, MarkDone, &rx, &rx.Token.Event);
  if (EFI_ERROR(s)) {
    // The token was zeroed, so a non-null event here was really created. The receive event is
    // created last and can't exist on this path.
    if (tx.Token.Event) rt::gBS->CloseEvent(tx.Token.Event);
    rt::Free(buf);
    rt::Free(in);
    return s;
  }
  EFI_IP4_TRANSMIT_DATA txData;
  OneFragment(txData, dst, buf, len);
  EFI_STATUS result = EFI_SUCCESS;
  UINT64 received = 0, totalNs = 0, sentAt = 0;
  bool rxPosted = false;
  for (UINT64 seq = 1; seq <= count; ++seq) {
    if (seq > 1 && t.PaceUs) {
      // The pace runs from start to start, so time spent on the previous exchange counts: with a
      // pace of 1000 us and 300 us already gone, it stalls 700 us.
      UINT64 next = sentAt + t.PaceUs * 1000, now = NowNs();
      if (now < next) rt::gBS->Stall((next - now) / 1000);
    }
    bool got = false, sendFailed = false;
    // The child may also receive unrelated ICMP messages or a late reply to an earlier request, so
    // up to 8 datagrams are examined per request. The request itself goes out on the first try
    // alone.
    for (int tries = 0; tries < 8 && !got; ++tries) {
      // The receive is posted before the request goes out, so the reply
      // completes it as soon as the driver has it.
      if (!rxPosted) {
        rx.Done = FALSE;
        rx.Token.Packet.RxData = nullptr;
        s = t.Child->Receive(t.Child, &rx.Token);
        if (EFI_ERROR(s)) {
          Line(u"ping error ");
          Hex(s);
          End();
          break;
        }
        rxPosted = true;
      }
      if (tries == 0) {
        sentAt = NowNs();
        buf[0] = 8;
        buf[1] = 0;
        // The checksum field must be zero while the checksum is computed; it is filled in below.
        buf[2] = buf[3] = 0;
        buf[4] = 0x4E;
        buf[5] = 0x54;
        // Sequence number in network byte order: 300 is sent as 0x01, 0x2C. Just the low 16 bits
        // are sent and compared.
        buf[6] = UINT8(seq >> 8);
        buf[7] = UINT8(seq);
        // Each data byte is the low byte of its offset, so the reply can be checked without
        // keeping a copy.
        for (UINT32 i = 8; i < len; ++i) buf[i] = UINT8(i);
        UINT16 c = UINT16(~Sum16(buf, len));
        buf[2] = UINT8(c >> 8);
        buf[3] = UINT8(c);
        tx.Done = FALSE;
        tx.Token.Packet.TxData = &txData;
        s = t.Child->Transmit(t.Child, &tx.Token);
        if (!EFI_ERROR(s) && !AwaitFlag(t, tx, 5000)) {
          // The token and buffer are used again for the next request, so the driver has to let go
          // of them first.
          Withdraw(t, tx);
          s = EFI_TIMEOUT;
        }
        if (!EFI_ERROR(s)) s = tx.Token.Status;
        if (EFI_ERROR(s)) {
          Line(u"ping send failed: ");
          Hex(s);
          End();
          // A failed send ends this request but not the run; the status is kept as the result.
          result = s;
          sendFailed = true;
          break;
        }
      }
      if (!AwaitFlag(t, rx, 2000)) break;  // the receive stays posted for the next request
      UINT64 rtt = NowNs() - sentAt;  // checking the reply is not part of the round trip
      rxPosted = false;
      if (EFI_ERROR(rx.Token.Status)) {
        Line(u"ping error ");
        Hex(rx.Token.Status);
        End();
        Recycle(rx.Token);
        break;
      }
      EFI_IP4_RECEIVE_DATA *d = rx.Token.Packet.RxData;
      UINT32 n = Gather(d, in, 65536);
      // A match needs the same length, type 0 (echo reply), the same identifier and sequence, and
      // a valid checksum. Summing an intact message together with its checksum field gives 0xFFFF.
      bool match = n == len && in[0] == 0 && in[4] == 0x4E && in[5] == 0x54 && in[6] == UINT8(seq >> 8) &&
                   in[7] == UINT8(seq) && Sum16(in, n) == 0xFFFF;
      for (UINT32 i = 8; match && i < n; ++i) match = in[i] == UINT8(i);
      if (match) {
        totalNs += rtt;
        got = true;
        ++received;
        Line(u"reply from ");
        Ip(d->Header->SourceAddress);
        Print(u" bytes=");
        Dec(n - 8);
        Print(u" ttl=");
        Dec(d->Header->TimeToLive);
        Print(u" seq=");
        Dec(seq);
        Print(u" time=");
        Dec(rtt / 1000);
        Print(u"us");
        End();
      }
      // Done for mismatches too, so the driver gets its buffer back before the next receive is
      // posted.
      Recycle(rx.Token);
    }
    if (!got && !sendFailed) {
      Line(u"no reply seq=");
      Dec(seq);
      End();
    }
  }
  if (rxPosted) {
    // The receive left from a lost reply points at this stack frame, so it must end before the
    // function returns. A datagram may still have arrived meanwhile, hence the Recycle.
    Withdraw(t, rx);
    Recycle(rx.Token);
  }
  rt::gBS->CloseEvent(tx.Token.Event);
  rt::gBS->CloseEvent(rx.Token.Event);
  Line(u"ping ");
  Dec(received);
  Print(u"/");
  Dec(count);
  if (received) {
    Print(u" avg ");
    Dec(totalNs / received);
    Print(u" ns");
  }
  End();
  rt::Free(buf);
  rt::Free(in);
  // A send error takes precedence; otherwise any missing reply turns the result into a timeout.
  if (received != count && result == EFI_SUCCESS) result = EFI_TIMEOUT;
  return result;
}

// Sends one UDP datagram over the raw IPv4 child, which is why the UDP header and checksum are
// built by hand. The size excludes the 8-byte header.
EFI_STATUS Udp(Test &t, const EFI_IPv4_ADDRESS &dst, UINT64 port, UINT64 size) {
  if (!t.Child || t.Proto != 17) return EFI_NOT_STARTED;
  if (size > 65000 || port > 65535) return EFI_INVALID_PARAMETER;
  UINT32 len = UINT32(8 + size);
  auto *b = static_cast<UINT8 *>(rt::AllocateZero(len));
  if (!b) return EFI_OUT_OF_RESOURCES;
  b[0] = 0x9C;  // source port 40000
  b[1] = 0x40;
  b[2] = UINT8(port >> 8);
  b[3] = UINT8(port);
  // The UDP length includes the header: 1000 data bytes give 1008, stored as 0x03, 0xF0.
  b[4] = UINT8(len >> 8);
  b[5] = UINT8(len);
  // Recv checks for this same pattern, the low byte of offset times 7: offset 8 holds 56, offset
  // 37 holds 259 - 256 = 3.
  for (UINT32 i = 8; i < len; ++i) b[i] = UINT8(i * 7);
  // The UDP checksum also covers a pseudo header of source, destination, a zero byte, the protocol
  // and the UDP length, which isn't transmitted. Its 12 bytes are even, so its sum can seed the
  // main one.
  UINT8 pseudo[12];
  Copy(pseudo, t.Station.Addr, 4);
  Copy(pseudo + 4, dst.Addr, 4);
  pseudo[8] = 0;
  pseudo[9] = 17;
  pseudo[10] = UINT8(len >> 8);
  pseudo[11] = UINT8(len);
  UINT16 c = UINT16(~Sum16(b, len, Sum16(pseudo, 12)));
  // In UDP over IPv4 a zero checksum means that none was computed, so a computed zero is sent as
  // 0xFFFF, its equal in ones' complement.
  if (!c) c = 0xFFFF;
  b[6] = UINT8(c >> 8);
  b[7] = UINT8(c);
  EFI_STATUS s = Send(t, dst, b, len);
  rt::Free(b);
  Line(u"udp sent ");
  Dec(size);
  Print(u" bytes: ");
  if (s == EFI_SUCCESS) Print(u"ok");
  else Hex(s);
  End();
  return s;
}

// Waits for one datagram and describes it. An ICMP error is an expected outcome here: it is
// printed and the step succeeds.
EFI_STATUS Recv(Test &t, UINT64 seconds) {
  if (!t.Child) return EFI_NOT_STARTED;
  EFI_IP4_COMPLETION_TOKEN tok;
  EFI_STATUS s = Receive(t, tok, UINTN(seconds * 1000));
  if (s == EFI_TIMEOUT) {
    Line(u"recv timeout");
    End();
    return s;
  }
  EFI_IP4_RECEIVE_DATA *rx = tok.Packet.RxData;
  // Without data there is nothing to print or recycle, so the status is passed on.
  if (!rx) return s;
  auto *in = static_cast<UINT8 *>(rt::Allocate(65536));
  UINT32 n = in ? Gather(rx, in, 65536) : 0;
  if (s == EFI_ICMP_ERROR) {
    // For an ICMP error the payload is the ICMP message, whose first two bytes are type and code.
    Line(u"icmp error type ");
    Dec(n > 0 ? in[0] : 0);
    Print(u" code ");
    Dec(n > 1 ? in[1] : 0);
    End();
  } else {
    Line(u"received ");
    Dec(n);
    Print(u" bytes from ");
    Ip(rx->Header->SourceAddress);
    Print(u" proto ");
    Dec(rx->Header->Protocol);
    Print(u" fragments ");
    Dec(rx->FragmentCount);
    if (t.Proto == 17 && n >= 8) {
      // Checks the UDP length field against the bytes received, then the data against the pattern
      // Udp writes.
      bool ok = UINT32(in[4] << 8 | in[5]) == n;
      for (UINT32 i = 8; ok && i < n; ++i) ok = in[i] == UINT8(i * 7);
      Print(ok ? u" pattern ok" : u" pattern bad");
    }
    End();
  }
  rt::Free(in);
  Recycle(tok);
  return s == EFI_ICMP_ERROR ? EFI_SUCCESS : s;
}

// Sends count datagrams of size bytes from the child to dst in bursts of 32
// and takes each burst off the peer child; prints the rate.
EFI_STATUS Blast(Test &t, const EFI_IPv4_ADDRESS &dst, UINT32 size, UINT64 count) {
  if (!t.Child || !t.Peer || t.Proto != 17 || size > 65000) return EFI_NOT_STARTED;
  auto *b = static_cast<UINT8 *>(rt::AllocateZero(size));
  if (!b) return EFI_OUT_OF_RESOURCES;
  const UINT32 kBurst = 32;
  EFI_IP4_COMPLETION_TOKEN rx[kBurst], tx[kBurst];
  EFI_IP4_TRANSMIT_DATA txd;
  // All transmit tokens share this one descriptor and buffer, as every datagram is identical.
  OneFragment(txd, dst, b, size);
  for (UINT32 i = 0; i < kBurst; ++i) {
    Zero(&rx[i], sizeof rx[i]);
    Zero(&tx[i], sizeof tx[i]);
    rt::gBS->CreateEvent(0, 0, nullptr, nullptr, &rx[i].Event);
    rt::gBS->CreateEvent(0, 0, nullptr, nullptr, &tx[i].Event);
    tx[i].Packet.TxData = &txd;
  }
  UINT64 sent = 0, received = 0, start = NowNs();
  EFI_STATUS result = EFI_SUCCESS;
  while (sent < count && result == EFI_SUCCESS) {
    UINT32 burst = count - sent < kBurst ? UINT32(count - sent) : kBurst;
    // Receives are posted before anything is sent, so each datagram of the burst finds a token
    // waiting.
    for (UINT32 i = 0; i < burst; ++i) t.Peer->Receive(t.Peer, &rx[i]);
    for (UINT32 i = 0; i < burst; ++i) {
      EFI_STATUS s = t.Child->Transmit(t.Child, &tx[i]);
      if (EFI_ERROR(s)) {
        result = s;
        // Shrinks the burst to what was accepted. The sweep below then cancels the receives that
        // no datagram will complete.
        burst = i;
        break;
      }
    }
    for (UINT32 i = 0; i < burst; ++i) {
      if (!WaitFor(t, tx[i].Event, 2000)) result = EFI_TIMEOUT;
      ++sent;
    }
    // Covers all slots, not just the burst, because slots from burst upwards may hold receives
    // posted before a transmit failed.
    for (UINT32 i = 0; i < kBurst; ++i) {
      if (!rx[i].Event || rt::gBS->CheckEvent(rx[i].Event) != EFI_SUCCESS) {
        UINTN spins = 0;
        while (i < burst && spins++ < 2000 && rt::gBS->CheckEvent(rx[i].Event) != EFI_SUCCESS) {
          t.Peer->Poll(t.Peer);
        }
        if (i < burst && spins >= 2000) {
          t.Peer->Cancel(t.Peer, &rx[i]);
          continue;
        }
        if (i >= burst) {
          t.Peer->Cancel(t.Peer, &rx[i]);
          continue;
        }
      }
      if (rx[i].Status == EFI_SUCCESS && rx[i].Packet.RxData) {
        ++received;
        rt::gBS->SignalEvent(rx[i].Packet.RxData->RecycleSignal);
      }
    }
  }
  UINT64 ns = NowNs() - start;
  // Avoids dividing by zero when the clock hasn't advanced.
  if (!ns) ns = 1;
  Line(u"blast ");
  Dec(size);
  Print(u" bytes: sent ");
  Dec(sent);
  Print(u" received ");
  Dec(received);
  Print(u" in ");
  Dec(ns / 1000);
  Print(u" us: ");
  Dec(received * 1000000000ull / ns);
  Print(u" datagrams/s ");
  // KB means 1000 bytes: 32 datagrams of 1000 bytes in 1000000 ns give 32000 datagrams/s and 32000
  // KB/s.
  Dec(received * size * 1000000ull / ns);
  Print(u" KB/s");
  End();
  for (UINT32 i = 0; i < kBurst; ++i) {
    rt::gBS->CloseEvent(rx[i].Event);
    rt::gBS->CloseEvent(tx[i].Event);
  }
  rt::Free(b);
  return result;
}

// Sets a gateway or DNS list of exactly one address, replacing the previous list. A "/N" suffix is
// rejected.
EFI_STATUS SetList(Test &t, EFI_IP4_CONFIG2_DATA_TYPE type, const CHAR16 *w) {
  EFI_IPv4_ADDRESS a;
  if (!ParseIp(w, a)) return EFI_INVALID_PARAMETER;
  return t.Config->SetData(t.Config, type, sizeof a, &a);
}

// Runs the command in a.Word, taking its arguments with further Next calls. A missing or malformed
// argument returns EFI_INVALID_PARAMETER, in most commands without printing a line.
EFI_STATUS Step(Test &t, Args &a) {
  CHAR16 cmd[64];
  // Reading the arguments overwrites a.Word, so the command name is kept apart.
  Copy(cmd, a.Word, sizeof cmd);
  auto need = [&]() { return a.Next(); };
  UINT64 n = 0, m = 0;
  EFI_IPv4_ADDRESS ip;
  if (Is(cmd, u"policy")) {
    if (!need()) return EFI_INVALID_PARAMETER;
    // Any word other than "dhcp" selects static.
    UINT32 p = Is(a.Word, u"dhcp") ? 1 : 0;
    EFI_STATUS s = t.Config->SetData(t.Config, Ip4Config2DataTypePolicy, sizeof p, &p);
    StatusLine(p ? u"policy dhcp" : u"policy static", s);
    return s;
  }
  if (Is(cmd, u"addr")) {
    UINT32 prefix;
    EFI_IP4_CONFIG2_MANUAL_ADDRESS ma;
    if (!need() || !ParseIp(a.Word, ma.Address, &prefix)) return EFI_INVALID_PARAMETER;
    ma.SubnetMask = MaskOf(prefix);
    EFI_STATUS s = t.Config->SetData(t.Config, Ip4Config2DataTypeManualAddress, sizeof ma, &ma);
    if (s == EFI_NOT_READY) s = EFI_SUCCESS;  // applied once the address is known to be free
    StatusLine(u"manual address", s);
    return s;
  }
  if (Is(cmd, u"gw") || Is(cmd, u"dns")) {
    bool gw = Is(cmd, u"gw");
    if (!need()) return EFI_INVALID_PARAMETER;
    EFI_STATUS s = SetList(t, gw ? Ip4Config2DataTypeGateway : Ip4Config2DataTypeDnsServer, a.Word);
    StatusLine(gw ? u"gateway" : u"dns", s);
    return s;
  }
  if (Is(cmd, u"waitaddr")) {
    if (!need() || !ParseNumberWord(a.Word, n)) return EFI_INVALID_PARAMETER;
    EFI_IPv4_ADDRESS addr{}, mask{};
    // Ten polls a second, 100 ms apart: "waitaddr 5" makes up to 50 attempts.
    for (UINT64 i = 0; i < n * 10; ++i) {
      if (!EFI_ERROR(InterfaceAddress(t, addr, mask)) && (addr.Addr[0] | addr.Addr[1] | addr.Addr[2] | addr.Addr[3]))
        break;
      rt::gBS->Stall(100000);
    }
    bool have = addr.Addr[0] | addr.Addr[1] | addr.Addr[2] | addr.Addr[3];
    Line(have ? u"have address" : u"no address");
    End();
    return have ? EFI_SUCCESS : EFI_TIMEOUT;
  }
  if (Is(cmd, u"show")) {
    Show(t);
    return EFI_SUCCESS;
  }
  if (Is(cmd, u"child")) {
    CHAR16 where[64];
    if (!need()) return EFI_INVALID_PARAMETER;
    // Copied because the protocol word read next replaces a.Word.
    Copy(where, a.Word, sizeof where);
    if (!need()) return EFI_INVALID_PARAMETER;
    EFI_STATUS s = MakeChild(t, where, a.Word);
    StatusLine(u"configure child", s);
    return s;
  }
  if (Is(cmd, u"ping")) {
    if (!need() || !ParseIp(a.Word, ip)) return EFI_INVALID_PARAMETER;
    if (!need() || !ParseNumberWord(a.Word, n)) return EFI_INVALID_PARAMETER;
    if (!need() || !ParseNumberWord(a.Word, m)) return EFI_INVALID_PARAMETER;
    return Ping(t, ip, n, m);
  }
  if (Is(cmd, u"pace")) {
    if (!need() || !ParseNumberWord(a.Word, n)) return EFI_INVALID_PARAMETER;
    t.PaceUs = n;
    return EFI_SUCCESS;
  }
  if (Is(cmd, u"udp")) {
    if (!need() || !ParseIp(a.Word, ip)) return EFI_INVALID_PARAMETER;
    if (!need() || !ParseNumberWord(a.Word, n)) return EFI_INVALID_PARAMETER;
    if (!need() || !ParseNumberWord(a.Word, m)) return EFI_INVALID_PARAMETER;
    return Udp(t, ip, n, m);
  }
  if (Is(cmd, u"recv")) {
    if (!need() || !ParseNumberWord(a.Word, n)) return EFI_INVALID_PARAMETER;
    return Recv(t, n);
  }
  if (Is(cmd, u"join") || Is(cmd, u"leave")) {
    bool join = Is(cmd, u"join");
    if (!t.Child || !need() || !ParseIp(a.Word, ip)) return EFI_INVALID_PARAMETER;
    EFI_STATUS s = t.Child->Groups(t.Child, join, &ip);
    StatusLine(join ? u"join" : u"leave", s);
    return s;
  }
  if (Is(cmd, u"peer")) {
    UINT32 prefix;
    EFI_IP4_CONFIG_DATA c;
    Zero(&c, sizeof c);
    // Checked before DropPeer, so a bad argument leaves an existing peer in place.
    if (!t.PeerSb || !need() || !ParseIp(a.Word, c.StationAddress, &prefix)) return EFI_INVALID_PARAMETER;
    c.SubnetMask = MaskOf(prefix);
    // UDP, to match the protocol Blast demands of the sending child.
    c.DefaultProtocol = 17;
    c.TimeToLive = 64;
    DropPeer(t);
    EFI_STATUS s = t.PeerSb->CreateChild(t.PeerSb, &t.PeerHandle);
    if (!EFI_ERROR(s)) s = rt::gBS->HandleProtocol(t.PeerHandle, &gIp4Guid, reinterpret_cast<void **>(&t.Peer));
    if (!EFI_ERROR(s)) s = t.Peer->Configure(t.Peer, &c);
    StatusLine(u"configure peer", s);
    return s;
  }
  if (Is(cmd, u"blast")) {
    if (!need() || !ParseIp(a.Word, ip)) return EFI_INVALID_PARAMETER;
    if (!need() || !ParseNumberWord(a.Word, n)) return EFI_INVALID_PARAMETER;
    if (!need() || !ParseNumberWord(a.Word, m)) return EFI_INVALID_PARAMETER;
    return Blast(t, ip, UINT32(n), m);
  }
  if (Is(cmd, u"serve")) {
    if (!need() || !ParseNumberWord(a.Word, n)) return EFI_INVALID_PARAMETER;
    // 100 rounds of 10 ms make a second. Polling gives the driver the chance to handle incoming
    // traffic while this image does nothing else.
    for (UINT64 i = 0; i < n * 100; ++i) {
      if (t.Child) t.Child->Poll(t.Child);
      rt::gBS->Stall(10000);
    }
    Line(u"served");
    End();
    return EFI_SUCCESS;
  }
  Line(u"unknown step ");
  Print(cmd);
  End();
  return EFI_INVALID_PARAMETER;
}

} // namespace

EFI_STATUS ImageMain(EFI_HANDLE image, EFI_SYSTEM_TABLE *) {
  EFI_LOADED_IMAGE_PROTOCOL *li = nullptr;
  EFI_STATUS s = rt::gBS->HandleProtocol(image, &gLoadedImageGuid, reinterpret_cast<void **>(&li));
  if (EFI_ERROR(s)) return s;
  Test t;
  s = FindNic(t);
  StatusLine(u"ipv4 service", s);
  if (EFI_ERROR(s)) return s;
  // LoadOptionsSize is in bytes, so it is halved to count CHAR16 units.
  Args a{static_cast<const CHAR16 *>(li->LoadOptions), li->LoadOptionsSize / 2, 0, {}};
  a.Next();  // the image name
  EFI_STATUS first = EFI_SUCCESS;
  while (a.Next()) {
    s = Step(t, a);
    // Later steps still run after a failure, but just the first error becomes the exit status.
    if (EFI_ERROR(s) && first == EFI_SUCCESS) first = s;
  }
  // The child belongs to the driver and would outlive this image if it weren't destroyed here.
  DropChild(t);
  return first;
}
