// One TFTP read (or the option query of GetInfo) of an MTFTPv4 child over
// a UDPv4 child of its own: request, option acknowledgement, data blocks
// with windowed acknowledgements, retransmission on timeout.
#pragma once
#include "mtftpfour/mtftp_service.h"

struct TransferRequest {
  EFI_MTFTP4_TOKEN *Token;  // ReadFile's; null for GetInfo
  const UINT8 *Filename;
  const UINT8 *Mode;        // null: "octet"
  UINT32 OptionCount;
  const EFI_MTFTP4_OPTION *Options;
  const EFI_MTFTP4_OVERRIDE_DATA *Override;
  // GetInfo: the first answer (OACK, DATA or ERROR) is copied into a new
  // pool block *InfoPacket (the caller's) of *InfoLength bytes.
  EFI_MTFTP4_PACKET **InfoPacket;
  UINT32 *InfoLength;
};

// Starts a transfer on Child (which must have none running). With a token
// that has an event the call returns at once and the event is signalled at
// the end; otherwise it returns when the transfer ended, with its status.
EFI_STATUS RunTransfer(MtftpChild *Child, const TransferRequest &Request);

// Drives the running transfer's UDPv4 child once (Poll).
EFI_STATUS PollTransfer(MtftpChild *Child);
