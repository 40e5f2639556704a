echo first
echo hello there > fs0:\s.txt
echo not reached
