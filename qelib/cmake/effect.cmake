# 2D screen batches, fonts and strings, and the effect renderer with its
# sub-renderers (point sprites, directional sprites, 2D sprites, ribbons).
qe_component(qe_screen
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/src/qeScreen.cpp
  DEPS qe_render)

qe_test(qe_screen_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testScreen.cpp
  DEPS qe_screen)
