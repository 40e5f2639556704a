// The condition evaluator of `if`: flags, clauses joined by and/or, the
// tests (isint, exist, available, profile), the error-class operands and the
// comparison operators. Pure over an environment of callbacks, so that it
// can be driven without firmware.
#pragma once
#include "firmware/uefi_base.h"
#include "shell/core/shell_status.h"

enum ConditionMessage : UINT32 {
  ConditionThenFollowed,      // "Then cannot be followed by anything"
  ConditionNoMatchingThen,    // "No matching 'Then' for 'If'"
  ConditionSyntaxAnalyzing,   // "Syntax after analyzing %s" (Argument)
  ConditionSyntaxAfter,       // "Syntax after %s" (Argument)
  ConditionOperatorNotFound,  // "Binary operator not found first in '%s'" (Argument)
};

struct ConditionEnvironment {
  VOID *Context;
  // Each callback may be null: the test is then false.
  BOOLEAN (*Exists)(VOID *Context, const CHAR16 *Name);
  BOOLEAN (*Available)(VOID *Context, const CHAR16 *Name);
  // The value of `profiles` (the environment's string) or null.
  const CHAR16 *(*Profiles)(VOID *Context);
  // Case-insensitive comparison (collation); null: an ASCII fold is used.
  INTN (*CompareIgnoringCase)(VOID *Context, const CHAR16 *A, const CHAR16 *B);
  void (*Report)(VOID *Context, ConditionMessage Message, const CHAR16 *Argument);
};

struct ConditionResult {
  BOOLEAN Value;
  // When Value is false: the word after which the skip to else/endif is
  // reported as incorrect if there is none ("then", or the first argument of
  // the clause that ended with `and`). Points into Argv.
  const CHAR16 *DecidingWord;
};

// Argv[0] is "if"; every argument is a string of the caller. SHELL_SUCCESS
// with *Result, or the status of the first error (already reported).
SHELL_STATUS EvaluateCondition(CHAR16 *const *Argv, UINTN Argc, const ConditionEnvironment *Env,
                               ConditionResult *Result);

// Case-insensitive prefix test of IsNextToken: TRUE when Text begins with
// Keyword; *Rest then points behind it and any spaces after it.
BOOLEAN TextBeginsWithKeyword(const CHAR16 *Text, const CHAR16 *Keyword, const CHAR16 **Rest);
