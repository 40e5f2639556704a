// TFTP packets: building requests and acknowledgements, reading the
// option list of an OACK and checking option values (RFC 1350, 2347-2349,
// 7440). Pure functions over caller buffers.
#pragma once
#include "firmware/mtftp4.h"

constexpr UINT32 kTftpMaxOptions = 16;
constexpr UINT16 kTftpMinBlockSize = 8, kTftpMaxBlockSize = 65464, kTftpDefaultBlockSize = 512;

// Splits the option list of an OACK (Length bytes from its opcode) into
// name/value pairs whose strings point into Packet. EFI_INVALID_PARAMETER
// when it is no OACK or shorter than its opcode, EFI_PROTOCOL_ERROR for a
// string without its terminator or a name without a value, EFI_NOT_FOUND
// for none, EFI_BUFFER_TOO_SMALL for more than Capacity (Count tells how many).
EFI_STATUS SplitOackOptions(const EFI_MTFTP4_PACKET *Packet, UINT32 Length, EFI_MTFTP4_OPTION *Options,
                            UINT32 Capacity, UINT32 *Count);

// The decimal value of Text (digits only, at most 20 of them, no overflow).
BOOLEAN ReadDecimalOption(const UINT8 *Text, UINT64 *Value);

// ASCII comparison ignoring case, of null-terminated strings.
BOOLEAN SameOptionName(const UINT8 *A, const char *B);

// Appends a null-terminated string at Out[*At], within Capacity; FALSE
// when it does not fit.
BOOLEAN AppendText(UINT8 *Out, UINT32 Capacity, UINT32 *At, const UINT8 *Text);

// A read request: opcode, file name, mode, then the options' pairs.
// Length in *Length; FALSE when it does not fit Capacity.
BOOLEAN BuildReadRequest(UINT8 *Out, UINT32 Capacity, const UINT8 *Filename, const UINT8 *Mode,
                         const EFI_MTFTP4_OPTION *Options, UINT32 OptionCount, UINT32 *Length);
