# RIFF / mmio file I/O and the program's resource table.
qe_component(platform_winmm
  SOURCES
    ${CMAKE_SOURCE_DIR}/platform/winmm/winmmIO.cpp
    ${CMAKE_SOURCE_DIR}/platform/winmm/winmmResource.cpp)
