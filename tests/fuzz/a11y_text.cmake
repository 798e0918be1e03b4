# Fuzz targets of this area (see vendrolix_fuzz_target).
# The accessibility plugin's text queries, over a client's numbers and a text of any
# characters.
vendrolix_fuzz_target(a11y_text_fuzz
  SOURCES ${CMAKE_SOURCE_DIR}/platform/forms/fltk/a11y/text_query.cpp
  INCLUDES ${CMAKE_SOURCE_DIR}/platform/forms/fltk/a11y)
