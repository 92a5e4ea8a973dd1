# modelgen: models, motion packs and collision models from JSON descriptions, and the content
# of data/model/ built with it into the resource tree.
add_library(modelgen_kinds STATIC
  ${CMAKE_SOURCE_DIR}/tools/modelgen/modelgenJson.cpp
  ${CMAKE_SOURCE_DIR}/tools/modelgen/modelgenDevice.cpp
  ${CMAKE_SOURCE_DIR}/tools/modelgen/modelGeometry.cpp
  ${CMAKE_SOURCE_DIR}/tools/modelgen/modelDescription.cpp
  ${CMAKE_SOURCE_DIR}/tools/modelgen/motionDescription.cpp)
target_include_directories(modelgen_kinds PUBLIC ${CMAKE_SOURCE_DIR}/tools/modelgen)
target_link_libraries(modelgen_kinds PUBLIC qe_model nlohmann_json::nlohmann_json)

add_executable(modelgen ${CMAKE_SOURCE_DIR}/tools/modelgen/main.cpp)
target_link_libraries(modelgen PRIVATE modelgen_kinds modelgen_collision)

# Every description under data/model/ becomes the file its "kind" names:
# "*.mdl.json" -> .mdl, "*.mot.json" -> .mot, "*.col.json" -> .col, in the same folder below resource/
# (data/model/x -> resource/model/x, data/effect/model/x -> resource/effect/model/x).
file(GLOB_RECURSE QE_MODEL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/model/*.json
     ${CMAKE_SOURCE_DIR}/data/effect/model/*.json)
set(QE_MODEL_OUTPUTS)
foreach(source ${QE_MODEL_SOURCES})
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/data ${source})
  if(NOT relative MATCHES "\\.(mdl|mot|col)\\.json$")
    continue()  # descriptions of other kinds, or notes beside them
  endif()
  string(REGEX REPLACE "\\.json$" "" relative ${relative})
  set(output ${QE_RUNTIME_DIR}/resource/${relative})
  get_filename_component(folder ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND modelgen build ${source} ${output}
    # A motion pack reads the model description that gives its rest pose.
    DEPENDS modelgen ${QE_MODEL_SOURCES}
    COMMENT "Building ${relative}"
    VERBATIM)
  list(APPEND QE_MODEL_OUTPUTS ${output})
endforeach()
add_custom_target(resource_models ALL DEPENDS ${QE_MODEL_OUTPUTS})

qe_test(modelgen_tests LABEL gl
  SOURCES ${CMAKE_SOURCE_DIR}/tools/modelgen/tests/testModelgen.cpp
  DEPS modelgen_kinds qe_render_device
  TIMEOUT 120)
target_include_directories(modelgen_tests PRIVATE ${CMAKE_SOURCE_DIR}/qelib/tests/gl)
add_dependencies(modelgen_tests modelgen resource_models)
target_compile_definitions(modelgen_tests PRIVATE
  MODELGEN_PATH="$<TARGET_FILE:modelgen>" QE_MODEL_RESOURCE="${QE_RUNTIME_DIR}/resource/model/")
