// ICMP echo messages of ping: building a request and reading a reply out of
// the fragments the IPv4 child delivers.
#pragma once
#include "firmware/ip4.h"

// Type, code, checksum, identifier, sequence number and time stamp.
constexpr UINT32 kEchoHeaderSize = 12;
constexpr UINT8 kIcmpEchoRequest = 8;
constexpr UINT8 kIcmpEchoReply = 0;

// Writes an IPv4 echo request of Size bytes (at least kEchoHeaderSize) into
// Message: identifier 0, Sequence and TimeStamp in network order, zeros
// after them, the ICMP checksum.
void BuildEchoRequest(UINT8 *Message, UINT32 Size, UINT16 Sequence, UINT32 TimeStamp);

struct EchoReply {
  UINT8 Type;
  UINT8 Code;
  UINT16 Identifier;
  UINT16 Sequence;
  UINT32 TimeStamp;
  UINT32 Length;       // the message's bytes (DataLength)
  BOOLEAN ChecksumOk;  // the ICMP checksum over those bytes holds
};

// Reads the echo header of the DataLength bytes held by Fragments. FALSE
// when the message is shorter than kEchoHeaderSize, or the fragments hold
// fewer bytes than DataLength or have a null buffer.
BOOLEAN ReadEchoReply(const EFI_IP4_FRAGMENT_DATA *Fragments, UINT32 FragmentCount, UINT32 DataLength,
                      EchoReply *Reply);
