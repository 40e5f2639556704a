// TftpMessages: one message per line, MSG(NAME, u"text"). Token 1 is the language
// name; append new lines at the end (tokens count in file order). No include
// guard: shell/messages/message_tokens.h and the table expand this list.
MSG(STR_LANGUAGE_NAME, u"en-US")
MSG(STR_GEN_PROBLEM, u"%H%s%N: Unknown flag - '%H%s%N'\r\n")
MSG(STR_GEN_TOO_FEW, u"%H%s%N: Too few arguments\r\n")
MSG(STR_GEN_TOO_MANY, u"%H%s%N: Too many arguments\r\n")
MSG(STR_GEN_PARAM_INV, u"%H%s%N: Invalid argument - '%H%s%N'\r\n")
// tftp
MSG(STR_GEN_FILE_OPEN_FAIL, u"%H%s%N: Cannot open file - '%H%s%N'\r\n")
MSG(STR_TFTP_LINE_END, u"\r\n")
MSG(STR_TFTP_NO_NIC, u"No network interface card found.\r\n")
MSG(STR_TFTP_NIC_NAME_FAILED, u"Failed to get the name of the network interface card number %d - %r\r\n")
MSG(STR_TFTP_OPEN_FAILED, u"Unable to open MTFTP4 protocol on '%H%s%N' - %r\r\n")
MSG(STR_TFTP_CONFIGURE_FAILED, u"Unable to configure MTFTP4 protocol on '%H%s%N' - %r\r\n")
MSG(STR_TFTP_SIZE_FAILED, u"Unable to get the size of the file '%H%s%N' on '%H%s%N' - %r\r\n")
MSG(STR_TFTP_DOWNLOAD_FAILED, u"Unable to download the file '%H%s%N' on '%H%s%N' - %r\r\n")
MSG(STR_TFTP_WRITE_FAILED, u"Unable to write into file '%H%s%N' - %r\r\n")
MSG(STR_TFTP_NIC_NOT_FOUND, u"Network Interface Card '%H%s%N' not found.\r\n")
MSG(STR_TFTP_DOWNLOADING, u"Downloading the file '%H%s%N'\r\n")
MSG(STR_TFTP_PROGRESS_START, u"%s       0 Kb")
MSG(STR_TFTP_PROGRESS_BACK, u"%s")
MSG(STR_TFTP_PROGRESS_LINE, u"%s %7d Kb")
// Manual pages
MSG(STR_GET_HELP_TFTP, u""
    u".TH tftp 0 \"Download a file from TFTP server.\"\r\n"
    u".SH NAME\r\n"
    u"Download a file from TFTP server.\r\n"
    u".SH SYNOPSIS\r\n"
    u" \r\n"
    u"TFTP [-i interface] [-l port] [-r port] [-c count] [-t timeout]\r\n"
    u"     [-s blocksize] host remotefilepath [localfilepath]\r\n"
    u".SH OPTIONS\r\n"
    u" \r\n"
    u"  -i interface   - Uses only this network interface, for example eth0.\r\n"
    u"  -l port        - The local UDP port (default: any).\r\n"
    u"  -r port        - The server's UDP port (default 69).\r\n"
    u"  -c count       - How many times a request is sent before giving up\r\n"
    u"                   (default 6).\r\n"
    u"  -t timeout     - Seconds to wait for an answer, 1 or more (default 4).\r\n"
    u"  -s blocksize   - The block size to ask the server for, 8 to 65464\r\n"
    u"                   (default 512).\r\n"
    u"  host           - The IPv4 address of the TFTP server.\r\n"
    u"  remotefilepath - The file to download from the server.\r\n"
    u"  localfilepath  - The file to write; by default the last part of\r\n"
    u"                   remotefilepath, in the current directory.\r\n"
    u".SH DESCRIPTION\r\n"
    u" \r\n"
    u"NOTES:\r\n"
    u"  TFTP downloads one file from a TFTP server through the firmware's MTFTP4\r\n"
    u"  Protocol and writes it to a local file, replacing a file of that name.\r\n"
    u"  It asks the server for the file's size first and shows a progress bar\r\n"
    u"  while downloading. The network interfaces are tried in turn until one\r\n"
    u"  succeeds; an interface that fails is reported and the next is tried.\r\n"
    u"  The values of -l, -r, -c and -t must be below 65536.\r\n"
    u".SH EXAMPLES\r\n"
    u" \r\n"
    u"EXAMPLES:\r\n"
    u"  * To download a file into the current directory:\r\n"
    u"    fs0:\\> tftp 192.168.0.1 images/kernel.efi\r\n"
    u" \r\n"
    u"  * To download it under another name through eth0:\r\n"
    u"    fs0:\\> tftp -i eth0 192.168.0.1 images/kernel.efi fs0:\\efi\\k.efi\r\n"
    u" \r\n"
    u"  * To use blocks of 1468 bytes and a timeout of 10 seconds:\r\n"
    u"    fs0:\\> tftp -s 1468 -t 10 192.168.0.1 big.img\r\n"
    u".SH RETURNVALUES\r\n"
    u" \r\n"
    u"RETURN VALUES:\r\n"
    u"  SHELL_SUCCESS             The action was completed as requested.\r\n"
    u"  SHELL_INVALID_PARAMETER   A flag, a number, the address or the argument\r\n"
    u"                            count was wrong.\r\n"
    u"  SHELL_NOT_FOUND           No network interface was found, or the file\r\n"
    u"                            could not be downloaded or written.\r\n"
    u"  SHELL_OUT_OF_RESOURCES    There was not enough memory.\r\n")
