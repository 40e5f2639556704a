@echo -off
for %i run (1 400)
  set -v filler%i 0123456789012345678901234567890123456789 > nul
endfor
set -v one-more 0123456789012345678901234567890123456789
echo one-more is [%one-more%]
set -d filler1
set -v one-more 0123456789012345678901234567890123456789
echo one-more is [%one-more%]
