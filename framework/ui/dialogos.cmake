# Sources of the message dialogs, form scaling and form positions.
target_sources(vrnui PRIVATE
  DatosForma.cpp
  DialogsSpQt.cpp
  EscalamientoFuncsVrn.cpp
  IconosMensajeVrn.cpp)
