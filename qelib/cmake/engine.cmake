# The program's start-up table: every engine system in its slot.
qe_component(qe_engine
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/src/qeEngineSystems.cpp ${CMAKE_SOURCE_DIR}/qelib/src/qeFrameRenderers.cpp
  DEPS qe_core qe_io qe_render qe_sound qe_input qe_task qe_collision qe_text qe_play qe_render_mesh qe_effect_render qe_filter qe_filter_kinds)

# Starts the real engine (renderer on the surfaceless device, sound on SDL's
# dummy driver or none).
qe_test(qe_engine_tests LABEL gl
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/gl/testEngineSystems.cpp
  DEPS qe_engine
  TIMEOUT 120)
target_compile_definitions(qe_engine_tests PRIVATE QE_RUNTIME_RESOURCE="${QE_RUNTIME_DIR}/resource/")
add_dependencies(qe_engine_tests resource_effects resource_system)

# The real frame draw on the render thread while model tasks record mesh tags.
qe_test(qe_render_thread_meshes_tests LABEL gl
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/gl/testRenderThreadMeshes.cpp
  DEPS qe_engine qe_task_model
  TIMEOUT 120)
target_compile_definitions(qe_render_thread_meshes_tests PRIVATE QE_RUNTIME_RESOURCE="${QE_RUNTIME_DIR}/resource/")
add_dependencies(qe_render_thread_meshes_tests resource_effects resource_system resource_models)
