# Facts of the firmware, not of the shell: U-Boot's in place of the emulator's.
# ver's firmware line: vendor, UEFI revision and firmware revision.
s/^UEFI v2\.100 \(Das U-Boot, 0x20230100\)$/UEFI v2.70 (Verdant Emulator, 0x00010000)/
# %uefiversion% (the firmware's UEFI revision) in "special variables are set at start".
s/^(3 2\.1 )2\.100( False)$/\12.70\2/
