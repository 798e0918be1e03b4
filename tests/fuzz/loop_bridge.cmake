# Fuzz targets of this area (see vendrolix_fuzz_target).
# The session bus's address, as the environment gives it, checked with libdbus's parser.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_DBUS REQUIRED dbus-1)
vendrolix_fuzz_target(bus_address_fuzz
  SOURCES ${CMAKE_SOURCE_DIR}/platform/forms/fltk/a11y/bus_address.cpp
  INCLUDES ${CMAKE_SOURCE_DIR}/platform/forms/fltk/a11y ${FUZZ_DBUS_INCLUDE_DIRS}
  LIBRARIES ${FUZZ_DBUS_LINK_LIBRARIES})
