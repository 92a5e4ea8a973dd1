# Stepping of concurrent plays against the frame budget, and timeline
# evaluation against plain linear interpolation.
qe_bench(benchPlay SOURCES ${CMAKE_SOURCE_DIR}/bench/benchPlay.cpp DEPS qe_play)
