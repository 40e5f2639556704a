// Shared between the mapping files only.
#pragma once
#include "shell/services/mapping.h"

// Makes Entry (a table entry, or null) the current mapping; cwd is the
// caller's to update.
void SetCurrentMap(MapEntry *Entry);
