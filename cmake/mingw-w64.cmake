# Cross build for 64-bit Windows with Debian's MinGW-w64 compiler (POSIX
# threads flavour, for std::thread and std::mutex). The test programs run
# under Wine through wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MERVA_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MERVA_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MERVA_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${MERVA_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MERVA_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
