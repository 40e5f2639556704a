echo -off
echo "Welcome to the uefi-emu demo volume."
echo "Try: map, fs0:, ls -r, type docs\readme.txt, set, date, scripts\hello.nsh world"
