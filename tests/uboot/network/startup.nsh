load fs0:\Mnp.efi fs0:\Arp.efi fs0:\Dhcp4.efi fs0:\Netfour.efi
