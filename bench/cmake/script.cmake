# Bound native method calls from scripts against a plain native closure.
qe_bench(benchScript SOURCES ${CMAKE_SOURCE_DIR}/bench/benchScript.cpp DEPS zidore_script)
