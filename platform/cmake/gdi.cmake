# GDI's glyph outlines and text metrics on FreeType (IPAGothic through fontconfig).
qe_component(platform_gdi SOURCES ${CMAKE_SOURCE_DIR}/platform/gdi/gdi.cpp DEPS PkgConfig::FREETYPE)
