# XAudio2 on FAudio, and the scripted engine tests use in its place.
qe_component(platform_xaudio2
  SOURCES
    ${CMAKE_SOURCE_DIR}/platform/xaudio2/xaudio2.cpp
    ${CMAKE_SOURCE_DIR}/platform/xaudio2/xaudio2FAudio.cpp
  DEPS platform_winmm PkgConfig::FAUDIO PkgConfig::SDL2)

qe_component(platform_xaudio2_fake
  SOURCES
    ${CMAKE_SOURCE_DIR}/platform/xaudio2/xaudio2Fake.cpp
  DEPS platform_xaudio2)
