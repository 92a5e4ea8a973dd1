# stagegen: stage environments (.sge) from JSON descriptions, and the stages
# of data/stage/ built with it into the resource tree.
add_library(stagegen_kinds STATIC ${CMAKE_SOURCE_DIR}/tools/stagegen/stageDescription.cpp)
target_include_directories(stagegen_kinds PUBLIC ${CMAKE_SOURCE_DIR}/tools/stagegen)
target_link_libraries(stagegen_kinds PUBLIC zidore_stage nlohmann_json::nlohmann_json)

add_executable(stagegen ${CMAKE_SOURCE_DIR}/tools/stagegen/main.cpp)
target_link_libraries(stagegen PRIVATE stagegen_kinds modelgen_kinds)

# "*.sge.json" under data/stage/ -> resource/stage/*.sge.
file(GLOB_RECURSE QE_STAGE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/stage/*.sge.json)
set(QE_STAGE_OUTPUTS)
foreach(source ${QE_STAGE_SOURCES})
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/data ${source})
  string(REGEX REPLACE "\\.json$" "" relative ${relative})
  set(output ${QE_RUNTIME_DIR}/resource/${relative})
  get_filename_component(folder ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND stagegen build ${source} ${output}
    DEPENDS stagegen ${source}
    COMMENT "Building ${relative}"
    VERBATIM)
  list(APPEND QE_STAGE_OUTPUTS ${output})
endforeach()
add_custom_target(resource_stages ALL DEPENDS ${QE_STAGE_OUTPUTS})

qe_test(stagegen_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/tools/stagegen/tests/testStagegen.cpp
  DEPS stagegen_kinds)
add_dependencies(stagegen_tests stagegen resource_stages)
target_compile_definitions(stagegen_tests PRIVATE
  STAGEGEN_PATH="$<TARGET_FILE:stagegen>" QE_STAGE_SOURCES="${CMAKE_SOURCE_DIR}/data/stage/"
  QE_STAGE_RESOURCE="${QE_RUNTIME_DIR}/resource/stage/")
