# The collision-model part of the content tool: ".col" files from and to
# their JSON description, through the engine's own writer and reader.
qe_component(modelgen_collision
  SOURCES ${CMAKE_SOURCE_DIR}/tools/modelgen/collisionDescription.cpp
  DEPS qe_collision nlohmann_json::nlohmann_json)

qe_test(modelgen_collision_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/tools/modelgen/tests/testCollisionDescription.cpp
  DEPS modelgen_collision)
target_compile_definitions(modelgen_collision_tests PRIVATE QE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
