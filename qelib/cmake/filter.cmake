# Post filters: the filter system with its chain per frame, the shared effect
# (blur, copy, tone map) and the filter tasks with their panels.
qe_component(qe_filter
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/src/qePostFilter.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeFilterSystem.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeFilterShaderSystem.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeFilterBlur.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeFilterTonemap.cpp
  DEPS qe_render qe_render_mesh qe_task platform_d3d9)
