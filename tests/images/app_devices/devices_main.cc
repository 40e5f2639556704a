// app_devices: shows the platform devices as an image sees them, one line
// per fact, for the system test of the emulator's devices: the memory map,
// CPU I/O, serial ports, console modes, graphics output and EDID, the
// decompressor, firmware management and adapter information, the boot
// manager's variables. Load options: none (everything, then return),
// "console" (the console's size and mode), "reset" (ResetSystem with a
// platform-specific reset and data).
#include "firmware/runtime/image.h"
#include "firmware/uefi.h"

namespace {

void Print(const CHAR16 *s) { rt::gST->ConOut->OutputString(rt::gST->ConOut, const_cast<CHAR16 *>(s)); }

// Produces digits from the least significant up into buf, then copies them out reversed, so 0x3F8
// in base 16 is collected as 8, F, 3 and printed as 0x3F8. The do loop runs at least once, so zero
// prints one digit. The buffers are sized for bases 10 and 16, where a 64-bit value takes at most
// 20 digits; base 2 would overrun them.
void Number(UINT64 v, unsigned base) {
  CHAR16 buf[24];
  int n = 0;
  do {
    buf[n++] = u"0123456789ABCDEF"[v % base];
    v /= base;
  } while (v);
  CHAR16 out[26];
  int k = 0;
  if (base == 16) out[k++] = u'0', out[k++] = u'x';
  while (n) out[k++] = buf[--n];
  out[k] = 0;
  Print(out);
}
void Dec(UINT64 v) { Number(v, 10); }
void Hex(UINT64 v) { Number(v, 16); }

void Ascii(const char *s) {
  CHAR16 c[2] = {0, 0};
  for (; *s; ++s) {
    // Going through unsigned char stops sign extension where char is signed: byte 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    c[0] = CHAR16(static_cast<unsigned char>(*s));
    Print(c);
  }
}

// Prints a status by name so that expected refusals read clearly in the output. A code outside the
// table comes out in hexadecimal; EFI_OUT_OF_RESOURCES, which ShowDecompress can pass, is one of
// those.
void Status(EFI_STATUS s) {
  struct Name {
    EFI_STATUS Value;
    const CHAR16 *Text;
  };
  static const Name kNames[] = {{EFI_SUCCESS, u"SUCCESS"},
                                {EFI_INVALID_PARAMETER, u"INVALID_PARAMETER"},
                                {EFI_UNSUPPORTED, u"UNSUPPORTED"},
                                {EFI_BUFFER_TOO_SMALL, u"BUFFER_TOO_SMALL"},
                                {EFI_DEVICE_ERROR, u"DEVICE_ERROR"},
                                {EFI_NOT_FOUND, u"NOT_FOUND"},
                                {EFI_TIMEOUT, u"TIMEOUT"},
                                {EFI_WRITE_PROTECTED, u"WRITE_PROTECTED"}};
  for (const Name &n : kNames)
    if (n.Value == s) return Print(n.Text);
  Hex(s);
}

void Line(const CHAR16 *what, bool ok) {
  Print(what);
  Print(ok ? u": ok\r\n" : u": FAILED\r\n");
}

// Folds every failure into null, so callers have one thing to test. The GUID is taken by value to
// give LocateProtocol a writable object to point at.
template <class T> T *Locate(EFI_GUID guid) {
  void *p = nullptr;
  return rt::gBS->LocateProtocol(&guid, nullptr, &p) == EFI_SUCCESS ? static_cast<T *>(p) : nullptr;
}

// ---- Memory ----------------------------------------------------------------------
struct MemoryMap {
  // Plain pointer without a destructor: whoever calls ReadMap must free it, also when ReadMap
  // returned false, because the buffer may have been allocated before the second call failed.
  UINT8 *Bytes = nullptr;
  // After a successful ReadMap, Size is the number of bytes the firmware filled, not the size of
  // the allocation. Count depends on that.
  UINTN Size = 0, Key = 0, DescriptorSize = 0;
  // Steps by the descriptor size the firmware reports, not by sizeof. Firmware may use larger
  // descriptors, for example 48 bytes against a 40-byte structure, and plain array indexing would
  // then land in the middle of an entry.
  EFI_MEMORY_DESCRIPTOR *At(UINTN i) { return reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Bytes + i * DescriptorSize); }
  UINTN Count() const { return DescriptorSize ? Size / DescriptorSize : 0; }
};

