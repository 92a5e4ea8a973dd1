# qepack: the pack archive tool, on the engine's own pack system.
add_executable(qepack ${CMAKE_SOURCE_DIR}/tools/qepack/main.cpp)
target_link_libraries(qepack PRIVATE qe_io)
