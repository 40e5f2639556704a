@echo -off
for %a in one "two words" three
  echo item %a
endfor
for %n run (1 5)
  echo up %n
endfor
for %n run (5 1)
  echo down %n
endfor
for %n run (0 10 5)
  echo step %n
endfor
for %n run (5 1 1)
  echo never %n
endfor
for %x in a b
  for %y run (1 2)
    echo nest %x %y
  endfor
endfor
for %f in fs0:\w*.txt
  echo match
endfor
for %f in fs0:\w1*.txt
  echo file %f
endfor
for %f in fs0:\*\x1.txt
  echo one-level-down %f
endfor
for %f in fs0:\none*.zzz
  echo nomatch %f
endfor
echo done
