# Hostile accessibility clients against the shipped program (and, where it shows the
# difference, a GTK 3 window): one ctest per row of tests/e2e/test_a11y_hostile.py's table,
# each on a session bus and in namespaces of its own; the pure text queries in a table.
if(NOT WIN32 AND VENDROLIX_A11Y)
  set(A11Y_HOSTILE_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_a11y_hostile.py)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${A11Y_HOSTILE_SCRIPT})
  execute_process(COMMAND /usr/bin/python3 ${A11Y_HOSTILE_SCRIPT} --list
    OUTPUT_VARIABLE a11y_hostile_rows RESULT_VARIABLE a11y_hostile_listed)
  if(NOT a11y_hostile_listed EQUAL 0)
    message(FATAL_ERROR "test_a11y_hostile.py --list failed")
  endif()
  # Two lines: the program's rows, then those also run against GTK.
  string(REGEX MATCHALL "[^\n]+" a11y_hostile_rows "${a11y_hostile_rows}")
  list(GET a11y_hostile_rows 0 a11y_program_rows)
  list(GET a11y_hostile_rows 1 a11y_gtk_rows)
  string(REPLACE "," ";" a11y_program_rows "${a11y_program_rows}")
  string(REPLACE "," ";" a11y_gtk_rows "${a11y_gtk_rows}")
  set(a11y_hostile_python /usr/bin/python3 -W ignore::ResourceWarning -W ignore::DeprecationWarning
    -W ignore::ImportWarning ${A11Y_HOSTILE_SCRIPT})
  foreach(row ${a11y_program_rows})
    add_test(NAME e2e_linux_hostile_a11y_${row}
      COMMAND ${NETNS_RUN} dbus-run-session -- ${a11y_hostile_python} --app $<TARGET_FILE:vendrolix> ${row})
    set_tests_properties(e2e_linux_hostile_a11y_${row} PROPERTIES LABELS hostile)
  endforeach()
  foreach(row ${a11y_gtk_rows})
    add_test(NAME e2e_linux_hostile_a11y_gtk_${row}
      COMMAND ${NETNS_RUN} dbus-run-session -- ${a11y_hostile_python} --gtk ${row})
    set_tests_properties(e2e_linux_hostile_a11y_gtk_${row} PROPERTIES LABELS "hostile;peer")
  endforeach()

  # The plugin's text queries and its guard's decisions, on their own.
  add_executable(a11y_text_tests unit/a11y_text_test.cpp unit/a11y_guard_test.cpp
    ${CMAKE_SOURCE_DIR}/platform/forms/fltk/a11y/bus_guard.cpp)
  target_include_directories(a11y_text_tests SYSTEM PRIVATE ${A11Y_DBUS_INCLUDE_DIRS})
  target_link_libraries(a11y_text_tests PRIVATE vendrolix_a11y_text ${A11Y_DBUS_LINK_LIBRARIES}
    GTest::gtest_main)
  vendrolix_unit_test(a11y_text_tests)
endif()
