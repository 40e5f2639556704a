// While an editor has the whole screen, the shell's console features that
// act on output or on keys are off: the Ctrl-S pause notification (Ctrl-S
// saves in the editors) and page breaks (-b), whose prompt would take the
// editor's keys. They are as they were again when the editor ends.
#pragma once
#include "firmware/uefi_base.h"

class ConsoleTakeover {
public:
  ConsoleTakeover();
  ~ConsoleTakeover();
  ConsoleTakeover(const ConsoleTakeover &) = delete;
  ConsoleTakeover &operator=(const ConsoleTakeover &) = delete;

private:
  BOOLEAN PauseKeysWereOn_;
  BOOLEAN PageBreakWasOn_;
};
