# Models, textures, motions and the model task.
qe_component(qe_model
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/src/qeModel.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeModelFile.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeModelTexture.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeMotion.cpp
  DEPS qe_render qe_io qe_math)

qe_component(qe_task_model
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/src/qeTaskModel.cpp
  DEPS qe_model qe_render qe_task)

qe_test(qe_motion_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testMotion.cpp
  DEPS qe_model)

qe_test(qe_model_gl_tests LABEL gl
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/tests/gl/testModel.cpp
    ${CMAKE_SOURCE_DIR}/qelib/tests/gl/testTaskModel.cpp
  DEPS qe_task_model qe_render_device
  TIMEOUT 120)
# The skinned humanoid of the resource tree is drawn in two poses.
add_dependencies(qe_model_gl_tests resource_models)
target_compile_definitions(qe_model_gl_tests PRIVATE QE_MODEL_RESOURCE="${QE_RUNTIME_DIR}/resource/model/")

# libFuzzer targets of the model and motion readers (tools/fuzz/run-fuzz).
if(QE_FUZZ)
  foreach(fuzzer fuzzModelFile fuzzMotionPack)
    add_executable(${fuzzer} ${CMAKE_SOURCE_DIR}/tools/fuzz/${fuzzer}.cpp
                             ${CMAKE_SOURCE_DIR}/tools/modelgen/modelgenDevice.cpp)
    target_include_directories(${fuzzer} PRIVATE ${CMAKE_SOURCE_DIR}/tools/modelgen ${CMAKE_SOURCE_DIR}/tools/fuzz)
    target_link_libraries(${fuzzer} PRIVATE qe_model)
    target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer,address)
  endforeach()
endif()
