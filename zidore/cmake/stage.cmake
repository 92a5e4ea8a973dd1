# The stage environment resource (".sge") and its element types.
qe_component(zidore_stage
  SOURCES ${CMAKE_SOURCE_DIR}/zidore/src/ResStageEnv.cpp
  DEPS qe_model qe_collision qe_io Squirrel::Squirrel)

qe_test(zidore_stage_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/zidore/tests/testStageEnv.cpp
  DEPS zidore_stage)

# tools/fuzz/run-fuzz (QE_FUZZ is declared with the io module's targets).
if(QE_FUZZ)
  add_executable(fuzzStageEnv ${CMAKE_SOURCE_DIR}/tools/fuzz/fuzzStageEnv.cpp)
  target_link_libraries(fuzzStageEnv PRIVATE zidore_stage modelgen_kinds)
  target_link_options(fuzzStageEnv PRIVATE -fsanitize=fuzzer,address)
endif()
