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

# The session bus's address as the shipped program reads it from its environment, a row
# to a ctest: entries libdbus would refuse or wait on are left out, nothing usable is
# refused without loading libdbus.
if(NOT WIN32 AND VENDROLIX_A11Y)
  foreach(row UnparsableEntryFirst TcpFirst GuidOfAnotherBus RuntimeFolderWithASpace NothingUsable
      TooLong)
    session_bus_suite(hostile_loop_bridge test_bus_address.py ${row})
    set_tests_properties(e2e_linux_hostile_loop_bridge_${row} PROPERTIES LABELS hostile)
  endforeach()
endif()

# The bridge is the one file that hands descriptors to FLTK.
add_test(NAME loop_bridge_only_caller_of_add_fd
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/loop_bridge_rule.cmake)
