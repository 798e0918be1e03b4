# Tests of this area; see the note above its include in tests/CMakeLists.txt.
if(WIN32)
  # DPI messages from a hostile process, a ctest a row: the rows as the script names them.
  set(dpi_hostile_script ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_dpi_hostile.py)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dpi_hostile_script})
  file(STRINGS ${dpi_hostile_script} dpi_hostile_rows REGEX "^    Row\\(\"[a-z0-9_]+\"")
  list(TRANSFORM dpi_hostile_rows REPLACE "^    Row\\(\"([a-z0-9_]+)\".*" "\\1")
  foreach(row ${dpi_hostile_rows})
    add_test(NAME e2e_windows_hostile_dpi_${row}
      COMMAND ${NETNS_RUN} ${PYTHON3} -W ignore::ResourceWarning ${dpi_hostile_script}
        --wine ${WINE_TEMPLATE} --probe $<TARGET_FILE:win_probe> --app $<TARGET_FILE:vendrolix>
        ${row})
    set_tests_properties(e2e_windows_hostile_dpi_${row} PROPERTIES FIXTURES_REQUIRED wine
      LABELS hostile)
  endforeach()
endif()

# Nothing written to disk by the Windows program: Wine's relay trace of the program's own
# calls, and strace on its Unix process.
if(WIN32)
  add_test(NAME e2e_windows_no_writes
    COMMAND ${NETNS_RUN} ${PYTHON3} -W ignore::ResourceWarning
      ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_no_writes_windows.py --wine ${WINE_TEMPLATE}
      --probe $<TARGET_FILE:win_probe> --app $<TARGET_FILE:vendrolix>)
  set_tests_properties(e2e_windows_no_writes PROPERTIES FIXTURES_REQUIRED wine)
endif()
