# Installing the host program, and its Debian package (CPack).
#
#   cmake --install build/host [--prefix /usr]    bin/kevra2, share/man/man1/kevra2.1,
#                                                 share/doc/kevra2/README.md and LICENSE
#   cpack --config build/linux/CPackConfig.cmake  kevra2_<version>_<arch>.deb
#
# Components: `program`, `manual` and `documents` are what an install
# gives; `debian` holds what only the package carries (the manual
# compressed, the copyright file, the changelog, the lintian override of a
# static program) and is left out of a plain install. The package is made
# of `program` and `debian`: its copyright file holds the license.
#
# The release package is made in the `linux` build tree, whose program is
# linked statically (toolchain-linux-musl.cmake sets
# KEVRA2_STATIC_PROGRAM): it depends on no package at all.
set(KEVRA2_MAINTAINER "The kevra2 authors <kevra2@example.org>")
set(KEVRA2_SUMMARY "extractor of tar archives, plain or gzip-compressed")

set(KEVRA2_MAN_PAGE ${PROJECT_BINARY_DIR}/kevra2.1)
configure_file(${PROJECT_SOURCE_DIR}/doc/kevra2.1.in ${KEVRA2_MAN_PAGE} @ONLY)

install(TARGETS kevra2 RUNTIME DESTINATION bin COMPONENT program)
install(FILES ${KEVRA2_MAN_PAGE} DESTINATION share/man/man1 COMPONENT manual)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION share/doc/kevra2 COMPONENT documents)

# The copyright file in Debian's machine-readable format, around the text
# of LICENSE: its copyright line, then the permission notice indented by one
# space, empty lines written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no copyright line followed by the license text")
endif()
set(copyright_holder "${CMAKE_MATCH_1}")
set(license_text "${CMAKE_MATCH_2}")
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text "${license_text}")
set(KEVRA2_DEBIAN_DIR ${PROJECT_BINARY_DIR}/debian)
# The static program carries liblzma, libzstd and libbz2: their notices
# (scripts/build-compression-libs.sh) go in the header's comment.
set(libraries_comment "")
if(KEVRA2_DEPS_DIR AND EXISTS ${KEVRA2_DEPS_DIR}/NOTICES)
  file(READ ${KEVRA2_DEPS_DIR}/NOTICES notices)
  string(REGEX REPLACE "[ \t]+\n" "\n" notices "${notices}")
  string(REGEX REPLACE "\n+$" "" notices "${notices}")
  string(REPLACE "\n\n" "\n.\n" notices "${notices}")
  string(REPLACE "\n" "\n " notices "${notices}")
  set(libraries_comment "Comment: ${notices}\n")
endif()
file(WRITE ${KEVRA2_DEBIAN_DIR}/copyright.new
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: kevra2\n"
  "${libraries_comment}"
  "\n"
  "Files: *\n"
  "Copyright: ${copyright_holder}\n"
  "License: Expat\n"
  " ${license_text}\n")
# Rewritten only when it changes, so that installing stays up to date.
configure_file(${KEVRA2_DEBIAN_DIR}/copyright.new ${KEVRA2_DEBIAN_DIR}/copyright COPYONLY)

foreach(file kevra2.1 changelog)
  if(file STREQUAL "kevra2.1")
    set(source ${KEVRA2_MAN_PAGE})
  else()
    set(source ${PROJECT_SOURCE_DIR}/doc/changelog)
  endif()
  add_custom_command(OUTPUT ${KEVRA2_DEBIAN_DIR}/${file}.gz
    COMMAND ${CMAKE_COMMAND} -DIN=${source} -DOUT=${KEVRA2_DEBIAN_DIR}/${file}.gz
            -P ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
    VERBATIM)
endforeach()
add_custom_target(kevra2-debian-files ALL
  DEPENDS ${KEVRA2_DEBIAN_DIR}/kevra2.1.gz ${KEVRA2_DEBIAN_DIR}/changelog.gz)

install(FILES ${KEVRA2_DEBIAN_DIR}/kevra2.1.gz
  DESTINATION share/man/man1 COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${KEVRA2_DEBIAN_DIR}/copyright ${KEVRA2_DEBIAN_DIR}/changelog.gz
  DESTINATION share/doc/kevra2 COMPONENT debian EXCLUDE_FROM_ALL)

# Debian wants programs linked with the system's shared C library; this one
# is static on purpose, and says why where lintian reads it.
if(KEVRA2_STATIC_PROGRAM)
  file(WRITE ${KEVRA2_DEBIAN_DIR}/lintian-overrides.new
    "# The same program as in the release tarball, linked statically so\n"
    "# that it runs on every x86-64 Linux system, whatever its C library.\n"
    "kevra2: statically-linked-binary [usr/bin/kevra2]\n"
    "# For the same reason it carries the decoders of xz, zstd and bzip2\n"
    "# (liblzma, libzstd, libbz2), built from Debian's source packages.\n"
    "kevra2: embedded-library bzip2 [usr/bin/kevra2]\n")
  configure_file(${KEVRA2_DEBIAN_DIR}/lintian-overrides.new ${KEVRA2_DEBIAN_DIR}/lintian-overrides COPYONLY)
  install(FILES ${KEVRA2_DEBIAN_DIR}/lintian-overrides
    DESTINATION share/lintian/overrides RENAME kevra2 COMPONENT debian EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME kevra2)
set(CPACK_PACKAGE_VENDOR "The kevra2 authors")
set(CPACK_PACKAGE_CONTACT "${KEVRA2_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${KEVRA2_SUMMARY}")
# The extended description, in lines of less than 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "kevra2 extracts tar archives, plain or gzip-compressed, under the current"
  "directory. It reads the archive once, from front to back, in fixed memory,"
  "and writes only below the current directory. It carries its own deflate"
  "decoder and tar reader.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program debian)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_PACKAGE_NAME kevra2)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KEVRA2_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# A static program needs no library package; a dynamic one gets its
# dependencies from dpkg-shlibdeps.
if(KEVRA2_STATIC_PROGRAM)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