// Reads the map into a new pool buffer (the caller frees Bytes).
bool ReadMap(MemoryMap &m) {
  UINT32 version = 0;
  // A size of zero makes the first call fail with EFI_BUFFER_TOO_SMALL, which is the answer that
  // carries the needed size and the descriptor size. Any other status means neither can be relied
  // on.
  m.Size = 0;
  if (rt::gBS->GetMemoryMap(&m.Size, nullptr, &m.Key, &m.DescriptorSize, &version) != EFI_BUFFER_TOO_SMALL) return false;
  m.Size += 4 * m.DescriptorSize;  // the allocation below may add descriptors
  m.Bytes = static_cast<UINT8 *>(rt::Allocate(m.Size));
  // The second call comes after the allocation, so the key and the descriptors describe the map
  // with this buffer already in it. A null buffer ends the expression before the call.
  return m.Bytes && rt::gBS->GetMemoryMap(&m.Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(m.Bytes), &m.Key,
                                          &m.DescriptorSize, &version) == EFI_SUCCESS;
}

void ShowMemory() {
  MemoryMap m;
  if (!ReadMap(m)) {
    Print(u"memory map: FAILED\r\n");
    rt::Free(m.Bytes);
    return;
  }
  Print(u"memory map: descriptor size ");
  Dec(m.DescriptorSize);
  Print(u"\r\n");
  bool ordered = true;
  UINT64 end = 0;
  bool seen[16] = {};
  bool oem = false;
  for (UINTN i = 0; i < m.Count(); ++i) {
    EFI_MEMORY_DESCRIPTOR *d = m.At(i);
    // Here end is the first address after the previous descriptor. Gaps pass, overlaps and empty
    // ranges fail: after a range at 0x1000 of 2 pages, end is 0x3000, so a start of 0x5000 is fine
    // and 0x2000 is not. Once false, the flag stays false.
    ordered = ordered && d->PhysicalStart % 4096 == 0 && d->PhysicalStart >= end && d->NumberOfPages > 0;
    end = d->PhysicalStart + d->NumberOfPages * 4096;
    // Types 0 to 15 are remembered by number for the list below. Larger ones count only in the
    // range 0x70000000 to 0x7FFFFFFF, reported together as OEM; others leave no trace in the
    // output.
    if (d->Type < 16) seen[d->Type] = true;
    else if (d->Type >= 0x70000000 && d->Type < 0x80000000) oem = true;
  }
  Line(u"memory map: ascending, page-aligned, no overlap", ordered);
  Print(u"memory map: types");
  for (UINT32 t = 0; t < 16; ++t)
    if (seen[t]) {
      Print(u" ");
      Dec(t);
    }
  if (oem) Print(u" OEM");
  Print(u"\r\n");
  // Claims room for a single descriptor although the buffer is larger, so the firmware has to
  // refuse and write the needed size into small. The map's own copy of Size stays untouched.
  UINTN small = m.DescriptorSize, key = 0, ds = 0;
  UINT32 version = 0;
  EFI_STATUS s = rt::gBS->GetMemoryMap(&small, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(m.Bytes), &key, &ds, &version);
  Line(u"memory map: a short buffer is told the size", s == EFI_BUFFER_TOO_SMALL && small > m.DescriptorSize &&
                                                          small % ds == 0);
  // Zero doubles as "no page": both the CPU I/O part and the FreePages call below test for it. The
  // page stays allocated until then because the CPU I/O checks write to it.
  EFI_PHYSICAL_ADDRESS page = 0;
  bool changed = false;
  if (rt::gBS->AllocatePages(AllocateAnyPages, EfiLoaderData, 1, &page) == EFI_SUCCESS) {
    MemoryMap after;
    changed = ReadMap(after) && after.Key != m.Key;
    rt::Free(after.Bytes);
  }
  Line(u"memory map: the key changes on allocation", changed);

  // CPU I/O 2: the page just allocated is memory of the map; this image's
  // stack is too (the arena holds it); address 0 is not.
  EFI_CPU_IO2_PROTOCOL *io = Locate<EFI_CPU_IO2_PROTOCOL>(EFI_CPU_IO2_PROTOCOL_GUID);
  if (!io || !page) {
    Print(u"cpu io: absent\r\n");
  } else {
    UINT32 w = 0x12345678, r = 0;
    // Writes through the protocol, looks at the same address directly, then reads back through the
    // protocol. The direct look catches a device that merely remembers its own writes; volatile
    // forces a real load there.
    bool ok = io->Mem.Write(io, EfiCpuIoWidthUint32, page, 1, &w) == EFI_SUCCESS &&
              *reinterpret_cast<volatile UINT32 *>(page) == 0x12345678 &&
              io->Mem.Read(io, EfiCpuIoWidthUint32, page, 1, &r) == EFI_SUCCESS && r == w;
    Line(u"cpu io: memory of the map read and written", ok);
    Print(u"cpu io: address 0 ");
    Status(io->Mem.Read(io, EfiCpuIoWidthUint32, 0, 1, &r));
    Print(u", unaligned ");
    // One byte past a page start cannot be aligned for a 4-byte access. As with address 0, the
    // status is printed without a verdict, so the expected value lives with whoever reads the
    // output.
    Status(io->Mem.Read(io, EfiCpuIoWidthUint32, page + 1, 1, &r));
    Print(u", port 0x3F8 ");
    Status(io->Io.Read(io, EfiCpuIoWidthUint8, 0x3F8, 1, &r));
    Print(u" ");
    // The port read is one byte wide, while r may still hold 0x12345678 from the memory test. The
    // mask drops those leftover upper bytes.
    Hex(r & 0xFF);
    Print(u", port 0x10000 ");
    // Port numbers are 16 bits wide, so 0x10000 is the first one past the end, after 0xFFFF.
    Status(io->Io.Read(io, EfiCpuIoWidthUint8, 0x10000, 1, &r));
    Print(u"\r\n");
  }
  if (page) rt::gBS->FreePages(page, 1);
  rt::Free(m.Bytes);
}

