# Streams, files, pack archives and the resource system.
qe_component(qe_io
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/src/qeStream.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeFile.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qePack.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeResource.cpp
  DEPS qe_core)

qe_test(qe_io_tests LABEL unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testStream.cpp
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testFile.cpp
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testPack.cpp
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testResource.cpp
  DEPS qe_io)
# The pack tests run the qepack tool (tools/cmake/qepack.cmake).
add_dependencies(qe_io_tests qepack)
target_compile_definitions(qe_io_tests PRIVATE QEPACK_PATH="$<TARGET_FILE:qepack>")

# libFuzzer targets of the pack table and the resource header; clang only,
# built and run by tools/fuzz/run-fuzz in a tree of their own.
option(QE_FUZZ "Build the libFuzzer targets of the io module (clang)" OFF)
if(QE_FUZZ)
  foreach(fuzzer fuzzPackTable fuzzResourceHeader)
    add_executable(${fuzzer} ${CMAKE_SOURCE_DIR}/tools/fuzz/${fuzzer}.cpp)
    target_link_libraries(${fuzzer} PRIVATE qe_io)
    target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer,address)
  endforeach()
endif()
