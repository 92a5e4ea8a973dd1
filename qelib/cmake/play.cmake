# The play system: value types and property tables, play files, play roots
# and the engine's job types.
qe_component(qe_play_types
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/src/qePlayTypeInfo.cpp
  DEPS qe_core qe_math)

qe_component(qe_play
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/src/qePlay.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qePlayFile.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qePlayJob.cpp
  DEPS qe_play_types qe_task_model qe_task qe_io)

qe_test(qe_play_tests LABEL unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testPlayTypes.cpp
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testPlay.cpp
  DEPS qe_play)

# libFuzzer target of the play reader (tools/fuzz/run-fuzz).
if(QE_FUZZ)
  add_executable(fuzzPlayFile ${CMAKE_SOURCE_DIR}/tools/fuzz/fuzzPlayFile.cpp)
  target_link_libraries(fuzzPlayFile PRIVATE qe_play)
  target_link_options(fuzzPlayFile PRIVATE -fsanitize=fuzzer,address)
endif()
