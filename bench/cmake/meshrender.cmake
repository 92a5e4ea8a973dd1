# The frame draw of mesh instances against a plain effect loop, and the cost
# of recording the frame.
qe_bench(benchMeshRender SOURCES ${CMAKE_SOURCE_DIR}/bench/benchMeshRender.cpp DEPS qe_render_mesh qe_engine modelgen_kinds)
add_dependencies(benchMeshRender resource_effects resource_system)
target_compile_definitions(benchMeshRender PRIVATE QE_BENCH_RESOURCE="${QE_RUNTIME_DIR}/resource/")
