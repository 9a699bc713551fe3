# Cross build for 64-bit Windows with the MinGW-w64 x86_64 toolchain (Debian:
# g++-mingw-w64-x86-64-posix). The shared settings are in toolchain-mingw-common.cmake.
# CI tests this build where the host cannot execute the 32-bit program's Wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CONVERTER_MINGW_PREFIX x86_64-w64-mingw32)

# A 64-bit program is large-address-aware and has SSE2 without asking.
set(CONVERTER_MINGW_LINKER_FLAGS "")
set(CONVERTER_MINGW_CXX_FLAGS "")

# The 64-bit loader, called directly: Debian's wine wrapper picks the 32-bit one
# where both are installed (wine64 package: /usr/lib/wine/wine64).
set(CONVERTER_WINE_NAMES wine64)

include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
