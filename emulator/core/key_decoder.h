// Turns terminal input bytes (UTF-8 text, control bytes, ESC sequences) into
// UEFI key strokes. Shared by the terminal and script front ends.
#pragma once
#include <string>

#include "firmware/simple_text.h"

namespace emu {

enum class DecodeResult { Key, None, NeedMore };

class KeyDecoder {
public:
  // Decodes the key at the start of bytes and removes what it used. atEnd:
  // no more bytes will follow now (a lone ESC is then the Esc key). None:
  // bytes were consumed without giving a key (an unknown sequence, the LF of
  // a CR LF pair) or bytes is empty.
  DecodeResult Decode(std::string &bytes, bool atEnd, EFI_KEY_DATA &key);

private:
  bool AfterCr = false;  // an LF right after a CR is part of the same Enter
};

} // namespace emu
