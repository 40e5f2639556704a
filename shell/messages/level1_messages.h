// Level1Messages: one message per line, MSG(NAME, u"text"). Token 1 is the language
// name; append new lines at the end (tokens count in file order). No include
// guard: shell/messages/message_tokens.h and the table expand this list.
MSG(STR_LANGUAGE_NAME, u"en-US")
MSG(STR_NO_SCRIPT, u"The command '%H%s%N' is incorrect outside of a script\r\n")
MSG(STR_GEN_TOO_FEW, u"%H%s%N: Too few arguments\r\n")
MSG(STR_GEN_TOO_MANY, u"%H%s%N: Too many arguments\r\n")
MSG(STR_GEN_PROBLEM, u"%H%s%N: Unknown flag - '%H%s%N'\r\n")
MSG(STR_GEN_PARAM_INV, u"%H%s%N: Invalid argument - '%H%s%N'\r\n")
MSG(STR_SYNTAX_NO_MATCHING, u"No matching '%H%s%N' for '%H%s%N' statement found. Line: %d\r\n")
MSG(STR_SYNTAX_THEN_FOLLOWED, u"%H%s%N: Then cannot be followed by anything\r\n")
MSG(STR_SYNTAX_AFTER_BAD, u"%H%s%N: Syntax after '%H%s%N' is incorrect\r\n")
MSG(STR_SYNTAX_IN, u"Syntax after analyzing %s\r\n")
MSG(STR_SYNTAX_STARTING, u"Syntax after %s\r\n")
MSG(STR_IF_INVALID_BINOP, u"Binary operator not found first in '%H%s%N'\r\n")
MSG(STR_GEN_INV_VAR, u"The script's Indexvar '%B%s%N' is incorrect\r\n")
MSG(STR_GEN_ARG_LINE_INV, u"The argument '%B%s%N' is incorrect. Line: %d\r\n")
MSG(STR_STALL_FAILED, u"%H%s%N: BootService Stall() failed\r\n")
