@echo -off
# A loop left by goto and reached again in order starts again: the list
# form at its first element, the run form at its first value.
set n 0
:again
for %a in p q
  echo list %n% %a
  if %n% == 0 then
    set n 1
    goto again
  endif
endfor
set n 0
:again2
for %b run (1 3)
  echo run %n% %b
  if %n% == 0 then
    if %b == 2 then
      set n 1
      goto again2
    endif
  endif
endfor
echo done
