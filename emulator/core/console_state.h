// State shared by the console's output, input and terminal parts.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "emulator/core/core_state.h"
#include "emulator/core/key_decoder.h"
#include "firmware/simple_text.h"

namespace emu::core {

struct Cell {
  CHAR16 Char;
  uint8_t Attr;
};

struct KeyNotify {
  uint32_t Magic;
  EFI_KEY_DATA Key;
  EFI_KEY_NOTIFY_FUNCTION Fn;
};

struct ConsoleState {
  ConsoleFrontEnd FrontEnd = ConsoleFrontEnd::Silent;
  bool MarkAttributes = false;
  std::vector<ConsoleModeDesc> Modes;
  // Output
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Out{};
  SIMPLE_TEXT_OUTPUT_MODE OutMode{};
  uint32_t Cols = 80, Rows = 25;
  std::vector<Cell> Screen;  // Rows rows of Cols cells, a ring: screen row 0 is TopRow
  uint32_t TopRow = 0;
  // Script-mode transcript: the current line, not yet written.
  std::vector<Cell> Line;
  std::string LineBytes;  // WriteLine's output buffer, kept between lines
  bool PendingCr = false;
  int LastMarkedAttr = 0x07;
  // Terminal output not yet written.
  std::string TermOut;
  int TermRow = -1, TermCol = -1, TermAttr = -1;
  // Input
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL In{};
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL InEx{};
  KeyDecoder Decoder;
  std::string Bytes;  // read, not yet decoded
  bool Eof = false;
  uint64_t NeedMoreSince = 0;  // terminal: when an incomplete sequence started waiting
  // Script mode: stdin's keys are held back until the image first waits for
  // one, so that a countdown polling between stalls does not take them.
  bool HoldKeys = false;
  bool PolledSinceWait = false;  // a key poll found none and no wait followed
  std::deque<EFI_KEY_DATA> Keys;
  std::deque<EFI_KEY_DATA> ToNotify;  // arrived keys whose notifications have not run
  std::vector<KeyNotify *> Notifies;
  EFI_EVENT NotifyEvent = nullptr;
  EFI_HANDLE Handle = nullptr;  // ConIn, ConOut and StdErr live on one handle
  std::vector<uint8_t> DevicePath;  // the handle's device path (Machine::ConsoleDevicePath); empty: none
};
extern ConsoleState *C;

bool ScriptLike();  // script or silent: keys decoded one at a time
// Output side
void InitOutput(const Machine &m);
void ShutdownOutput();
// Input side
void InitInput(const Machine &m);
void ShutdownInput();
// Terminal
bool EnterTerminal();
void TerminalRedraw();
void TerminalFlush();
void CheckTerminalSize(uint32_t cols, uint32_t rows);
// The terminal's size in cells (stdout's window); false when unknown.
bool TerminalWindowSize(uint32_t &cols, uint32_t &rows);
void InstallCrashHandlers(bool terminal);

} // namespace emu::core
