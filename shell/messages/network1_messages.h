// Network1Messages: one message per line, MSG(NAME, u"text"). Token 1 is the language
// name; append new lines at the end (tokens count in file order). No include
// guard: shell/messages/message_tokens.h and the table expand this list.
MSG(STR_LANGUAGE_NAME, u"en-US")
MSG(STR_GEN_TOO_FEW, u"%H%s%N: Too few arguments.\r\n")
MSG(STR_GEN_TOO_MANY, u"%H%s%N: Too many arguments.\r\n")
MSG(STR_GEN_PARAM_INV, u"%H%s%N: Invalid argument - '%H%s%N'\r\n")
// ping and ifconfig
MSG(STR_GEN_ACCESS_DENIED, u"%H%s%N: Access denied.\r\n")
MSG(STR_GEN_CONFLICT, u"%H%s%N: Parameters conflict.\r\n")
MSG(STR_GEN_NO_MEMORY, u"%H%s%N: Memory allocation was not successful.\r\n")
MSG(STR_PING_NEED_SOURCE, u"%Ping: Require source interface option\r\n")
MSG(STR_PING_CONFIGURE_FAILED, u"Config %r\r\n")
MSG(STR_PING_GET_DATA_FAILED, u"GetData %r\r\n")
MSG(STR_PING_SEND_FAILED, u"Echo request sequence %d did not complete successfully.\r\n")
MSG(STR_PING_NO_SOURCES, u"There are no sources in %s's multicast domain.\r\n")
MSG(STR_PING_NETWORK_FAILED, u"%H%s%N: Network function failed with %r\r\n")
MSG(STR_PING_NO_INTERFACE, u"%H%s%N: No configured interfaces were found.\r\n")
MSG(STR_PING_NO_ROUTE, u"There is no route to the destination '%B%s%N' from the source '%B%s%N' was found.\r\n")
MSG(STR_PING_HEADER, u"Ping %s %d data bytes.\r\n")
MSG(STR_PING_TIMED_OUT, u"Echo request sequence %d timeout.\r\n")
MSG(STR_PING_REPLY, u"%d bytes from %s : icmp_seq=%d ttl=%d time%d~%dms\r\n")
MSG(STR_PING_SUMMARY, u"\r\n%d packets transmitted, %d received, %d%% packet loss, time %dms\r\n")
MSG(STR_PING_ROUND_TRIP, u"\r\nRtt(round trip time) min=%d~%dms max=%d~%dms avg=%d~%dms\r\n")
MSG(STR_NET_OPTION_UNSUPPORTED, u"The option '%H%s%N' is unsupported now.\r\n")
MSG(STR_IFCONFIG_NO_FLAG, u"Flags lack. Please type 'ifConfig -?' for help info.\r\n")
MSG(STR_IFCONFIG_NO_NAME, u"Lack interface name.\r\n")
MSG(STR_IFCONFIG_NO_SETTING, u"Lack interface config option.\r\n")
MSG(STR_IFCONFIG_BAD_NAME, u"Invalid interface name.\r\n")
MSG(STR_IFCONFIG_BAD_ADDRESS, u"Invalid ipv4 address: '%H%s%N'\r\n")
MSG(STR_IFCONFIG_DUPLICATE_WORD, u"Duplicate commands. Bad command %H%s%N is skipped.\r\n")
MSG(STR_IFCONFIG_CONFLICTING_WORD, u"Conflict commands. Bad command %H%s%N is skipped.\r\n")
MSG(STR_IFCONFIG_UNKNOWN_WORD, u"Unknown commands. Bad command %H%s%N is skipped.\r\n")
MSG(STR_IFCONFIG_ADDRESS_FAILED, u"Failed to set address.\r\n")
MSG(STR_IFCONFIG_ROUTES, u"\r\n%H  Routes (%d entries):\r\n")
MSG(STR_IFCONFIG_ROUTE_ENTRY, u"%H    Entry[%d]\r\n")
MSG(STR_IFCONFIG_ROUTE_FIELD, u"%12s: %N%d.%d.%d.%d\r\n")
MSG(STR_IFCONFIG_LINE_END, u"\r\n")
MSG(STR_IFCONFIG_DNS_ENTRY, u"%8d.%d.%d.%d\r\n")
MSG(STR_IFCONFIG_SEPARATOR, u"\r\n-----------------------------------------------------------------\r\n")
MSG(STR_IFCONFIG_MAC_COLON, u":")
MSG(STR_IFCONFIG_NAME, u"\r\n%Hname         : %s%N\r\n")
MSG(STR_IFCONFIG_MEDIA, u"%HMedia State  : %s%N\r\n")
MSG(STR_IFCONFIG_POLICY_DHCP, u"%Hpolicy       : dhcp%N\r\n")
MSG(STR_IFCONFIG_POLICY_STATIC, u"%Hpolicy       : static%N\r\n")
MSG(STR_IFCONFIG_MAC_LABEL, u"%Hmac addr     : %N")
MSG(STR_IFCONFIG_MAC_BYTE, u"%02x")
MSG(STR_IFCONFIG_ADDRESS_LABEL, u"\r\n%Hipv4 address : %N")
MSG(STR_IFCONFIG_MASK_LABEL, u"\r\n%Hsubnet mask  : %N")
MSG(STR_IFCONFIG_GATEWAY_LABEL, u"\r\n%Hdefault gateway: %N")
MSG(STR_IFCONFIG_DNS_LABEL, u"\r\n%HDNS server   : %N\r\n")
MSG(STR_IFCONFIG_ADDRESS, u"%d.%d.%d.%d\r\n")
// Manual pages
MSG(STR_GET_HELP_IFCONFIG, u""
    u".TH ifconfig 0 \"Modifies the default IP address of the UEFI IPv4 Network Stack.\"\r\n"
    u".SH NAME\r\n"
    u"Modifies the default IP address of the UEFI IPv4 Network Stack.\r\n"
    u".SH SYNOPSIS\r\n"
    u" \r\n"
    u"IFCONFIG [-b] -l [name]\r\n"
    u"IFCONFIG -r [name]\r\n"
    u"IFCONFIG -s name dhcp [dns IP ...]\r\n"
    u"IFCONFIG -s name static IP Mask Gateway [dns IP ...]\r\n"
    u"IFCONFIG -s name dns IP [IP ...]\r\n"
    u".SH OPTIONS\r\n"
    u" \r\n"
    u"  -b      - Displays one screen at a time.\r\n"
    u"  -l      - Lists the configuration of the interface name, or of all\r\n"
    u"            interfaces.\r\n"
    u"  -r      - Renews the configuration by DHCP: sets the policy of the\r\n"
    u"            interface name, or of all interfaces, to dhcp.\r\n"
    u"  -s      - Sets the configuration of the interface name. The words that\r\n"
    u"            follow are:\r\n"
    u"              dhcp                     the DHCP policy;\r\n"
    u"              static IP Mask Gateway   the static policy with this station\r\n"
    u"                                       address, subnet mask and gateway;\r\n"
    u"              dns IP [IP ...]          the DNS servers; it must come last.\r\n"
    u"  -c      - Clearing the configuration is not supported: it is refused\r\n"
    u"            with \"The option '-c' is unsupported now.\"\r\n"
    u"  name    - The interface name, for example eth0.\r\n"
    u"  Addresses are written as four decimal numbers separated by dots.\r\n"
    u".SH DESCRIPTION\r\n"
    u" \r\n"
    u"NOTES:\r\n"
    u"  IFCONFIG shows and changes the IPv4 configuration of the network\r\n"
    u"  interfaces through their IPv4 Configuration 2 Protocol; the settings are\r\n"
    u"  kept by the IPv4 driver across restarts.\r\n"
    u" \r\n"
    u"  1. -l shows for each interface its name, media state, policy, MAC\r\n"
    u"     address, IPv4 address, subnet mask, default gateway, route table and\r\n"
    u"     DNS servers.\r\n"
    u"  2. Exactly one of -l, -r and -s must be given.\r\n"
    u"  3. With -s, static and dhcp exclude each other and dns combines with\r\n"
    u"     either; a repeated or conflicting word, or an unknown one, is reported\r\n"
    u"     and skipped. Setting a static address waits up to 5 seconds for the\r\n"
    u"     driver to apply it, else \"Failed to set address.\" is printed.\r\n"
    u"  4. An interface name that matches no interface is reported as \"Invalid\r\n"
    u"     interface name.\"\r\n"
    u".SH EXAMPLES\r\n"
    u" \r\n"
    u"EXAMPLES:\r\n"
    u"  * To list the configuration of all interfaces:\r\n"
    u"    fs0:\\> ifconfig -l\r\n"
    u" \r\n"
    u"  * To use DHCP on eth0:\r\n"
    u"    fs0:\\> ifconfig -s eth0 dhcp\r\n"
    u" \r\n"
    u"  * To set a static address, mask and gateway on eth0, with a DNS server:\r\n"
    u"    fs0:\\> ifconfig -s eth0 static 192.168.0.5 255.255.255.0 192.168.0.1\r\n"
    u"    fs0:\\> ifconfig -s eth0 dns 192.168.0.1\r\n")
