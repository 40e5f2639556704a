@echo -off
for %i run (1 1500)
  echo %i > fs0:\many\f%i.txt
endfor
if exist fs0:\many\f1499.txt and exist fs0:\many\*.txt then
  echo created
endif
for %f in fs0:\many\*.zzz
  echo nomatch %f
endfor
for %f in fs0:\many\f149?.txt
  echo match %f
endfor
