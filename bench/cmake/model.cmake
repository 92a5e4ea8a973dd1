# Animation of model tasks against the frame budget, and model loading
# against plain read().
qe_bench(benchModel SOURCES ${CMAKE_SOURCE_DIR}/bench/benchModel.cpp DEPS qe_task_model modelgen_kinds)
