# The directional shadow map pass against the main opaque pass of the same casters.
qe_bench(benchShadow SOURCES ${CMAKE_SOURCE_DIR}/bench/benchShadow.cpp DEPS qe_render_mesh qe_engine modelgen_kinds)
if(TARGET benchShadow)
  add_dependencies(benchShadow resource_effects resource_system)
  target_compile_definitions(benchShadow PRIVATE QE_BENCH_RESOURCE="${QE_RUNTIME_DIR}/resource/")
endif()
