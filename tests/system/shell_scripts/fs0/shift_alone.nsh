@echo -off
echo before-shift
shift
echo after-shift
