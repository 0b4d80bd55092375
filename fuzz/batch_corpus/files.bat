@echo off
cd /d "%1\x"
del *.tmp
copy a.txt "b c.txt"
ren old.tmp new.txt
