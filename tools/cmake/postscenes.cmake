# The gallery's glare, depth-of-field, ambient-occlusion, fog and
# anti-aliasing scenes, and the test that counts the anti-aliased edge's shades.
target_sources(gallery_scenes PRIVATE ${CMAKE_SOURCE_DIR}/tools/gallery/postScenes.cpp)
target_link_libraries(gallery_scenes PUBLIC qe_filter_kinds)
add_dependencies(gallery resource_antialias)
add_dependencies(gallery_tests resource_antialias)

qe_test(gallery_post_tests LABEL gl
  SOURCES ${CMAKE_SOURCE_DIR}/tools/gallery/tests/testPostScenes.cpp
  DEPS gallery_scenes
  TIMEOUT 120)
add_dependencies(gallery_post_tests resource_effects resource_models resource_system resource_plays resource_antialias)
target_compile_definitions(gallery_post_tests PRIVATE QE_GALLERY_RESOURCE="${QE_RUNTIME_DIR}/resource/")