// ---- Serial ports ----------------------------------------------------------------
const UART_DEVICE_PATH *UartNodeOf(EFI_HANDLE h) {
  // Walks the handle's device path node by node to the first UART messaging node. The result
  // points into the firmware's own device path, so it must not be freed or changed. Null means no
  // device path, no such node or a malformed length.
  EFI_GUID g = EFI_DEVICE_PATH_PROTOCOL_GUID;
  void *p = nullptr;
  if (rt::gBS->HandleProtocol(h, &g, &p) != EFI_SUCCESS) return nullptr;
  auto *n = static_cast<const UINT8 *>(p);
  while (n[0] != END_DEVICE_PATH_TYPE) {
    if (n[0] == MESSAGING_DEVICE_PATH && n[1] == MSG_UART_DP) return reinterpret_cast<const UART_DEVICE_PATH *>(n);
    // The node length is stored low byte first and read bytewise because nodes need not be
    // aligned: bytes 0x13, 0x00 give 19.
    UINTN len = UINTN(n[2]) | UINTN(n[3]) << 8;
    // A node is at least its 4-byte header. Without this test a length of zero would keep the walk
    // on the same node forever.
    if (len < 4) return nullptr;
    n += len;
  }
  return nullptr;
}

// Prints the port's current mode next to the settings in its device path, so a change made through
// SetAttributes can be compared in both places. ShowSerial calls it before and after such a
// change.
void ShowSerialMode(UINTN index, EFI_SERIAL_IO_PROTOCOL *s, EFI_HANDLE h) {
  // Indexed by the parity value: default, none, even, odd, mark, space. Callers check the range
  // first and print a question mark beyond it.
  static const CHAR16 kParity[] = u"DNEOMS";
  static const CHAR16 *const kStop[] = {u"D", u"1", u"1.5", u"2"};
  Print(u"serial ");
  Dec(index);
  Print(u": ");
  Dec(s->Mode->BaudRate);
  CHAR16 p[3] = {u' ', s->Mode->Parity < 6 ? kParity[s->Mode->Parity] : u'?', 0};
  Print(p);
  Print(u" ");
  Dec(s->Mode->DataBits);
  Print(u" ");
  Print(s->Mode->StopBits < 4 ? kStop[s->Mode->StopBits] : u"?");
  const UART_DEVICE_PATH *u = UartNodeOf(h);
  Print(u", device path Uart(");
  if (u) {
    UINT64 baud;
    // The 8-byte baud rate may sit unaligned in the packed node, so it is copied out rather than
    // read through a pointer.
    __builtin_memcpy(&baud, &u->BaudRate, 8);
    Dec(baud);
    Print(u",");
    Dec(u->DataBits);
    CHAR16 q[3] = {u',', u->Parity < 6 ? kParity[u->Parity] : u'?', 0};
    Print(q);
    Print(u",");
    Print(u->StopBits < 4 ? kStop[u->StopBits] : u"?");
  }
  Print(u")\r\n");
}

