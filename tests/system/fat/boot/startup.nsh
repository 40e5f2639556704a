echo -off
# The disk is FS0: on U-Boot (its only volume) and FS1: in the emulator
# (after the boot volume).
if exist fs1:\EFI\BOOT\startup.nsh then
  fs1:
  echo startup.nsh ran in the emulator
  echo emulator > \ran-in-emulator.txt
else
  fs0:
  echo startup.nsh ran on U-Boot
  echo u-boot > \ran-on-u-boot.txt
endif
exit
