echo before
exit /b 3
echo not-reached
