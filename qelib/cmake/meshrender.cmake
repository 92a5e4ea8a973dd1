# Mesh rendering: the shader interface and mesh shaders, the shader system,
# the mesh renderer, the frame draw with its pass lists, debug primitives.
qe_component(qe_render_mesh
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/src/qeShader.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeShaderForward.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeShaderWater.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeShaderShadowCaster.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeShaderFixed.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeShaderDeferred.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeShaderGrass.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeShaderSystem.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeRenderMesh.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeRenderPass.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeRenderShadow.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeRenderCapture.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeRenderDeferred.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qePrimitive.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeGizmo.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeCollisionPick.cpp
  DEPS qe_model qe_render qe_input qe_io qe_collision platform_d3d9 platform_win)

qe_test(qe_render_mesh_gl_tests LABEL gl
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/gl/testMeshRender.cpp ${CMAKE_SOURCE_DIR}/qelib/tests/gl/testGizmo.cpp
  DEPS qe_render_mesh qe_render_device qe_engine
  TIMEOUT 120)
add_dependencies(qe_render_mesh_gl_tests resource_effects resource_system)
target_include_directories(qe_render_mesh_gl_tests PRIVATE ${CMAKE_SOURCE_DIR}/qelib/tests/gl)
target_compile_definitions(qe_render_mesh_gl_tests PRIVATE QE_MESH_RESOURCE="${QE_RUNTIME_DIR}/resource/")

# The play value types' table (kept with the play system's types).
qe_test(qe_play_type_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testPlayType.cpp
  DEPS qe_play_types)

# Shadow maps and captures: their geometry without a device, their drawing on one.
qe_test(qe_render_shadow_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testShadowMath.cpp
  DEPS qe_render_mesh)

qe_test(qe_render_shadow_gl_tests LABEL gl
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/gl/testShadowCapture.cpp
  DEPS qe_render_mesh qe_render_device qe_engine
  TIMEOUT 120)
add_dependencies(qe_render_shadow_gl_tests resource_effects resource_system resource_models)
target_include_directories(qe_render_shadow_gl_tests PRIVATE ${CMAKE_SOURCE_DIR}/qelib/tests/gl)
target_compile_definitions(qe_render_shadow_gl_tests PRIVATE QE_MESH_RESOURCE="${QE_RUNTIME_DIR}/resource/")

# Deferred shading through the frame draw on a real device.
qe_test(qe_render_deferred_gl_tests LABEL gl
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/gl/testDeferred.cpp
  DEPS qe_render_mesh qe_render_device qe_engine
  TIMEOUT 120)
add_dependencies(qe_render_deferred_gl_tests resource_effects resource_system resource_models)
target_include_directories(qe_render_deferred_gl_tests PRIVATE ${CMAKE_SOURCE_DIR}/qelib/tests/gl)
target_compile_definitions(qe_render_deferred_gl_tests PRIVATE QE_MESH_RESOURCE="${QE_RUNTIME_DIR}/resource/")
