# The development tool library's stand-in: a mission selector on Qt.
qe_component(platform_scenedock
  SOURCES ${CMAKE_SOURCE_DIR}/platform/scenedock/scenedock.cpp
  DEPS Qt6::Widgets)
