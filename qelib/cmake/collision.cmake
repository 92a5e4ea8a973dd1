# Collision: shapes, objects, the collision world on Bullet's collision
# library (no dynamics), the collision system, and collision-model files.
qe_component(qe_collision
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/src/qeCollision.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeCollisionModel.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/sysCollision.cpp
  DEPS qe_core qe_io qe_math qe_render qe_bullet_collision)

qe_test(qe_collision_tests LABEL unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testCollisionWorld.cpp
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testCollisionModel.cpp
  DEPS qe_collision)

# libFuzzer target of the collision-model reader; built and run by
# tools/fuzz/run-fuzz (QE_FUZZ is declared with the io module's targets).
if(QE_FUZZ)
  add_executable(fuzzCollisionModel ${CMAKE_SOURCE_DIR}/tools/fuzz/fuzzCollisionModel.cpp)
  target_link_libraries(fuzzCollisionModel PRIVATE qe_collision)
  target_link_options(fuzzCollisionModel PRIVATE -fsanitize=fuzzer,address)
endif()

qe_test(qe_collision_picking_tests LABEL gl
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/gl/testCollisionPicking.cpp
  DEPS qe_render_mesh qe_render_device)
