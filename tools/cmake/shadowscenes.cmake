# Checks of the gallery's shadow and capture scenes by their pixels: what the
# mirror ball shows, the point-light shadows of both kinds agreeing, and the
# directional shadow holding on to its casters.
qe_test(gallery_shadow_tests LABEL gl
  SOURCES ${CMAKE_SOURCE_DIR}/tools/gallery/tests/testShadowScenes.cpp
  DEPS gallery_scenes
  TIMEOUT 120)
add_dependencies(gallery_shadow_tests resource_effects resource_models resource_system resource_plays
                 resource_effect_content)
target_compile_definitions(gallery_shadow_tests PRIVATE QE_GALLERY_RESOURCE="${QE_RUNTIME_DIR}/resource/")
