# mingw-w64-x86_64.cmake - cross-compiles the Windows console program with
# the MinGW-w64 x86_64 compilers of Debian (g++-mingw-w64-x86-64).
#
#   cmake -S . -B build-win64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#     -DQJ_BUILD_TESTS=OFF -DQJ_BUILD_BENCH=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QJ_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER ${QJ_MINGW_PREFIX}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${QJ_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
