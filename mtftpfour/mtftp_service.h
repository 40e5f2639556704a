// Records of the MTFTPv4 driver: one service per controller that carries
// the UDPv4 service binding, one child per EFI_MTFTP4_PROTOCOL instance;
// each transfer runs over a UDPv4 child of its own.
#pragma once
#include "firmware/driver_binding.h"
#include "firmware/mtftp4.h"
#include "firmware/runtime/image.h"
#include "firmware/runtime/list.h"
#include "firmware/udp4.h"

inline EFI_GUID gMtftp4ServiceBindingGuid = EFI_MTFTP4_SERVICE_BINDING_PROTOCOL_GUID;
inline EFI_GUID gMtftp4Guid = EFI_MTFTP4_PROTOCOL_GUID;
inline EFI_GUID gUdp4ServiceBindingGuid = EFI_UDP4_SERVICE_BINDING_PROTOCOL_GUID;
inline EFI_GUID gUdp4Guid = EFI_UDP4_PROTOCOL_GUID;

constexpr UINT32 kMtftpServiceTag = 0x5346544D;  // "MTFS"
constexpr UINT32 kMtftpChildTag = 0x4346544D;    // "MTFC"

struct MtftpService {
  UINT32 Tag;
  EFI_SERVICE_BINDING_PROTOCOL Binding;
  EFI_HANDLE Controller;
  EFI_HANDLE Image;
  EFI_SERVICE_BINDING_PROTOCOL *UdpBinding;
  ListEntry Children;
  UINTN ChildCount;
};

struct MtftpTransfer;

struct MtftpChild {
  UINT32 Tag;
  EFI_MTFTP4_PROTOCOL Mtftp;
  ListEntry Link;
  MtftpService *Service;
  EFI_HANDLE Handle;
  BOOLEAN Configured;
  EFI_MTFTP4_CONFIG_DATA Config;
  MtftpTransfer *Active;  // the running transfer, owned by it
};

MtftpService *MtftpServiceFromBinding(EFI_SERVICE_BINDING_PROTOCOL *Binding);
MtftpChild *MtftpChildFromProtocol(EFI_MTFTP4_PROTOCOL *Mtftp);

EFI_STATUS EFIAPI MtftpCreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle);
EFI_STATUS EFIAPI MtftpDestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle);

// The member table (mtftp_protocol.cc); AbortTransfer ends a child's
// running transfer with EFI_ABORTED (mtftp_transfer.cc).
extern const EFI_MTFTP4_PROTOCOL kMtftp4Members;
void AbortTransfer(MtftpChild *Child);
