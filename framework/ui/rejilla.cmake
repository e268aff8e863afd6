# Sources of the data grid and its model.
target_sources(vrnui PRIVATE ModeloDataSetVrn.cpp DBGridVrn.cpp)
