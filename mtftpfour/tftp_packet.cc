// TFTP packet codec.
#include "mtftpfour/tftp_packet.h"

// Builds read requests and takes OACK packets apart for the transfer code. SplitOackOptions yields
// pointers into the packet, which ReadDecimalOption and SameOptionName then interpret;
// BuildReadRequest strings its parts together with AppendText. No state is kept, and bounds are
// checked against the length or capacity passed in.
EFI_STATUS SplitOackOptions(const EFI_MTFTP4_PACKET *Packet, UINT32 Length, EFI_MTFTP4_OPTION *Options,
                            UINT32 Capacity, UINT32 *Count) {
  *Count = 0;
  if (!Packet || Length < 2) return EFI_INVALID_PARAMETER;
  const UINT8 *p = reinterpret_cast<const UINT8 *>(Packet);
  if ((p[0] << 8 | p[1]) != EFI_MTFTP4_OPCODE_OACK) return EFI_INVALID_PARAMETER;
  UINT32 at = 2, n = 0;
  while (at < Length) {
    const UINT32 name = at;
    while (at < Length && p[at]) ++at;
    // Empty names are refused, while an empty value passes here and fails later in
    // ReadDecimalOption.
    if (at >= Length || at == name) return EFI_PROTOCOL_ERROR;
    const UINT32 value = ++at;
    while (at < Length && p[at]) ++at;
    if (at >= Length) return EFI_PROTOCOL_ERROR;
    ++at;
    if (n < Capacity && Options) {
      Options[n].OptionStr = const_cast<UINT8 *>(p + name);
      Options[n].ValueStr = const_cast<UINT8 *>(p + value);
    }
    // Counted past Capacity too, so the caller learns the number needed.
    ++n;
  }
  *Count = n;
  if (n == 0) return EFI_NOT_FOUND;
  return n > Capacity ? EFI_BUFFER_TOO_SMALL : EFI_SUCCESS;
}

BOOLEAN ReadDecimalOption(const UINT8 *Text, UINT64 *Value) {
  if (!Text || !*Text) return FALSE;
  UINT64 v = 0;
  for (UINTN i = 0; Text[i]; ++i) {
    // The largest 64-bit value has 20 digits, so a 21st is refused, even after leading zeros.
    if (Text[i] < '0' || Text[i] > '9' || i >= 20) return FALSE;
    const UINT64 d = static_cast<UINT64>(Text[i] - '0');
    // Tested before multiplying: after 1844674407370955161 a final 5 still fits, a 6 does not.
    if (v > (~0ull - d) / 10) return FALSE;
    v = v * 10 + d;
  }
  *Value = v;
  return TRUE;
}

BOOLEAN SameOptionName(const UINT8 *A, const char *B) {
  for (;; ++A, ++B) {
    UINT8 a = *A, b = static_cast<UINT8>(*B);
    if (a >= 'A' && a <= 'Z') a = static_cast<UINT8>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<UINT8>(b + 32);
    if (a != b) return FALSE;
    if (!a) return TRUE;
  }
}

BOOLEAN AppendText(UINT8 *Out, UINT32 Capacity, UINT32 *At, const UINT8 *Text) {
  if (!Text) return FALSE;
  for (UINT32 i = 0;; ++i) {
    // On failure *At has moved and Out holds part of the text, so the caller must discard the
    // buffer.
    if (*At >= Capacity) return FALSE;
    Out[(*At)++] = Text[i];
    if (!Text[i]) return TRUE;
  }
}

BOOLEAN BuildReadRequest(UINT8 *Out, UINT32 Capacity, const UINT8 *Filename, const UINT8 *Mode,
                         const EFI_MTFTP4_OPTION *Options, UINT32 OptionCount, UINT32 *Length) {
  if (Capacity < 2) return FALSE;
  Out[0] = 0;
  Out[1] = EFI_MTFTP4_OPCODE_RRQ;
  UINT32 at = 2;
  if (!AppendText(Out, Capacity, &at, Filename) || !AppendText(Out, Capacity, &at, Mode)) return FALSE;
  for (UINT32 i = 0; i < OptionCount; ++i)
    if (!AppendText(Out, Capacity, &at, Options[i].OptionStr) || !AppendText(Out, Capacity, &at, Options[i].ValueStr))
      return FALSE;
  *Length = at;
  return TRUE;
}