void ShowSerial() {
  EFI_GUID g = EFI_SERIAL_IO_PROTOCOL_GUID;
  UINTN n = 0;
  EFI_HANDLE *handles = nullptr;
  if (rt::gBS->LocateHandleBuffer(ByProtocol, &g, nullptr, &n, &handles) != EFI_SUCCESS) {
    Print(u"serial: none\r\n");
    return;
  }
  Print(u"serial: ");
  Dec(n);
  Print(u" ports\r\n");
  for (UINTN i = 0; i < n; ++i) {
    EFI_SERIAL_IO_PROTOCOL *s = nullptr;
    if (rt::gBS->HandleProtocol(handles[i], &g, reinterpret_cast<void **>(&s)) != EFI_SUCCESS) continue;
    UINT32 control = 0;
    EFI_STATUS st = s->GetControl(s, &control);
    // A port whose control bits cannot be read gets one line with both statuses and skips the
    // tests below, which need a working port.
    if (st != EFI_SUCCESS) {
      Print(u"serial ");
      Dec(i);
      Print(u": GetControl ");
      Status(st);
      Print(u", SetAttributes ");
      Status(s->SetAttributes(s, 9600, 0, 0, NoParity, 8, OneStopBit));
      Print(u"\r\n");
      continue;
    }
    ShowSerialMode(i, s, handles[i]);
    Print(u"serial ");
    Dec(i);
    Print(u": 4 data bits ");
    // Three requests follow with one odd value each: too few data bits, a parity outside the
    // enumeration, and a stop bit length that does not go with 8 data bits. Their statuses are
    // printed as they come.
    Status(s->SetAttributes(s, 9600, 0, 0, NoParity, 4, OneStopBit));
    Print(u", parity 7 ");
    Status(s->SetAttributes(s, 9600, 0, 0, EFI_PARITY_TYPE(7), 8, OneStopBit));
    Print(u", 1.5 stop bits with 8 data bits ");
    Status(s->SetAttributes(s, 9600, 0, 0, NoParity, 8, OneFiveStopBits));
    Print(u"\r\n");
    Print(u"serial ");
    Dec(i);
    Print(u": 9600 E 7 1 ");
    // Passes the current FIFO depth and timeout back, so that the request changes just the line
    // settings that ShowSerialMode prints next.
    Status(s->SetAttributes(s, 9600, s->Mode->ReceiveFifoDepth, s->Mode->Timeout, EvenParity, 7, OneStopBit));
    Print(u"\r\n");
    ShowSerialMode(i, s, handles[i]);
    // Loopback: what is written comes back.
    char text[] = "ping";
    // Twice the 4 bytes sent, on purpose: the read then runs out of data, and the loopback check
    // expects EFI_TIMEOUT together with a size of 4.
    char back[8] = {};
    UINTN size = 4;
    s->SetControl(s, EFI_SERIAL_SOFTWARE_LOOPBACK_ENABLE);
    s->Write(s, &size, text);
    // Write used size as its in-out count, so it has to be set to the buffer's capacity again
    // before Read.
    size = sizeof back;
    st = s->Read(s, &size, back);
    s->SetControl(s, 0);
    Line(u"serial: loopback", st == EFI_TIMEOUT && size == 4 && back[0] == 'p' && back[3] == 'g');
    // Zeros and the default enumerators ask the driver for its own defaults, which undoes the 9600
    // E 7 1 setting.
    s->SetAttributes(s, 0, 0, 0, DefaultParity, 0, DefaultStopBits);
  }
  rt::Free(handles);
}

// ---- Console ---------------------------------------------------------------------
void ShowConsole() {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = rt::gST->ConOut;
  Print(u"console modes:");
  for (INT32 m = 0; m < out->Mode->MaxMode; ++m) {
    UINTN c = 0, r = 0;
    Print(u" ");
    Dec(UINT64(m));
    Print(u"=");
    // Mode numbers may have holes, for instance when 80x50 is not offered, so a refused mode is
    // named and the loop goes on.
    if (out->QueryMode(out, UINTN(m), &c, &r) != EFI_SUCCESS) {
      Print(u"unsupported");
      continue;
    }
    Dec(c);
    Print(u"x");
    Dec(r);
  }
  Print(u"\r\n");
}

