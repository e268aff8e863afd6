# Sources of the authorisation and properties dialogs.
target_sources(vrnui PRIVATE AutorizarFrm.cpp)
