# Fuzz targets of this area (see vendrolix_fuzz_target).
# The accessibility plugin's text queries, over a client's numbers and a text of any
# characters.
vendrolix_fuzz_target(a11y_text_fuzz
  SOURCES ${CMAKE_SOURCE_DIR}/platform/forms/fltk/a11y/text_query.cpp
  INCLUDES ${CMAKE_SOURCE_DIR}/platform/forms/fltk/a11y)
# The guard on the accessibility bus, over any message libdbus reads off the wire.
find_package(PkgConfig REQUIRED)
pkg_check_modules(A11Y_GUARD_DBUS REQUIRED dbus-1)
vendrolix_fuzz_target(a11y_guard_fuzz
  SOURCES ${CMAKE_SOURCE_DIR}/platform/forms/fltk/a11y/bus_guard.cpp
  INCLUDES ${CMAKE_SOURCE_DIR}/platform/forms/fltk/a11y ${A11Y_GUARD_DBUS_INCLUDE_DIRS}
  LIBRARIES ${A11Y_GUARD_DBUS_LINK_LIBRARIES})
