# Cross build for 32-bit Windows with the MinGW-w64 i686 toolchain (Debian:
# g++-mingw-w64-i686-posix). The shared settings are in toolchain-mingw-common.cmake.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CONVERTER_MINGW_PREFIX i686-w64-mingw32)

# Large-address-aware, so that the program can use 4 GB on 64-bit Windows.
set(CONVERTER_MINGW_LINKER_FLAGS "-Wl,--large-address-aware")

# SSE2, which every x86 processor of the last twenty years has, lets the byte
# scans work on 16 bytes at a time.
set(CONVERTER_MINGW_CXX_FLAGS "-msse2")

# Debian's wine wrapper starts the 32-bit loader.
set(CONVERTER_WINE_NAMES wine)

include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
