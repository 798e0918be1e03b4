# The documents the packages carry, made from one version (project()) and one release
# date: the Debian copyright file from LICENSE, the changelog and the manual page
# (both gzipped as Debian wants them, without a name or a time in the gzip header).

# LICENSE's permission and warranty text, as a DEP-5 License paragraph: each line
# indented by one space, blank lines as " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license_text)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" VENDROLIX_COPYRIGHT "${license_text}")
set(VENDROLIX_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]+\n\n" "" license_text "${license_text}")
string(REGEX REPLACE "\n+$" "" license_text "${license_text}")
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " VENDROLIX_LICENSE_PARAGRAPH " ${license_text}")

# The changelog's date line, in the RFC 2822 form Debian uses.
execute_process(COMMAND date -u -d "${VENDROLIX_RELEASE_DATE}" "+%a, %d %b %Y 00:00:00 +0000"
  OUTPUT_VARIABLE VENDROLIX_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)

# The AppStream component id is a reverse-DNS name under a domain the project controls,
# and it never changes once published (software centres key reviews and updates on it).
# The project owns no domain: io.github.vendrolix is the namespace of the "vendrolix"
# organisation on GitHub, the scheme AppStream and Flathub accept for a project without
# a domain of its own. Lowercase throughout, as the validator prefers, with no hyphen
# and no segment starting with a digit; it ends in the program's name.
set(VENDROLIX_APPSTREAM_ID io.github.vendrolix.vendrolix)

set(package_files ${CMAKE_BINARY_DIR}/package)
configure_file(res/vendrolix.metainfo.xml.in ${package_files}/${VENDROLIX_APPSTREAM_ID}.metainfo.xml @ONLY)
configure_file(res/debian/copyright.in ${package_files}/copyright @ONLY)
configure_file(res/debian/changelog.in ${package_files}/changelog @ONLY)
configure_file(res/vendrolix.1.in ${package_files}/vendrolix.1 @ONLY)

find_program(GZIP gzip REQUIRED)
foreach(document changelog vendrolix.1)
  add_custom_command(OUTPUT ${package_files}/${document}.gz
    COMMAND ${GZIP} -9n -c ${package_files}/${document} > ${package_files}/${document}.gz
    DEPENDS ${package_files}/${document} VERBATIM)
  list(APPEND gzipped_documents ${package_files}/${document}.gz)
endforeach()
add_custom_target(package_documents ALL DEPENDS ${gzipped_documents})
