@echo -off
echo startup.nsh ran with %0 and "%1"
echo cwd is %cwd%
