prog.exe /x %1 "%2" \\"a
start "t" /wait C:\x\y.bat z
call :lab
:lab x
goto lab
