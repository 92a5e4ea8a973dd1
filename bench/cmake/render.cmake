# One frame's recording, finishing and hand-off against the 16.67 ms budget.
qe_bench(benchRender SOURCES ${CMAKE_SOURCE_DIR}/bench/benchRender.cpp DEPS qe_render)
