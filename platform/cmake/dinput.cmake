# DirectInput 8 layer: keys and mouse from Qt window events, controllers
# through SDL2 joysticks.
qe_component(platform_dinput
  SOURCES
    ${CMAKE_SOURCE_DIR}/platform/dinput/dinput.cpp
    ${CMAKE_SOURCE_DIR}/platform/dinput/dinputControllers.cpp
    ${CMAKE_SOURCE_DIR}/platform/dinput/dinputKeyMap.cpp
    ${CMAKE_SOURCE_DIR}/platform/dinput/dinputPointer.cpp
    ${CMAKE_SOURCE_DIR}/platform/dinput/dinputQt.cpp
  DEPS Qt6::Widgets PkgConfig::SDL2)

qe_test(platform_dinput_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/platform/dinput/tests/testDinput.cpp
  DEPS platform_dinput)

qe_test(platform_dinput_gui_tests LABEL gui
  SOURCES ${CMAKE_SOURCE_DIR}/platform/dinput/tests/testDinputGui.cpp
  DEPS platform_dinput Qt6::Test)
