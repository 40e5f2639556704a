// Taking the console from the shell for a full-screen editor.
#include "shell/editors/screen/console_takeover.h"

#include "shell/core/shell_keys.h"
#include "shell/core/shell_state.h"

ConsoleTakeover::ConsoleTakeover()
    : PauseKeysWereOn_(SuspendPauseKeys()), PageBreakWasOn_(ShellState.PageBreakOn) {
  ShellState.PageBreakOn = FALSE;
}

ConsoleTakeover::~ConsoleTakeover() {
  ShellState.PageBreakOn = PageBreakWasOn_;
  if (PauseKeysWereOn_) ResumePauseKeys();
}
