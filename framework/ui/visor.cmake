# Sources of the catalogue viewer, its saved view and its export.
target_sources(vrnui PRIVATE VisorVrn.cpp)
# The export writes its workbook and checks the file it replaces.
target_link_libraries(vrnui PRIVATE vrnfiles)
