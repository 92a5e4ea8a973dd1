# The game sound system's late update during a music cross-fade, against the 16.67 ms frame.
qe_bench(benchSoundZo SOURCES ${CMAKE_SOURCE_DIR}/bench/benchSoundZo.cpp DEPS zidore_sound sfxgen_writers)
