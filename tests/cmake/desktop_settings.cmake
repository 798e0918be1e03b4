# Tests of this area; see the note above its include in tests/CMakeLists.txt.

# The settings daemon and the X resources as a hostile desktop sends them: one ctest for
# each row of the script's table, which names them.
if(NOT WIN32)
  set(SETTINGS_HOSTILE ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_settings_hostile.py)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SETTINGS_HOSTILE})
  execute_process(COMMAND ${PYTHON3} ${SETTINGS_HOSTILE} --list OUTPUT_VARIABLE settings_rows
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  foreach(row ${settings_rows})
    add_test(NAME e2e_linux_hostile_settings_${row}
      COMMAND ${NETNS_RUN} ${PYTHON3} -W ignore::ResourceWarning ${SETTINGS_HOSTILE}
        --app $<TARGET_FILE:vendrolix> ${row})
    set_tests_properties(e2e_linux_hostile_settings_${row} PROPERTIES LABELS hostile)
  endforeach()
endif()
