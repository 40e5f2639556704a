// EFI_FORM_BROWSER2_PROTOCOL of the emulated machine. SendForm shows one
// form of a registered form set on the console (the whole screen is drawn
// again, row by row, after every key, so that script mode's transcript holds
// each state of the form), reads the stores through the configuration
// routing, makes the drivers' callbacks and, on save, routes the changed
// stores back. BrowserCallback gives a callback the browser's current copy
// of a store as "OFFSET=0&WIDTH=...&VALUE=..." or takes a new one. Keys are
// those of BrowserSession.
#pragma once
#include "emulator/machine/machine.h"
#include "firmware/hii.h"

namespace emu {

EFI_FORM_BROWSER2_PROTOCOL *FormBrowserInstance();

EFI_STATUS StartFormBrowser(const Machine &m);
void StopFormBrowser();

} // namespace emu
