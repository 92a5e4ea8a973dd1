# sfxgen: the game's sound effects, sound-effect list and music pack, built
# from the descriptions in data/sound/ into the resource tree.
add_library(sfxgen_writers STATIC
  ${CMAKE_SOURCE_DIR}/tools/sfxgen/sfxSynth.cpp
  ${CMAKE_SOURCE_DIR}/tools/sfxgen/sfxWrite.cpp)
target_include_directories(sfxgen_writers PUBLIC ${CMAKE_SOURCE_DIR}/tools/sfxgen)
target_link_libraries(sfxgen_writers PUBLIC zidore_sound PkgConfig::VORBIS)

add_executable(sfxgen ${CMAKE_SOURCE_DIR}/tools/sfxgen/main.cpp)
target_link_libraries(sfxgen PRIVATE sfxgen_writers)

file(GLOB QE_SOUND_DESCRIPTIONS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/sound/*.txt)
list(SORT QE_SOUND_DESCRIPTIONS)
set(QE_BUILT_SOUNDS ${QE_RUNTIME_DIR}/resource/sound/listSE.csv ${QE_RUNTIME_DIR}/resource/pack01.pak
                    ${QE_RUNTIME_DIR}/resource/sound/BGM/title.ogg ${QE_RUNTIME_DIR}/resource/sound/BGM/stage.ogg)
add_custom_command(OUTPUT ${QE_BUILT_SOUNDS}
  COMMAND sfxgen ${QE_RUNTIME_DIR}/resource ${QE_SOUND_DESCRIPTIONS}
  DEPENDS sfxgen ${QE_SOUND_DESCRIPTIONS}
  COMMENT "Building the sound effects and the music pack"
  VERBATIM)
add_custom_target(resource_sounds ALL DEPENDS ${QE_BUILT_SOUNDS})
