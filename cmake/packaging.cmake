# Installation and release packages: a ZIP for Windows (the .exe, the guide with
# CR LF line breaks, the licence), a .tar.gz and a .deb for Linux.
#   cmake --workflow --preset package          (Linux)
#   cmake --workflow --preset package-windows  (Windows, cross-built)

set(guide_source "${PROJECT_SOURCE_DIR}/docs/guide.txt")
if(WIN32)
  # Notepad reads CR LF text as it is meant; the guide is plain text there.
  # Notepad before Windows 10 (1903) takes text without a byte order mark for
  # ANSI and garbles the umlauts: the guide begins with UTF-8's.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${guide_source}")
  file(READ "${guide_source}" guide_text)
  string(CONFIGURE "${guide_text}" guide_text @ONLY)
  string(ASCII 239 187 191 utf8_bom)
  file(WRITE "${PROJECT_BINARY_DIR}/ANLEITUNG.lf.txt" "${utf8_bom}${guide_text}")
  configure_file("${PROJECT_BINARY_DIR}/ANLEITUNG.lf.txt" "${PROJECT_BINARY_DIR}/ANLEITUNG.txt"
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file("${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_BINARY_DIR}/LICENSE.txt" COPYONLY)
  install(TARGETS orvik_converter_datev_lodas RUNTIME DESTINATION .)
  install(FILES "${PROJECT_BINARY_DIR}/ANLEITUNG.txt" "${PROJECT_BINARY_DIR}/LICENSE.txt"
          DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  configure_file("${guide_source}" "${PROJECT_BINARY_DIR}/guide.txt" @ONLY)
  include(GNUInstallDirs)
  install(TARGETS orvik_converter_datev_lodas RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  install(FILES "${PROJECT_BINARY_DIR}/guide.txt" "${PROJECT_SOURCE_DIR}/LICENSE"
          DESTINATION "${CMAKE_INSTALL_DOCDIR}")
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the orvik converter authors")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Debian package names allow no underscores.
  set(CPACK_DEBIAN_PACKAGE_NAME orvik-converter-datev-lodas)
endif()

set(CPACK_PACKAGE_NAME orvik_converter_datev_lodas)
set(CPACK_PACKAGE_VENDOR "the orvik converter authors")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Merges DATEV LODAS payroll import files per adviser and client")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
set(CPACK_STRIP_FILES ON)
include(CPack)
