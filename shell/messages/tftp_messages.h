// TftpMessages: one message per line, MSG(NAME, u"text"). Token 1 is the language
// name; append new lines at the end (tokens count in file order). No include
// guard: shell/messages/message_tokens.h and the table expand this list.
MSG(STR_LANGUAGE_NAME, u"en-US")
MSG(STR_GEN_PROBLEM, u"%H%s%N: Unknown flag - '%H%s%N'\r\n")
MSG(STR_GEN_TOO_FEW, u"%H%s%N: Too few arguments\r\n")
MSG(STR_GEN_TOO_MANY, u"%H%s%N: Too many arguments\r\n")
MSG(STR_GEN_PARAM_INV, u"%H%s%N: Invalid argument - '%H%s%N'\r\n")
