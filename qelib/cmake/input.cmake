# Input: the DirectInput layer polled per frame, and the game pad's logical
# controls over it.
qe_component(qe_input
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/src/qeInput.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeGamePad.cpp
  DEPS qe_core qe_math platform_dinput)

qe_test(qe_input_tests LABEL unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testInput.cpp
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testGamePad.cpp
  DEPS qe_input)

qe_test(qe_input_gui_tests LABEL gui
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testInputGui.cpp
  DEPS qe_input Qt6::Test)
