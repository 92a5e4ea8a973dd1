# A global mission function called from a script against an empty script function.
qe_bench(benchMissionCall SOURCES ${CMAKE_SOURCE_DIR}/bench/benchMissionCall.cpp DEPS zidore_mission_functions)
