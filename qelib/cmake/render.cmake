# Render core: the render-target registry and device accessor (used by the
# texture wrapper), then the renderer's start and end, command buffers, the
# render thread's pump, frame recording, views, target pools, cameras, lights.
qe_component(qe_render_registry
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/src/qeRenderTargetRegistry.cpp
  DEPS qe_core platform_d3d9)

qe_component(qe_render
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/src/qeRender.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeRenderTag.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeRenderParts.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeCommandBuffer.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeCommandPump.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeRenderRequest.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeRenderTargetPool.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeView.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeCamera.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeLight.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeEffect.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeEffectElement.cpp
  DEPS qe_task qe_io qe_math qe_render_device qe_render_registry platform_d3d9 platform_win)

qe_test(qe_render_tests LABEL unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testRenderCommandBuffer.cpp
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testRenderFrame.cpp
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testRenderView.cpp
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testRenderRequest.cpp
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testRenderSettings.cpp
  DEPS qe_render)

qe_test(qe_camera_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testCamera.cpp
  DEPS qe_render)

qe_test(qe_light_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testLight.cpp
  DEPS qe_render)

# Also built and run under ThreadSanitizer (-DQE_TSAN=ON).
qe_test(qe_render_stress_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testRenderStress.cpp
  DEPS qe_render
  TIMEOUT 120)

qe_test(qe_render_gl_tests LABEL gl
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/gl/testRenderInit.cpp
  DEPS qe_render
  TIMEOUT 120)
target_include_directories(qe_render_gl_tests PRIVATE ${CMAKE_SOURCE_DIR}/qelib/tests/gl)

qe_test(qe_effect_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testEffect.cpp
  DEPS qe_render)
