# What `cmake --install` puts where, and the Debian package made of it:
#   bin/quotes, bin/teleconf,      the door programs (bin/wk-sysop, the
#   bin/flood                      sysop's client, when it is built)
#   share/greyfell/quotes/         the quote door's HEADER.TXT and QUOTES.TXT
#   lib/libgreyfell.a, .so         the kit and the Linux platform
#   include/greyfell/wk_door.h     the one public header
#   lib/pkgconfig/greyfell.pc      pkg-config module `greyfell`
#   lib/cmake/Greyfell/            find_package(Greyfell): Greyfell::door
#                                  (static) and Greyfell::door_shared
include(CMakePackageConfigHelpers)

set(WK_DOOR_PROGRAMS quotes teleconf)
if(TARGET flood)
  list(APPEND WK_DOOR_PROGRAMS flood)
endif()
install(TARGETS ${WK_DOOR_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/samples/HEADER.TXT ${CMAKE_CURRENT_SOURCE_DIR}/samples/QUOTES.TXT
        DESTINATION ${CMAKE_INSTALL_DATADIR}/greyfell/quotes)

# The sysop's client (sysop/) installs beside the doors.
if(TARGET wk-sysop)
  install(TARGETS wk-sysop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(WK_LIBRARIES greyfell)
if(TARGET greyfell_shared)
  list(APPEND WK_LIBRARIES greyfell_shared)
endif()
install(TARGETS ${WK_LIBRARIES} EXPORT GreyfellTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/kit/wk_door.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/greyfell)

# pkg-config finds the prefix from where the file lies, so an installed
# tree can be moved (make install PREFIX=..., a package, a staging folder).
# With the shared library the system libraries are only for a static link
# (Libs.private); without it every link needs them.  They are given as
# flags, not as Requires, so that ncursesw's compile flags stay out of a
# door's build.
set(WK_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(WK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH WK_PC_UP /root/${WK_PC_DIR} /root)
  string(REGEX REPLACE "/$" "" WK_PC_UP "${WK_PC_UP}")
  set(WK_PC_PREFIX "\${pcfiledir}/${WK_PC_UP}")
endif()
list(TRANSFORM WK_SYSTEM_LIBS PREPEND -l OUTPUT_VARIABLE WK_PC_NEEDS)
list(JOIN WK_PC_NEEDS " " WK_PC_NEEDS)
if(TARGET greyfell_shared)
  set(WK_PC_LIBS_PRIVATE "${WK_PC_NEEDS}")
else()
  set(WK_PC_LIBS " ${WK_PC_NEEDS}")
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/greyfell.pc.in
               ${CMAKE_CURRENT_BINARY_DIR}/greyfell.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/greyfell.pc DESTINATION ${WK_PC_DIR})

set(WK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Greyfell)
install(EXPORT GreyfellTargets NAMESPACE Greyfell:: DESTINATION ${WK_CMAKE_DIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/cmake/GreyfellConfig.cmake DESTINATION ${WK_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/GreyfellConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/GreyfellConfigVersion.cmake DESTINATION ${WK_CMAKE_DIR})

# `make package`: one Debian package with the doors, the client and the kit.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME greyfell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Greyfell BBS door kit, the quote door and the sysop's client")
set(CPACK_PACKAGE_CONTACT "Greyfell door kit maintainers <greyfell@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libncursesw6, libtinfo6, libtelnet2, zlib1g")
# wk-sysop's web console: HTTP and WebSocket, the shell's terminal, the password hash.
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libwebsockets17, libvterm0, libcrypt1")
# What building a door against the static library needs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkg-config, libncurses-dev, libtelnet-dev, zlib1g-dev")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_CURRENT_BINARY_DIR}/package)
include(CPack)