void ShowConsoleSize() {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = rt::gST->ConOut;
  UINTN c = 0, r = 0;
  out->QueryMode(out, UINTN(out->Mode->Mode), &c, &r);
  Print(u"console: ");
  Dec(c);
  Print(u"x");
  Dec(r);
  Print(u" mode ");
  Dec(UINT64(out->Mode->Mode));
  Print(u" of ");
  Dec(UINT64(out->Mode->MaxMode));
  Print(u"\r\n");
}

// ---- Graphics --------------------------------------------------------------------
void ShowGraphics() {
  EFI_GUID g = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
  UINTN n = 0;
  EFI_HANDLE *handles = nullptr;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = nullptr;
  if (rt::gBS->LocateHandleBuffer(ByProtocol, &g, nullptr, &n, &handles) != EFI_SUCCESS ||
      rt::gBS->HandleProtocol(handles[0], &g, reinterpret_cast<void **>(&gop)) != EFI_SUCCESS) {
    Print(u"graphics: none\r\n");
    rt::Free(handles);
    return;
  }
  // Kept apart because the array is freed at once, while the EDID protocols are looked up on this
  // same handle much later.
  EFI_HANDLE display = handles[0];
  rt::Free(handles);
  Print(u"graphics modes:");
  for (UINT32 m = 0; m < gop->Mode->MaxMode; ++m) {
    UINTN size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *info = nullptr;
    if (gop->QueryMode(gop, m, &size, &info) != EFI_SUCCESS) continue;
    Print(u" ");
    Dec(info->HorizontalResolution);
    Print(u"x");
    Dec(info->VerticalResolution);
    Print(u"/");
    Dec(info->PixelFormat);
    // QueryMode allocates a fresh information block on each successful call, and the caller owns
    // it.
    rt::Free(info);
  }
  Print(u"; current ");
  Dec(gop->Mode->Mode);
  Print(u"\r\n");
  Print(u"graphics: SetMode(");
  Dec(gop->Mode->MaxMode);
  Print(u") ");
  // MaxMode is a count, so as a mode number it is one past the last valid mode and should be
  // refused.
  Status(gop->SetMode(gop, gop->Mode->MaxMode));
  Print(u", SetMode(1) ");
  Status(gop->SetMode(gop, 1));
  Print(u"\r\n");
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL green = {0, 0xC0, 0, 0}, back[2] = {};
  // Fills a 2x2 square at (5,5), then reads two pixels from (5,6), the square's second row, so the
  // fill's height is tested as well as its width.
  bool ok = gop->Blt(gop, &green, EfiBltVideoFill, 0, 0, 5, 5, 2, 2, 0) == EFI_SUCCESS &&
            gop->Blt(gop, back, EfiBltVideoToBltBuffer, 5, 6, 0, 0, 2, 1, 0) == EFI_SUCCESS &&
            back[0].Green == 0xC0 && back[1].Green == 0xC0;
  if (ok && gop->Mode->FrameBufferBase) {
    auto *fb = reinterpret_cast<volatile UINT32 *>(gop->Mode->FrameBufferBase);
    // Rows are PixelsPerScanLine apart, which can exceed the visible width. Green occupies bits 8
    // to 15 in both the RGB and the BGR 32-bit layouts, so 0x0000C000 fits either.
    ok = fb[5 * gop->Mode->Info->PixelsPerScanLine + 5] == 0x0000C000;
  }
  Line(u"graphics: Blt fill, read back and in the frame buffer", ok);
  Print(u"graphics: Blt outside the screen ");
  // The x coordinate equals the width, the first column off the screen.
  Status(gop->Blt(gop, &green, EfiBltVideoFill, 0, 0, gop->Mode->Info->HorizontalResolution, 0, 1, 1, 0));
  Print(u"\r\n");
  MemoryMap m;
  bool mmio = false;
  if (ReadMap(m))
    for (UINTN i = 0; i < m.Count(); ++i) {
      EFI_MEMORY_DESCRIPTOR *d = m.At(i);
      // The whole frame buffer must lie inside one MMIO descriptor; one split over two adjacent
      // descriptors would count as not covered.
      if (d->Type == EfiMemoryMappedIO && d->PhysicalStart <= gop->Mode->FrameBufferBase &&
          gop->Mode->FrameBufferBase + gop->Mode->FrameBufferSize <= d->PhysicalStart + d->NumberOfPages * 4096)
        mmio = true;
    }
  rt::Free(m.Bytes);
  Line(u"graphics: the frame buffer is MMIO of the memory map", mmio);
  EFI_GUID dg = EFI_EDID_DISCOVERED_PROTOCOL_GUID, ag = EFI_EDID_ACTIVE_PROTOCOL_GUID;
  EFI_EDID_DISCOVERED_PROTOCOL *disc = nullptr;
  EFI_EDID_ACTIVE_PROTOCOL *act = nullptr;
  if (rt::gBS->HandleProtocol(display, &dg, reinterpret_cast<void **>(&disc)) != EFI_SUCCESS ||
      rt::gBS->HandleProtocol(display, &ag, reinterpret_cast<void **>(&act)) != EFI_SUCCESS) {
    Print(u"edid: none\r\n");
    return;
  }
  UINT8 sum = 0;
  // The bytes of an EDID block add up to zero modulo 256, hence the 8-bit sum that is allowed to
  // wrap.
  for (UINT32 i = 0; i < 128 && i < disc->SizeOfEdid; ++i) sum = UINT8(sum + disc->Edid[i]);
  Print(u"edid: ");
  Dec(disc->SizeOfEdid);
  Print(u" bytes, preferred ");
  // The width has its low 8 bits in byte 56 and its high 4 bits in the upper half of byte 58: 1280
  // is 0x500, stored as 0x00 and 5. The height uses bytes 59 and 61 the same way.
  Dec(disc->Edid[56] | (disc->Edid[58] >> 4) << 8);
  Print(u"x");
  Dec(disc->Edid[59] | (disc->Edid[61] >> 4) << 8);
  Print(u"\r\n");
  Line(u"edid: header, checksum, active the same",
       disc->SizeOfEdid >= 128 && disc->Edid[0] == 0 && disc->Edid[1] == 0xFF && disc->Edid[7] == 0 && sum == 0 &&
           act->SizeOfEdid == disc->SizeOfEdid && __builtin_memcmp(act->Edid, disc->Edid, 128) == 0);
  gop->SetMode(gop, 0);
}

