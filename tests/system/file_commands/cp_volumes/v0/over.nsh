cp a.txt b2.txt
