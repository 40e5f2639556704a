@echo -off
echo 0=%0 1=%1 2=%2 3=%3 9=%9
shift
echo after-shift 0=%0 1=%1 2=%2
shift
shift
echo after-three 0=%0
shift
echo after-four %0