// ---- Decompression ---------------------------------------------------------------
// "abcabcabc": three literals and a match of 6 at distance 3.
UINT8 gCompressed[] = {0x0c, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x04,
                       0x28, 0x05, 0x30, 0x41, 0x37, 0x91, 0x70, 0x21, 0xb0, 0x00};

void ShowDecompress() {
  EFI_DECOMPRESS_PROTOCOL *d = Locate<EFI_DECOMPRESS_PROTOCOL>(EFI_DECOMPRESS_PROTOCOL_GUID);
  if (!d) {
    Print(u"decompress: absent\r\n");
    return;
  }
  UINT32 size = 0, scratchSize = 0;
  EFI_STATUS s = d->GetInfo(d, gCompressed, sizeof gCompressed, &size, &scratchSize);
  // One byte more than the decompressed size, for the terminator that Ascii needs.
  char *out = static_cast<char *>(rt::Allocate(size + 1));
  void *scratch = rt::Allocate(scratchSize);
  if (s == EFI_SUCCESS && out && scratch)
    s = d->Decompress(d, gCompressed, sizeof gCompressed, out, size, scratch, scratchSize);
  Print(u"decompress: ");
  Status(s);
  if (s == EFI_SUCCESS && out) {
    out[size] = 0;
    Print(u" \"");
    Ascii(out);
    Print(u"\"");
  }
  // An extra tree of 31 code lengths (its alphabet has 19 symbols).
  UINT8 bad[sizeof gCompressed];
  // The damage goes into a copy, because the truncation test below still needs the intact stream.
  __builtin_memcpy(bad, gCompressed, sizeof bad);
  bad[10] = 0xF8;
  Print(u", corrupt stream ");
  Status(out && scratch ? d->Decompress(d, bad, sizeof bad, out, size, scratch, scratchSize) : EFI_OUT_OF_RESOURCES);
  Print(u", truncated ");
  // Comes last because GetInfo may rewrite size and scratchSize, which the Decompress calls above
  // depend on.
  Status(d->GetInfo(d, gCompressed, sizeof gCompressed - 1, &size, &scratchSize));
  Print(u"\r\n");
  rt::Free(out);
  rt::Free(scratch);
}

