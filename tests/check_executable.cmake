# Reads the Windows executable's headers: PE32 for i386, the GUI subsystem, Windows 7 as
# the oldest system in both the OS and the subsystem version, ASLR, DEP and terminal
# server awareness, no link time (for reproducible builds), resources in Brazilian
# Portuguese, and imports of DLLs that ship with Windows only.
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump failed")
endif()
foreach(expected "file format pei-i386" "Magic\t\t\t010b\t(PE32)" "Subsystem\t\t00000002\t(Windows GUI)"
    "\nMajorOSystemVersion\t6\n" "\nMinorOSystemVersion\t1\n"
    "\nMajorSubsystemVersion\t6\n" "\nMinorSubsystemVersion\t1\n"
    "\t\t\t\t\tDYNAMIC_BASE\n" "\t\t\t\t\tNX_COMPAT\n" "\t\t\t\t\tTERMINAL_SERVICE_AWARE\n"
    "\nTime/Date\t\tThu Jan  1 00:00:00 1970\n")
  string(FIND "${headers}" "${expected}" at)
  if(at EQUAL -1)
    string(STRIP "${expected}" expected)
    message(FATAL_ERROR "missing: ${expected}")
  endif()
endforeach()

# Every resource (icon, manifest, version information) in language 0x0416.
string(REGEX MATCHALL "Language Table:[^\n]*\n[^\n]*Entry: ID: 0x[0-9a-f]+" languages "${headers}")
if(NOT languages)
  message(FATAL_ERROR "no resources")
endif()
foreach(language ${languages})
  if(NOT language MATCHES "ID: 0x000416$")
    string(REGEX REPLACE ".*ID: " "" language "${language}")
    message(FATAL_ERROR "a resource in language ${language}, not 0x0416 (Portuguese, Brazil)")
  endif()
endforeach()

# ADVAPI32 comes with the stack protector's runtime (libssp), for the guard value; COMCTL32
# (version 6, by the manifest) gives SetWindowSubclass. COM, oleacc and UI Automation are
# loaded by hand, only where the system has them.
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
foreach(import ${imports})
  string(REPLACE "DLL Name: " "" dll "${import}")
  string(TOUPPER "${dll}" dll)
  if(NOT dll MATCHES "^(KERNEL32|USER32|GDI32|MSVCRT|ADVAPI32|COMCTL32)\\.DLL$")
    message(FATAL_ERROR "imports ${dll}, which does not ship with Windows")
  endif()
endforeach()
list(LENGTH languages resources)
message(STATUS "Windows 6.1, ASLR, DEP, terminal server aware; ${resources} resources in 0x0416")
message(STATUS "imports: ${imports}")
