# Pack archive reads through qe::openStream against plain read().
qe_bench(benchPack SOURCES ${CMAKE_SOURCE_DIR}/bench/benchPack.cpp DEPS qe_io)
