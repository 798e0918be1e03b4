# What the FLTK backend assumes of FLTK's drawing, held against FLTK itself: the decoder and
# the label escaper on their own, then each drawing assumption on a display of its own
# (a private Xvfb per test, in the test's own namespaces).
if(NOT WIN32)
  add_executable(drawn_text_tests unit/drawn_text_test.cpp
    ${CMAKE_SOURCE_DIR}/platform/forms/fltk/drawn_text.cpp)
  target_include_directories(drawn_text_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/forms/fltk)
  target_include_directories(drawn_text_tests SYSTEM PRIVATE ${FLTK_INCLUDE_DIR})
  target_link_libraries(drawn_text_tests PRIVATE ${FLTK_LIBRARY} GTest::gtest_main)
  set_target_properties(drawn_text_tests PROPERTIES CROSSCOMPILING_EMULATOR "${NETNS_RUN}")
  gtest_discover_tests(drawn_text_tests TEST_PREFIX drawn_text. DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)

  add_executable(fltk_drawing_tests unit/fltk_drawing_test.cpp
    ${CMAKE_SOURCE_DIR}/platform/forms/fltk/fltk_drawing.cpp
    ${CMAKE_SOURCE_DIR}/platform/forms/fltk/drawn_text.cpp)
  target_include_directories(fltk_drawing_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/forms/fltk)
  target_include_directories(fltk_drawing_tests SYSTEM PRIVATE ${FLTK_INCLUDE_DIR})
  target_link_libraries(fltk_drawing_tests PRIVATE ${FLTK_LIBRARY} X11::X11 X11::Xft
    Fontconfig::Fontconfig GTest::gtest_main)
  set_target_properties(fltk_drawing_tests PROPERTIES CROSSCOMPILING_EMULATOR
    "${NETNS_RUN};${CMAKE_CURRENT_SOURCE_DIR}/fuzz/on_xvfb.sh")
  gtest_discover_tests(fltk_drawing_tests TEST_PREFIX fltk_drawing. DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
  # The sanitized build runs the hostile tables alone.
  if(VENDROLIX_SANITIZE)
    set_target_properties(drawn_text_tests fltk_drawing_tests PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endif()
