# Third-party dependencies. A missing one stops the configure step with the
# Debian package that provides it (scripts/install-deps installs them all).
find_package(PkgConfig REQUIRED)

macro(qe_require found package)
  if(NOT ${found})
    message(FATAL_ERROR "Missing dependency: install the Debian package '${package}' (scripts/install-deps does this).")
  endif()
endmacro()

find_package(GTest QUIET)
qe_require(GTest_FOUND "libgtest-dev libgmock-dev")
find_package(benchmark QUIET)
qe_require(benchmark_FOUND libbenchmark-dev)
find_package(Threads REQUIRED)
find_package(X11 QUIET)
qe_require(X11_FOUND "libx11-dev")

find_package(Qt6 QUIET COMPONENTS Widgets Test)
qe_require(Qt6_FOUND qt6-base-dev)
qe_require(Qt6Test_FOUND qt6-base-dev)

find_package(OpenGL QUIET COMPONENTS OpenGL EGL)
qe_require(OpenGL_EGL_FOUND "libegl-dev libgl-dev")

pkg_check_modules(SDL2 QUIET IMPORTED_TARGET sdl2)
qe_require(SDL2_FOUND libsdl2-dev)
pkg_check_modules(FAUDIO QUIET IMPORTED_TARGET FAudio)
qe_require(FAUDIO_FOUND libfaudio-dev)
pkg_check_modules(VORBIS QUIET IMPORTED_TARGET vorbisfile vorbisenc vorbis ogg)
qe_require(VORBIS_FOUND "libvorbis-dev libogg-dev")
pkg_check_modules(BULLET QUIET IMPORTED_TARGET bullet)
qe_require(BULLET_FOUND libbullet-dev)
# The collision world links Bullet's collision library only: no dynamics.
find_library(BULLET_COLLISION_LIBRARY BulletCollision HINTS ${BULLET_LIBRARY_DIRS})
find_library(BULLET_LINEARMATH_LIBRARY LinearMath HINTS ${BULLET_LIBRARY_DIRS})
qe_require(BULLET_COLLISION_LIBRARY libbullet-dev)
qe_require(BULLET_LINEARMATH_LIBRARY libbullet-dev)
add_library(qe_bullet_collision INTERFACE IMPORTED)
target_include_directories(qe_bullet_collision SYSTEM INTERFACE ${BULLET_INCLUDE_DIRS})
target_compile_options(qe_bullet_collision INTERFACE ${BULLET_CFLAGS_OTHER})
target_link_libraries(qe_bullet_collision INTERFACE ${BULLET_COLLISION_LIBRARY} ${BULLET_LINEARMATH_LIBRARY})
pkg_check_modules(FREETYPE QUIET IMPORTED_TARGET freetype2 fontconfig)
qe_require(FREETYPE_FOUND "libfreetype-dev libfontconfig-dev")

pkg_check_modules(ASSIMP QUIET IMPORTED_TARGET assimp)
qe_require(ASSIMP_FOUND libassimp-dev)

find_package(nlohmann_json 3 QUIET)
qe_require(nlohmann_json_FOUND nlohmann-json3-dev)

find_package(Squirrel QUIET)
qe_require(Squirrel_FOUND "libcodeblocks0 codeblocks-dev")

