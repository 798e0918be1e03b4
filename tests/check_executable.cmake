# Reads the Windows executable's headers: PE32 for i386, the GUI subsystem, Windows 7 as
# the oldest system in both the OS and the subsystem version, ASLR, DEP and terminal
# server awareness, no link time (for reproducible builds), resources in Brazilian
# Portuguese, the manifest's systems and DPI awareness, and imports of DLLs that ship with
# Windows only.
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
# The manifest as the executable carries it: made for Windows 7, 8, 8.1 and 10/11, and
# per-monitor DPI aware where Windows offers it (v2, else v1 from 10 1607; true/pm on 8.1,
# which 7 and 8 read as system-aware).
file(STRINGS ${EXE} manifest REGEX "compatibility|supportedOS|dpiAware")
string(JOIN "\n" manifest ${manifest})
foreach(expected
    "<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">"
    "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>"
    "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>"
    "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>"
    "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"
    "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>"
    "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, PerMonitor</dpiAwareness>")
  string(FIND "${manifest}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the manifest lacks ${expected}")
  endif()
endforeach()

list(LENGTH languages resources)
message(STATUS "Windows 6.1, ASLR, DEP, terminal server aware; ${resources} resources in 0x0416; "
  "made for 7 to 11, per-monitor DPI aware")
message(STATUS "imports: ${imports}")
