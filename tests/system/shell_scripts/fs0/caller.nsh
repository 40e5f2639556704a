@echo -off
echo calling
exitb.nsh
echo lasterror %lasterror%
echo echo-still-off
