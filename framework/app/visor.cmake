# The viewer's widget-free logic: statement, sort slots, formats, saved view.
target_sources(vrnapp PRIVATE VisorReglas.cpp VistaGuardadaVisor.cpp)
