# The glare, depth-of-field, ambient-occlusion, fog and anti-aliasing filters
# at 1280 x 720 against one full-screen copy pass.
qe_bench(benchFilterKinds SOURCES ${CMAKE_SOURCE_DIR}/bench/benchFilterKinds.cpp DEPS qe_filter_kinds modelgen_kinds)
add_dependencies(benchFilterKinds resource_effects resource_system resource_antialias)
target_compile_definitions(benchFilterKinds PRIVATE QE_BENCH_RESOURCE="${QE_RUNTIME_DIR}/resource/")
