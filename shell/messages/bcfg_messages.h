// BcfgMessages: one message per line, MSG(NAME, u"text"). Token 1 is the language
// name; append new lines at the end (tokens count in file order). No include
// guard: shell/messages/message_tokens.h and the table expand this list.
MSG(STR_LANGUAGE_NAME, u"en-US")
MSG(STR_GEN_PROBLEM, u"%H%s%N: Unknown flag - '%H%s%N'\r\n")
MSG(STR_GEN_NO_VALUE, u"%H%s%N: Missing argument for flag - '%H%s%N'\r\n")
MSG(STR_GEN_TOO_FEW, u"%H%s%N: Too few arguments.\r\n")
MSG(STR_GEN_TOO_MANY, u"%H%s%N: Too many arguments\r\n")
MSG(STR_GEN_PARAM_INV, u"%H%s%N: Invalid argument - '%H%s%N'\r\n")
// bcfg boot|driver: dump, add, addp, addh, rm, mv, mod, modf, modp, modh, -opt
MSG(STR_BCFG_NEED_DRIVER_OR_BOOT, u"%H%s%N: Driver or Boot must be selected.\r\n")
MSG(STR_BCFG_NUMB_RANGE, u"%H%s%N: Numbers must be under %d.\r\n")
MSG(STR_BCFG_NONE, u"No options found.\r\n")
MSG(STR_BCFG_READ_FAIL, u"%H%s%N: Unable to read from '%H%s%N'\r\n")
MSG(STR_BCFG_VAR_CORRUPT, u"%H%s%N: Variable '%H%s%N' corrupt.\r\n")
MSG(STR_BCFG_LOAD_OPTIONS, u"Option: %B%02x%N. Variable: %B%-11s%N\r\n  Desc    - %s\r\n  DevPath - %s\r\n  Optional- %c\r\n")
MSG(STR_BCFG_FILE_OPEN, u"%H%s%N: Cannot open file - '%H%s%N'\r\n")
MSG(STR_BCFG_FILE_MULTI, u"%H%s%N: The file '%H%s%N' matches multiple files.\r\n")
MSG(STR_BCFG_FILE_DID_NOT_OPEN, u"%H%s%N: The file '%H%s%N' did not open.\r\n")
MSG(STR_BCFG_FILE_NO_DEVPATH, u"%H%s%N: The file '%H%s%N' could not convert to DevPath.\r\n")
MSG(STR_BCFG_HANDLE_NO_DEVPATH, u"%H%s%N: The handle [%H%02x%N] does not have DevicePath.\r\n")
MSG(STR_BCFG_TARGET, u"Target = %04x.\r\n")
MSG(STR_BCFG_TARGET_NONE, u"%H%s%N: Could not find unused target index.\r\n")
MSG(STR_BCFG_SET_FAIL, u"%H%s%N: Unable to set %H%s%N\r\n")
MSG(STR_BCFG_WRITE_FAIL, u"%H%s%N: Unable to write to '%H%s%N'\r\n")
MSG(STR_BCFG_ADD_OK, u"bcfg: Add %s as %x\n")
MSG(STR_BCFG_FILE_NOT_FOUND, u"%H%s%N: File not found - '%H%s%N'\r\n")
MSG(STR_BCFG_NO_MEMORY, u"%H%s%N: Memory is not available.\r\n")
MSG(STR_BCFG_BOOT_ONLY_HOT_KEY, u"%H%s%N: Boot must be selected for hot key options.\r\n")
MSG(STR_BCFG_KEY_NUMBERS_USED, u"%H%s%N: Cannot create Key#### variable: All the numbers from 0x0000 - 0xFFFF have been used.\r\n")
// Manual pages
MSG(STR_GET_HELP_BCFG, u""
    u".TH bcfg 0 \"Manages the boot and driver options that are stored in NVRAM.\"\r\n"
    u".SH NAME\r\n"
    u"Manages the boot and driver options that are stored in NVRAM.\r\n"
    u".SH SYNOPSIS\r\n"
    u" \r\n"
    u"BCFG driver|boot dump [-v]\r\n"
    u"BCFG driver|boot add # file \"desc\"\r\n"
    u"BCFG driver|boot addp # file \"desc\"\r\n"
    u"BCFG driver|boot addh # handle \"desc\"\r\n"
    u"BCFG driver|boot rm #\r\n"
    u"BCFG driver|boot mv # #\r\n"
    u"BCFG driver|boot -opt # file\r\n"
    u"BCFG driver|boot -opt # \"data\"\r\n"
    u"BCFG boot -opt # KeyData ScanCode UnicodeChar [ScanCode UnicodeChar ...]\r\n"
    u".SH OPTIONS\r\n"
    u" \r\n"
    u"  driver - Works on the driver options (Driver#### and DriverOrder).\r\n"
    u"  boot   - Works on the boot options (Boot#### and BootOrder).\r\n"
    u"  dump   - Lists the options in the order of the order variable.\r\n"
    u"  -v     - With dump: also shows each option's optional data as a hex dump.\r\n"
    u"  add    - Adds an option for file at position #.\r\n"
    u"  addp   - As add, but the option keeps only the part of the device path\r\n"
    u"           from the hard-drive partition on.\r\n"
    u"  addh   - Adds an option for the device or driver with the handle number\r\n"
    u"           handle at position #.\r\n"
    u"  rm     - Removes the option at position #.\r\n"
    u"  mv     - Moves the option at the first position # to the second.\r\n"
    u"  -opt   - Sets the optional data of the option at position #: the whole\r\n"
    u"           contents of file, or the quoted data; for boot options it can\r\n"
    u"           also create a hot key (a Key#### variable) from KeyData and one\r\n"
    u"           ScanCode and UnicodeChar pair per key.\r\n"
    u"  #      - A position in the order list, 0 for the first option;\r\n"
    u"           hexadecimal for add, addp, addh, rm and mv; decimal, or\r\n"
    u"           hexadecimal with 0x, for -opt.\r\n"
    u"  desc   - The option's description.\r\n"
    u".SH DESCRIPTION\r\n"
    u" \r\n"
    u"NOTES:\r\n"
    u"  BCFG lists and changes the firmware's boot and driver options, which are\r\n"
    u"  kept in the non-volatile variables Boot####, Driver####, BootOrder,\r\n"
    u"  DriverOrder and Key####.\r\n"
    u" \r\n"
    u"  1. dump shows per option its position, variable, description, device\r\n"
    u"     path and whether it has optional data.\r\n"
    u"  2. add, addp and addh create the option under the smallest number that is\r\n"
    u"     not in the order list, print \"Target = nnnn.\", and insert it at the\r\n"
    u"     position (at the end when the position is beyond the last option).\r\n"
    u"  3. rm deletes the option variable and its entry of the order list; mv\r\n"
    u"     moves the entry. Positions must be below the number of options.\r\n"
    u"  4. -opt replaces any optional data that the option had. A hot key names\r\n"
    u"     the boot option at the position; KeyData bits 30 and 31 give the\r\n"
    u"     number of keys that follow.\r\n"
    u".SH EXAMPLES\r\n"
    u" \r\n"
    u"EXAMPLES:\r\n"
    u"  * To list the boot options with their optional data:\r\n"
    u"    fs0:\\> bcfg boot dump -v\r\n"
    u" \r\n"
    u"  * To add a boot option for a loader as the first option, then move it to\r\n"
    u"    the third place:\r\n"
    u"    fs0:\\> bcfg boot add 0 fs0:\\efi\\boot\\bootaa64.efi \"My loader\"\r\n"
    u"    fs0:\\> bcfg boot mv 0 2\r\n"
    u" \r\n"
    u"  * To remove the driver option at position 1:\r\n"
    u"    fs0:\\> bcfg driver rm 1\r\n"
    u" \r\n"
    u"  * To make Ctrl-B start the fourth boot option:\r\n"
    u"    fs0:\\> bcfg boot -opt 3 0x40000200 0 0x42\r\n"
    u".SH RETURNVALUES\r\n"
    u" \r\n"
    u"RETURN VALUES:\r\n"
    u"  SHELL_SUCCESS             The action was completed as requested.\r\n"
    u"  SHELL_INVALID_PARAMETER   A flag, a number, a file or the argument count\r\n"
    u"                            was wrong, an option was unreadable or corrupt,\r\n"
    u"                            or a variable could not be written.\r\n"
    u"  SHELL_UNSUPPORTED         The file could not be turned into a device path.\r\n"
    u"  SHELL_OUT_OF_RESOURCES    There was not enough memory.\r\n")
