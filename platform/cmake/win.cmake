file(GLOB PLATFORM_WIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/win/*.cpp)
qe_component(platform_win SOURCES ${PLATFORM_WIN_SOURCES} DEPS Qt6::Widgets Threads::Threads)
