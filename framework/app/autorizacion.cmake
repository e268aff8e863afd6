# The security checker and the authorisation logic without widgets.
target_sources(vrnapp PRIVATE ChecadorSeguridadVrn.cpp AutorizarReglas.cpp)
