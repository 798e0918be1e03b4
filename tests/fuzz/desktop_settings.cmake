# Fuzz targets of this area (see vendrolix_fuzz_target).
set(DESKTOP_SETTINGS_DIR ${CMAKE_SOURCE_DIR}/platform/forms/fltk)
vendrolix_fuzz_target(xsettings_fuzz
  SOURCES ${DESKTOP_SETTINGS_DIR}/xsettings.cpp ${DESKTOP_SETTINGS_DIR}/x_resources.cpp
  INCLUDES ${DESKTOP_SETTINGS_DIR} ${CMAKE_SOURCE_DIR}/platform/forms)
vendrolix_fuzz_target(x_resources_fuzz
  SOURCES ${DESKTOP_SETTINGS_DIR}/xsettings.cpp ${DESKTOP_SETTINGS_DIR}/x_resources.cpp
  INCLUDES ${DESKTOP_SETTINGS_DIR} ${CMAKE_SOURCE_DIR}/platform/forms)
