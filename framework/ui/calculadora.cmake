# Sources of the calculator and the calculator edit.
target_sources(vrnui PRIVATE
  CalculadoraFrm.cpp
  DBEditCalc.cpp)
