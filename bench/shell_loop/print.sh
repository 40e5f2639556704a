# The dash side of the print loop: the same 100,000 lines on standard output.
i=1
while [ "$i" -le 100000 ]; do
  echo "line $i"
  i=$((i + 1))
done
