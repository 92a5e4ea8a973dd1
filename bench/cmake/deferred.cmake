# The frame draw of 200 meshes and 16 point lights, deferred against forward.
qe_bench(benchDeferred SOURCES ${CMAKE_SOURCE_DIR}/bench/benchDeferred.cpp DEPS qe_render_mesh qe_engine)
add_dependencies(benchDeferred resource_effects resource_system resource_models)
target_compile_definitions(benchDeferred PRIVATE QE_BENCH_RESOURCE="${QE_RUNTIME_DIR}/resource/")
