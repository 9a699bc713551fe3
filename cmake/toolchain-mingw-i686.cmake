# Cross build for 32-bit Windows with the MinGW-w64 i686 toolchain (Debian:
# g++-mingw-w64-i686-posix). The posix-threads compilers are used because
# std::thread, which the logger's flusher needs, comes with them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CONVERTER_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${CONVERTER_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CONVERTER_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${CONVERTER_MINGW_PREFIX}-windres)

# Libraries and headers come from the target's sysroot only; build tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${CONVERTER_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Statically linked, so that the .exe needs no DLL beyond Windows' own
# (libstdc++, libgcc and winpthread are linked in), and large-address-aware,
# so that it can use 4 GB on 64-bit Windows.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--large-address-aware")

# Windows 7 is the oldest system the platform layer asks for (FindFirstFileExW
# with FindExInfoBasic and large fetches).
#
# Frame pointers let CaptureStackBackTrace walk the stack of the optimised
# program. -Wrestrict is off for GCC 12's false positives on std::string copies
# with 32-bit sizes (GCC bug 105329).
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -fno-omit-frame-pointer")
#
# SSE2, which every x86 processor of the last twenty years has, lets the byte
# scans work on 16 bytes at a time.
set(CMAKE_CXX_FLAGS_INIT
    "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -fno-omit-frame-pointer -Wno-restrict -msse2")

# Test programs built here run under Wine on a Linux host.
find_program(CONVERTER_WINE wine)
if(CONVERTER_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CONVERTER_WINE})
endif()
