# Compiler and linker hardening of the shipped builds (not of the sanitizer build).
# Linux: the flags Debian 12 builds its own packages with, plus stack-clash and
# control-flow protection. Windows: a stack protector, and a header that states the
# oldest Windows the program runs on and keeps ASLR and DEP.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
if(WIN32)
  # At the link too, so that mingw-w64 links its libssp (statically: it imports only
  # ADVAPI32, for the random guard value).
  add_link_options(-fstack-protector-strong)
  # Windows 7 (6.1) in both the OS and the subsystem version: the static runtime calls
  # Vista-era functions, and an older Windows should refuse the program plainly rather
  # than fail on a missing entry point.
  add_link_options(
    -Wl,--major-os-version=6,--minor-os-version=1
    -Wl,--major-subsystem-version=6,--minor-subsystem-version=1
    -Wl,--dynamicbase,--nxcompat,--tsaware)
else()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  check_pie_supported(LANGUAGES CXX)
  # Fortified calls need the optimiser; an unoptimised build would only warn.
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "HAVE${flag}" have_flag)
    check_cxx_compiler_flag(${flag} ${have_flag})
    if(${have_flag})
      add_compile_options(${flag})
    endif()
  endforeach()
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

# The package test reads the compile commands back to confirm what hardening-check
# cannot see in the binary.
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
