# Engine core: diagnostics, objects, systems, memory, utilities.
qe_component(qe_core
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/src/qeDebug.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeObject.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeSingleton.cpp
  DEPS platform_win)

qe_test(qe_core_tests LABEL unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testDebug.cpp
  DEPS qe_core)
