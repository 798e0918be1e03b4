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
