# The game's play system and the shipped play list.
qe_component(zidore_play
  SOURCES ${CMAKE_SOURCE_DIR}/zidore/src/PlayZo.cpp
  DEPS qe_play qe_io)

# The plays of data/play/ that the list names by number: resource/play/%04d.ply
# are copies of the plays plygen builds under their own names.
set(QE_NUMBERED_PLAYS "1 locator_orbit" "2 model_walk_fade")
set(QE_NUMBERED_PLAY_OUTPUTS ${QE_RUNTIME_DIR}/resource/play/list.plt)
add_custom_command(OUTPUT ${QE_RUNTIME_DIR}/resource/play/list.plt
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/data/play/list.plt ${QE_RUNTIME_DIR}/resource/play/list.plt
  DEPENDS ${CMAKE_SOURCE_DIR}/data/play/list.plt
  VERBATIM)
foreach(entry ${QE_NUMBERED_PLAYS})
  separate_arguments(entry)
  list(GET entry 0 number)
  list(GET entry 1 name)
  string(LENGTH "000${number}" length)
  math(EXPR start "${length} - 4")
  string(SUBSTRING "000${number}" ${start} 4 padded)
  set(output ${QE_RUNTIME_DIR}/resource/play/${padded}.ply)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${QE_RUNTIME_DIR}/resource/play/${name}.ply ${output}
    DEPENDS ${QE_RUNTIME_DIR}/resource/play/${name}.ply
    VERBATIM)
  list(APPEND QE_NUMBERED_PLAY_OUTPUTS ${output})
endforeach()
add_custom_target(resource_play_list ALL DEPENDS ${QE_NUMBERED_PLAY_OUTPUTS})
add_dependencies(resource_play_list resource_plays)

qe_test(zidore_play_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/zidore/tests/testPlayZo.cpp
  DEPS zidore_play)
target_compile_definitions(zidore_play_tests PRIVATE QE_BUILT_RESOURCES="${QE_RUNTIME_DIR}/resource/")
add_dependencies(zidore_play_tests resource_play_list)

# libFuzzer target of the play list; clang only, built and run by tools/fuzz/run-fuzz.
if(QE_FUZZ)
  add_executable(fuzzPlayList ${CMAKE_SOURCE_DIR}/tools/fuzz/fuzzPlayList.cpp)
  target_link_libraries(fuzzPlayList PRIVATE zidore_play)
  target_link_options(fuzzPlayList PRIVATE -fsanitize=fuzzer,address)
endif()
