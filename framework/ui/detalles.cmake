# Sources of the detail windows of the message dialogs.
target_sources(vrnui PRIVATE
  DetallesFrm.cpp
  DetallesMemoFrm.cpp)
