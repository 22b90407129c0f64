# GreyfellConfig.cmake - find_package(Greyfell) for door programs.
#
# Greyfell::door is the static kit library; it brings the system libraries
# it needs (ncursesw, tinfo, libtelnet, zlib).  Greyfell::door_shared is
# the shared one (libgreyfell.so), when it was installed.
include(${CMAKE_CURRENT_LIST_DIR}/GreyfellTargets.cmake)
