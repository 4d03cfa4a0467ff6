# mingw-w64-i686.cmake - cross-compiles the Windows console program with
# the MinGW-w64 i686 compilers of Debian (g++-mingw-w64-i686).
#
#   cmake -S . -B build-win32 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
#     -DQJ_BUILD_TESTS=OFF -DQJ_BUILD_BENCH=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(QJ_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_CXX_COMPILER ${QJ_MINGW_PREFIX}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${QJ_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
