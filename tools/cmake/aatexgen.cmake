# aatexgen: the anti-aliasing area and search textures, computed from their
# definitions and written into the resource tree.
add_executable(aatexgen ${CMAKE_SOURCE_DIR}/tools/aatexgen/main.cpp)
target_link_libraries(aatexgen PRIVATE qe_antialias_tables modelgen_kinds)

set(QE_AA_TEXTURES ${QE_RUNTIME_DIR}/resource/system/texture/aa_area.dds
                   ${QE_RUNTIME_DIR}/resource/system/texture/aa_search.dds)
add_custom_command(OUTPUT ${QE_AA_TEXTURES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QE_RUNTIME_DIR}/resource/system/texture
  COMMAND aatexgen ${QE_AA_TEXTURES}
  DEPENDS aatexgen
  COMMENT "Building the anti-aliasing lookup textures"
  VERBATIM)
add_custom_target(resource_antialias ALL DEPENDS ${QE_AA_TEXTURES})
