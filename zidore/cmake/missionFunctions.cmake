# The global functions of the mission scripts: the registration table and the
# natives of mission control, system queries, time, random numbers, the
# screen fade, the loading screen and the game pad. They call the mission
# runtime, which registers them at start-up (a cycle of static libraries).
qe_component(zidore_mission_functions
  SOURCES
    ${CMAKE_SOURCE_DIR}/zidore/src/missionFunctionTable.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/missionFuncsSystem.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/missionFuncsInput.cpp
  DEPS zidore_mission zidore_game zidore_script qe_input)
target_link_libraries(zidore_mission PUBLIC zidore_mission_functions)

qe_test(zidore_mission_functions_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/zidore/tests/testMissionFunctions.cpp
  DEPS zidore_mission_functions)
