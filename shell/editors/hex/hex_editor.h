// The hex editor: its state, the key handling and the operations behind the
// function keys and control keys, and the session that hexedit runs.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/simple_text.h"
#include "shell/editors/hex/hex_buffer.h"
#include "shell/editors/hex/hex_screen.h"

struct HexEditor {
  HexScreen Screen;
  HexBuffer Buffer;
  HexClipboard Clipboard;
  BOOLEAN ExitRequested;
  BOOLEAN RefreshAll;  // the whole screen needs drawing
};

// What the session opens first.
struct HexStartRequest {
  HexSourceKind Kind;
  const CHAR16 *Name;  // File: the file; Disk: the device
  UINT64 Offset;       // Disk: first block; Memory: address
  UINT64 Size;         // Disk: blocks; Memory: bytes
};

// Runs a whole session over the console: the screen set up, the source
// read, keys handled until Exit, the screen cleared. Messages of start-up
// failures are printed here. EFI_SUCCESS after Exit; a failed first read
// gives its status after printing its message.
EFI_STATUS RunHexEditor(const HexStartRequest &Start);

// One key: the control keys, the hexadecimal digits and editing keys, the
// cursor keys and F1 to F10. EFI_OUT_OF_RESOURCES ends the editor.
EFI_STATUS HandleHexKey(HexEditor *Editor, const EFI_INPUT_KEY &Key);

// ---- Menu operations (hex_operations.cc) --------------------------------------------
EFI_STATUS GoToOffsetCommand(HexEditor *Editor);
// EFI_SUCCESS when the buffer was written (or there was nothing to write),
// EFI_ABORTED when the user cancelled, else the failure (status message set;
// running out of memory included: it never ends the editor).
EFI_STATUS SaveBufferCommand(HexEditor *Editor);
EFI_STATUS ExitCommand(HexEditor *Editor);
EFI_STATUS OpenFileCommand(HexEditor *Editor);
EFI_STATUS OpenDiskCommand(HexEditor *Editor);
EFI_STATUS OpenMemoryCommand(HexEditor *Editor);
