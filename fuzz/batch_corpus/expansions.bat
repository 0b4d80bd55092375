@echo off
setup "%~1" %*
echo [%*] %~dp0 %PATH:~0,4%> %~n1.log
tool %X:a=b% 2>nul
