qe_bench(benchTask SOURCES ${CMAKE_SOURCE_DIR}/bench/benchTask.cpp DEPS qe_task)
