# Sound: device, sources, music streams and the sound system.
qe_component(qe_sound
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/src/qeSound.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeSoundWave.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/sysSound.cpp
  DEPS qe_core qe_io platform_xaudio2 platform_winmm PkgConfig::VORBIS)

qe_test(qe_sound_wave_tests LABEL unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testWaveReader.cpp
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testSoundFixtures.cpp
  DEPS qe_sound)

qe_test(qe_sound_tests LABEL unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testSoundSystem.cpp
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testSoundStream.cpp
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testSoundFixtures.cpp
  DEPS qe_sound platform_xaudio2_fake)

# Real FAudio: each test points SDL's disk driver at its own capture file.
qe_test(qe_sound_device_tests LABEL unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testSoundDevice.cpp
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testSoundFixtures.cpp
  DEPS qe_sound
  TIMEOUT 60)
