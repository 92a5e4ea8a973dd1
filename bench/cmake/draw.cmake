# The graphics layer's effect draw against raw GL, dynamic buffer locks, and
# headless presentation.
qe_bench(benchDraw SOURCES ${CMAKE_SOURCE_DIR}/bench/benchDraw.cpp DEPS platform_d3d9)
