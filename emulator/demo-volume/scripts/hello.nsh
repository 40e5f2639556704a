echo "Hello from a script: %1"
