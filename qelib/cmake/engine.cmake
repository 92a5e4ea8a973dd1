# The program's start-up table: every engine system in its slot.
qe_component(qe_engine
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/src/qeEngineSystems.cpp
  DEPS qe_core qe_io qe_render qe_sound qe_input qe_task)

# Starts the real engine (renderer on the surfaceless device, sound on SDL's
# dummy driver or none).
qe_test(qe_engine_tests LABEL gl
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/gl/testEngineSystems.cpp
  DEPS qe_engine
  TIMEOUT 120)
