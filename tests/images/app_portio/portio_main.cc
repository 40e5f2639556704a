// app_portio: the machine's port I/O and ACPI tables as an x86 image sees
// them, one line per fact, for the system test of emulator/portio and
// emulator/acpi. Every IN/OUT/INS/OUTS form runs with its exact encoding
// (prefixes included) and its registers are checked; then the PIT, the PM
// timer, the CMOS clock, CPU I/O 2 over the same devices, and the tables.
// Load options: none (everything, then return), "dump" (write the tables
// to files on the image's volume for a disassembler), "fault" (a string
// transfer into memory outside the machine), "privileged" (a read of CR0,
// a fault that is no port I/O), "fs-outs" (OUTS with an FS override).
#include "firmware/acpi.h"
#include "firmware/cpu_io2.h"
#include "firmware/loaded_image.h"
#include "firmware/runtime/image.h"
#include "firmware/simple_file_system.h"
#include "firmware/uefi.h"

namespace {

// OutputString takes a non-const string, so the const is cast away here and callers can pass
// literals.
void Print(const CHAR16 *s) { rt::gST->ConOut->OutputString(rt::gST->ConOut, const_cast<CHAR16 *>(s)); }

// Digits come out lowest first and are then reversed behind "0x": 0x1F4 fills buf with 4, F, 1.
// The do-while makes zero print as "0x0". Sixteen digits are the most a 64-bit value needs, so
// both buffers have room.
void Hex(UINT64 v) {
  CHAR16 buf[24];
  int n = 0;
  do {
    buf[n++] = u"0123456789ABCDEF"[v % 16];
    v /= 16;
  } while (v);
  CHAR16 out[26] = {u'0', u'x'};
  int k = 2;
  while (n) out[k++] = buf[--n];
  out[k] = 0;
  Print(out);
}

// Table signatures are not zero-terminated, so each character is printed as a string of its own,
// with c[1] as its terminator.
void Ascii(const UINT8 *s, UINTN n) {
  CHAR16 c[2] = {0, 0};
  for (UINTN i = 0; i < n; ++i) {
    c[0] = CHAR16(s[i]);
    Print(c);
  }
}

void Line(const CHAR16 *what, bool ok) {
  Print(what);
  Print(ok ? u": ok\r\n" : u": FAILED\r\n");
}

// Both sides are compared as unsigned bytes, so that "\xFF" in a literal matches a 0xFF in memory
// even where char is signed.
bool Same(const void *a, const char *b, UINTN n) {
  for (UINTN i = 0; i < n; ++i)
    if (static_cast<const UINT8 *>(a)[i] != UINT8(b[i])) return false;
  return true;
}

// The sum wraps at 256. An ACPI table's checksum byte is chosen so that the sum over the whole
// table is 0, which is what the callers test.
UINT8 Sum(const void *p, UINTN n) {
  UINT8 s = 0;
  for (UINTN i = 0; i < n; ++i) s = UINT8(s + static_cast<const UINT8 *>(p)[i]);
  return s;
}

#if defined(__x86_64__)
// ---- Instruction forms -------------------------------------------------------------
struct Regs {
  // Register values going into an instruction form and, after it, the values it left behind.
  UINT64 Rax = 0, Rcx = 0, Rdx = 0, Rsi = 0, Rdi = 0;
};

// The instruction is given as raw bytes so that the assembler cannot choose another encoding. Each
// "+" operand is loaded from r and stored back, which lets the checks see every register change.
// The "memory" clobber is needed because string forms read and write buffers the compiler knows
// only as integers in Rsi and Rdi.
#define FORM(name, bytes)                                                                              \
  void name(Regs &r) {                                                                                 \
    asm volatile(bytes : "+a"(r.Rax), "+c"(r.Rcx), "+d"(r.Rdx), "+S"(r.Rsi), "+D"(r.Rdi) : : "memory"); \
  }
// In the immediate forms the last byte is the port, 0x80. Prefix 0x66 selects 16-bit operands,
// 0x67 32-bit addresses, and 0xF3 or 0xF2 repeats a string form Rcx times.
FORM(InAlImm, ".byte 0xE4, 0x80")
FORM(InAxImm, ".byte 0x66, 0xE5, 0x80")
FORM(InEaxImm, ".byte 0xE5, 0x80")
FORM(InEaxImmRexW, ".byte 0x48, 0xE5, 0x80")
FORM(OutImmAl, ".byte 0xE6, 0x80")
FORM(OutImmAx, ".byte 0x66, 0xE7, 0x80")
FORM(OutImmEax, ".byte 0xE7, 0x80")
FORM(InAlDx, ".byte 0xEC")
FORM(InAxDx, ".byte 0x66, 0xED")
FORM(InEaxDx, ".byte 0xED")
FORM(OutDxAl, ".byte 0xEE")
FORM(OutDxAx, ".byte 0x66, 0xEF")
FORM(OutDxEax, ".byte 0xEF")
FORM(Insb, ".byte 0x6C")
FORM(RepInsb, ".byte 0xF3, 0x6C")
FORM(RepneInsb, ".byte 0xF2, 0x6C")
FORM(RepInsw, ".byte 0x66, 0xF3, 0x6D")
FORM(RepInsd, ".byte 0xF3, 0x6D")
FORM(RepInsbDown, ".byte 0xFD, 0xF3, 0x6C, 0xFC")  // std; rep insb; cld
FORM(RepInsbAddr32, ".byte 0x67, 0xF3, 0x6C")
FORM(RepOutsb, ".byte 0xF3, 0x6E")
FORM(OutswDs, ".byte 0x3E, 0x66, 0x6F")
FORM(Outsd, ".byte 0x6F")
FORM(RepOutsdDown, ".byte 0xFD, 0xF3, 0x6F, 0xFC")
FORM(FsOutsb, ".byte 0x64, 0x6E")
FORM(ReadCr0, ".byte 0x0F, 0x20, 0xC0")  // mov rax, cr0

UINT8 InByte(UINT16 port) {
  Regs r;
  r.Rdx = port;
  InAlDx(r);
  return UINT8(r.Rax);
}
void OutByte(UINT16 port, UINT8 v) {
  Regs r;
  r.Rdx = port;
  r.Rax = v;
  OutDxAl(r);
}
UINT32 InDword(UINT16 port) {
  Regs r;
  r.Rdx = port;
  InEaxDx(r);
  return UINT32(r.Rax);
}

// The checks share state: port 0x80 keeps the last byte written to it, and many steps read what an
// earlier one left there, so their order matters.
void Forms() {
  Regs r;
  r.Rax = 0x5A;
  OutImmAl(r);
  // An 8-bit IN replaces AL only, so the seven bytes above it must survive.
  r.Rax = 0x1122334455667700ULL;
  InAlImm(r);
  Line(u"in al, imm8 after out imm8, al (upper bits kept)", r.Rax == 0x112233445566775AULL);
  // AL takes 0x5A from port 0x80 and AH takes 0xFF from port 0x81, giving 0xFF5A. Bits 16 to 63
  // stay, as for any 16-bit register write.
  r.Rax = 0x1122334455667788ULL;
  InAxImm(r);
  Line(u"in ax, imm8: port 0x81 decodes nothing", r.Rax == 0x112233445566FF5AULL);
  // Starting from all ones makes the clearing visible: a 32-bit result is zero-extended into RAX.
  r.Rax = ~0ULL;
  InEaxImm(r);
  Line(u"in eax, imm8 clears the upper half", r.Rax == 0xFFFFFF5AULL);
  // Only the low byte, 0x44, reaches port 0x80; 0x12 goes to port 0x81 and is lost. REX.W does not
  // widen the read, so four bytes arrive and the upper half is cleared.
  r.Rax = 0x1244;
  OutImmAx(r);
  r.Rax = ~0ULL;
  InEaxImmRexW(r);
  Line(u"out imm8, ax; REX.W in eax, imm8", r.Rax == 0xFFFFFF44ULL);
  r.Rax = 0xAABBCC21;
  OutImmEax(r);
  Line(u"out imm8, eax", InByte(0x80) == 0x21);
  r = Regs{};
  r.Rdx = 0xFFFF0080;  // only DX names the port
  r.Rax = 0x33;
  OutDxAl(r);
  r.Rax = 0;
  InAlDx(r);
  Line(u"out dx, al; in al, dx", r.Rax == 0x33);
  // 0x66 stays in port 0x80, and the upper byte reads back as 0xFF instead of 0x77.
  r.Rax = 0x7766;
  OutDxAx(r);
  InAxDx(r);
  Line(u"out dx, ax; in ax, dx", r.Rax == 0xFF66);
  r.Rax = 0x01020304;
  OutDxEax(r);
  InEaxDx(r);
  Line(u"out dx, eax; in eax, dx", r.Rax == 0xFFFFFF04);

  r = Regs{};
  r.Rdx = 0x110;
  InAlDx(r);
  bool none = r.Rax == 0xFF;
  r.Rdx = 0x3F8;
  InEaxDx(r);
  none = none && r.Rax == 0xFFFFFFFF;
  r.Rdx = 0xFFFF;
  // The 32-bit read before left ones in EAX, and a 16-bit read keeps the bits above AX, so they
  // are cleared for the comparison with 0xFFFF.
  r.Rax = 0;
  InAxDx(r);  // the second byte lies past the port space
  none = none && r.Rax == 0xFFFF;
  r.Rdx = 0x110;
  r.Rax = 0x12;
  OutDxAl(r);
  Line(u"ports without a device: all ones, writes dropped", none && InByte(0x110) == 0xFF);

  // String forms through port 0x80 (a byte register; 0x81-0x83 decode nothing).
  UINT8 buf[16] = {'A', 'B', 'C'};
  r = Regs{};
  r.Rdx = 0x80;
  r.Rsi = UINT64(buf);
  // All three bytes go to the same port, one after another, so the last one, 'C', is what remains.
  // The string reads below depend on it.
  r.Rcx = 3;
  RepOutsb(r);
  Line(u"rep outsb", InByte(0x80) == 'C' && r.Rsi == UINT64(buf) + 3 && r.Rcx == 0);
  r.Rdi = UINT64(buf);
  r.Rcx = 4;
  RepInsb(r);
  Line(u"rep insb", Same(buf, "CCCC", 4) && r.Rdi == UINT64(buf) + 4 && r.Rcx == 0);
  r.Rdi = UINT64(buf);
  // With a zero count neither memory nor Rdi may change.
  r.Rcx = 0;
  RepInsb(r);
  Line(u"rep insb with rcx 0 moves nothing", r.Rdi == UINT64(buf));
  // Rdi still points at buf. The single insb ignores Rcx and moves it to buf + 1, then two
  // repeated ones bring it to buf + 3.
  buf[0] = 0;
  Insb(r);
  r.Rcx = 2;
  RepneInsb(r);
  Line(u"insb, repne insb", Same(buf, "CCC", 3) && r.Rdi == UINT64(buf) + 3 && r.Rcx == 0);
  r.Rdi = UINT64(buf);
  // Each word is 'C' from port 0x80 and 0xFF from port 0x81, so two words fill four bytes.
  r.Rcx = 2;
  RepInsw(r);
  Line(u"rep insw", Same(buf, "C\xFF" "C\xFF", 4) && r.Rdi == UINT64(buf) + 4);
  r.Rdi = UINT64(buf);
  r.Rcx = 2;
  RepInsd(r);
  Line(u"rep insd", Same(buf, "C\xFF\xFF\xFF" "C\xFF\xFF\xFF", 8) && r.Rdi == UINT64(buf) + 8);
  for (UINT8 &b : buf) b = 0;
  // The bytes land at offsets 3, 2, 1 and 0, leaving Rdi one below buf. buf[4] staying 0 shows
  // that nothing was written upwards.
  r.Rdi = UINT64(buf) + 3;
  r.Rcx = 4;
  RepInsbDown(r);
  Line(u"std; rep insb walks down", Same(buf, "CCCC\0", 5) && r.Rdi == UINT64(buf) - 1);
  // The word in memory is 0x1234, and its low byte 0x34 is what port 0x80 keeps. Rcx must stay 7,
  // since without a repeat prefix it is no counter.
  buf[0] = 0x34;
  buf[1] = 0x12;
  r.Rsi = UINT64(buf);
  r.Rcx = 7;
  OutswDs(r);
  Line(u"ds: outsw (no rep)", InByte(0x80) == 0x34 && r.Rsi == UINT64(buf) + 2 && r.Rcx == 7);
  buf[4] = 0x99;
  r.Rsi = UINT64(buf) + 4;
  Outsd(r);
  Line(u"outsd", InByte(0x80) == 0x99 && r.Rsi == UINT64(buf) + 8);
  // The dword at buf + 4 goes out first and the one at buf last, so the port ends with 0x61. Two
  // steps of 4 down from buf + 4 leave Rsi at buf - 4.
  buf[0] = 0x61;
  buf[4] = 0x62;
  r.Rsi = UINT64(buf) + 4;
  r.Rcx = 2;
  RepOutsdDown(r);
  Line(u"std; rep outsd walks down", InByte(0x80) == 0x61 && r.Rsi == UINT64(buf) - 4 && r.Rcx == 0);
  // A pool buffer: the arena lies below 4 GiB when its usual range is free.
  auto *low = static_cast<UINT8 *>(rt::AllocateZero(4));
  if (!low || UINT64(low) >> 32) {
    Print(u"addr32 rep insb: no memory below 4 GiB\r\n");
  } else {
    // Port 0x80 still holds 0x61, hence the 'a' bytes expected below. Writing EDI and ECX clears
    // the upper halves, so the full registers must end as low + 2 and 0.
    r.Rdi = UINT64(low) | 0xDEAD00000000ULL;  // EDI alone is the address
    r.Rcx = 0xFFFFFFFF00000002ULL;            // ECX alone is the count
    RepInsbAddr32(r);
    Line(u"addr32 rep insb uses ecx and edi", Same(low, "aa\0", 3) && r.Rdi == UINT64(low) + 2 && r.Rcx == 0);
  }
  rt::Free(low);
}

// ---- Devices -------------------------------------------------------------------------
void Pit() {
  // Channel 2, gated through port 0x61, in mode 0 for 1193 ticks (1 ms):
  // its output (bit 5) rises once the count has run out.
  OutByte(0x61, UINT8((InByte(0x61) & ~0x02) | 0x01));
  // Channel 2, low byte then high byte, mode 0, binary. The count must follow in that order: 1193
  // is 0x04A9, so 0xA9 and then 0x04.
  OutByte(0x43, 0xB0);
  OutByte(0x42, 1193 & 0xFF);
  OutByte(0x42, 1193 >> 8);
  // In mode 0 the output is low from programming until the count expires, so it has to be sampled
  // before the wait.
  bool lowFirst = !(InByte(0x61) & 0x20);
  // The poll limit turns an output that never rises into a FAILED line instead of a hang.
  UINTN polls = 0;
  while (!(InByte(0x61) & 0x20) && polls < 100000) ++polls;
  Line(u"pit: channel 2 output rises after its count", lowFirst && polls < 100000);
  OutByte(0x43, 0xE8);  // read-back: status of channel 2
  Print(u"pit: channel 2 status ");
  Hex(InByte(0x42));
  Print(u"\r\n");
  // Latching freezes the count, so that the two bytes read next belong to the same value. They are
  // read in separate statements because the order within one expression is not fixed.
  OutByte(0x43, 0x00);  // latch channel 0
  UINT16 a = InByte(0x40);
  a = UINT16(a | InByte(0x40) << 8);
  OutByte(0x43, 0x00);
  UINT16 b = InByte(0x40);
  b = UINT16(b | InByte(0x40) << 8);
  Line(u"pit: channel 0 counts down", a != b);
  // Drops the gate of channel 2 and keeps the speaker data bit off.
  OutByte(0x61, UINT8(InByte(0x61) & ~0x03));
}

// Port 0x70 selects the register that port 0x71 then reads, so no other CMOS access may come
// between the two.
UINT8 Cmos(UINT8 index) {
  OutByte(0x70, index);
  return InByte(0x71);
}
// One decimal digit per nibble: 0x59 gives 5 * 10 + 9 = 59.
UINT8 Bcd(UINT8 v) { return UINT8((v >> 4) * 10 + (v & 15)); }

// Compares the CMOS clock with GetTime, first in BCD and then in binary mode, and puts BCD back
// before testing a RAM byte.
void Rtc() {
  Print(u"cmos: status B ");
  Hex(Cmos(0x0B));
  Print(u"\r\n");
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The registers are read between two GetTime calls. If the second changed meanwhile, they may
    // mix two times, so the attempt is repeated, up to three times.
    EFI_TIME t{};
    rt::gRT->GetTime(&t, nullptr);
    UINT8 sec = Bcd(Cmos(0)), min = Bcd(Cmos(2)), hour = Bcd(Cmos(4)), day = Bcd(Cmos(7)), month = Bcd(Cmos(8));
    // Register 0x32 holds the century: 0x20 there and 0x25 in register 9 give 2025.
    UINT32 year = Bcd(Cmos(0x32)) * 100U + Bcd(Cmos(9));
    EFI_TIME u{};
    rt::gRT->GetTime(&u, nullptr);
    if (t.Second != u.Second) continue;
    Line(u"cmos: the clock GetTime gives, in BCD", sec == t.Second && min == t.Minute && hour == t.Hour &&
                                                        day == t.Day && month == t.Month && year == t.Year);
    break;
  }
  OutByte(0x70, 0x0B);
  OutByte(0x71, 0x06);  // binary, 24-hour
  EFI_TIME t{};
  rt::gRT->GetTime(&t, nullptr);
  Line(u"cmos: binary mode", Cmos(8) == t.Month && Cmos(0x32) == t.Year / 100);
  // Back to BCD, still with 24-hour time.
  OutByte(0x70, 0x0B);
  OutByte(0x71, 0x02);
  OutByte(0x70, 0x40);
  OutByte(0x71, 0xA5);
  Line(u"cmos: RAM keeps a byte", Cmos(0x40) == 0xA5);
}

