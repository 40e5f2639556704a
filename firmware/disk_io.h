// Disk I/O protocol and disk I/O 2.
#pragma once
#include "uefi_base.h"

// These two GUIDs lead to structs with different layouts, so a pointer obtained under one must not
// be cast to the other: the slot after Revision is ReadDisk here but Cancel in disk I/O 2.
#define EFI_DISK_IO_PROTOCOL_GUID \
  {0xce345171, 0xba0b, 0x11d2, {0x8e, 0x4f, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}}
#define EFI_DISK_IO2_PROTOCOL_GUID \
  {0x151c8eae, 0x7f2c, 0x472c, {0x9e, 0x54, 0x98, 0x28, 0x19, 0x4f, 0x6a, 0x88}}

#define EFI_DISK_IO_PROTOCOL_REVISION 0x00010000ULL
#define EFI_DISK_IO2_PROTOCOL_REVISION 0x00020000ULL

struct EFI_DISK_IO_PROTOCOL;
// Offset and BufferSize are both in bytes, not blocks, so a request may start and end in the
// middle of a block.
typedef EFI_STATUS(EFIAPI *EFI_DISK_READ)(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId,
                                          UINT64 Offset, UINTN BufferSize, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_DISK_WRITE)(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId,
                                           UINT64 Offset, UINTN BufferSize, VOID *Buffer);

struct EFI_DISK_IO_PROTOCOL {
  UINT64 Revision;
  EFI_DISK_READ ReadDisk;
  EFI_DISK_WRITE WriteDisk;
};

// ---- Disk I/O 2 -------------------------------------------------------------
struct EFI_DISK_IO2_TOKEN {
  // A null Event makes the request blocking; otherwise it is signaled on completion, and the token
  // and data buffer must stay valid until then.
  EFI_EVENT Event;
  // Meaningful only once Event has been signaled; the status returned by ReadDiskEx, WriteDiskEx
  // or FlushDiskEx tells only whether the request was accepted.
  EFI_STATUS TransactionStatus;
};

struct EFI_DISK_IO2_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_DISK_CANCEL_EX)(EFI_DISK_IO2_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_DISK_READ_EX)(EFI_DISK_IO2_PROTOCOL *This, UINT32 MediaId,
                                             UINT64 Offset, EFI_DISK_IO2_TOKEN *Token,
                                             UINTN BufferSize, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_DISK_WRITE_EX)(EFI_DISK_IO2_PROTOCOL *This, UINT32 MediaId,
                                              UINT64 Offset, EFI_DISK_IO2_TOKEN *Token,
                                              UINTN BufferSize, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_DISK_FLUSH_EX)(EFI_DISK_IO2_PROTOCOL *This,
                                              EFI_DISK_IO2_TOKEN *Token);

struct EFI_DISK_IO2_PROTOCOL {
  UINT64 Revision;
  EFI_DISK_CANCEL_EX Cancel;
  EFI_DISK_READ_EX ReadDiskEx;
  EFI_DISK_WRITE_EX WriteDiskEx;
  EFI_DISK_FLUSH_EX FlushDiskEx;
};
