# gallery: named scenes of the renderer drawn on the surfaceless device into
# PNGs; its gl test compares them with the references under tests/gallery/.
add_library(gallery_scenes STATIC ${CMAKE_SOURCE_DIR}/tools/gallery/galleryScenes.cpp
  ${CMAKE_SOURCE_DIR}/tools/gallery/galleryContent.cpp
  ${CMAKE_SOURCE_DIR}/tools/gallery/galleryLights.cpp
  ${CMAKE_SOURCE_DIR}/tools/gallery/modelScenes.cpp
  ${CMAKE_SOURCE_DIR}/tools/gallery/effectScenes.cpp
  ${CMAKE_SOURCE_DIR}/tools/gallery/screenScenes.cpp
  ${CMAKE_SOURCE_DIR}/tools/gallery/deferredScenes.cpp
  ${CMAKE_SOURCE_DIR}/tools/gallery/shadowScenes.cpp
  ${CMAKE_SOURCE_DIR}/tools/gallery/filterScenes.cpp
  ${CMAKE_SOURCE_DIR}/tools/gallery/hudScenes.cpp)
target_include_directories(gallery_scenes PUBLIC ${CMAKE_SOURCE_DIR}/tools/gallery)
target_link_libraries(gallery_scenes PUBLIC qe_engine qe_render_mesh qe_task_model qe_model qe_play qe_effect_render qe_text
  qe_filter zidore_effect zidore_ui zidore_mission_double)

add_executable(gallery ${CMAKE_SOURCE_DIR}/tools/gallery/main.cpp)
target_link_libraries(gallery PRIVATE gallery_scenes)
# Beside the build's gallery/ folder of pictures, not in its place.
set_target_properties(gallery PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
add_dependencies(gallery resource_effects resource_models resource_system resource_plays resource_effect_content)

qe_test(gallery_tests LABEL gl
  SOURCES ${CMAKE_SOURCE_DIR}/tools/gallery/tests/testGallery.cpp
    ${CMAKE_SOURCE_DIR}/tools/gallery/tests/testDeferredAgreement.cpp
  DEPS gallery_scenes
  TIMEOUT 120)
add_dependencies(gallery_tests resource_effects resource_models resource_system resource_plays
                 resource_effect_content)
target_compile_definitions(gallery_tests PRIVATE
  QE_GALLERY_RESOURCE="${QE_RUNTIME_DIR}/resource/"
  QE_GALLERY_OUTPUT="${CMAKE_BINARY_DIR}/gallery/"
  QE_GALLERY_REFERENCE="${CMAKE_SOURCE_DIR}/tests/gallery/")