// The port comes from the FADT, so Find must have succeeded first. io may be null; the protocol's
// lines then report FAILED without calling it.
void PmTimer(UINT16 port, EFI_CPU_IO2_PROTOCOL *io) {
  UINT32 a = InDword(port), b = InDword(port);
  // Unsigned subtraction survives a 32-bit wrap: 0xFFFFFFF0 followed by 0x10 gives 0x20. At the
  // timer's 3.579545 MHz, 100 ticks are about 28 microseconds.
  Line(u"pm timer: moves", b != a && b - a < 100);
  Regs r;
  r.Rdx = port;
  // Only AX may change, so the 48 bits above it must still be ones afterwards.
  r.Rax = ~0ULL;
  InAxDx(r);
  Line(u"pm timer: 16-bit read", (r.Rax >> 16) == 0xFFFFFFFFFFFFULL);
  UINT32 c = 0;
  bool ok = io && io->Io.Read(io, EfiCpuIoWidthUint32, port, 1, &c) == EFI_SUCCESS;
  UINT32 d = InDword(port);
  Line(u"cpu io: reads the same pm timer", ok && c - b < 100 && d - c < 100 && d != c);
  // One byte travels each way, protocol to IN and OUT to protocol, to show that both paths reach
  // the same device.
  UINT8 code = 0x7E, back = 0;
  ok = io && io->Io.Write(io, EfiCpuIoWidthUint8, 0x80, 1, &code) == EFI_SUCCESS;
  Line(u"cpu io: port 0x80 written, read with in", ok && InByte(0x80) == 0x7E);
  OutByte(0x80, 0x3C);
  ok = io && io->Io.Read(io, EfiCpuIoWidthUint8, 0x80, 1, &back) == EFI_SUCCESS;
  Line(u"cpu io: port 0x80 written with out, read", ok && back == 0x3C);
}
#endif

