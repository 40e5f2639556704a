echo -off
echo "Welcome to the uefi-emu demo volume."
echo "Try: map, fs0:, set, alias, ver, scripts\hello.nsh world"
