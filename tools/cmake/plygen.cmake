# plygen: plays (.ply) from JSON descriptions, and the plays of data/play/
# built with it into the resource tree.
add_library(plygen_kinds STATIC ${CMAKE_SOURCE_DIR}/tools/plygen/playDescription.cpp)
target_include_directories(plygen_kinds PUBLIC ${CMAKE_SOURCE_DIR}/tools/plygen)
target_link_libraries(plygen_kinds PUBLIC qe_play modelgen_kinds)

add_executable(plygen ${CMAKE_SOURCE_DIR}/tools/plygen/main.cpp)
target_link_libraries(plygen PRIVATE plygen_kinds)

# "*.ply.json" under data/play/ -> resource/play/*.ply.
file(GLOB_RECURSE QE_PLAY_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/play/*.ply.json)
set(QE_PLAY_OUTPUTS)
foreach(source ${QE_PLAY_SOURCES})
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/data ${source})
  string(REGEX REPLACE "\\.json$" "" relative ${relative})
  set(output ${QE_RUNTIME_DIR}/resource/${relative})
  get_filename_component(folder ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND plygen build ${source} ${output}
    DEPENDS plygen ${source}
    COMMENT "Building ${relative}"
    VERBATIM)
  list(APPEND QE_PLAY_OUTPUTS ${output})
endforeach()
# The plays name the models they show.
add_custom_target(resource_plays ALL DEPENDS ${QE_PLAY_OUTPUTS} resource_models)

qe_test(plygen_tests LABEL gl
  SOURCES ${CMAKE_SOURCE_DIR}/tools/plygen/tests/testPlygen.cpp
  DEPS plygen_kinds
  TIMEOUT 120)
add_dependencies(plygen_tests plygen resource_plays)
target_compile_definitions(plygen_tests PRIVATE
  PLYGEN_PATH="$<TARGET_FILE:plygen>" QE_RESOURCE_ROOT="${QE_RUNTIME_DIR}/resource/"
  QE_PLAY_SOURCES="${CMAKE_SOURCE_DIR}/data/play/")