// ---- ACPI -----------------------------------------------------------------------------
ACPI_RSDP *FindRsdp(EFI_GUID g) {
  // The GUIDs are compared byte by byte, and the first matching entry wins. The result is null
  // when no entry matches.
  for (UINTN i = 0; i < rt::gST->NumberOfTableEntries; ++i) {
    EFI_CONFIGURATION_TABLE &t = rt::gST->ConfigurationTable[i];
    bool same = true;
    for (UINTN k = 0; k < sizeof g; ++k)
      same = same && reinterpret_cast<UINT8 *>(&t.VendorGuid)[k] == reinterpret_cast<UINT8 *>(&g)[k];
    if (same) return static_cast<ACPI_RSDP *>(t.VendorTable);
  }
  return nullptr;
}

// Pointers into the firmware's own tables, filled by Find and not owned here. A table that was not
// found stays null.
struct Tables {
  ACPI_RSDP *Rsdp = nullptr;
  ACPI_DESCRIPTION_HEADER *Xsdt = nullptr, *Rsdt = nullptr, *Dsdt = nullptr, *Madt = nullptr;
  ACPI_FADT *Fadt = nullptr;
  ACPI_FACS *Facs = nullptr;
};

ACPI_DESCRIPTION_HEADER *At(UINT64 a) { return reinterpret_cast<ACPI_DESCRIPTION_HEADER *>(UINTN(a)); }