MSG(STR_GET_HELP_PING, u""
    u".TH ping 0 \"Ping the target host with an IPv4 stack.\"\r\n"
    u".SH NAME\r\n"
    u"Ping the target host with an IPv4 stack.\r\n"
    u".SH SYNOPSIS\r\n"
    u" \r\n"
    u"PING [-n count] [-l size] [-s source] target\r\n"
    u".SH OPTIONS\r\n"
    u" \r\n"
    u"  -n count  - Sends count echo requests, 1 to 10000 (default 10).\r\n"
    u"  -l size   - Sends size data bytes in each request, 16 to 32768 (default\r\n"
    u"              16).\r\n"
    u"  -s source - Sends from the interface with this IPv4 address; needed for\r\n"
    u"              a link-local target (169.254.x.y).\r\n"
    u"  -_s source\r\n"
    u"            - The same as -s.\r\n"
    u"  -_ip6     - Uses the IPv6 stack of the firmware: target and source are\r\n"
    u"              IPv6 addresses.\r\n"
    u"  target    - The address of the host to ping, for example 192.168.0.1.\r\n"
    u".SH DESCRIPTION\r\n"
    u" \r\n"
    u"NOTES:\r\n"
    u"  PING sends ICMP echo requests to the target, one a second, and prints\r\n"
    u"  for each reply the number of bytes, the sequence number, the time to live\r\n"
    u"  and the round-trip time in milliseconds. A request without a reply\r\n"
    u"  within 5 seconds is reported as a timeout. At the end it prints the\r\n"
    u"  number of packets sent and received, the packet loss and the minimum,\r\n"
    u"  maximum and average round-trip times. Ctrl-C ends it early, with the\r\n"
    u"  statistics of the requests sent so far.\r\n"
    u" \r\n"
    u"  Without -s the first interface with media present and a configured\r\n"
    u"  address is used; \"No configured interfaces were found.\" means that no\r\n"
    u"  interface has an address yet (see IFCONFIG).\r\n"
    u".SH EXAMPLES\r\n"
    u" \r\n"
    u"EXAMPLES:\r\n"
    u"  * To ping a host ten times:\r\n"
    u"    fs0:\\> ping 192.168.0.1\r\n"
    u" \r\n"
    u"  * To send four requests of 1000 data bytes:\r\n"
    u"    fs0:\\> ping -n 4 -l 1000 192.168.0.1\r\n"
    u" \r\n"
    u"  * To ping a link-local host from the interface 169.254.10.2:\r\n"
    u"    fs0:\\> ping -s 169.254.10.2 169.254.10.1\r\n"
    u".SH RETURNVALUES\r\n"
    u" \r\n"
    u"RETURN VALUES:\r\n"
    u"  SHELL_SUCCESS             The action was completed as requested; lost\r\n"
    u"                            replies do not change it.\r\n"
    u"  SHELL_INVALID_PARAMETER   A flag, a number or an address was wrong, or the\r\n"
    u"                            argument count was wrong.\r\n"
    u"  SHELL_OUT_OF_RESOURCES    There was not enough memory.\r\n"
    u"  SHELL_ACCESS_DENIED       No interface could be used, or the network\r\n"
    u"                            failed.\r\n")
