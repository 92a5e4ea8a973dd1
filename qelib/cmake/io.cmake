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
