// The text editor's file format: bytes to lines and lines back to bytes.
// ASCII files hold one character per byte; UNICODE files start with the
// byte-order mark FF FE and hold little-endian 16-bit characters. A line
// ends with LF, CR, CR LF or LF CR, or at the end of the data; each line
// keeps its ending, so unchanged lines are written back byte for byte.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/simple_file_system.h"
#include "firmware/runtime/list.h"
#include "shell/editors/text/file_buffer.h"

// Splits Size bytes of Data (untrusted) into new lines appended to Lines (an
// empty list head). Data that ends right after a line end gives a last
// empty line; empty data gives no line. *LineCount is the number of lines.
// EFI_LOAD_ERROR: a UNICODE file of odd size. On any failure Lines is left
// empty.
EFI_STATUS DecodeFileContents(const UINT8 *Data, UINTN Size, EditFileType *Type,
                              ListEntry *Lines, UINTN *LineCount);

// Writes Lines as a file of Type to File at its position: the mark for
// UNICODE, each line's text (ASCII: the low byte of each character) and,
// after every line but the last, its ending (a Default ending repeats the
// last one written, CR LF before any). Staging (StagingSize bytes, at least
// 2) collects the bytes between writes. *Written (optional) counts the bytes
// written. The first failed or short write ends it (EFI_VOLUME_FULL and
// the like; a short write is EFI_DEVICE_ERROR).
EFI_STATUS EncodeFileContents(const ListEntry *Lines, EditFileType Type, EFI_FILE_PROTOCOL *File,
                              UINT8 *Staging, UINTN StagingSize, UINT64 *Written);
