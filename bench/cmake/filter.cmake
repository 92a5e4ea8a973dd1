# The post-filter chain against one full-screen copy pass, and its pool use.
qe_bench(benchFilter SOURCES ${CMAKE_SOURCE_DIR}/bench/benchFilter.cpp DEPS qe_filter qe_render_device)
add_dependencies(benchFilter resource_effects)
target_compile_definitions(benchFilter PRIVATE QE_BENCH_RESOURCE="${QE_RUNTIME_DIR}/resource/")
