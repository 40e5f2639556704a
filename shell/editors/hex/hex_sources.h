// Reading the hex editor's buffer from a file, a range of disk blocks or a
// range of memory, and writing it back.
//
// A load reads into new bytes and replaces the buffer's contents only when
// it worked; otherwise the buffer is left as it was and the status message
// tells why. EFI_OUT_OF_RESOURCES ends the editor (nothing said). Quiet
// suppresses "%d Lines Read".
#pragma once
#include "firmware/uefi_base.h"
#include "shell/editors/hex/hex_buffer.h"

// An existing file's bytes, or an empty buffer for a name that does not
// exist yet (nothing is created until it is saved).
EFI_STATUS LoadHexFile(HexBuffer *Buffer, const CHAR16 *Name, BOOLEAN Quiet);
// BlockCount blocks from FirstBlock of the block device mapped as Device
// ("blk0:" or "blk0"): the whole range must lie on the device.
EFI_STATUS LoadHexDisk(HexBuffer *Buffer, const CHAR16 *Device, UINT64 FirstBlock, UINT64 BlockCount,
                       BOOLEAN Quiet);
// Size bytes from Offset: a range that ends by 0xFFFFFFFF and that the
// firmware's memory map describes.
EFI_STATUS LoadHexMemory(HexBuffer *Buffer, UINT64 Offset, UINT64 Size, BOOLEAN Quiet);

// The bytes as the file Name (the old file kept until its new copy is
// complete); the buffer takes the name. "%d Lines Wrote" on success.
EFI_STATUS SaveHexFile(HexBuffer *Buffer, const CHAR16 *Name);
// The bytes back to the blocks or memory they came from; refused while the
// size differs from the range read.
EFI_STATUS SaveHexDisk(HexBuffer *Buffer);
EFI_STATUS SaveHexMemory(HexBuffer *Buffer);
