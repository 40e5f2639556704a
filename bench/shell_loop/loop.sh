# The dash side of the shell loop benchmark: the same loop as loop.nsh.
i=1
while [ "$i" -le 100000 ]; do
  v=$i
  if [ "$v" -gt 5 ]; then
    echo "$i" > /dev/null
  fi
  i=$((i + 1))
done
