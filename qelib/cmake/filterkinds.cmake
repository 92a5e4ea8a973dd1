# Anti-aliasing: the lookup tables (shared with their generator, tools/aatexgen)
# and the three-pass anti-aliasing object.
qe_component(qe_antialias_tables
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/src/qeAntiAliasTables.cpp)

qe_component(qe_antialias
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/src/qeAntiAlias.cpp
  DEPS qe_antialias_tables qe_filter)

qe_test(qe_antialias_table_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testAntiAliasTables.cpp
  DEPS qe_antialias_tables)

qe_test(qe_antialias_gl_tests LABEL gl
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/gl/testAntiAlias.cpp
  DEPS qe_antialias qe_render_device
  TIMEOUT 120)
add_dependencies(qe_antialias_gl_tests resource_effects resource_system resource_antialias)
target_include_directories(qe_antialias_gl_tests PRIVATE ${CMAKE_SOURCE_DIR}/qelib/tests/gl)
target_compile_definitions(qe_antialias_gl_tests PRIVATE QE_AA_RESOURCE="${QE_RUNTIME_DIR}/resource/")

# The filter kinds the filter system makes: glare, depth of field, ambient
# occlusion, height and depth fog, and the anti-aliasing object.
qe_component(qe_filter_kinds
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/src/qeFilterGlare.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeFilterDof.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeFilterSsao.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeFilterFog.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeFilterKinds.cpp
  DEPS qe_antialias qe_filter)

qe_test(qe_filter_kind_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testFilterKinds.cpp
  DEPS qe_filter_kinds)

qe_test(qe_filter_kind_gl_tests LABEL gl
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/gl/testFilterKinds.cpp
  DEPS qe_filter_kinds qe_render_device
  TIMEOUT 120)
add_dependencies(qe_filter_kind_gl_tests resource_effects resource_system resource_antialias)
target_include_directories(qe_filter_kind_gl_tests PRIVATE ${CMAKE_SOURCE_DIR}/qelib/tests/gl)
target_compile_definitions(qe_filter_kind_gl_tests PRIVATE QE_FILTER_RESOURCE="${QE_RUNTIME_DIR}/resource/")
