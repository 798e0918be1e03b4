# Fuzz targets of this area (see vendrolix_fuzz_target).

# The answer to a selection request, MULTIPLE's list of pairs included.
vendrolix_fuzz_target(selection_answers_fuzz
  SOURCES ${CMAKE_SOURCE_DIR}/platform/forms/fltk/selection_answers.cpp
    ${CMAKE_SOURCE_DIR}/platform/forms/fltk/text_targets.cpp
  INCLUDES ${CMAKE_SOURCE_DIR}/platform/forms/fltk)
