# The accessibility layer of the FLTK backend: the loader compiled into the program and
# the plugin it dlopens from lib/vendrolix/a11y/ (beside the executable in the build tree).
# Included from the top-level CMakeLists.txt, after the program's targets, before CPack.
option(VENDROLIX_A11Y "Build the screen reader layer (AT-SPI2 through ATK)" ON)

if(VENDROLIX_A11Y)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(A11Y_BRIDGE REQUIRED IMPORTED_TARGET atk-bridge-2.0 atk atspi-2 dbus-1 glib-2.0
    gobject-2.0)
  pkg_check_modules(A11Y_DBUS REQUIRED dbus-1)

  # The loader: libdbus-1's types from its headers, its functions through dlopen.
  target_sources(vendrolix_backend PRIVATE ${CMAKE_CURRENT_LIST_DIR}/loader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop_status.cpp ${CMAKE_CURRENT_LIST_DIR}/bus_address.cpp
    ${CMAKE_CURRENT_LIST_DIR}/menu_host.cpp ${CMAKE_CURRENT_LIST_DIR}/../loop_bridge.cpp)
  target_include_directories(vendrolix_backend SYSTEM PRIVATE ${A11Y_DBUS_INCLUDE_DIRS})
  target_include_directories(vendrolix_backend PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(vendrolix_backend PUBLIC ${CMAKE_DL_LIBS})

  # The text queries, pure: the plugin's, and the unit tests' and fuzzer's on their own.
  add_library(vendrolix_a11y_text STATIC ${CMAKE_CURRENT_LIST_DIR}/text_query.cpp)
  target_include_directories(vendrolix_a11y_text PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  set_target_properties(vendrolix_a11y_text PROPERTIES POSITION_INDEPENDENT_CODE ON)

  add_library(vendrolix_a11y MODULE ${CMAKE_CURRENT_LIST_DIR}/plugin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/plugin_menu.cpp ${CMAKE_CURRENT_LIST_DIR}/bus_guard.cpp)
  set_target_properties(vendrolix_a11y PROPERTIES
    OUTPUT_NAME vendrolix-a11y
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(vendrolix_a11y PRIVATE vendrolix_a11y_text PkgConfig::A11Y_BRIDGE)
  target_link_options(vendrolix_a11y PRIVATE -Wl,--no-undefined -Wl,--as-needed
    $<$<CONFIG:Release>:-s>)
  # GLib's type macros cast between function pointer types.
  target_compile_options(vendrolix_a11y PRIVATE -Wno-cast-function-type)
  # The plugin is part of the program: building the program builds it.
  add_dependencies(vendrolix vendrolix_a11y)

  if(NOT WIN32)
    # A folder of its own below lib/vendrolix/: CPack adds ldconfig calls to the package
    # for any library whose folder is lib/ or right below it, and a plugin needs none.
    install(TARGETS vendrolix_a11y LIBRARY DESTINATION lib/vendrolix/a11y)
    # libdbus-1 is dlopen'd, so no tool finds it in the program; the plugin's own
    # libraries reach Depends through dpkg-shlibdeps.
    if(CPACK_DEBIAN_PACKAGE_DEPENDS)
      string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libdbus-1-3")
    else()
      set(CPACK_DEBIAN_PACKAGE_DEPENDS "libdbus-1-3")
    endif()
  endif()
else()
  target_sources(vendrolix_backend PRIVATE ${CMAKE_CURRENT_LIST_DIR}/no_loader.cpp)
  target_include_directories(vendrolix_backend PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
endif()
