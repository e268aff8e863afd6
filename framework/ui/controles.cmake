# Sources of the edit pop-up menu, the edit controls and the style hooks.
target_sources(vrnui PRIVATE
  ButtonVrn.cpp
  EditVrn.cpp
  EnterAsTabVrn.cpp
  HelpVrn.cpp
  KeyFuncs.cpp
  PopupMenuVrn.cpp
  Procesos.cpp
  RegisterStyleHookColorsVrn.cpp
  WindowsCalc.cpp
  DBEditVrn.cpp
  DBComboBoxVrn.cpp
  CursorEsperaQt.cpp
  DBTextVrn.cpp
  PropiedadesFrm.cpp
  FormasDataObjectQt.cpp)
# Procesos starts programs through the one process-spawn module.
target_link_libraries(vrnui PRIVATE vrnfiles)
