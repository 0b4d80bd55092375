@echo off
cd /d "%1\x"m'; retut*mxit /b öööööööm'; retuöööööööTöööööp
copy a.txt "b c.txt"
ren old.t penmw.txt
