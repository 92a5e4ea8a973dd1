# bfxc: effect containers (.bfx) of the resource tree, built from
# data/shader/*.fx into system/shader/ and data/shader/filter/*.fx into
# system/filter/; shared GLSL lives in data/shader/include/.
add_executable(bfxc ${CMAKE_SOURCE_DIR}/tools/bfxc/main.cpp)
target_link_libraries(bfxc PRIVATE platform_d3d9)

file(GLOB_RECURSE QE_EFFECT_INCLUDES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/shader/include/*)
set(QE_BUILT_EFFECTS)
foreach(pair "shader/*.fx|system/shader" "shader/filter/*.fx|system/filter")
  string(REPLACE "|" ";" pair ${pair})
  list(GET pair 0 pattern)
  list(GET pair 1 folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/${pattern})
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    set(built ${QE_RUNTIME_DIR}/resource/${folder}/${name}.bfx)
    add_custom_command(OUTPUT ${built}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${QE_RUNTIME_DIR}/resource/${folder}
      COMMAND bfxc ${source} ${built}
      DEPENDS bfxc ${source} ${QE_EFFECT_INCLUDES}
      COMMENT "Building effect ${folder}/${name}.bfx"
      VERBATIM)
    list(APPEND QE_BUILT_EFFECTS ${built})
  endforeach()
endforeach()
add_custom_target(resource_effects ALL DEPENDS ${QE_BUILT_EFFECTS})

# Broken sources are refused (and write nothing) instead of building a bad container.
foreach(bad badState badSampler selfInclude missingInclude meshUnitMissing meshUnitWrong meshUnitTaken)
  add_test(NAME bfxc_refuses_${bad}
    COMMAND bfxc ${CMAKE_SOURCE_DIR}/tools/bfxc/testdata/${bad}.fx ${CMAKE_BINARY_DIR}/bfxc_${bad}.bfx)
  set_tests_properties(bfxc_refuses_${bad} PROPERTIES WILL_FAIL TRUE LABELS unit TIMEOUT 30)
endforeach()

# The samplers addressed by stage number, bound to those stages: accepted.
add_test(NAME bfxc_accepts_meshUnits
  COMMAND bfxc ${CMAKE_SOURCE_DIR}/tools/bfxc/testdata/meshUnits.fx ${CMAKE_BINARY_DIR}/bfxc_meshUnits.bfx)
set_tests_properties(bfxc_accepts_meshUnits PROPERTIES LABELS unit TIMEOUT 30)
