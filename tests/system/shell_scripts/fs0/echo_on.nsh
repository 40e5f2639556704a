echo first
@echo shown-without-prompt
  :label-not-run
# comment line
echo %0 ^# kept # dropped
