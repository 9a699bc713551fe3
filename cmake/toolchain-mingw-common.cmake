# Settings that the 32- and the 64-bit MinGW-w64 cross builds share; included by
# toolchain-mingw-i686.cmake and toolchain-mingw-x86_64.cmake after they set
# CONVERTER_MINGW_PREFIX (the target triplet), CMAKE_SYSTEM_PROCESSOR,
# CONVERTER_MINGW_LINKER_FLAGS, CONVERTER_MINGW_CXX_FLAGS and
# CONVERTER_WINE_NAMES (the Wine loader that runs the target's programs).
#
# The posix-threads compilers are used because std::thread, which the logger's
# flusher needs, comes with them.
set(CMAKE_SYSTEM_NAME Windows)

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
# (libstdc++, libgcc and winpthread are linked in).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static ${CONVERTER_MINGW_LINKER_FLAGS}")

# Windows 7 is the oldest system the platform layer asks for (FindFirstFileExW
# with FindExInfoBasic and large fetches).
#
# Frame pointers let CaptureStackBackTrace walk the stack of the optimised
# program. -Wrestrict is off for GCC 12's false positives on std::string copies
# (GCC bug 105329).
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -fno-omit-frame-pointer")
set(CMAKE_CXX_FLAGS_INIT
    "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -fno-omit-frame-pointer -Wno-restrict ${CONVERTER_MINGW_CXX_FLAGS}")

# Test programs built here run under Wine on a Linux host, through a runner that
# gives a run that Wine lost (no output at all, "wine client error", a hang of a
# quick test) one more try, and no other failed run.
find_program(CONVERTER_WINE NAMES ${CONVERTER_WINE_NAMES} PATHS /usr/lib/wine NO_CACHE)
if(CONVERTER_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine_test_runner.sh ${CONVERTER_WINE})
endif()
