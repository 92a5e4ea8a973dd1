# The user-interface system: the HUD's counters and panels, number pop-ups,
# speech balloons and the mini map.
qe_component(zidore_ui
  SOURCES
    ${CMAKE_SOURCE_DIR}/zidore/src/SysUI.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/SysUIBalloon.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/TaskBalloon.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/TaskDigitSign.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/ModMinimap.cpp
  DEPS qe_engine qe_task_model qe_text)

# The game values and the difficulty without the mission runtime: for tests,
# the gallery and the benchmarks of the HUD.
qe_component(zidore_mission_double
  SOURCES ${CMAKE_SOURCE_DIR}/zidore/tests/missionFuncsDouble.cpp
  DEPS qe_core
  INCLUDES ${CMAKE_SOURCE_DIR}/zidore/src)

qe_test(zidore_ui_tests LABEL gl
  SOURCES
    ${CMAKE_SOURCE_DIR}/zidore/tests/testSysUI.cpp
    ${CMAKE_SOURCE_DIR}/zidore/tests/testSysUIBalloon.cpp
    ${CMAKE_SOURCE_DIR}/zidore/tests/testHudSigns.cpp
  DEPS zidore_ui zidore_mission_double)
target_compile_definitions(zidore_ui_tests PRIVATE QE_RUNTIME_DIR="${QE_RUNTIME_DIR}")
add_dependencies(zidore_ui_tests resource_system)
