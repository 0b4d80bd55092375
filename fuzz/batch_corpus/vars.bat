set X=$(id) `id`
if "%X%"=="" goto end
echo %X% ^& a > out.txt
:end
exit /b 3
