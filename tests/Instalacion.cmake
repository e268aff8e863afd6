# Installs the build BUILD into a scratch prefix under CARPETA and checks what lands there: the
# programs, the systemd unit of dbagent (accepted by systemd-analyze verify, its ExecStart the
# installed dbagent), the example settings, VrnRes.rcc beside the programs when DESKTOP is ON, and
# that every file the install wrote lies inside the prefix.
cmake_minimum_required(VERSION 3.25)
set(prefijo ${CARPETA}/prefijo)
file(REMOVE_RECURSE ${CARPETA})
file(MAKE_DIRECTORY ${CARPETA})

function(falla texto)
  message(FATAL_ERROR "${texto}")
endfunction()

# cmake --install records what it wrote in the build's install_manifest.txt: the record of an
# installation made by hand is put back afterwards.
set(manifiesto ${BUILD}/install_manifest.txt)
if(EXISTS ${manifiesto})
  file(COPY_FILE ${manifiesto} ${CARPETA}/install_manifest.anterior)
endif()
function(instala destdir)
  if(destdir)
    set(entorno DESTDIR=${destdir})
  else()
    set(entorno --unset=DESTDIR)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${entorno} ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefijo}
    RESULT_VARIABLE rc OUTPUT_VARIABLE salida ERROR_VARIABLE salida)
  file(READ ${manifiesto} escritos)
  if(EXISTS ${CARPETA}/install_manifest.anterior)
    file(COPY_FILE ${CARPETA}/install_manifest.anterior ${manifiesto})
  else()
    file(REMOVE ${manifiesto})
  endif()
  if(NOT rc EQUAL 0)
    falla("cmake --install failed:\n${salida}")
  endif()
  string(STRIP "${escritos}" escritos)
  string(REPLACE "\n" ";" escritos "${escritos}")
  set(escritos ${escritos} PARENT_SCOPE)
endfunction()

# First into a staging folder: a destination outside the prefix lands there beside it, and the
# test stops before any install could write it on the machine.
set(ensayo ${CARPETA}/ensayo)
instala(${ensayo})
file(GLOB_RECURSE encontrados LIST_DIRECTORIES false ${ensayo}/*)
foreach(archivo ${encontrados})
  string(FIND "${archivo}" "${ensayo}${prefijo}/" pos)
  if(NOT pos EQUAL 0)
    falla("installed outside the prefix ${prefijo}: ${archivo}")
  endif()
endforeach()
file(REMOVE_RECURSE ${ensayo})

# Then with the prefix alone, no DESTDIR: every file written inside it, and nothing else there.
instala("")
foreach(archivo ${escritos})
  string(FIND "${archivo}" "${prefijo}/" pos)
  if(NOT pos EQUAL 0)
    falla("installed outside the prefix ${prefijo}: ${archivo}")
  endif()
endforeach()
file(GLOB_RECURSE encontrados LIST_DIRECTORIES false ${prefijo}/*)
list(SORT encontrados)
list(SORT escritos)
if(NOT encontrados STREQUAL escritos)
  falla("the prefix holds other files than the install wrote:\n${encontrados}\nwritten:\n${escritos}")
endif()

set(esperados ${DOCDIR}/examples/configAgente.conf lib/systemd/system/dbagent.service)
foreach(programa dbtune dbconvert dbreorg dbdiagnose dbconfig dbagent)
  list(APPEND esperados bin/${programa})
  execute_process(COMMAND test -x ${prefijo}/bin/${programa} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    falla("bin/${programa} is missing or not executable")
  endif()
endforeach()
if(DESKTOP)
  list(APPEND esperados bin/VrnRes.rcc)
endif()
foreach(archivo ${esperados})
  if(NOT EXISTS ${prefijo}/${archivo})
    falla("${archivo} was not installed")
  endif()
endforeach()

# The installed agent runs (its help names the settings file it reads without --config).
execute_process(COMMAND ${prefijo}/bin/dbagent --help RESULT_VARIABLE rc ERROR_VARIABLE ayuda)
if(NOT rc EQUAL 0 OR NOT ayuda MATCHES "configAgente.conf")
  falla("the installed dbagent --help ended with ${rc}:\n${ayuda}")
endif()

set(unidad ${prefijo}/lib/systemd/system/dbagent.service)
file(STRINGS ${unidad} lineas)
foreach(linea "ExecStart=${prefijo}/bin/dbagent" "User=firebird" "Restart=on-failure")
  if(NOT linea IN_LIST lineas)
    falla("dbagent.service lacks the line ${linea}")
  endif()
endforeach()
# systemd-analyze verify warns about a key or value it cannot take, and still ends with 0: a
# sound unit prints nothing at all.
execute_process(COMMAND systemd-analyze verify ${unidad} WORKING_DIRECTORY ${CARPETA}
  RESULT_VARIABLE rc OUTPUT_VARIABLE salida ERROR_VARIABLE salida)
if(NOT rc EQUAL 0 OR NOT salida STREQUAL "")
  falla("systemd-analyze verify refused dbagent.service (${rc}):\n${salida}")
endif()
file(REMOVE_RECURSE ${CARPETA})
