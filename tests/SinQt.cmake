# Fails when any of PROGRAMAS needs a Qt library, directly or through another library: the console
# programs and dbagent run unattended on servers without a desktop. An empty list checks nothing,
# so it fails too.
if(NOT PROGRAMAS)
  message(FATAL_ERROR "no programs to check")
endif()
foreach(programa ${PROGRAMAS})
  execute_process(COMMAND ldd ${programa} OUTPUT_VARIABLE dependencias RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ldd could not read ${programa}")
  endif()
  if(dependencias MATCHES "libQt")
    string(REGEX MATCHALL "libQt[^ \n]*" qt "${dependencias}")
    message(FATAL_ERROR "${programa} links Qt: ${qt}")
  endif()
endforeach()
