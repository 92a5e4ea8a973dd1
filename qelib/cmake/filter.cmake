# Post filters: the filter system with its chain per frame, the shared effect
# (blur, copy, tone map) and the filter tasks with their panels.
qe_component(qe_filter
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/src/qePostFilter.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeFilterSystem.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeFilterShaderSystem.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeFilterBlur.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeFilterTonemap.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeFilterTask.cpp
  DEPS qe_render qe_render_mesh qe_task platform_d3d9)

qe_test(qe_filter_gl_tests LABEL gl
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/gl/testFilter.cpp
  DEPS qe_filter qe_render_device qe_engine
  TIMEOUT 120)
add_dependencies(qe_filter_gl_tests resource_effects)
target_include_directories(qe_filter_gl_tests PRIVATE ${CMAKE_SOURCE_DIR}/qelib/tests/gl)
target_compile_definitions(qe_filter_gl_tests PRIVATE QE_FILTER_RESOURCE="${QE_RUNTIME_DIR}/resource/")

qe_test(qe_filter_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testFilterParam.cpp
  DEPS qe_filter)
