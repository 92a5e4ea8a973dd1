# libFuzzer targets of the Direct3D layer's readers that the renderer feeds
# from files: DDS textures, text X meshes, the effect container
# (tools/fuzz/run-fuzz).
if(QE_FUZZ)
  foreach(fuzzer fuzzDdsTexture fuzzXMesh)
    add_executable(${fuzzer} ${CMAKE_SOURCE_DIR}/tools/fuzz/${fuzzer}.cpp
                             ${CMAKE_SOURCE_DIR}/tools/modelgen/modelgenDevice.cpp)
    target_include_directories(${fuzzer} PRIVATE ${CMAKE_SOURCE_DIR}/tools/modelgen)
    target_link_libraries(${fuzzer} PRIVATE qe_render_device platform_d3d9)
    target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer,address)
  endforeach()
  add_executable(fuzzEffectSource ${CMAKE_SOURCE_DIR}/tools/fuzz/fuzzEffectSource.cpp)
  target_link_libraries(fuzzEffectSource PRIVATE platform_d3d9)
  target_link_options(fuzzEffectSource PRIVATE -fsanitize=fuzzer,address)
endif()
