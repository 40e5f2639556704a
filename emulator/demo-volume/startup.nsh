echo -off
echo "Welcome to the uefi-emu demo volume."
echo "Try: ls, type docs\readme.txt, help"