// Follows the RSDP to the XSDT, the XSDT to the FADT and MADT, and the FADT to the DSDT and FACS,
// checking each on the way. It returns false without an RSDP or FADT, because Dump and PmTimer's
// caller dereference t.Fadt.
bool Find(Tables &t) {
  t.Rsdp = FindRsdp(EFI_ACPI_20_TABLE_GUID);
  ACPI_RSDP *v1 = FindRsdp(ACPI_10_TABLE_GUID);
  if (!t.Rsdp) {
    Print(u"acpi: no tables\r\n");
    return false;
  }
  Line(u"acpi: the 1.0 and 2.0 GUIDs name one RSDP", v1 == t.Rsdp);
  // The first checksum covers the 20 bytes of the ACPI 1.0 structure, the second the full length
  // of the extended one.
  Line(u"acpi: RSDP revision 2, both checksums", Same(t.Rsdp->Signature, "RSD PTR ", 8) && t.Rsdp->Revision == 2 &&
                                                     Sum(t.Rsdp, 20) == 0 && Sum(t.Rsdp, t.Rsdp->Length) == 0);
  t.Xsdt = At(t.Rsdp->XsdtAddress);
  t.Rsdt = t.Rsdp->RsdtAddress ? At(t.Rsdp->RsdtAddress) : nullptr;
  Line(u"acpi: XSDT checksum", Same(t.Xsdt->Signature, "XSDT", 4) && Sum(t.Xsdt, t.Xsdt->Length) == 0);
  // Entries of 8 bytes follow the 36-byte header: a length of 60 means (60 - 36) / 8 = 3 tables.
  UINTN n = (t.Xsdt->Length - sizeof *t.Xsdt) / 8;
  auto *entries = reinterpret_cast<UINT8 *>(t.Xsdt + 1);
  Print(u"acpi: XSDT lists");
  for (UINTN i = 0; i < n; ++i) {
    UINT64 a;
    // The entries begin at offset 36, which is no multiple of 8, so they are copied out instead of
    // read through a UINT64 pointer.
    __builtin_memcpy(&a, entries + 8 * i, 8);
    ACPI_DESCRIPTION_HEADER *h = At(a);
    Print(u" ");
    Ascii(h->Signature, 4);
    if (Sum(h, h->Length)) Print(u"(bad checksum)");
    if (Same(h->Signature, "FACP", 4)) t.Fadt = reinterpret_cast<ACPI_FADT *>(h);
    if (Same(h->Signature, "APIC", 4)) t.Madt = h;
    if (t.Rsdt) {
      // The RSDT holds 32-bit addresses. It is expected to name the same tables in the same order,
      // so one index serves both.
      UINT32 r;
      __builtin_memcpy(&r, reinterpret_cast<UINT8 *>(t.Rsdt + 1) + 4 * i, 4);
      if (r != a) Print(u"(RSDT differs)");
    }
  }
  Print(u"\r\n");
  if (t.Rsdt) Line(u"acpi: RSDT checksum", Same(t.Rsdt->Signature, "RSDT", 4) && Sum(t.Rsdt, t.Rsdt->Length) == 0);
  if (!t.Fadt) return false;
  // The 64-bit fields are followed, and the checks below require the 32-bit ones to agree.
  t.Dsdt = At(t.Fadt->XDsdt);
  t.Facs = reinterpret_cast<ACPI_FACS *>(UINTN(t.Fadt->XFirmwareCtrl));
  Line(u"acpi: DSDT checksum", Same(t.Dsdt->Signature, "DSDT", 4) && Sum(t.Dsdt, t.Dsdt->Length) == 0 &&
                                   t.Fadt->Dsdt == t.Fadt->XDsdt);
  Line(u"acpi: FACS 64-byte aligned", t.Facs && Same(t.Facs->Signature, "FACS", 4) && t.Facs->Length == 64 &&
                                          (UINTN(t.Facs) & 63) == 0 && t.Fadt->FirmwareCtrl == t.Fadt->XFirmwareCtrl);
  Print(u"acpi: FADT revision ");
  Hex(t.Fadt->Header.Revision);
  Print(u", PM timer port ");
  Hex(t.Fadt->PmTmrBlk);
  Print(t.Fadt->Flags & ACPI_FADT_TMR_VAL_EXT ? u" (32 bits)" : u" (24 bits)");
  Print(u", PM1a control ");
  Hex(t.Fadt->Pm1aCntBlk);
  Print(u", century ");
  Hex(t.Fadt->Century);
  Print(u"\r\n");
  Line(u"acpi: X_PM_TMR_BLK names the same port",
       t.Fadt->XPmTmrBlk.AddressSpaceId == ACPI_ADDRESS_SPACE_SYSTEM_IO && t.Fadt->XPmTmrBlk.Address == t.Fadt->PmTmrBlk &&
           t.Fadt->XPmTmrBlk.RegisterBitWidth == 32);
  if (t.Madt) {
    UINTN cpus = 0, ioapics = 0;
    auto *p = reinterpret_cast<UINT8 *>(t.Madt) + sizeof(ACPI_MADT);
    auto *end = reinterpret_cast<UINT8 *>(t.Madt) + t.Madt->Length;
    // Each MADT entry starts with a type byte and a length byte. A length under 2 ends the walk,
    // since 0 would never advance, and so does an entry reaching past the table.
    while (p + 2 <= end && p[1] >= 2 && p + p[1] <= end) {
      cpus += p[0] == ACPI_MADT_TYPE_LOCAL_APIC;
      ioapics += p[0] == ACPI_MADT_TYPE_IO_APIC;
      p += p[1];
    }
    Print(u"acpi: MADT ");
    Hex(cpus);
    Print(u" local APICs, ");
    Hex(ioapics);
    Print(u" I/O APIC\r\n");
  }
  return true;
}

