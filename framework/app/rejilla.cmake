# The grid's widget-free arithmetic and search rules.
target_sources(vrnapp PRIVATE DBGridReglas.cpp)
