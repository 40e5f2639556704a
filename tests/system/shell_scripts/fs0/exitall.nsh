echo inner
exit 7
