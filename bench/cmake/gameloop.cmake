# The game loop's pacing and core share with 2,000 idle tasks, and stepFrame
# against the 16.67 ms frame.
qe_bench(benchGameLoop SOURCES ${CMAKE_SOURCE_DIR}/bench/benchGameLoop.cpp DEPS zidore_shell)
