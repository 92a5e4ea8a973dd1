# 200 game values per frame from the game's own game-values script.
qe_bench(benchMission SOURCES ${CMAKE_SOURCE_DIR}/bench/benchMission.cpp DEPS zidore_mission)
target_compile_definitions(benchMission PRIVATE QE_BUILT_RESOURCES="${QE_RUNTIME_DIR}/resource")
add_dependencies(benchMission resource_scripts)
