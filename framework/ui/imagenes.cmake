# Sources of the image handling and the image collections.
target_sources(vrnui PRIVATE
  ImageCollectionVrn.cpp
  ImgLstVrn.cpp
  ManejadorImagenesVrn.cpp)
# BLOB fields and parameters stay behind the sources: no header of the image handling shows them.
target_link_libraries(vrnui PRIVATE vrndata)

# Writes a resource collection file that names every PNG of `carpeta` "<prefijo>/<nombre>", where
# <nombre> is the file name without ".png", put through `formato` (a pattern with @NOMBRE@).
function(vrn_escribe_qrc qrc carpeta formato)
  file(GLOB _pngs CONFIGURE_DEPENDS ${carpeta}/*.png)
  list(SORT _pngs)
  set(_texto "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n")
  foreach(_png IN LISTS _pngs)
    get_filename_component(NOMBRE ${_png} NAME_WE)
    string(CONFIGURE "${formato}" _alias @ONLY)
    string(APPEND _texto "  <file alias=\"${_alias}\">${_png}</file>\n")
  endforeach()
  string(APPEND _texto "</qresource>\n</RCC>\n")
  file(CONFIGURE OUTPUT ${qrc} CONTENT "${_texto}" @ONLY)
endfunction()

# The programs' own resources, compiled in: the message-dialog icons, of type RCDATA.
set(_qrc_programa ${CMAKE_CURRENT_BINARY_DIR}/vrn_programa.qrc)
set(_texto_programa "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/Programa\">\n")
foreach(_icono MSG_ERROR MSG_WARNING MSG_INFO)
  string(APPEND _texto_programa
    "  <file alias=\"RCDATA/${_icono}\">${CMAKE_CURRENT_SOURCE_DIR}/imagenes/${_icono}_64.png</file>\n")
endforeach()
string(APPEND _texto_programa "</qresource>\n</RCC>\n")
file(CONFIGURE OUTPUT ${_qrc_programa} CONTENT "${_texto_programa}" @ONLY)
target_sources(vrnui PRIVATE ${_qrc_programa})

# The resource library: every image of imagenes/ as the PNG resource "VRN_<name>_<size>", in a
# bundle beside the programs and beside the test programs, where the collections look for it.
set(_qrc_libreria ${CMAKE_CURRENT_BINARY_DIR}/vrnres.qrc)
vrn_escribe_qrc(${_qrc_libreria} ${CMAKE_CURRENT_SOURCE_DIR}/imagenes "PNG/VRN_@NOMBRE@")
qt_add_binary_resources(vrn_libreria_vrnres ${_qrc_libreria} DESTINATION ${CMAKE_BINARY_DIR}/bin/VrnRes.rcc)
qt_add_binary_resources(vrn_libreria_vrnres_pruebas ${_qrc_libreria}
  DESTINATION ${CMAKE_BINARY_DIR}/tests/VrnRes.rcc)
add_dependencies(vrnui vrn_libreria_vrnres vrn_libreria_vrnres_pruebas)
# Installed where it is built, beside the programs: that is where they look for it.
install(FILES ${CMAKE_BINARY_DIR}/bin/VrnRes.rcc DESTINATION ${CMAKE_INSTALL_BINDIR})

# A small library for the tests of the loading rules: a legacy-only size, a damaged image.
set(_recursos_prueba ${CMAKE_SOURCE_DIR}/tests/framework/ui/recursos)
if(EXISTS ${_recursos_prueba})
  set(_qrc_prueba ${CMAKE_CURRENT_BINARY_DIR}/vrnres_prueba.qrc)
  vrn_escribe_qrc(${_qrc_prueba} ${_recursos_prueba} "PNG/VRN_@NOMBRE@")
  qt_add_binary_resources(vrn_libreria_vrnres_prueba ${_qrc_prueba}
    DESTINATION ${CMAKE_BINARY_DIR}/tests/recursos_prueba/VrnRes.rcc)
  add_dependencies(vrnui vrn_libreria_vrnres_prueba)
endif()
