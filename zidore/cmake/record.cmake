# Records: the record files, rankings and the score keeping of SysRecord.
# The mission runtime (game values, difficulty, global threads, mission
# requests) is linked by the program; the tests link a double of it.
qe_component(zidore_record
  SOURCES
    ${CMAKE_SOURCE_DIR}/zidore/src/RecordFile.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/SysRecord.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/SysRecordScore.cpp
  DEPS zidore_game zidore_script platform_win qe_io)

qe_test(zidore_record_tests LABEL unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/zidore/tests/testRecordFile.cpp
    ${CMAKE_SOURCE_DIR}/zidore/tests/testRecordScore.cpp
    ${CMAKE_SOURCE_DIR}/zidore/tests/recordMissionDouble.cpp
  DEPS zidore_record)
# The tests answer game values, difficulty and global threads from their own
# table; the game module brings the real mission runtime, whose definitions
# of those functions give way to the tests' (linked first).
target_link_options(zidore_record_tests PRIVATE -Wl,--allow-multiple-definition)

if(QE_FUZZ)
  add_executable(fuzzRecordFile ${CMAKE_SOURCE_DIR}/tools/fuzz/fuzzRecordFile.cpp)
  target_link_libraries(fuzzRecordFile PRIVATE zidore_record)
  target_link_options(fuzzRecordFile PRIVATE -fsanitize=fuzzer,address)
endif()
