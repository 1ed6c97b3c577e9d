# Cross build of the Windows x64 program with Debian's MinGW-w64 (posix
# threads model, for std::thread and std::mutex):
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TFM_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TFM_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TFM_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TFM_MINGW_PREFIX}-windres)
set(CMAKE_ASM_COMPILER ${TFM_MINGW_PREFIX}-gcc-posix)

set(CMAKE_FIND_ROOT_PATH /usr/${TFM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 API, wide-character Win32 calls.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)

# One self-contained .exe: no MinGW runtime DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Host tools run under Wine when CMake or the tests need them.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# A release program carries no debug sections (the static runtime libraries
# bring some along).
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
