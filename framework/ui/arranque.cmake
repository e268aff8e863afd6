# What the desktop library sets up when a program's application object starts. Nothing calls into
# it, so it is kept out of the static archive (the linker would leave it out) and its object goes
# straight onto the link line of every program that links the library.
add_library(vrnui_arranque OBJECT ProgramaAsociadoQt.cpp)
target_include_directories(vrnui_arranque PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vrnui_arranque PRIVATE vrnbase Qt6::Gui)
target_link_libraries(vrnui INTERFACE $<TARGET_OBJECTS:vrnui_arranque>)
