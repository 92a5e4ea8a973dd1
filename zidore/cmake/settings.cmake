# Settings files and the game's game pad.
qe_component(zidore_settings
  SOURCES
    ${CMAKE_SOURCE_DIR}/zidore/src/SysSettings.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/keyArray.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/GamePadZo.cpp
  DEPS qe_core qe_input platform_dinput)

qe_test(zidore_settings_tests LABEL unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/zidore/tests/testSettings.cpp
    ${CMAKE_SOURCE_DIR}/zidore/tests/testGamePadZo.cpp
  DEPS zidore_settings)
