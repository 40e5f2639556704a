# The dash side of the shell loop benchmark's fair row: the loop of loop.nsh
# with its output going nowhere and no system call per iteration (the `:`
# built-in expands its argument as echo would and writes nothing).
i=1
while [ "$i" -le 100000 ]; do
  v=$i
  if [ "$v" -gt 5 ]; then
    : "$i"
  fi
  i=$((i + 1))
done