// ---- Firmware management, adapter information -------------------------------------
void ShowFirmwareDevice() {
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL *f = Locate<EFI_FIRMWARE_MANAGEMENT_PROTOCOL>(EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID);
  if (!f) {
    Print(u"firmware management: absent\r\n");
  } else {
    UINTN size = 0, descSize = 0;
    UINT32 version = 0, package = 0;
    UINT8 count = 0;
    CHAR16 *packageName = nullptr;
    // Asks with size zero to learn the needed size. Its status is ignored; the second call decides
    // whether anything is printed.
    f->GetImageInfo(f, &size, nullptr, &version, &count, &descSize, &package, &packageName);
    auto *info = static_cast<UINT8 *>(rt::Allocate(size));
    if (info && f->GetImageInfo(f, &size, reinterpret_cast<EFI_FIRMWARE_IMAGE_DESCRIPTOR *>(info), &version,
                                &count, &descSize, &package, &packageName) == EFI_SUCCESS) {
      Print(u"firmware management: descriptor version ");
      Dec(version);
      Print(u", package ");
      Hex(package);
      Print(u" ");
      Print(packageName);
      Print(u"\r\n");
      for (UINT8 i = 0; i < count; ++i) {
        // Steps by the reported descriptor size, since the structure can grow with its version.
        auto *d = reinterpret_cast<EFI_FIRMWARE_IMAGE_DESCRIPTOR *>(info + i * descSize);
        Print(u"  image ");
        Dec(d->ImageIndex);
        Print(u" ");
        Print(d->ImageIdName);
        Print(u" version ");
        Print(d->VersionName);
        Print(u" size ");
        Dec(d->Size);
        Print(u" attributes ");
        Hex(d->AttributesSetting);
        Print(u"/");
        Hex(d->AttributesSupported);
        Print(u"\r\n");
        // The strings belong to the caller and are reachable just through the descriptors, so they
        // are freed before the info block.
        rt::Free(d->ImageIdName);
        rt::Free(d->VersionName);
      }
      rt::Free(packageName);
    }
    rt::Free(info);
  }
  EFI_ADAPTER_INFORMATION_PROTOCOL *a = Locate<EFI_ADAPTER_INFORMATION_PROTOCOL>(EFI_ADAPTER_INFORMATION_PROTOCOL_GUID);
  if (!a) {
    Print(u"adapter information: absent\r\n");
    return;
  }
  EFI_GUID *types = nullptr;
  UINTN n = 0;
  a->GetSupportedTypes(a, &types, &n);
  Print(u"adapter information: ");
  Dec(n);
  Print(u" types");
  for (UINTN i = 0; i < n; ++i) {
    void *block = nullptr;
    UINTN size = 0;
    EFI_GUID media = EFI_ADAPTER_INFO_MEDIA_STATE_GUID;
    if (a->GetInformation(a, &types[i], &block, &size) != EFI_SUCCESS) continue;
    if (types[i] == media) {
      Print(u", media state ");
      // The media state is itself an EFI_STATUS, which is why Status can print it.
      Status(static_cast<EFI_ADAPTER_INFO_MEDIA_STATE *>(block)->MediaState);
    } else {
      Print(u", a block of ");
      Dec(size);
      Print(u" bytes");
    }
    rt::Free(block);
  }
  Print(u"\r\n");
  rt::Free(types);
}

// ---- Boot manager ----------------------------------------------------------------
UINT8 *ReadVariable(const CHAR16 *name, UINTN &size) {
  // Queries the size first, then reads into a pool buffer that the caller frees. Null covers
  // absent, unreadable and out of memory; size may then be nonzero, so callers must test the
  // pointer first.
  EFI_GUID g = EFI_GLOBAL_VARIABLE;
  size = 0;
  if (rt::gRT->GetVariable(const_cast<CHAR16 *>(name), &g, nullptr, &size, nullptr) != EFI_BUFFER_TOO_SMALL)
    return nullptr;
  auto *data = static_cast<UINT8 *>(rt::Allocate(size));
  if (data && rt::gRT->GetVariable(const_cast<CHAR16 *>(name), &g, nullptr, &size, data) != EFI_SUCCESS) {
    rt::Free(data);
    return nullptr;
  }
  return data;
}

