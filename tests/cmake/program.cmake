# Tests of this area; see the note above its include in tests/CMakeLists.txt.

# The forms layer on a recording backend of its own (tests/unit/fake_backend.cpp): the
# layout at a DPI, texts, announcements, escaped exceptions.
add_executable(forms_layer_tests unit/forms_test.cpp unit/fake_backend.cpp
  ${CMAKE_SOURCE_DIR}/platform/forms/forms.cpp
  ${CMAKE_SOURCE_DIR}/platform/forms/scaling.cpp
  ${CMAKE_SOURCE_DIR}/platform/forms/app_text.cpp)
target_include_directories(forms_layer_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/forms unit)
target_link_libraries(forms_layer_tests PRIVATE vendrolix_layout vendrolix_resources GTest::gtest_main)
vendrolix_unit_test(forms_layer_tests)

# The map's include rules, one table (tests/include_rules.cmake) over every file each folder
# holds when it runs.
if(NOT WIN32)
  add_test(NAME include_rules
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_CURRENT_SOURCE_DIR}/include_rules.cmake)
endif()
