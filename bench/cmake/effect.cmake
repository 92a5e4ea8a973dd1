# One frame's effect recording (10,000 point sprites, 2,000 screen sprites) against the 16.67 ms budget.
qe_bench(benchEffect SOURCES ${CMAKE_SOURCE_DIR}/bench/benchEffect.cpp DEPS qe_screen)
