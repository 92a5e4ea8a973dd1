# Engine core: diagnostics, objects, systems and start-up, memory, utilities.
qe_component(qe_core
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/src/qeDebug.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeObject.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeSingleton.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeUtillity.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeAllocater.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeMemory.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeGame.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeScene.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeEngine.cpp
  DEPS platform_win
  INCLUDES ${CMAKE_SOURCE_DIR}/qelib/shared)

qe_test(qe_core_tests LABEL unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testDebug.cpp
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testObject.cpp
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testEngine.cpp
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testMemory.cpp
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testUtillity.cpp
  DEPS qe_core)

# The Win32 stand-ins on their own.
qe_test(platform_win_tests LABEL unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testWin.cpp
  DEPS platform_win)
