qe_bench(bench_task SOURCES ${CMAKE_SOURCE_DIR}/bench/benchTask.cpp DEPS qe_task)
