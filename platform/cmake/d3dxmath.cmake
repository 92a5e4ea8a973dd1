# D3DX math (vectors, quaternions, matrices, planes); no engine headers.
qe_component(platform_d3dxmath
  SOURCES ${CMAKE_SOURCE_DIR}/platform/d3d9/d3dxmath.cpp)
