// The line store of a running script: its line records and texts are carved
// one after another from large blocks, freed all at once with the script. A
// loaded line costs its record and its text, without a pool block of its own.
#pragma once
#include "shell/core/script_runner.h"

// Bytes (rounded up to 8) of Script's store, 8-byte aligned and zeroed, or
// null when out of memory. They stay until FreeLineStore.
VOID *CarveFromLineStore(RunningScript *Script, UINTN Bytes);
// Frees every block of Script's store.
void FreeLineStore(RunningScript *Script);
