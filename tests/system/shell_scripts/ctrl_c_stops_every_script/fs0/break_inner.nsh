echo inner-start
pause
stall 2000000
echo inner-after-stall
