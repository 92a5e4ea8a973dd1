# bfxc: effect containers (.bfx) of the resource tree from data/shader/*.fx.
add_executable(bfxc ${CMAKE_SOURCE_DIR}/tools/bfxc/main.cpp)
target_link_libraries(bfxc PRIVATE platform_d3d9)

file(GLOB QE_EFFECT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/shader/*.fx)
file(GLOB QE_EFFECT_INCLUDES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/shader/*.glsl)
set(QE_BUILT_EFFECTS)
foreach(source ${QE_EFFECT_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  set(built ${QE_RUNTIME_DIR}/resource/system/shader/${name}.bfx)
  add_custom_command(OUTPUT ${built}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QE_RUNTIME_DIR}/resource/system/shader
    COMMAND bfxc ${source} ${built}
    DEPENDS bfxc ${source} ${QE_EFFECT_INCLUDES}
    COMMENT "Building effect ${name}.bfx"
    VERBATIM)
  list(APPEND QE_BUILT_EFFECTS ${built})
endforeach()
add_custom_target(resource_effects ALL DEPENDS ${QE_BUILT_EFFECTS})