// Write updates the size through its pointer, which changes only this function's copy. The file is
// closed whether or not the write succeeded.
EFI_STATUS WriteFile(EFI_FILE_PROTOCOL *root, const CHAR16 *name, const void *data, UINTN size) {
  EFI_FILE_PROTOCOL *f = nullptr;
  EFI_STATUS s = root->Open(root, &f, const_cast<CHAR16 *>(name),
                            EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0);
  if (EFI_ERROR(s)) return s;
  s = f->Write(f, &size, const_cast<void *>(data));
  f->Close(f);
  return s;
}

// Goes from the image to its device, the device's file system and the root directory, each step
// only if the one before succeeded. t must come from a successful Find.
EFI_STATUS Dump(EFI_HANDLE image, const Tables &t) {
  EFI_GUID lg = EFI_LOADED_IMAGE_PROTOCOL_GUID, fg = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
  EFI_LOADED_IMAGE_PROTOCOL *li = nullptr;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *fs = nullptr;
  EFI_FILE_PROTOCOL *root = nullptr;
  EFI_STATUS s = rt::gBS->HandleProtocol(image, &lg, reinterpret_cast<void **>(&li));
  if (!EFI_ERROR(s)) s = rt::gBS->HandleProtocol(li->DeviceHandle, &fg, reinterpret_cast<void **>(&fs));
  if (!EFI_ERROR(s)) s = fs->OpenVolume(fs, &root);
  if (EFI_ERROR(s)) return s;
  // Find can succeed without an RSDT or MADT, hence the null tests for their sizes; rows with a
  // null table are skipped below.
  struct {
    const CHAR16 *Name;
    const void *Table;
    UINTN Size;
  } files[] = {{u"xsdt.dat", t.Xsdt, t.Xsdt->Length},
               {u"rsdt.dat", t.Rsdt, t.Rsdt ? t.Rsdt->Length : 0},
               {u"facp.dat", t.Fadt, t.Fadt->Header.Length},
               {u"dsdt.dat", t.Dsdt, t.Dsdt->Length},
               {u"facs.dat", t.Facs, t.Facs->Length},
               {u"apic.dat", t.Madt, t.Madt ? t.Madt->Length : 0}};
  for (auto &f : files)
    if (f.Table && !EFI_ERROR(s)) s = WriteFile(root, f.Name, f.Table, f.Size);
  root->Close(root);
  Print(EFI_ERROR(s) ? u"dump: FAILED\r\n" : u"dump: done\r\n");
  return s;
}

