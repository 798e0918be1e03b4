# Tests of this area; see the note above its include in tests/CMakeLists.txt.

# The selections' pure parts on their own: the text targets and the answer to a request.
if(NOT WIN32)
  add_executable(selections_tests unit/text_targets_test.cpp unit/selection_answers_test.cpp
    ${CMAKE_SOURCE_DIR}/platform/forms/fltk/text_targets.cpp
    ${CMAKE_SOURCE_DIR}/platform/forms/fltk/selection_answers.cpp)
  target_include_directories(selections_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/forms/fltk)
  target_link_libraries(selections_tests PRIVATE GTest::gtest_main)
  vendrolix_unit_test(selections_tests)
endif()

# Requestors that break the rules, one row per ctest, for the program and then the GTK 3
# peer (tests/e2e/test_desktop.py, HostileSelections); each row's name is its test's.
if(NOT WIN32)
  foreach(row missing_property missing_pair_atoms missing_pair_list pairs_not_atom_pair pairs_odd
      pairs_huge requestor_gone not_owned flood)
    add_test(NAME e2e_linux_hostile_selection_${row}
      COMMAND ${NETNS_RUN} dbus-run-session -- /usr/bin/python3 -W ignore::ResourceWarning
        ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_desktop.py --app $<TARGET_FILE:vendrolix>
        HostileSelections.test_${row})
    set_tests_properties(e2e_linux_hostile_selection_${row} PROPERTIES LABELS hostile)
  endforeach()
endif()
