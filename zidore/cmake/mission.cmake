# The mission runtime: the pending mission, the mission scene and its script
# class, the resident mission scripts with the global threads, game values.
qe_component(zidore_mission
  SOURCES
    ${CMAKE_SOURCE_DIR}/zidore/src/missionFuncs.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/sceneMission.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/globalScriptDriver.cpp
  DEPS zidore_script zidore_ui qe_core qe_io qe_play qe_render)

qe_test(zidore_mission_tests LABEL unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/zidore/tests/testMissionGlobals.cpp
    ${CMAKE_SOURCE_DIR}/zidore/tests/testMissionFlow.cpp
    ${CMAKE_SOURCE_DIR}/zidore/tests/testMissionDemo.cpp
  DEPS zidore_mission zidore_game)
# The demo run loads the build's own compiled mission scripts.
target_compile_definitions(zidore_mission_tests PRIVATE QE_BUILT_RESOURCES="${QE_RUNTIME_DIR}/resource")
add_dependencies(zidore_mission_tests resource_scripts)

# The game program with its own missions in its window under Xvfb.
qe_test(zidore_mission_window_tests LABEL window
  SOURCES ${CMAKE_SOURCE_DIR}/zidore/tests/testMissionWindow.cpp
  DEPS zidore_shell
  TIMEOUT 120)
target_compile_definitions(zidore_mission_window_tests PRIVATE QE_RUNTIME_DIR="${QE_RUNTIME_DIR}"
                           QE_SQC_PATH="$<TARGET_FILE:sqc>")
add_dependencies(zidore_mission_window_tests DovaAction sqc)
