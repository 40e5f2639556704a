// Messages of the script control-flow commands (Level1 package). Each use
// names its token and carries the text it stands for, so the call sites
// stay readable; the text printed is the package's.
#pragma once
#include "shell/services/messages.h"

#define LEVEL1_MESSAGE(Token, Text, ...) \
  PrintMessageAt(-1, -1, nullptr, Level1Msg::Token, MessagePackage::Level1, ##__VA_ARGS__)