void ShowBoot() {
  UINTN size = 0;
  UINT8 *order = ReadVariable(u"BootOrder", size);
  Print(u"boot order:");
  // Needs both bytes of an entry, so an odd trailing byte is ignored.
  for (UINTN i = 0; order && i + 1 < size; i += 2) {
    UINT16 n = UINT16(order[i] | order[i + 1] << 8);
    CHAR16 name[9] = u"Boot0000";
    // Fills the digits from the right: for 0x001A, A goes to name[7] and 1 to name[6], giving
    // Boot001A.
    for (int k = 0; k < 4; ++k) name[7 - k] = u"0123456789ABCDEF"[(n >> (4 * k)) & 0xF];
    Print(u" ");
    Print(name + 4);
    UINTN optionSize = 0;
    UINT8 *option = ReadVariable(name, optionSize);
    // The smallest option has 4 bytes of attributes, 2 of path length and a 2-byte terminator for
    // an empty description.
    if (option && optionSize >= 8) {
      Print(u" \"");
      // The description starts at offset 6 (UCS-2, unaligned).
      for (UINTN at = 6; at + 1 < optionSize && (option[at] || option[at + 1]); at += 2) {
        CHAR16 c[2] = {CHAR16(option[at] | option[at + 1] << 8), 0};
        Print(c);
      }
      Print(u"\" path ");
      Dec(option[4] | option[5] << 8);
      Print(u" bytes");
    }
    rt::Free(option);
  }
  Print(u"\r\n");
  rt::Free(order);
  static const CHAR16 *const kOthers[] = {u"BootCurrent", u"DriverOrder", u"ConOut", u"ConOutDev"};
  for (const CHAR16 *name : kOthers) {
    UINT8 *v = ReadVariable(name, size);
    Print(name);
    Print(u": ");
    if (v) {
      Dec(size);
      Print(u" bytes");
    } else {
      Print(u"absent");
    }
    Print(u"\r\n");
    rt::Free(v);
  }
}

// Looks for a whole word in the load options, but not at their very start, where a shell puts the
// command name. In "app_devices.efi reset" the word is found at index 16; "resets" would not
// match.
bool HasOption(const CHAR16 *word) {
  EFI_LOADED_IMAGE_PROTOCOL *li = nullptr;
  EFI_GUID g = EFI_LOADED_IMAGE_PROTOCOL_GUID;
  if (rt::gBS->HandleProtocol(rt::gImageHandle, &g, reinterpret_cast<void **>(&li)) != EFI_SUCCESS ||
      !li->LoadOptions)
    return false;
  auto *s = static_cast<const CHAR16 *>(li->LoadOptions);
  UINTN n = li->LoadOptionsSize / 2, wl = 0;
  while (word[wl]) ++wl;
  for (UINTN i = 0; i + wl <= n; ++i) {
    UINTN k = 0;
    while (k < wl && s[i + k] == word[k]) ++k;
    // The order of the tests keeps reads in bounds: s[i + wl] is touched only when it is not past
    // the end. A zero also ends a word, as the size may include the terminator.
    if (k == wl && i > 0 && s[i - 1] == u' ' && (i + wl == n || s[i + wl] == u' ' || s[i + wl] == 0)) return true;
  }
  return false;
}

}  // namespace

EFI_STATUS ImageMain(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  if (HasOption(u"console")) {
    ShowConsoleSize();
    return EFI_SUCCESS;
  }
  if (HasOption(u"reset")) {
    // The reset string, then the GUID of the reset's kind right after it.
    struct __attribute__((packed)) {
      // Twelve characters and the terminator. The GUID has to follow the terminator directly, at
      // byte 26; without the packed attribute, alignment would move it to 28.
      CHAR16 Text[13];
      EFI_GUID Kind;
    } data = {u"devices done", {0x5e2a3b1c, 0x4d5f, 0x4a6b, {0x8c, 0x9d, 0x0e, 0x1f, 0x2a, 0x3b, 0x4c, 0x5d}}};
    Print(u"devices: reset\r\n");
    rt::gRT->ResetSystem(EfiResetPlatformSpecific, EFI_ABORTED, sizeof data, &data);
    return EFI_DEVICE_ERROR;  // not reached
  }
  // The sections report through their output alone: a line ending in FAILED does not change the
  // status returned below.
  ShowMemory();
  ShowSerial();
  ShowConsole();
  ShowGraphics();
  ShowDecompress();
  ShowFirmwareDevice();
  ShowBoot();
  Print(u"devices: done\r\n");
  return EFI_SUCCESS;
}
