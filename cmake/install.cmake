# What `cmake --install` puts where (debian/ splits the same into the
# Debian packages):
#   libexec/greyfell/quotes,       the door programs, off the PATH
#   teleconf, flood
#   bin/wk-sysop                   the sysop's client
#   share/greyfell/quotes/         the quote door's HEADER.TXT and QUOTES.TXT
#   lib/libgreyfell.a, .so         the kit and the Linux platform
#   include/greyfell/wk_door.h     the one public header
#   lib/pkgconfig/greyfell.pc      pkg-config module `greyfell`
#   lib/cmake/Greyfell/            find_package(Greyfell): Greyfell::door
#                                  (static) and Greyfell::door_shared
#   share/man/                     wk-sysop(1), greyfell-quotes(6),
#                                  greyfell-teleconf(6), greyfell(3)
include(CMakePackageConfigHelpers)

set(WK_DOOR_PROGRAMS quotes teleconf flood)
# A door is started by the BBS host, never typed by a user: doors live
# where programs for other programs live (libexec), in a folder of their
# own, so that none lands on the PATH under a name as plain as `quotes`.
set(WK_DOOR_DIR ${CMAKE_INSTALL_LIBEXECDIR}/greyfell)
install(TARGETS ${WK_DOOR_PROGRAMS} RUNTIME DESTINATION ${WK_DOOR_DIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/samples/HEADER.TXT ${CMAKE_CURRENT_SOURCE_DIR}/samples/QUOTES.TXT
        DESTINATION ${CMAKE_INSTALL_DATADIR}/greyfell/quotes)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/doc/man/greyfell-quotes.6
              ${CMAKE_CURRENT_SOURCE_DIR}/doc/man/greyfell-teleconf.6
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# The sysop's client (sysop/) is the sysop's own command, on the PATH.
install(TARGETS wk-sysop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/doc/man/wk-sysop.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(WK_LIBRARIES greyfell)
if(WK_SHARED)
  list(APPEND WK_LIBRARIES greyfell_shared)
endif()
install(TARGETS ${WK_LIBRARIES} EXPORT GreyfellTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/kit/wk_door.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/greyfell)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/doc/man/greyfell.3
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)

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
if(WK_SHARED)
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
