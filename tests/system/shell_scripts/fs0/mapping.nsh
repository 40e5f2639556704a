@echo -off
echo %cwd%
fs1:
echo %cwd%
fs0:
echo %cwd%
nomap:
echo after-bad-mapping %cwd%
