# The map's include rules: which folder must never include what. Run as
#   cmake -DSOURCE_DIR=<checkout> -P include_rules.cmake
# Every file a folder holds when the test runs is judged, so a new file is held to its
# folder's rules. Fails naming each file, line and rule broken.

cmake_minimum_required(VERSION 3.20)

# What may be forbidden, by kind: regular expressions over an include's path in lower case.
set(kind_toolkit "^fl/" "^x11/" "^gtk/" "^gdk/" "^atk/" "^atk-bridge\\.h$" "^glib" "^gio/"
  "^gobject/" "^dbus/" "^fontconfig/")
set(kind_fltk "^fl/")
set(kind_x11 "^x11/")
set(kind_atk_glib "^atk/" "^atk-bridge\\.h$" "^glib" "^gio/" "^gobject/")
set(kind_windows
  "^(windows|windowsx|winsock|winsock2|ws2tcpip|ws2def|mswsock|ole2|oleacc|oleauto|objbase|commctrl|shellapi|shlobj|winuser|wingdi|winbase|uiautomation[a-z]*)\\.h$"
  "(^|/)system_library\\.h$")
set(kind_sockets "^sys/socket\\.h$" "^sys/select\\.h$" "^netdb\\.h$" "^netinet/" "^arpa/"
  "^poll\\.h$" "^winsock2?\\.h$" "^ws2tcpip\\.h$")
set(kind_posix "^sys/" "^(unistd|fcntl|poll|dlfcn|pthread|errno|signal|netdb|spawn|termios)\\.h$")
set(kind_net "(^|/)(tcp_stream|resolver|first_ipv4)\\.h$")
set(kind_forms "(^|/)(forms|backend|layout|scaling|app_text|resources|form_window)\\.h$")
set(kind_http "(^|/)(tidhttp|reply_reader|request_writer|http_url)\\.h$")

# The table: folder, whether its subfolders count, which file names (a regular expression,
# "" for all), which names are left to another row (or ""), and the kinds it must never
# include.
set(rows
  "src|all|||toolkit windows sockets posix net"
  "platform/forms|top|||fltk x11 toolkit windows sockets posix"
  "platform/http|all|||windows sockets posix toolkit"
  "platform/net|all|||forms http toolkit"
  "platform/net|top|||windows sockets posix"
  "platform/forms/fltk|all|||windows"
  "platform/forms/fltk|top|||atk_glib"
  "platform/forms/fltk/a11y|top|^plugin||fltk"
  "platform/forms/fltk/a11y|top||^plugin|atk_glib"
  "platform/forms/fltk/a11y|top|^plugin_api\\.h$||atk_glib fltk"
  "platform/forms/win32|all|||fltk x11"
  "platform/win32|all|||fltk x11")

set(broken "")
set(judged 0)
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 folder)
  list(GET fields 1 depth)
  list(GET fields 2 names)
  list(GET fields 3 others)
  list(GET fields 4 kinds)
  string(REPLACE " " ";" kinds "${kinds}")
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${folder}")
    message(FATAL_ERROR "include_rules: no folder ${folder}: the table is out of date")
  endif()
  if(depth STREQUAL "all")
    file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*")
  else()
    file(GLOB files LIST_DIRECTORIES false "${SOURCE_DIR}/${folder}/*")
  endif()
  set(forbidden "")
  foreach(kind IN LISTS kinds)
    if(NOT DEFINED kind_${kind})
      message(FATAL_ERROR "include_rules: no kind ${kind}")
    endif()
    foreach(pattern IN LISTS kind_${kind})
      list(APPEND forbidden "${kind}|${pattern}")
    endforeach()
  endforeach()
  set(row_files 0)
  foreach(file IN LISTS files)
    get_filename_component(name "${file}" NAME)
    if(NOT name MATCHES "\\.(c|cc|cpp|cxx|h|hh|hpp|hxx|inc)$")
      continue()
    endif()
    if(NOT names STREQUAL "" AND NOT name MATCHES "${names}")
      continue()
    endif()
    if(NOT others STREQUAL "" AND name MATCHES "${others}")
      continue()
    endif()
    math(EXPR row_files "${row_files} + 1")
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
        continue()
      endif()
      string(TOLOWER "${CMAKE_MATCH_1}" included)
      foreach(rule IN LISTS forbidden)
        string(FIND "${rule}" "|" bar)
        string(SUBSTRING "${rule}" 0 ${bar} kind)
        math(EXPR from "${bar} + 1")
        string(SUBSTRING "${rule}" ${from} -1 pattern)
        if(included MATCHES "${pattern}")
          file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
          string(STRIP "${line}" line)
          list(APPEND broken "${shown}: \"${line}\" is a ${kind} header, which ${folder}/ must never include")
          break()
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(row_files EQUAL 0)
    message(FATAL_ERROR "include_rules: the row \"${row}\" judges no file: the table is out of date")
  endif()
  math(EXPR judged "${judged} + ${row_files}")
endforeach()

if(broken)
  list(JOIN broken "\n  " text)
  message(FATAL_ERROR "include rules broken:\n  ${text}")
endif()
message(STATUS "include rules hold: ${judged} files judged")
