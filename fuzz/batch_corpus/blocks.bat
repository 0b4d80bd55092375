if exist a if not errorlevel 2 (del a) else echo b
for %%f in (*) do echo %%f
move /y a b & rd /s /q c || dir /b d
