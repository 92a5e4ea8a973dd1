# 2D screen batches, fonts and strings, and the effect renderer with its
# sub-renderers (point sprites, directional sprites, 2D sprites, ribbons).
qe_component(qe_screen
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/src/qeScreen.cpp
  DEPS qe_render)

qe_test(qe_screen_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testScreen.cpp
  DEPS qe_screen)

qe_component(qe_text
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/src/qeFont.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeStringRender.cpp
  DEPS qe_screen platform_gdi)

qe_test(qe_text_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testStringRender.cpp
  DEPS qe_text)

qe_component(qe_effect_render
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/src/qeEffectRender.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeSprite2D.cpp
  DEPS qe_render qe_render_mesh)

qe_test(qe_effect_render_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testEffectVertices.cpp
  DEPS qe_effect_render)

qe_test(qe_effect_render_gl_tests LABEL gl
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/gl/testEffectRender.cpp
  DEPS qe_effect_render qe_text
  TIMEOUT 120)
if(TARGET qe_effect_render_gl_tests)
  target_compile_definitions(qe_effect_render_gl_tests PRIVATE QE_RESOURCE_ROOT="${QE_RUNTIME_DIR}/resource/"
    QE_PREVIEW_DIR="${CMAKE_BINARY_DIR}/gallery")
  add_dependencies(qe_effect_render_gl_tests resource_effects)
endif()
