// ProtocolInfoMessages: one message per line, MSG(NAME, u"text"). Token 1 is the language
// name; append new lines at the end (tokens count in file order). No include
// guard: shell/messages/message_tokens.h and the table expand this list.
MSG(STR_LANGUAGE_NAME, u"en-US")