// Only the first word after the image name counts. LoadOptionsSize is in bytes and the text may
// lack a terminator, so each index is tested against n. The word must end at a blank, a zero or
// the end: "dumpx" does not match "dump".
bool Option(EFI_HANDLE image, const char *word) {
  EFI_GUID lg = EFI_LOADED_IMAGE_PROTOCOL_GUID;
  EFI_LOADED_IMAGE_PROTOCOL *li = nullptr;
  if (rt::gBS->HandleProtocol(image, &lg, reinterpret_cast<void **>(&li)) != EFI_SUCCESS || !li->LoadOptions)
    return false;
  // "NAME word": the word after the first blank.
  auto *s = static_cast<const CHAR16 *>(li->LoadOptions);
  UINTN n = li->LoadOptionsSize / 2, i = 0;
  while (i < n && s[i] && s[i] != u' ') ++i;
  if (i >= n || s[i] != u' ') return false;
  ++i;
  UINTN k = 0;
  for (; word[k]; ++k)
    if (i + k >= n || s[i + k] != CHAR16(word[k])) return false;
  return i + k >= n || s[i + k] == 0 || s[i + k] == u' ';
}

}  // namespace

EFI_STATUS ImageMain(EFI_HANDLE image, EFI_SYSTEM_TABLE *) {
  Tables t;
  bool tables = false;
  // Stands outside the x86-64 block, so the tables can be dumped on other architectures too.
  if (Option(image, "dump")) return Find(t) ? Dump(image, t) : EFI_NOT_FOUND;
#if defined(__x86_64__)
  Regs r;
  if (Option(image, "fault")) {
    Print(u"portio: rep insb into memory outside the machine\r\n");
    // The transfer would write addresses 8 to 11. The return after it is reached only if execution
    // continues past the instruction.
    r.Rdx = 0x80;
    r.Rdi = 0x8;
    r.Rcx = 4;
    RepInsb(r);
    return EFI_ABORTED;
  }
  if (Option(image, "privileged")) {
    Print(u"portio: mov rax, cr0\r\n");
    ReadCr0(r);
    return EFI_ABORTED;
  }
  if (Option(image, "fs-outs")) {
    Print(u"portio: fs: outsb\r\n");
    r.Rdx = 0x80;
    FsOutsb(r);
    return EFI_ABORTED;
  }
  Forms();
  Pit();
  Rtc();
#endif
  tables = Find(t);
#if defined(__x86_64__)
  EFI_GUID g = EFI_CPU_IO2_PROTOCOL_GUID;
  EFI_CPU_IO2_PROTOCOL *io = nullptr;
  // If the protocol is absent io stays null, which PmTimer accepts.
  rt::gBS->LocateProtocol(&g, nullptr, reinterpret_cast<void **>(&io));
  if (tables) PmTimer(UINT16(t.Fadt->PmTmrBlk), io);
#endif
  (void)tables;
  Print(u"portio: done\r\n");
  return EFI_SUCCESS;
}
