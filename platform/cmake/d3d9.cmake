# Direct3D 9 and D3DX 9 on OpenGL 3.3 core through EGL.
find_package(X11 QUIET)
qe_require(X11_FOUND "libx11-dev")

file(GLOB PLATFORM_D3D9_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/d3d9/d3d9*.cpp
     ${CMAKE_SOURCE_DIR}/platform/d3d9/d3dx9*.cpp)
qe_component(platform_d3d9 SOURCES ${PLATFORM_D3D9_SOURCES}
  DEPS OpenGL::EGL OpenGL::OpenGL X11::X11 PkgConfig::FREETYPE Threads::Threads
       platform_d3dxmath platform_gdi)
# Display modes come from XRandR when it is there (libxrandr-dev, pulled in by
# libsdl2-dev), else from the screen size alone.
if(X11_Xrandr_FOUND)
  target_link_libraries(platform_d3d9 PUBLIC X11::Xrandr)
  target_compile_definitions(platform_d3d9 PRIVATE QE_HAVE_XRANDR=1)
endif()

# Every gl test program links this: a GL error fails the running test.
add_library(platform_d3d9_gl_errors OBJECT ${CMAKE_SOURCE_DIR}/platform/d3d9/tests/support/glErrorFailure.cpp)
target_link_libraries(platform_d3d9_gl_errors PUBLIC platform_d3d9 GTest::gtest)

file(GLOB PLATFORM_D3D9_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/d3d9/tests/test*.cpp)
qe_test(platform_d3d9_tests LABEL gl SOURCES ${PLATFORM_D3D9_TESTS} DEPS platform_d3d9)
if(TARGET platform_d3d9_tests)
  # The tests compile every effect the build made.
  target_compile_definitions(platform_d3d9_tests PRIVATE
    QE_BUILT_EFFECT_DIR="${QE_RUNTIME_DIR}/resource/system/shader")
  add_dependencies(platform_d3d9_tests resource_effects)
endif()
