# Runs the resource compiler over a broken layout: it must fail and name file and line.
set(layout ${WORK}/broken.dfm)
file(WRITE ${layout} "object Form3: TForm3\n  Caption = 'x'\n  object Edit1: TEdit\n    Wibble = 1\n  end\nend\n")
execute_process(COMMAND ${EMULATOR} ${COMPILER} ${WORK}/broken.cpp layout:${layout}
  RESULT_VARIABLE status ERROR_VARIABLE message)
if(status EQUAL 0)
  message(FATAL_ERROR "a broken layout compiled")
endif()
string(FIND "${message}" "broken.dfm:4: unknown property 'Wibble' of TEdit" at)
if(at EQUAL -1)
  message(FATAL_ERROR "unexpected message: ${message}")
endif()
