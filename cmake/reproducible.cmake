# Reproducible builds: two clean builds of the same sources, in other folders and at
# other times, give the same bytes in the programs and the packages.

# No build folder in what the compiler records (__FILE__, debug information). The build
# folder may lie inside the sources: the last matching map wins, so it comes second.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)  # the PE header's link time
endif()

# Every file in the .deb and the .zip gets one time, SOURCE_DATE_EPOCH, which CPack
# honours. Without it, cmake/cpack_time.cmake takes the last commit's time (and, outside
# a git checkout, the release date), when cpack runs rather than when cmake did.
execute_process(COMMAND date -u -d "${VENDROLIX_RELEASE_DATE}" +%s
  OUTPUT_VARIABLE CPACK_VENDROLIX_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_VENDROLIX_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/cpack_time.cmake)
