# Mesh rendering: the shader interface and mesh shaders, the shader system,
# the mesh renderer, the frame draw with its pass lists, debug primitives.
qe_component(qe_render_mesh
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/src/qeShader.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeShaderSystem.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeRenderMesh.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeRenderPass.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qePrimitive.cpp
  DEPS qe_model qe_render qe_io platform_d3d9 platform_win)
