# The render device, its surface wrappers and the texture wrapper.
# The texture wrapper reaches the device and the render-target registry
# through the render module's registry component.
set(QE_RENDER_DEVICE_DEPS qe_core qe_math platform_d3d9 X11::X11)
if(TARGET qe_render_registry)
  list(APPEND QE_RENDER_DEVICE_DEPS qe_render_registry)
endif()
qe_component(qe_render_device
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/src/qeRenderDevice.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeModTexture.cpp
  DEPS ${QE_RENDER_DEVICE_DEPS})

# GL tests. Without the registry component a test stand-in provides the
# device access and the target registry.
set(QE_RENDER_DEVICE_TEST_SOURCES
  ${CMAKE_SOURCE_DIR}/qelib/tests/gl/testRenderDevice.cpp
  ${CMAKE_SOURCE_DIR}/qelib/tests/gl/testModTexture.cpp)
set(QE_RENDER_DEVICE_TEST_DEPS qe_render_device)
if(NOT TARGET qe_render_registry)
  list(APPEND QE_RENDER_DEVICE_TEST_SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/gl/renderStandIn.cpp)
endif()
qe_test(qe_render_device_tests LABEL gl SOURCES ${QE_RENDER_DEVICE_TEST_SOURCES} DEPS ${QE_RENDER_DEVICE_TEST_DEPS}
  ENV ${QE_GL_TEST_ENV})

file(GLOB QE_WINDOW_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/qelib/tests/window/test*.cpp)
if(QE_WINDOW_TESTS)
  if(NOT TARGET qe_render_registry)
    list(APPEND QE_WINDOW_TESTS ${CMAKE_SOURCE_DIR}/qelib/tests/gl/renderStandIn.cpp)
  endif()
  qe_test(qe_render_window_tests LABEL window SOURCES ${QE_WINDOW_TESTS} DEPS ${QE_RENDER_DEVICE_TEST_DEPS} X11::X11)
endif()
