file(GLOB PLATFORM_WIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/win/*.cpp)
find_package(X11 QUIET)
qe_require(X11_FOUND "libx11-dev")
# The client rectangle of a window comes from its X11 server.
qe_component(platform_win SOURCES ${PLATFORM_WIN_SOURCES} DEPS Qt6::Widgets Threads::Threads X11::X11)
