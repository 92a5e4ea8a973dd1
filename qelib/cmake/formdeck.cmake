# The game's binding of the inspector form library (loaded at start-up).
qe_component(qe_formdeck
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/src/qeFormdeck.cpp
  DEPS qe_core ${CMAKE_DL_LIBS})
