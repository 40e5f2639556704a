@echo -off
for %i run (1 10000)
  set -v variable%i value-%i-0123456789012345678901234567890123456789
endfor
echo %variable1%
echo %variable5000%
echo %variable10000%
