# The game's sound system: the sound-effect list, ".se" files, the music pack.
qe_component(zidore_sound
  SOURCES
    ${CMAKE_SOURCE_DIR}/zidore/src/SoundZo.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/soundpack.cpp
  DEPS qe_sound qe_io)

# Real FAudio on SDL's dummy driver; fixtures come from sfxgen's writers.
qe_test(zidore_sound_tests LABEL unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/zidore/tests/testSoundZo.cpp
    ${CMAKE_SOURCE_DIR}/zidore/tests/testSoundContent.cpp
  DEPS zidore_sound sfxgen_writers
  ENV SDL_AUDIODRIVER=dummy
  TIMEOUT 60)
# The content tests load the build's own sounds (tools/cmake/sfxgen.cmake).
target_compile_definitions(zidore_sound_tests PRIVATE QE_BUILT_RESOURCES="${QE_RUNTIME_DIR}/resource")
add_dependencies(zidore_sound_tests resource_sounds)

# The output captured through SDL's disk driver (the test picks the driver).
qe_test(zidore_sound_capture_tests LABEL unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/zidore/tests/testSoundZoCapture.cpp
  DEPS zidore_sound sfxgen_writers
  TIMEOUT 60)

# libFuzzer targets of the sound-effect list, ".se" files and the music pack;
# clang only, built and run by tools/fuzz/run-fuzz.
if(QE_FUZZ)
  foreach(fuzzer fuzzSEList fuzzSEFile fuzzSoundPack)
    add_executable(${fuzzer} ${CMAKE_SOURCE_DIR}/tools/fuzz/${fuzzer}.cpp)
    target_link_libraries(${fuzzer} PRIVATE zidore_sound)
    target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer,address)
  endforeach()
endif()
