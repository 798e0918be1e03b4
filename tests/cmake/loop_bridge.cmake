# Tests of this area; see the note above its include in tests/CMakeLists.txt.
# The bridge from libdbus's and GLib's loops into FLTK's, run by FLTK's own loop, and the
# session bus's address, checked with libdbus's own parser.
if(NOT WIN32 AND VENDROLIX_A11Y)
  add_executable(loop_bridge_tests unit/loop_bridge_test.cpp unit/bus_address_test.cpp
    ${CMAKE_SOURCE_DIR}/platform/forms/fltk/loop_bridge.cpp
    ${CMAKE_SOURCE_DIR}/platform/forms/fltk/a11y/bus_address.cpp)
  target_include_directories(loop_bridge_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/forms/fltk
    ${CMAKE_SOURCE_DIR}/platform/forms/fltk/a11y)
  target_include_directories(loop_bridge_tests SYSTEM PRIVATE ${FLTK_INCLUDE_DIR}
    ${A11Y_DBUS_INCLUDE_DIRS})
  target_link_libraries(loop_bridge_tests PRIVATE ${FLTK_LIBRARY} ${A11Y_DBUS_LINK_LIBRARIES}
    GTest::gtest_main)
  vendrolix_unit_test(loop_bridge_tests)
endif()
