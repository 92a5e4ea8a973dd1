# The render device, its surface wrappers and the texture wrapper. The texture
# wrapper reaches the device and the render-target registry through the
# render module's registry component.
qe_component(qe_render_device
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/src/qeRenderDevice.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeModTexture.cpp
  DEPS qe_core qe_math platform_d3d9 qe_render_registry platform_win)

qe_test(qe_render_device_tests LABEL gl
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/tests/gl/testRenderDevice.cpp
    ${CMAKE_SOURCE_DIR}/qelib/tests/gl/testModTexture.cpp
  DEPS qe_render_device)

qe_test(qe_render_window_tests LABEL window
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/window/testPresentWindow.cpp
  DEPS qe_render_device X11::X11)
