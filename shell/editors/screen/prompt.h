// The editors' prompts on the status bar's row, in reverse video: a line of
// text typed after the prompt, or one key of a Yes/No question.
#pragma once
#include "firmware/runtime/owned_pool.h"
#include "shell/editors/screen/editor_screen.h"

// Shows Prompt and reads an answer of at most MaxLength characters (32 to
// 127): Backspace removes the last, Enter accepts (*Answer, new: the typed
// text, maybe empty), Esc cancels (EFI_ABORTED). A console error is
// returned; EFI_OUT_OF_RESOURCES.
EFI_STATUS PromptLine(EditorScreen *Screen, const CHAR16 *Prompt, UINTN MaxLength, OwnedPool<CHAR16> *Answer);

// Shows Prompt and waits for one of the letters of Choices (lower case, say
// u"ync"), typed in either case; other keys are ignored. *Choice is the
// letter, or 0 for Esc.
EFI_STATUS PromptChoice(EditorScreen *Screen, const CHAR16 *Prompt, const CHAR16 *Choices, CHAR16 *Choice);
